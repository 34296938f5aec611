#include "commands/print/printing.h"

#include "printing/paper.h"
#include "text/sjis.h"

namespace pomurino {
namespace {

using namespace pomurino::literals;

}  // namespace

void PrintCalendar(ProgramState& state) {
  Runtime& rt = state.rt;
  PrintState& p = state.print;

  const PaperEntry* paper = FindPaper(state.paperKind);
  if (paper) {
    p.printWidth = paper->picture_width;
    p.printHeight = paper->picture_height;
    p.printTitle = ProgramText(paper->title);
    p.printMessage = ProgramText(paper->message);
  }

  p.messageAnswer = static_cast<float>(rt.MessageBox(
      Dialog::kPrintQuestion, p.printTitle, p.printMessage, kButtonsOkCancel, kIconInformation));
  if (p.messageAnswer != kAnswerOk) return;

  rt.SetTextColour(6);
  rt.MoveTextCursor(8, 20);
  rt.PrintText(u8"印刷処理中です！"_sj);

  rt.OpenPrinter(state.printerObject, "");
  // The printer is asked for the paper the user was just told to insert.
  rt.SelectPrintPaper(state.printerObject, state.paperKind);
  // The user was just told to insert a paper the printer does not have: the
  // page goes on the sheet it has once the user agrees; otherwise nothing
  // prints.
  if (const std::string instead = rt.PrintSheetInstead(state.printerObject); !instead.empty()) {
    const int answer = rt.MessageBox(
        Dialog::kPaperInstead, ProgramText(WordsOf(Dialog::kPaperInstead).title),
        ProgramText(u8"プリンタにこの用紙がないので、次の用紙に印刷します: ") + instead,
        kButtonsOkCancel, kIconInformation);
    if (answer != kAnswerOk) {
      rt.ClosePrinter(state.printerObject);
      rt.SetTextColour(6);
      rt.MoveTextCursor(8, 20);
      rt.PrintText(rt.Spaces(18));
      return;
    }
  }
  rt.StartPrintDocument(state.printerObject, "rivuv");
  rt.StartPrintPage(state.printerObject);
  rt.SetCoordinateUnits(state.printerObject, 2);
  if (paper) {
    rt.DrawPage(state.printerObject, state.pageRecipe, state.pageImage, 0, 0, p.printWidth,
                p.printHeight);
  }
  rt.EndPrintPage(state.printerObject);
  rt.EndPrintDocument(state.printerObject);
  rt.ClosePrinter(state.printerObject);

  rt.SetTextColour(6);
  rt.MoveTextCursor(8, 20);
  rt.PrintText(rt.Spaces(18));
}

}  // namespace pomurino
