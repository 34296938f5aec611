#include "commands/photo_save_load/files.h"
#include "shell.h"
#include "text/sjis.h"

namespace pomurino {

using namespace pomurino::literals;

void RuntimeErrorHandler(ProgramState& state) {
  Runtime& rt = state.rt;
  const int code = rt.ErrorCode();
  // A part of the program that is missing is no fault of the printer: its
  // own notice names the part and where it belongs. Retry, once it is
  // installed, goes on; Cancel ends as a printer error's does.
  if (const std::optional<Failure> part = rt.PartFailure()) {
    state.errors.errorAnswer =
        static_cast<float>(rt.MessageBox(Dialog::kPartNotice, ProgramText(kProgramCaption),
                                         PartNoticeFor(*part), kButtonsRetryCancel, kIconStop));
    if (state.errors.errorAnswer == kAnswerRetry) {
      rt.RetryFailedStatement();
      return;
    }
    rt.ClosePrinter(state.printerObject);
    rt.EndProgram(0);
  }
  if (code == error_code::kDeviceFailure) {
    // The printer's own words, where it gave some, say what to check first.
    const DialogWords& words = WordsOf(Dialog::kPrinterError);
    std::string text = ProgramText(words.text);
    if (const std::string problem = rt.PrinterProblem(); !problem.empty()) text += "\n" + problem;
    state.errors.errorAnswer = static_cast<float>(rt.MessageBox(
        words.dialog, ProgramText(words.title), text, kButtonsRetryCancel, kIconStop));
    if (state.errors.errorAnswer == kAnswerRetry) {
      rt.RetryFailedStatement();
      return;
    }
    // Cancel, or the box closed.
    rt.ClosePrinter(state.printerObject);
    rt.EndProgram(0);
  }
  if (code == error_code::kFileNotFound) {
    const DialogWords& words = WordsOf(Dialog::kSuddenEnd);
    rt.MessageBox(words.dialog, ProgramText(words.title), ProgramText(words.text), kButtonsOk,
                  kIconStop);
    rt.EndProgram(0);
  }
  const DialogWords& words = WordsOf(Dialog::kProgramError);
  rt.MessageBox(words.dialog, ProgramText(words.title), ProgramText(words.text), kButtonsOk,
                kIconStop);
  rt.EndProgram(0);
}

}  // namespace pomurino
