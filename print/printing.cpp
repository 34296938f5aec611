#include "print/printing.h"
#include "platform/sjis.h"

namespace pomurino {
namespace {

using namespace pomurino::literals;

struct PaperEntry {
  const char* kind;
  float width, height;  // the printed picture, in 0.1 mm
  const char8_t* title;
  const char8_t* message;
};

constexpr PaperEntry kPapers[] = {
    {"H", 1009, 1484, u8"ハガキサイズで印刷", u8"ハガキを入れたらＯＫをクリックしてね"},
    {"B", 1820, 2570, u8"Ｂ５用紙で印刷", u8"Ｂ５用紙を入れたらＯＫをクリックしてね"},
    {"A", 2100, 2970, u8"Ａ４用紙で印刷", u8"Ａ４用紙を入れたらＯＫをクリックしてね"},
};

std::string Text(const char8_t* utf8) {
  return ProgramText(utf8);
}

bool KnownPaper(const std::string& kind) {
  return kind == "H" || kind == "B" || kind == "A";
}

constexpr const char8_t* kPaperNoticeTitle = u8"用紙の確認";

}  // namespace

std::string PaperNoticeTitle() {
  return reinterpret_cast<const char*>(kPaperNoticeTitle);
}

std::string PrintQuestionTitle(const std::string& paper_kind) {
  for (const PaperEntry& paper : kPapers) {
    if (paper_kind == paper.kind) return reinterpret_cast<const char*>(paper.title);
  }
  return {};
}

void PrintCalendar(ProgramState& state) {
  Runtime& rt = state.rt;
  PrintState& p = state.print;

  for (const PaperEntry& paper : kPapers) {
    if (state.paperKind != paper.kind) continue;
    p.printWidth = paper.width;
    p.printHeight = paper.height;
    p.printTitle = Text(paper.title);
    p.printMessage = Text(paper.message);
  }

  p.messageAnswer = static_cast<float>(
      rt.MessageBox(p.printTitle, p.printMessage, kButtonsOkCancel, kIconInformation));
  if (p.messageAnswer != kAnswerOk) return;

  rt.SetTextColour(6);
  rt.MoveTextCursor(8, 20);
  rt.PrintText(u8"印刷処理中です！"_sj);

  rt.OpenPrinter(state.printerObject, "");
  // The printer is asked for the paper the user was just told to insert.
  rt.SelectPrintPaper(state.printerObject, state.paperKind);
  // The user was just told to insert a paper the printer does not have: the
  // page goes on the sheet it has, and the user is told which one.
  if (const std::string instead = rt.PrintSheetInstead(state.printerObject); !instead.empty()) {
    rt.MessageBox(Text(kPaperNoticeTitle),
                  Text(u8"プリンタにこの用紙がないので、次の用紙に印刷します: ") + instead,
                  kButtonsOk, kIconInformation);
  }
  rt.StartPrintDocument(state.printerObject, "rivuv");
  rt.StartPrintPage(state.printerObject);
  rt.SetCoordinateUnits(state.printerObject, 2);
  if (KnownPaper(state.paperKind)) {
    rt.DrawBitmap(state.printerObject, state.pageImage, 0, 0, p.printWidth, p.printHeight);
  }
  rt.EndPrintPage(state.printerObject);
  rt.EndPrintDocument(state.printerObject);
  rt.ClosePrinter(state.printerObject);

  rt.SetTextColour(6);
  rt.MoveTextCursor(8, 20);
  rt.PrintText(rt.Spaces(18));
}

}  // namespace pomurino
