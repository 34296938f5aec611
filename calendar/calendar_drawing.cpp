/*
 * Draws the month held in the day grid onto a temporary 640 x 480 sheet, then copies the sheet to
 * the window's preview and to the lower half of the page. Each text is also recorded in a recipe
 * that ends up in the program state beside the page's pixels. The grid, the year and month texts
 * and the holiday mask must be ready beforehand.
 */
#include "calendar/calendar.h"
#include "text/sjis.h"

namespace pomurino {
namespace {

using namespace pomurino::literals;

// The colour is a picture colour, numbered differently from the window palette: 5 is red and 3
// blue, as in DayColour.
struct WeekdayName {
  const char8_t* name;
  int colour;
};

constexpr WeekdayName kWeekdays[7] = {{u8"日", 5}, {u8"月", 0}, {u8"火", 0}, {u8"水", 0},
                                      {u8"木", 0}, {u8"金", 0}, {u8"土", 3}};

// Draws a text into the calendar's sheet and writes it into the page's
// recipe, as the sheet's text lands on the page: 480 rows lower.
class CalendarTexts {
 public:
  CalendarTexts(ProgramState& state, CalendarHalf& half) : state_(state), half_(half) {}
  void Draw(float x, float y, const std::string& text, float horizontal, float vertical,
            int colour) {
    state_.rt.DrawScaledText(state_.calendarSheet, x, y, text, horizontal, vertical, colour);
    half_.texts.push_back(
        {{Runtime::RoundToInteger(x), Runtime::RoundToInteger(y) + kHalfPageHeight},
         text,
         Runtime::RoundToInteger(horizontal),
         Runtime::RoundToInteger(vertical),
         Runtime::PictureColour(colour)});
  }

 private:
  ProgramState& state_;
  CalendarHalf& half_;
};

}  // namespace

void DrawCalendar(ProgramState& state) {
  Runtime& rt = state.rt;
  CalendarState& c = state.calendar;

  rt.AllocateBitmap(state.calendarPreview, state.previewWidth, state.previewHeight);
  rt.AllocateBitmap(state.calendarSheet, 640, 480);

  // Filled through texts while drawing; the state keeps its previous recipe until the new one is
  // moved in at the end.
  CalendarHalf half{c.holidayYear, rt.NearestInteger(c.calMonth), {}};
  CalendarTexts texts(state, half);

  c.yearText = rt.ToFullWidth(c.yearText);
  c.monthText = rt.ToFullWidth(c.monthText);
  texts.Draw(200, 0, c.yearText + u8"年"_sj + c.monthText + u8"月"_sj, 2, 2, 0);

  const float headerX0 = 48, headerPitch = 84;
  for (int k = 0; k < 7; ++k) {
    texts.Draw(headerX0 + headerPitch * static_cast<float>(k), 48, ProgramText(kWeekdays[k].name),
               2, 3, kWeekdays[k].colour);
  }

  const float dayX0 = 42, dayPitch = 82, rowPitch = 48 + 8;
  float y = 120;
  for (int row = 1; row <= 6; ++row) {
    for (int column = 0; column <= 6; ++column) {
      // Zero marks an empty cell. It is still drawn and recorded, as two blanks, so the recipe
      // gets 42 day texts whatever the month.
      const float day = state.dayGrid(column, row);
      std::string dayText = day == 0 ? std::string("  ") : rt.RightPart(rt.NumberToText(day), 2);
      const int colour = DayColour(state, column, rt.NearestInteger(day));
      dayText = rt.ToFullWidth(dayText);
      texts.Draw(dayX0 + dayPitch * static_cast<float>(column), y, dayText, 2, 2, colour);
    }
    y = y + rowPitch;
  }

  rt.StretchCopy(state.calendarPreview, 0, 0, state.previewWidth, state.previewHeight,
                 state.calendarSheet, 0, 0, 640, 480);
  // The white preview area starts at y 30 and a half is 192 high, so the lower half begins at 30 +
  // 192 = 222.
  rt.DrawBitmap(kMainWindow, state.calendarPreview, 290, 222, state.previewWidth,
                state.previewHeight);
  // Must come before the sheet is freed below.
  rt.CopyRegion(state.pageImage, 0, 480, 640, 480, state.calendarSheet, 0, 0);
  state.pageRecipe.bottom = std::move(half);
  rt.FreeBitmap(state.calendarPreview);
  rt.FreeBitmap(state.calendarSheet);
}

}  // namespace pomurino
