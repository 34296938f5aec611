// The Japanese eras (元号) since the calendar became the Gregorian one:
// which era years a month of the Western calendar falls in.
#pragma once

#include <chrono>
#include <string_view>
#include <vector>

namespace pomurino::days {

// The first year an era year is given for: 明治6年, when Japan took up the
// Gregorian calendar; before it the dates of the eras were lunisolar ones.
inline constexpr int kFirstEraYear = 1873;

struct EraYear {
  std::string_view era;  // UTF-8: "令和"
  int year = 0;          // 1 for 元年
  friend bool operator==(const EraYear&, const EraYear&) = default;
};

// The era years in force on any day of the month, oldest first: one, or two
// in the month an era begins on a day other than the 1st (1989年1月: 昭和64年
// and 平成元年). Empty before 1873 or for a month that is not ok().
std::vector<EraYear> EraYearsOf(std::chrono::year_month month);

}  // namespace pomurino::days
