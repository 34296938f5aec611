#include "commands/photo_save_load/files.h"
#include "text/sjis.h"

namespace pomurino {
namespace {

using namespace pomurino::literals;

// The saved name: the name as typed, with the extension added unless it ends
// in it already (byte for byte, so ".bmp" gets ".BMP" added).
std::string TargetName(Runtime& rt, const std::string& typed, const std::string& extension) {
  return rt.RightPart(typed, 4) == extension ? typed : typed + extension;
}

// True when the file may be written: either the name is as the dialog asked
// about it, or no file of the longer name exists, or the user agrees to
// replace it.
bool MayReplace(ProgramState& state, const std::string& typed, const std::string& target) {
  Runtime& rt = state.rt;
  if (target == typed || !rt.FileExists(target)) return true;
  const int answer = rt.MessageBox(Dialog::kReplaceQuestion, ProgramText(kSaveDialogTitle),
                                   target + u8" はもうあります。置き換えてもいいですか？"_sj,
                                   kButtonsOkCancel, kIconInformation);
  return answer == kAnswerOk;
}

// Tells which file could not be saved and why; the page stays as it is.
void ReportUnsavedPage(ProgramState& state, const std::string& target, WriteProblem problem) {
  state.rt.MessageBox(Dialog::kUnsavedPage, ProgramText(kProgramCaption),
                      target + "\n" + ProgramText(ReasonText(problem)), kButtonsOk, kIconStop);
}

}  // namespace

std::u8string_view ReasonText(WriteProblem problem) {
  switch (problem) {
    case WriteProblem::kNoPermission:
      return u8"書き込みが許可されていないので保存できません";
    case WriteProblem::kReadOnlyMedium:
      return u8"読み取り専用のメディアなので保存できません";
    case WriteProblem::kDiskFull:
      return u8"ディスクがいっぱいで保存できません";
    case WriteProblem::kNameTooLong:
      return u8"名前が長すぎて保存できません";
    case WriteProblem::kFolderMissing:
      return u8"保存先のフォルダーがありません";
    case WriteProblem::kTargetIsFolder:
      return u8"同じ名前のフォルダーがあるので保存できません";
    case WriteProblem::kOthersFile:
      return u8"ほかのユーザーのファイルがあるので保存できません";
    case WriteProblem::kPlantedStream:
      return u8"ほかのユーザーも置けるパイプや装置なので保存できません";
    case WriteProblem::kCannotCreate:
      break;
  }
  return u8"ファイルを作成できないので保存できません";
}

void SaveCalendar(ProgramState& state) {
  Runtime& rt = state.rt;
  FileState& f = state.files;

  // The answer, with full-width digits read as ASCII ones; a refused answer
  // is shown again for mending.
  std::string choice;
  std::string shown = "1";
  for (;;) {
    ImeOff(state);
    f.saveWidth = 512;
    f.saveHeight = 768;
    f.formatTitle = u8"保存の形式を番号で選択"_sj;
    f.formatPrompt = u8"ビットマップは１　ジェイペグは２を入力する！"_sj;
    f.formatAnswer = rt.InputBox(f.formatTitle, f.formatPrompt, shown);
    f.fileFilter.clear();
    if (f.formatAnswer == kCancelText) return;
    choice = rt.AsciiNumberForms(f.formatAnswer);
    if (choice == "1") {
      state.saveDialogPath += "*.BMP";
      f.fileFilter = u8"ﾋﾞｯﾄﾏｯﾌﾟ(*.bmp)"_sj;
      break;
    }
    if (choice == "2") {
      state.saveDialogPath += "*.JPG";
      f.fileFilter = u8"ｼﾞｪｲﾍﾟｸﾞ(*.jpg)"_sj;
      break;
    }
    const DialogWords& words = WordsOf(Dialog::kFormatRefused);
    rt.MessageBox(words.dialog, ProgramText(words.title), ProgramText(words.text), kButtonsOkCancel,
                  kIconInformation);
    shown = f.formatAnswer;
  }
  ImeOn(state);

  f.savePath =
      rt.SaveFileDialog(ProgramText(kSaveDialogTitle), state.saveDialogPath, f.fileFilter, 0);
  if (f.savePath != kCancelText) {
    const bool bitmap = choice == "1";
    const std::string target = TargetName(rt, f.savePath, bitmap ? ".BMP" : ".JPG");
    if (MayReplace(state, f.savePath, target)) {
      rt.AllocateBitmap(state.saveImage, f.saveWidth, f.saveHeight);
      rt.StretchCopy(state.saveImage, 0, 0, f.saveWidth, f.saveHeight, state.pageImage, 0, 0, 640,
                     960);
      std::optional<WriteProblem> problem;
      if (bitmap) {
        problem = rt.TrySaveBitmapFile(state.saveImage, target);
      } else {
        problem = rt.TrySaveBitmapFile(state.saveImage, state.workFilePath);
        if (!problem) problem = rt.TryBMP2JPEG(state.workFilePath, target, 75, 4);
      }
      rt.FreeBitmap(state.saveImage);
      // Losing the page the person made is worse than any failed save: the
      // notice goes back to the menu with the page as it was.
      if (problem) ReportUnsavedPage(state, target, *problem);
    }
  }

  // Take the file pattern off again, also after a cancelled dialog.
  f.pathLength = rt.TextLength(state.saveDialogPath);
  state.saveDialogPath = rt.MidPart(state.saveDialogPath, 1, f.pathLength - 5);
}

}  // namespace pomurino
