#include "days/lunisolar.h"

#include <cmath>

#include "days/astronomy.h"

namespace pomurino::days {
namespace {

using std::chrono::sys_days;
namespace astro = astronomy;

// The day (JST) lunation k begins on.
sys_days StartOf(int lunation) {
  return astro::JstDayOf(astro::NewMoonOfLunation(lunation));
}

// The lunation whose month holds the day.
int LunationOf(sys_days day) {
  int k = astro::LunationNear(astro::JdeOfJstMidnight(day));
  while (StartOf(k) > day) --k;
  while (StartOf(k + 1) <= day) ++k;
  return k;
}

// The principal term the Sun has passed by 0:00 JST of a day: its longitude
// in whole 30-degree steps.
int PrincipalTermsBefore(sys_days day) {
  return static_cast<int>(
      std::floor(astro::SunApparentLongitude(astro::JdeOfJstMidnight(day)) / 30));
}

// True when a principal term (a multiple of 30 degrees of the Sun's
// longitude) falls on a day of the month: the Sun moves less than 30 degrees
// in any month, so at most one boundary lies between its first day and the
// next month's.
bool HasPrincipalTerm(int lunation) {
  return PrincipalTermsBefore(StartOf(lunation)) != PrincipalTermsBefore(StartOf(lunation + 1));
}

// The lunation of the 11th month: the one the winter solstice of the year
// falls in.
int EleventhMonthOf(int year) {
  const sys_days december_21{std::chrono::year{year} / 12 / 21};
  const double solstice = astro::SunAtLongitude(270, astro::JdeOfJstMidnight(december_21));
  return LunationOf(astro::JstDayOf(solstice));
}

constexpr int Numbered(int months_after_eleventh) {
  return (months_after_eleventh + 10) % 12 + 1;
}

}  // namespace

LunarDate LunarDateOf(sys_days date) {
  const int lunation = LunationOf(date);
  const int year = static_cast<int>(std::chrono::year_month_day{date}.year());
  int eleventh = EleventhMonthOf(year - 1);
  int next_eleventh = EleventhMonthOf(year);
  if (lunation >= next_eleventh) {
    eleventh = next_eleventh;
    next_eleventh = EleventhMonthOf(year + 1);
  }
  LunarDate lunar;
  lunar.day = (date - StartOf(lunation)).count() + 1;
  int after = lunation - eleventh;
  if (next_eleventh - eleventh == 13) {
    int leap = eleventh + 1;
    while (leap < next_eleventh && HasPrincipalTerm(leap)) ++leap;
    if (lunation >= leap) --after;
    lunar.leap = lunation == leap;
  }
  lunar.month = Numbered(after);
  return lunar;
}

std::string_view RokuyoOf(sys_days date) {
  constexpr std::string_view kRokuyo[] = {"大安", "赤口", "先勝", "友引", "先負", "仏滅"};
  const LunarDate lunar = LunarDateOf(date);
  return kRokuyo[(lunar.month + lunar.day) % 6];
}

}  // namespace pomurino::days
