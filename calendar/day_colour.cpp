#include "calendar/calendar.h"

namespace pomurino {

namespace {
constexpr int kBlackText = 0;
constexpr int kBlueText = 3;
constexpr int kRedText = 5;
}  // namespace

int DayColour(ProgramState& state, int column, int day) {
  int colour = kBlackText;
  if (column == 0) colour = kRedText;
  if (column == 6) colour = kBlueText;
  // A holiday is red whatever its weekday, also on a Saturday.
  if (day >= 1 && day <= 31 && (state.calendar.holidayMask >> day & 1u)) colour = kRedText;
  return colour;
}

}  // namespace pomurino
