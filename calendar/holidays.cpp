#include "calendar/holidays.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <string_view>

namespace pomurino::holidays {
namespace {

using std::chrono::day;
using std::chrono::days;
using std::chrono::month;
using std::chrono::sys_days;
using std::chrono::weekday;
using std::chrono::year;
using std::chrono::year_month_day;

// The law's milestones that change how a date is judged, all in force on the day
// of promulgation or on a January 1.
constexpr year_month_day kActInForce = year{1948} / 7 / 20;  // 1948 Law 178
static_assert(kActInForce.year() == year{kFirstHolidayYear});
constexpr sys_days kSubstitutesFrom{year{1973} / 4 / 12};    // 1973 Law 10
constexpr sys_days kCitizensFrom{year{1985} / 12 / 27};      // 1985 Law 103
constexpr sys_days kRevisedWordingFrom{year{2007} / 1 / 1};  // 2005 Law 43

// ---------------------------------------------------------------------------
// Equinox days.
//
// The law names "the equinox day", which NAOJ fixes a year ahead. Between its
// publications we use the usual approximation
//   day = floor(A + 0.242194 (Y - 1980) - q),  q = (Y - B) / 4 truncated,
// in exact integers, counting in millionths of a day. Truncating q toward zero
// matters: for B = 1983 and Y < 1983 a floored q puts the day one late in three
// years out of four (spring 1960 would be the 21st; it was the 20th).

constexpr int kMicro = 1'000'000;
// 0.242194 day: how much later the equinox comes each year within a leap cycle.
constexpr int kYearlyDriftMicro = 242'194;

struct EquinoxRow {
  int first_year;
  int last_year;
  int spring_a_micro;
  int autumn_a_micro;
  int b;
};

constexpr EquinoxRow kEquinoxRows[] = {
    {1851, 1899, 19'827'700, 22'258'800, 1983},
    {1900, 1979, 20'835'700, 23'258'800, 1983},
    {1980, 2099, 20'843'100, 23'248'800, 1980},
    {2100, 2150, 21'851'000, 24'248'800, 1980},
};
static_assert(std::end(kEquinoxRows)[-1].last_year == kLastHolidayYear);

enum class Equinox { kVernal, kAutumnal };

// The day of the month, or 0 for a year the approximation does not cover.
constexpr int EquinoxDay(Equinox which, int y) {
  for (const EquinoxRow& row : kEquinoxRows) {
    if (y < row.first_year || y > row.last_year) continue;
    // [19'827'700, 24'248'800]
    const int a = which == Equinox::kVernal ? row.spring_a_micro : row.autumn_a_micro;
    // y - 1980 in [-129, 170], so drift in [-31'243'026, 41'172'980]
    const int drift = kYearlyDriftMicro * (y - 1980);
    // y - b in [-132, 170], so q in [-33, 42]; C++ division truncates toward zero
    const int q = (y - row.b) / 4;
    // The day in millionths, [19e6, 25e6): positive, so the division below floors.
    const int micro = a + drift - q * kMicro;
    return micro / kMicro;
  }
  return 0;
}

// Every year of the formula gives a plausible day, hence a positive count of
// millionths, which is what lets the integer division above stand for floor.
constexpr bool EquinoxDaysArePlausible() {
  for (int y = 1851; y <= 2150; ++y) {
    const int spring = EquinoxDay(Equinox::kVernal, y);
    const int autumn = EquinoxDay(Equinox::kAutumnal, y);
    if (spring < 19 || spring > 22 || autumn < 22 || autumn > 24) return false;
  }
  return true;
}
static_assert(EquinoxDaysArePlausible());

// ---------------------------------------------------------------------------
// The holidays the law names.
//
// One row per form of a holiday's rule, with the years that form was in force.
// A holiday the law moved, renamed or suspended has several rows; the Olympic
// years 2020 and 2021 are rows of one year each.

enum class DayRule {
  kFixed,      // n is the day of the month
  kNthMonday,  // n is which Monday of the month ("Happy Monday")
  kEquinox,    // March: vernal, September: autumnal; n unused
};

struct NationalHoliday {
  std::string_view name;
  std::chrono::month month;
  DayRule rule;
  unsigned n;
  int first_year;
  int last_year;
};

constexpr int kInForce = 32767;  // the last year std::chrono::year can hold

using std::chrono::April;
using std::chrono::August;
using std::chrono::December;
using std::chrono::February;
using std::chrono::January;
using std::chrono::July;
using std::chrono::March;
using std::chrono::May;
using std::chrono::November;
using std::chrono::October;
using std::chrono::September;

constexpr NationalHoliday kNationalHolidays[] = {
    // 1948 Law 178, in force from 1948-07-20: of its nine days only the
    // autumn ones fall in 1948.
    {"元日", January, DayRule::kFixed, 1, 1949, kInForce},
    {"成人の日", January, DayRule::kFixed, 15, 1949, 1999},
    {"成人の日", January, DayRule::kNthMonday, 2, 2000, kInForce},  // 1998 Law 141
    // 1966 Law 86 left the date to a cabinet order of 1966-12-09, too late for 1966.
    {"建国記念の日", February, DayRule::kFixed, 11, 1967, kInForce},
    {"天皇誕生日", April, DayRule::kFixed, 29, 1949, 1988},
    {"天皇誕生日", December, DayRule::kFixed, 23, 1989, 2018},  // 1989 Law 5
    // The abdication act of 2017 moved it from 2019-04-30 on, so 2019 has none.
    {"天皇誕生日", February, DayRule::kFixed, 23, 2020, kInForce},
    {"春分の日", March, DayRule::kEquinox, 0, 1949, kInForce},
    {"みどりの日", April, DayRule::kFixed, 29, 1989, 2006},    // 1989 Law 5
    {"昭和の日", April, DayRule::kFixed, 29, 2007, kInForce},  // 2005 Law 43
    {"憲法記念日", May, DayRule::kFixed, 3, 1949, kInForce},
    {"みどりの日", May, DayRule::kFixed, 4, 2007, kInForce},  // 2005 Law 43
    {"こどもの日", May, DayRule::kFixed, 5, 1949, kInForce},
    {"海の日", July, DayRule::kFixed, 20, 1996, 2002},         // 1995 Law 22
    {"海の日", July, DayRule::kNthMonday, 3, 2003, 2019},      // 2001 Law 59
    {"海の日", July, DayRule::kFixed, 23, 2020, 2020},         // Olympic act, 2018 Law 55
    {"海の日", July, DayRule::kFixed, 22, 2021, 2021},         // the same act as amended in 2020
    {"海の日", July, DayRule::kNthMonday, 3, 2022, kInForce},  // 2001 Law 59
    {"山の日", August, DayRule::kFixed, 11, 2016, 2019},       // 2014 Law 43
    {"山の日", August, DayRule::kFixed, 10, 2020, 2020},
    {"山の日", August, DayRule::kFixed, 8, 2021, 2021},
    {"山の日", August, DayRule::kFixed, 11, 2022, kInForce},
    {"敬老の日", September, DayRule::kFixed, 15, 1966, 2002},         // 1966 Law 86
    {"敬老の日", September, DayRule::kNthMonday, 3, 2003, kInForce},  // 2001 Law 59
    {"秋分の日", September, DayRule::kEquinox, 0, 1948, kInForce},
    {"体育の日", October, DayRule::kFixed, 10, 1966, 1999},     // 1966 Law 86
    {"体育の日", October, DayRule::kNthMonday, 2, 2000, 2019},  // 1998 Law 141
    // Renamed by 2018 Law 57; moved to July in 2020 and 2021 by the Olympic act.
    {"スポーツの日", July, DayRule::kFixed, 24, 2020, 2020},
    {"スポーツの日", July, DayRule::kFixed, 23, 2021, 2021},
    {"スポーツの日", October, DayRule::kNthMonday, 2, 2022, kInForce},
    {"文化の日", November, DayRule::kFixed, 3, 1948, kInForce},
    {"勤労感謝の日", November, DayRule::kFixed, 23, 1948, kInForce},
};

// Days that special laws made holidays once. Each counts as a national holiday
// for the substitute and citizens' rules; for the four before 2019 that never
// makes a difference, as none touches a Sunday or another holiday.
struct OneOffDay {
  year_month_day date;
  std::string_view name;  // the special law's name for the day
};

constexpr OneOffDay kOneOffDays[] = {
    {year{1959} / 4 / 10, "皇太子明仁親王の結婚の儀"},
    {year{1989} / 2 / 24, "昭和天皇の大喪の礼"},
    {year{1990} / 11 / 12, "即位礼正殿の儀の行われる日"},
    {year{1993} / 6 / 9, "皇太子徳仁親王の結婚の儀"},
    {year{2019} / 5 / 1, "天皇の即位の日"},
    {year{2019} / 10 / 22, "即位礼正殿の儀の行われる日"},
};

// No holiday falls after December 23, so a substitute lands on December 24 at
// the latest and a citizens' holiday never needs next year's January 1: each
// year can be worked out on its own.
constexpr bool NoHolidayAfterDecember23() {
  for (const NationalHoliday& h : kNationalHolidays) {
    if (h.month == December && (h.rule != DayRule::kFixed || h.n > 23)) return false;
  }
  for (const OneOffDay& d : kOneOffDays) {
    if (d.date.month() == December && d.date.day() > day{23}) return false;
  }
  return true;
}
static_assert(NoHolidayAfterDecember23());

// The row's date in year y; not ok() when the row gives no date that year.
constexpr year_month_day DateIn(const NationalHoliday& h, year y) {
  switch (h.rule) {
    case DayRule::kFixed:
      return y / h.month / day{h.n};
    case DayRule::kNthMonday:
      return sys_days{y / h.month / std::chrono::Monday[h.n]};
    case DayRule::kEquinox: {
      const Equinox which = h.month == March ? Equinox::kVernal : Equinox::kAutumnal;
      // Day 0 outside the formula's years is not ok(), so the holiday lapses.
      return y / h.month / day{static_cast<unsigned>(EquinoxDay(which, static_cast<int>(y)))};
    }
  }
  return y / h.month / day{0};
}

// The name of the national holiday on a date known to be one.
std::string_view NationalNameOn(year_month_day date) {
  const int y = static_cast<int>(date.year());
  for (const NationalHoliday& h : kNationalHolidays) {
    if (y >= h.first_year && y <= h.last_year && DateIn(h, date.year()) == date) return h.name;
  }
  for (const OneOffDay& d : kOneOffDays) {
    if (d.date == date) return d.name;
  }
  return {};
}

// ---------------------------------------------------------------------------
// One year, worked out in the order the rules build on each other: the named
// days, then substitutes for those on a Sunday, then citizens' holidays
// between two named days.

class HolidayYear {
 public:
  explicit HolidayYear(year y)
      : year_(y),
        first_day_(y / January / 1),
        first_weekday_(first_day_),
        length_(y.is_leap() ? 366 : 365) {
    if (y < kActInForce.year()) return;
    MarkNationalHolidays();
    MarkSubstitutes();
    MarkCitizensHolidays();
  }

