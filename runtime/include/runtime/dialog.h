// Every message box the program opens, named: the hosts answer it and the
// batch command translates it by this name, never by its Japanese words, so
// that a changed word cannot turn one dialog into another unseen.
#pragma once

#include <span>
#include <string_view>

namespace pomurino {

enum class Dialog {
  kUnnamed,          // a box of the runtime's own tests, which no host answers by name
  kPartNotice,       // a part of the program (a plug-in) is missing or not trusted
  kPrinterError,     // the printer failed: retry or end
  kSuddenEnd,        // a file the program needs is gone
  kProgramError,     // any other error: the program ends
  kReplaceQuestion,  // the save would replace a file of the longer name
  kUnsavedPage,      // the page could not be saved, and why
  kFormatRefused,    // the save's format answer is neither 1 nor 2
  kPhotoUnreadable,  // the photo could not be read, and why
  kYearRefused,      // the year typed is not one from 0 to 9999
  kMonthRefused,     // the month typed is not one from 1 to 14
  kPrintQuestion,    // insert the paper, then print
  kPaperInstead,     // the printer lacks the paper: print on the sheet it has
};

// Batch message ids: texts the batch command's catalogues translate.
constexpr const char* BatchText(const char* text) {
  return text;
}

// One dialog's words. The Japanese title and text are the program's own
// (UTF-8 here, cp932 in the program); empty where they are composed at the
// time (a file's name, a paper's title). The batch's message ids say the
// same in the batch's words; nullptr where the batch tells the composed
// text line by line, or keeps the program's caption out of its line.
// A question the batch answers OK; a notice it prints, translated, and ends.
enum class DialogKind { kQuestion, kNotice };

struct DialogWords {
  Dialog dialog;
  DialogKind kind;
  std::u8string_view title;
  std::u8string_view text;
  const char* batch_title;
  const char* batch_text;
};

// Every dialog but kUnnamed, once.
std::span<const DialogWords> DialogTable();
// An unnamed dialog has no words.
const DialogWords& WordsOf(Dialog dialog);

// The runtime's report of an error no handler took, "実行時エラー <code>:
// <words>", told by the host; the batch translates it by the code.
inline constexpr std::u8string_view kRuntimeErrorWords = u8"実行時エラー";
struct RuntimeErrorWords {
  int code;
  std::u8string_view text;
  const char* batch_text;
};
std::span<const RuntimeErrorWords> RuntimeErrorTable();
// nullptr for a code without words of its own, told as kRuntimeErrorWords.
const RuntimeErrorWords* FindRuntimeError(int code);

}  // namespace pomurino
