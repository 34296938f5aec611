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
    state.errors.errorAnswer = static_cast<float>(rt.MessageBox(
        ProgramText(kProgramCaption), PartNoticeFor(*part), kButtonsRetryCancel, kIconStop));
    if (state.errors.errorAnswer == kAnswerRetry) {
      rt.RetryFailedStatement();
      return;
    }
    rt.ClosePrinter(state.printerObject);
    rt.EndProgram(0);
  }
  if (code == error_code::kDeviceFailure) {
    // The printer's own words, where it gave some, say what to check first.
    std::string text = u8"プリンタの電源や紙づまりをチェックして、もう一度印刷して下さい"_sj;
    if (const std::string problem = rt.PrinterProblem(); !problem.empty()) text += "\n" + problem;
    state.errors.errorAnswer = static_cast<float>(
        rt.MessageBox(u8"プリンタのエラー発生"_sj, text, kButtonsRetryCancel, kIconStop));
    if (state.errors.errorAnswer == kAnswerRetry) {
      rt.RetryFailedStatement();
      return;
    }
    // Cancel, or the box closed.
    rt.ClosePrinter(state.printerObject);
    rt.EndProgram(0);
  }
  if (code == error_code::kFileNotFound) {
    rt.MessageBox(u8"いきなり終了"_sj, u8"いきなり終了します！"_sj, kButtonsOk, kIconStop);
    rt.EndProgram(0);
  }
  rt.MessageBox(u8"ポムリノでエラー発生"_sj, u8"プログラムを終了します"_sj, kButtonsOk, kIconStop);
  rt.EndProgram(0);
}

}  // namespace pomurino
