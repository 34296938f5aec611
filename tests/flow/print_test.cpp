// Printing the page through the menu on the scripted host's recording printer.
#include <algorithm>

#include "tests/flow/program_fixture.h"

namespace pomurino::testing {
namespace {

using PrintTest = ProgramFlow;

const std::string kProgressRowStart = "     マウ";  // columns 0..8 before the print

TEST_F(PrintTest, EachPaperPrintsOnePageAtItsSize) {
  struct Case {
    MenuEntry entry;
    const char* title;
    const char* message;
    Rect rect;
  };
  const Case cases[] = {
      {MenuEntry::kPrintPostcard,
       "ハガキサイズで印刷",
       "ハガキを入れたらＯＫをクリックしてね",
       {0, 0, 1009, 1484}},
      {MenuEntry::kPrintB5,
       "Ｂ５用紙で印刷",
       "Ｂ５用紙を入れたらＯＫをクリックしてね",
       {0, 0, 1820, 2570}},
      {MenuEntry::kPrintA4,
       "Ａ４用紙で印刷",
       "Ａ４用紙を入れたらＯＫをクリックしてね",
       {0, 0, 2100, 2970}},
  };
  for (const Case& c : cases) {
    PressEntry(c.entry);
    host_.Answer(DialogReply::Button(MessageAnswer::kOk));
  }
  ASSERT_EQ(Run(), 0);
  const auto& documents = host_.recording_printer().documents();
  ASSERT_EQ(documents.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const Case& c = cases[i];
    const DialogRecord& box = host_.dialogs()[i];
    EXPECT_EQ(box.title, c.title);
    EXPECT_EQ(box.text, c.message);
    EXPECT_EQ(box.buttons, MessageButtons::kOkCancel);
    EXPECT_EQ(box.icon, MessageIcon::kInformation);
    EXPECT_EQ(documents[i].name, "rivuv");
    ASSERT_EQ(documents[i].pages.size(), 1u);
    ASSERT_EQ(documents[i].pages[0].drawings.size(), 1u);
    const auto& drawing = documents[i].pages[0].drawings[0];
    EXPECT_EQ(drawing.tenths_of_mm, c.rect) << c.title;
    EXPECT_EQ(drawing.picture.width(), 640);
    EXPECT_EQ(drawing.picture.height(), 960);
    EXPECT_TRUE(documents[i].ended);
  }
  const std::vector<std::string> one_print = {"open",     "start-document", "start-page", "draw",
                                              "end-page", "end-document",   "close"};
  std::vector<std::string> expected;
  for (int i = 0; i < 3; ++i) expected.insert(expected.end(), one_print.begin(), one_print.end());
  EXPECT_EQ(host_.recording_printer().calls(), expected) << "each print opens and closes again";
}

TEST_F(PrintTest, CancelTouchesNoPrinterAndShowsNoProgress) {
  PressEntry(MenuEntry::kPrintB5);
  host_.Answer(DialogReply::Button(MessageAnswer::kCancel));
  PressEntry(MenuEntry::kPrintA4);  // closing the box is no OK either
  ASSERT_EQ(Run(), 0);
  EXPECT_TRUE(host_.recording_printer().calls().empty());
  EXPECT_EQ(GridRow(20).substr(0, kProgressRowStart.size()), kProgressRowStart);
}

TEST_F(PrintTest, ProgressTextStandsDuringThePrintAndIsClearedAfter) {
  std::string during;
  host_.recording_printer().SetObserver([&](const std::string& call) {
    if (call == "draw") during = GridRow(20);
  });
  PressEntry(MenuEntry::kPrintPostcard);
  host_.Answer(DialogReply::Button(MessageAnswer::kOk));
  ASSERT_EQ(Run(), 0);
  // The progress text from cell 8 splits the hint's second character.
  EXPECT_EQ(during.find("     マ|印刷処理中です！"), 0u) << during;
  const std::string after = GridRow(20);
  // Cells 8..25 are blank; the hint keeps its first character whole and the
  // outer halves of its second and last characters.
  EXPECT_EQ(after.substr(0, 28), "     マ|" + std::string(18, ' ') + "|") << after;
  // The yellow progress text is gone from the pixels too.
  for (int x = 8 * 8; x < 26 * 8; ++x) {
    for (int y = 360; y < 378; ++y) ASSERT_FALSE(WindowPixel(x, y) == (Rgb{255, 255, 0}));
  }
}

TEST_F(PrintTest, ProgressTextStaysWhileThePrinterErrorIsShown) {
  host_.recording_printer().SetAvailable(false);
  PressEntry(MenuEntry::kPrintPostcard);
  host_.Answer(DialogReply::Button(MessageAnswer::kOk));
  std::string while_error;
  host_.Answer([&](const DialogRecord&) {
    while_error = GridRow(20);
    host_.recording_printer().SetAvailable(true);  // the user switched it on
    return DialogReply::Button(MessageAnswer::kRetry);
  });
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(while_error.find("     マ|印刷処理中です！"), 0u) << while_error;
  EXPECT_EQ(host_.recording_printer().documents().size(), 1u) << "Retry went on printing";
  EXPECT_EQ(GridRow(20).find("印刷処理中です！"), std::string::npos);
}

TEST_F(PrintTest, PrintingBeforeAnythingWasMadePrintsAWhitePage) {
  PressEntry(MenuEntry::kPrintA4);
  host_.Answer(DialogReply::Button(MessageAnswer::kOk));
  ASSERT_EQ(Run(), 0);
  const Bitmap& printed =
      host_.recording_printer().documents().at(0).pages.at(0).drawings.at(0).picture;
  for (int y = 0; y < 960; y += 4) {
    for (int x = 0; x < 640; x += 4) ASSERT_EQ(printed.pixel(x, y), kWhite);
  }
}

}  // namespace
}  // namespace pomurino::testing
