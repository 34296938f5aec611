// The calendar: asking for the year and month, laying out the month's grid,
// the colour of each day and the drawing of the page's calendar half. The
// holiday law itself is in calendar/holidays.h.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "calendar/holidays.h"
#include "days/day_choices.h"
#include "state/program_state.h"

namespace pomurino {

// The menu command: asks for year and month, lays the month out and draws it
// into the bottom half of the page and the preview.
void MakeCalendar(ProgramState& state);

// The window's choices from the user's settings file (days/settings_file.h);
// a file that cannot be used leaves the plain page and a notice for
// TellSettingsNotice, which shows it once the window is up.
void TakeDaySettings(ProgramState& state);
void TellSettingsNotice(ProgramState& state);

// Fills the month's day grid from the year and month entered.
void LayOutMonth(ProgramState& state);

// Draws the laid-out month into the page's calendar half and its preview.
void DrawCalendar(ProgramState& state);

// The colour code of the day in the given weekday (0 Sunday .. 6 Saturday),
// which is the grid's column when the week starts on Sunday.
int DayColour(ProgramState& state, int column, int day);

// The small texts of a day's cell below its number, as they fit in the
// cell: the holiday's name and the family's labels, in cp932 with the
// colour code of each, in the order they are drawn from the cell's left.
struct CellLabel {
  std::string cp932;
  int colour;
};
std::vector<CellLabel> LabelsOfDay(const days::DayChoices& choices,
                                   std::chrono::year_month_day date);

// The labels shortened, in turn from the longest, until they fit a line of
// `cells` half-width cells with one blank between two of them.
std::vector<CellLabel> FittedLabels(std::vector<CellLabel> labels, int cells);

}  // namespace pomurino