  HolidayKind KindOf(sys_days date) const { return kinds_[(date - first_day_).count()]; }

  // The names are looked up only here, so that working out a month's colours
  // costs nothing for them.
  NamedHoliday Named(sys_days date) const {
    const int i = (date - first_day_).count();
    NamedHoliday holiday{year_month_day{date}, kinds_[i], {}, {}};
    switch (holiday.kind) {
      case HolidayKind::kNone:
        break;
      case HolidayKind::kNational:
        holiday.name = NationalNameOn(holiday.date);
        break;
      case HolidayKind::kSubstitute: {
        holiday.name = "振替休日";
        // The Sunday holiday is the last of the national holidays right
        // before the day that is a Sunday (from 2007, 5/4 and 5/5 may lie
        // between them).
        int sunday = i - 1;
        while (sunday > 0 && !IsSunday(sunday)) --sunday;
        holiday.follows_from[0] = NationalNameOn(year_month_day{first_day_ + days{sunday}});
        break;
      }
      case HolidayKind::kCitizens:
        holiday.name = "国民の休日";
        holiday.follows_from[0] = NationalNameOn(year_month_day{first_day_ + days{i - 1}});
        holiday.follows_from[1] = NationalNameOn(year_month_day{first_day_ + days{i + 1}});
        break;
    }
    return holiday;
  }

