/*
 * Works out the words a marked day puts on a given date: the year limits are tested first, then
 * the day itself, and the count is added last.
 */
#include "days/day_choices.h"

namespace pomurino::days {

std::string LabelIn(const MarkedDay& marked, std::chrono::year_month_day date) {
  using namespace std::chrono;
  const int y = static_cast<int>(date.year());
  if (marked.once_in != 0 && marked.once_in != y) return {};
  if (marked.first_year != 0 && y < marked.first_year) return {};
  if (marked.last_year != 0 && y > marked.last_year) return {};
  if (marked.counted_from != 0 && y < marked.counted_from) return {};
  const bool leap_day = marked.date == February / 29;
  const bool stands_in =
      leap_day && !date.year().is_leap() && date.month() == February && date.day() == day{28};
  if (month_day{date.month(), date.day()} != marked.date && !stands_in) return {};
  if (marked.counted_from == 0) return marked.label;
  // Counted from 2015, a date in 2025 gives 10, and one in 2015 itself gives 0.
  return marked.label + " " + std::to_string(y - marked.counted_from) + marked.count_word;
}

}  // namespace pomurino::days
