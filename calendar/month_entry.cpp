#include <optional>
#include "calendar/calendar.h"

#include "text/sjis.h"

namespace pomurino {
namespace {

using namespace pomurino::literals;

// Asks until the answer is a number that rounds into [lowest, highest] or the
// user cancels. A refused answer gets a message and the same question again,
// holding what was typed so that a slip can be mended rather than retyped.
// Returns false on cancel.
bool AskNumber(ProgramState& state, const std::string& title, const std::string& prompt,
               const std::string& default_text, float lowest, float highest, Dialog refusal,
               std::string& answer, float& value) {
  Runtime& rt = state.rt;
  std::string shown = default_text;
  for (;;) {
    answer = rt.InputBox(title, prompt, shown);
    if (answer == kCancelText) return false;
    const std::optional<float> number = rt.ParseAnswerNumber(answer);
    // Compared before rounding, so that a huge number is refused instead of
    // overflowing the rounding.
    if (number && *number > lowest - 0.5f && *number < highest + 0.5f) {
      value = *number;
      return true;
    }
    const DialogWords& words = WordsOf(refusal);
    rt.MessageBox(refusal, ProgramText(words.title), ProgramText(words.text), kButtonsOk,
                  kIconInformation);
    shown = answer;
  }
}

}  // namespace

void MakeCalendar(ProgramState& state) {
  Runtime& rt = state.rt;
  CalendarState& c = state.calendar;

  for (int row = 0; row <= 7; ++row) {
    for (int column = 0; column <= 7; ++column) state.dayGrid(column, row) = 0;
  }

  const std::string yearTitle = u8"西暦の入力"_sj;
  const std::string yearPrompt = u8"西暦を４ケタで入力してください"_sj;
  const std::string monthTitle = u8"月の入力"_sj;
  const std::string monthPrompt = u8"月を入力してください"_sj;

  const std::string today = rt.CurrentDate();
  const std::string defaultYear = rt.MidPart(today, 1, 4);
  std::string defaultMonth = rt.MidPart(today, 6, 2);
  if (rt.MidPart(defaultMonth, 1, 1) == "0") defaultMonth = rt.MidPart(defaultMonth, 2, 1);
  c.monthText = defaultMonth;

  // Numbers are typed; an input method left on would hold them back as
  // unconfirmed full-width text. It is on again for the file names of the
  // next commands.
  ImeOff(state);
  const bool answered = AskNumber(state, yearTitle, yearPrompt, defaultYear, 0, 9999,
                                  Dialog::kYearRefused, c.yearText, c.calYear) &&
                        AskNumber(state, monthTitle, monthPrompt, defaultMonth, 0, 14,
                                  Dialog::kMonthRefused, c.monthText, c.calMonth);
  ImeOn(state);
  if (!answered) return;

  LayOutMonth(state);
  DrawCalendar(state);
}

}  // namespace pomurino