  std::vector<NamedHoliday> AllNamed() const {
    std::vector<NamedHoliday> holidays;
    for (int i = 0; i < length_; ++i) {
      if (kinds_[i] != HolidayKind::kNone) holidays.push_back(Named(first_day_ + days{i}));
    }
    return holidays;
  }

  std::uint32_t MaskOf(month m) const {
    const int offset = (sys_days{year_ / m / 1} - first_day_).count();
    const unsigned month_length = static_cast<unsigned>((year_ / m / std::chrono::last).day());
    std::uint32_t mask = 0;
    for (unsigned d = 1; d <= month_length; ++d) {
      if (kinds_[offset + d - 1] != HolidayKind::kNone) mask |= std::uint32_t{1} << d;
    }
    return mask;
  }

 private:
  void MarkNational(year_month_day date) {
    if (!date.ok() || date.year() != year_ || date < kActInForce) return;
    const int i = (sys_days{date} - first_day_).count();
    if (kinds_[i] == HolidayKind::kNational) return;
    kinds_[i] = HolidayKind::kNational;
    national_[national_count_++] = i;
  }

  void MarkNationalHolidays() {
    const int y = static_cast<int>(year_);
    for (const NationalHoliday& h : kNationalHolidays) {
      if (y >= h.first_year && y <= h.last_year) MarkNational(DateIn(h, year_));
    }
    for (const OneOffDay& d : kOneOffDays) MarkNational(d.date);
  }

