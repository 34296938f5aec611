#include <algorithm>

#include "calendar/calendar.h"
#include "days/era.h"
#include "days/lunisolar.h"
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

// The heading with the era years after the year: ２０２７年（令和９年）５月,
// 元年 for an era's first year, both eras in the month one gives way to the
// next. The plain heading for a month no era year is given for.
std::string EraPart(const std::chrono::year_month month) {
  std::string part;
  for (const days::EraYear& era : days::EraYearsOf(month)) {
    if (!part.empty()) part += u8"・"_sj;
    part += ProgramText(
        std::u8string_view(reinterpret_cast<const char8_t*>(era.era.data()), era.era.size()));
    part += era.year == 1 ? u8"元"_sj : ToFullWidthCp932(std::to_string(era.year));
    part += u8"年"_sj;
  }
  return part.empty() ? part : u8"（"_sj + part + u8"）"_sj;
}

// A cell's 640 x 960 geometry beside the day number, which takes 64 x 32
// pixels at the cell's top-left: the 六曜 one character above the other in
// the 18 pixels to the number's right, the labels on a line of 16 pixels
// below it: ten half-width cells up to 2 pixels before the next cell when
// that cell has no labels, else nine, 10 pixels before the next cell's.
constexpr float kRokuyoX = 65;
constexpr float kLabelY = 33;
constexpr int kLabelCellsBesideLabels = 9;
constexpr int kLabelCellsAlone = 10;
constexpr int kRokuyoColour = 1;  // grey

void DrawDayExtras(ProgramState& state, CalendarTexts& texts, float x, float y,
                   std::chrono::year_month_day date, bool labels_beside) {
  const days::DayChoices& choices = state.calendar.choices;
  const int year = static_cast<int>(date.year());
  if (choices.rokuyo && year >= days::kFirstLunisolarYear && year <= days::kLastLunisolarYear) {
    const std::string_view rokuyo = days::RokuyoOf(std::chrono::sys_days{date});
    const std::string cp932 = ProgramText(
        std::u8string_view(reinterpret_cast<const char8_t*>(rokuyo.data()), rokuyo.size()));
    const std::vector<std::string_view> characters = Cp932Characters(cp932);
    for (std::size_t i = 0; i < characters.size(); ++i) {
      texts.Draw(x + kRokuyoX, y + 16 * static_cast<float>(i), std::string(characters[i]), 1, 1,
                 kRokuyoColour);
    }
  }
  float left = x;
  const int cells = labels_beside ? kLabelCellsBesideLabels : kLabelCellsAlone;
  for (const CellLabel& label : FittedLabels(LabelsOfDay(choices, date), cells)) {
    texts.Draw(left, y + kLabelY, label.cp932, 1, 1, label.colour);
    left += 8 * static_cast<float>(label.cp932.size() + 1);
  }
}

}  // namespace

void DrawCalendar(ProgramState& state) {
  Runtime& rt = state.rt;
  CalendarState& c = state.calendar;

  rt.AllocateBitmap(state.calendarPreview, state.previewWidth, state.previewHeight);
  rt.AllocateBitmap(state.calendarSheet, 640, 480);

  CalendarHalf half{c.holidayYear, rt.NearestInteger(c.calMonth), {}};
  CalendarTexts texts(state, half);

  c.yearText = rt.ToFullWidth(c.yearText);
  c.monthText = rt.ToFullWidth(c.monthText);
  using std::chrono::year;
  const int month_number = rt.NearestInteger(c.calMonth);
  const bool real_month = month_number >= 1 && month_number <= 12;
  const std::chrono::year_month laid_out =
      year{c.holidayYear} /
      std::chrono::month{static_cast<unsigned>(real_month ? month_number : 1)};
  const std::string era = c.choices.era && real_month ? EraPart(laid_out) : std::string();
  if (era.empty()) {
    texts.Draw(200, 0, c.yearText + u8"年"_sj + c.monthText + u8"月"_sj, 2, 2, 0);
  } else {
    // Centred: the era makes the heading too long to start where the plain one does.
    const std::string heading = c.yearText + u8"年"_sj + era + c.monthText + u8"月"_sj;
    const int cells = static_cast<int>(heading.size());
    const int horizontal = cells * 16 <= 640 ? 2 : 1;
    texts.Draw(static_cast<float>(std::max(0, (640 - cells * 8 * horizontal) / 2)), 0, heading,
               static_cast<float>(horizontal), 2, 0);
  }

  // The weekday of each column: the week's first day leads.
  const int week_start = static_cast<int>(c.choices.week_start.c_encoding());
  auto weekday_of_column = [week_start](int column) { return (column + week_start) % 7; };
  const float headerX0 = 48, headerPitch = 84;
  for (int k = 0; k < 7; ++k) {
    const WeekdayName& name = kWeekdays[weekday_of_column(k)];
    texts.Draw(headerX0 + headerPitch * static_cast<float>(k), 48, ProgramText(name.name), 2, 3,
               name.colour);
  }

  const float dayX0 = 42, dayPitch = 82, rowPitch = 48 + 8;
  float y = 120;
  for (int row = 1; row <= 6; ++row) {
    for (int column = 0; column <= 6; ++column) {
      const float day = state.dayGrid(column, row);
      std::string dayText = day == 0 ? std::string("  ") : rt.RightPart(rt.NumberToText(day), 2);
      const int colour = DayColour(state, weekday_of_column(column), rt.NearestInteger(day));
      dayText = rt.ToFullWidth(dayText);
      const float x = dayX0 + dayPitch * static_cast<float>(column);
      texts.Draw(x, y, dayText, 2, 2, colour);
      if (day != 0 && !c.choices.plain()) {
        const auto date_of = [&](float d) {
          return laid_out / std::chrono::day{static_cast<unsigned>(rt.NearestInteger(d))};
        };
        const float next = column < 6 ? state.dayGrid(column + 1, row) : 0;
        const bool labels_beside = next != 0 && !LabelsOfDay(c.choices, date_of(next)).empty();
        DrawDayExtras(state, texts, x, y, date_of(day), labels_beside);
      }
    }
    y = y + rowPitch;
  }

  rt.StretchCopy(state.calendarPreview, 0, 0, state.previewWidth, state.previewHeight,
                 state.calendarSheet, 0, 0, 640, 480);
  rt.DrawBitmap(kMainWindow, state.calendarPreview, 290, 222, state.previewWidth,
                state.previewHeight);
  rt.CopyRegion(state.pageImage, 0, 480, 640, 480, state.calendarSheet, 0, 0);
  state.pageRecipe.bottom = std::move(half);
  rt.FreeBitmap(state.calendarPreview);
  rt.FreeBitmap(state.calendarSheet);
}

}  // namespace pomurino
