// Japan's national holidays under the Act on National Holidays as in force on
// each date: the days the law names, the equinox days, substitute holidays,
// citizens' holidays and the one-off days of special laws. Dates in, yes or
// no out; nothing here draws.
#pragma once

#include <chrono>
#include <cstdint>

namespace pomurino::holidays {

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

// The equinox days by the approximation formula, for the years 1851 to 2150;
// 0 outside that range.
int VernalEquinoxDay(int year);
int AutumnalEquinoxDay(int year);

}  // namespace pomurino::holidays