  // 1973 Law 10 gave the day after a Sunday holiday. 2005 Law 43 gives the
  // first day after it that is no national holiday; the two part only when
  // national holidays follow the Sunday, as 5/4 and 5/5 do from 2007. The
  // Sunday's date decides which applies.
  void MarkSubstitutes() {
    for (int n = 0; n < national_count_; ++n) {
      const int i = national_[n];
      const sys_days date = first_day_ + days{i};
      if (!IsSunday(i) || date < kSubstitutesFrom) continue;
      int next = i + 1;
      if (date >= kRevisedWordingFrom) {
        while (IsNational(next)) ++next;
      }
      if (next < length_ && kinds_[next] == HolidayKind::kNone) {
        kinds_[next] = HolidayKind::kSubstitute;
      }
    }
  }

  // Only national holidays proper count as the neighbours, and a day that is
  // already a substitute stays one. Until 2006 (1985 Law 103) a Sunday between
  // two holidays was left alone; from 2007 (2005 Law 43) any day qualifies. The
  // citizens' day's own date decides the rule.
  void MarkCitizensHolidays() {
    for (int n = 0; n < national_count_; ++n) {
      const int i = national_[n] + 1;
      if (!IsNational(i + 1) || kinds_[i] != HolidayKind::kNone) continue;
      const sys_days date = first_day_ + days{i};
      if (date < kCitizensFrom) continue;
      if (date < kRevisedWordingFrom && IsSunday(i)) continue;
      kinds_[i] = HolidayKind::kCitizens;
    }
  }

  bool IsNational(int i) const { return i < length_ && kinds_[i] == HolidayKind::kNational; }
  bool IsSunday(int i) const { return first_weekday_ + days{i} == std::chrono::Sunday; }

  year year_;
  sys_days first_day_;
  weekday first_weekday_;
  int length_;
  // Indexed by day of the year, January 1 being 0.
  std::array<HolidayKind, 366> kinds_{};
  // The days marked kNational, in table order. Each row gives at most one day
  // a year.
  std::array<int, std::size(kNationalHolidays) + std::size(kOneOffDays)> national_{};
  int national_count_ = 0;
};

}  // namespace

HolidayKind Classify(year_month_day date) {
  if (!date.ok() || date < kActInForce) return HolidayKind::kNone;
  return HolidayYear(date.year()).KindOf(sys_days{date});
}

std::uint32_t HolidayMaskOfMonth(std::chrono::year_month ym) {
  if (!ym.ok() || ym.year() < kActInForce.year()) return 0;
  return HolidayYear(ym.year()).MaskOf(ym.month());
}

std::optional<NamedHoliday> HolidayOn(year_month_day date) {
  if (!date.ok() || date < kActInForce) return std::nullopt;
  const HolidayYear holidays(date.year());
  if (holidays.KindOf(sys_days{date}) == HolidayKind::kNone) return std::nullopt;
  return holidays.Named(sys_days{date});
}

std::vector<NamedHoliday> HolidaysOfYears(int first_year, int last_year) {
  std::vector<NamedHoliday> holidays;
  first_year = std::max(first_year, static_cast<int>(kActInForce.year()));
  last_year = std::min(last_year, kInForce);
  for (int y = first_year; y <= last_year; ++y) {
    const std::vector<NamedHoliday> of_year = HolidayYear(year{y}).AllNamed();
    holidays.insert(holidays.end(), of_year.begin(), of_year.end());
  }
  return holidays;
}

std::string Description(const NamedHoliday& holiday) {
  std::string text(holiday.name);
  if (holiday.follows_from[0].empty()) return text;
  text += "（";
  text += holiday.follows_from[0];
  if (!holiday.follows_from[1].empty()) {
    text += "・";
    text += holiday.follows_from[1];
  }
  text += "）";
  return text;
}

int VernalEquinoxDay(int y) {
  return EquinoxDay(Equinox::kVernal, y);
}
int AutumnalEquinoxDay(int y) {
  return EquinoxDay(Equinox::kAutumnal, y);
}

}  // namespace pomurino::holidays
