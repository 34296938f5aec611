#include <chrono>

#include "calendar/calendar.h"
#include "calendar/holidays.h"

namespace pomurino {

void LayOutMonth(ProgramState& state) {
  Runtime& rt = state.rt;
  CalendarState& c = state.calendar;
  using namespace std::chrono;

  // The month entry has made sure both round into range.
  int year_number = rt.NearestInteger(c.calYear);
  int month_number = rt.NearestInteger(c.calMonth);
  // Months 13 and 14 are January and February of the following year.
  if (month_number > 12) {
    month_number -= 12;
    ++year_number;
  }
  c.calMonth = static_cast<float>(month_number);
  c.holidayYear = year_number;
  c.holidayMask = 0;

  const year y{year_number};
  state.monthDays(2) = y.is_leap() ? 29 : 28;
  if (month_number == 0) {
    // No month: the heading and weekday row only.
    c.firstWeekday = 0;
    return;
  }
  const year_month_day first = y / month{static_cast<unsigned>(month_number)} / day{1};
  c.firstWeekday = static_cast<float>(weekday{sys_days{first}}.c_encoding());
  c.holidayMask = holidays::HolidayMaskOfMonth(first.year() / first.month());

  // The grid's columns run from the week's first day: Sunday on the plain
  // page, Monday when the user asks for it.
  const unsigned first_column = (weekday{sys_days{first}} - c.choices.week_start).count();
  float d = 1, r = 1, k = static_cast<float>(first_column);
  while (d <= state.monthDays(c.calMonth)) {
    state.dayGrid(k, r) = d;
    if (k == 6) {
      k = -1;
      r = r + 1;
    }
    k = k + 1;
    d = d + 1;
  }
}

}  // namespace pomurino
