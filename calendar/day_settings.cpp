/*
 * Loads the user's day settings into the program state, or turns the reason for failing into a
 * message to be shown later. TakeDaySettings either replaces state.calendar.choices or fills
 * state.calendar.settingsNotice, and TellSettingsNotice shows that notice, so it has to run
 * second. ReasonOf words the error, looking up problems of a dates list in a table.
 */
#include <cstdlib>
#include <cstring>

#include "calendar/calendar.h"
#include "days/settings_file.h"
#include "text/sjis.h"

namespace pomurino {
namespace {

using namespace pomurino::literals;
using days::DatesProblem;
using days::SettingsProblem;

struct DatesReason {
  DatesProblem problem;
  const char8_t* text;
};
constexpr DatesReason kDatesReasons[] = {
    {DatesProblem::kCannotRead, u8"ファイルを読めません"},
    {DatesProblem::kTooLarge, u8"日付の一覧としては大きすぎます"},
    {DatesProblem::kNotText, u8"UTF-8 でもシフトJIS でもありません"},
    {DatesProblem::kBadDate, u8"日付が MM-DD または YYYY-MM-DD の実在の日ではありません"},
    {DatesProblem::kNoLabel, u8"ラベルがありません"},
    {DatesProblem::kBadYear, u8"数え始めの年が１から９９９９の年ではありません"},
    {DatesProblem::kYearTwice, u8"年付きの日付には数え始めの年を付けられません"},
    {DatesProblem::kTooManyFields, u8"項目が四つを超えています"},
    {DatesProblem::kUnclosedQuote, u8"引用符が閉じていません"},
    {DatesProblem::kNoShiftJisForm, u8"ラベルにシフトJIS にない文字があります"},
    {DatesProblem::kBadEvent, u8"予定に DTSTART の日付がありません"},
    {DatesProblem::kUnsupportedRepeat, u8"毎年の繰り返し（FREQ=YEARLY）しか扱えません"},
    {DatesProblem::kUnclosedEvent, u8"予定に END:VEVENT がありません"},
};

std::string ReasonOf(const days::SettingsError& error) {
  switch (error.problem) {
    case SettingsProblem::kNotTheUsers:
      return u8"自分のものでないか、他の人も書き込めるファイルです"_sj;
    case SettingsProblem::kUnknownName:
      return u8"知らない項目です"_sj;
    case SettingsProblem::kBadValue:
      return u8"値が正しくありません"_sj;
    case SettingsProblem::kDates:
      break;
  }
  // Only kDates leaves the switch by break, as its detail is in dates_error. A DatesProblem
  // without a row in the table gives an empty reason, so a new one needs a row too.
  for (const DatesReason& reason : kDatesReasons) {
    if (reason.problem == error.dates_error.problem) return ProgramText(reason.text);
  }
  return {};
}

}  // namespace

void TakeDaySettings(ProgramState& state) {
  // getenv gives null for an unset variable, and that null is passed on unchecked by this
  // function.
  const std::filesystem::path file =
      days::SettingsFilePath(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
  days::SettingsOrError settings = days::ReadSettingsFile(file);
  if (auto* choices = std::get_if<days::DayChoices>(&settings)) {
    state.calendar.choices = std::move(*choices);
    return;
  }
  const auto& error = std::get<days::SettingsError>(settings);
  // A name without a cp932 form is shown by its bytes' question marks
  // rather than not at all.
  std::string name = Utf8ToCp932(error.file.string()).value_or(error.file.filename().string());
  std::string notice = name + "\n";
  if (error.line != 0) notice += std::to_string(error.line) + u8"行目："_sj;
  notice += ReasonOf(error) + "\n" + u8"設定なしのカレンダーで続けます"_sj;
  state.calendar.settingsNotice = notice;
}

void TellSettingsNotice(ProgramState& state) {
  if (state.calendar.settingsNotice.empty()) return;
  state.rt.MessageBox(u8"設定ファイル"_sj, state.calendar.settingsNotice, kButtonsOk,
                      kIconInformation);
  // Emptied once shown, so that a further call returns at the check above.
  state.calendar.settingsNotice.clear();
}

}  // namespace pomurino
