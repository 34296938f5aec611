// Japan's national holidays under the Act on National Holidays as in force on
// each date: the days the law names, the equinox days, substitute holidays,
// citizens' holidays and the one-off days of special laws. Dates in, yes or
// no out, and the law's name for each holiday; nothing here draws.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pomurino::holidays {

// The years whose holidays are known here: from the Act's first year to the
// last year of the equinox formula.
inline constexpr int kFirstHolidayYear = 1948;
inline constexpr int kLastHolidayYear = 2150;

enum class HolidayKind {
  kNone,
  kNational,    // a day named by the law or a special law (国民の祝日)
  kSubstitute,  // 振替休日
  kCitizens,    // 国民の休日
};

// kNone for a date that is not ok(). Works out the whole year of the date on
// every call; a month grid should ask HolidayMaskOfMonth once instead.
HolidayKind Classify(std::chrono::year_month_day date);

inline bool IsHoliday(std::chrono::year_month_day date) {
  return Classify(date) != HolidayKind::kNone;
}

// Bit d is set when day d of the month is a holiday of any kind, so bits 1 to
// 31 are used and bit 0 never is. 0 for a year_month that is not ok().
std::uint32_t HolidayMaskOfMonth(std::chrono::year_month month);

// A holiday with the name the law gave it in its year, in UTF-8.
struct NamedHoliday {
  std::chrono::year_month_day date;
  HolidayKind kind = HolidayKind::kNone;
  // The law's name for a national holiday ("体育の日" until 2019, "スポーツの
  // 日" from 2020); "振替休日" and "国民の休日" for the other kinds.
  std::string_view name;
  // The holidays the day follows from: for a substitute holiday the Sunday
  // holiday it stands in for; for a citizens' holiday the national holidays
  // before and after it. Empty for a national holiday.
  std::array<std::string_view, 2> follows_from{};
};

// The holiday on a date, nullopt for any other day.
std::optional<NamedHoliday> HolidayOn(std::chrono::year_month_day date);

// Every holiday of the years first_year to last_year, in date order.
std::vector<NamedHoliday> HolidaysOfYears(int first_year, int last_year);

// The name with what the day follows from, as a Japanese list shows it:
// "春分の日", "振替休日（春分の日）", "国民の休日（敬老の日・秋分の日）".
std::string Description(const NamedHoliday& holiday);

// The equinox days by the approximation formula, for the years 1851 to 2150;
// 0 outside that range.
int VernalEquinoxDay(int year);
int AutumnalEquinoxDay(int year);

}  // namespace pomurino::holidays
