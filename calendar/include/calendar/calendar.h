// The calendar: asking for the year and month, laying out the month's grid,
// the colour of each day and the drawing of the page's calendar half. The
// holiday law itself is in calendar/holidays.h.
#pragma once

#include "calendar/holidays.h"
#include "state/program_state.h"

namespace pomurino {

// The menu command: asks for year and month, lays the month out and draws it
// into the bottom half of the page and the preview.
void MakeCalendar(ProgramState& state);

// Fills the month's day grid from the year and month entered.
void LayOutMonth(ProgramState& state);

// Draws the laid-out month into the page's calendar half and its preview.
void DrawCalendar(ProgramState& state);

// The colour code of the day in the given grid column (0 Sunday .. 6 Saturday).
int DayColour(ProgramState& state, int column, int day);

}  // namespace pomurino
