// Printing the page through the menu on the scripted host's recording printer.
#include <algorithm>
#include <functional>

#include "flow/program_fixture.h"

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
    Paper paper;
  };
  const Case cases[] = {
      {MenuEntry::kPrintPostcard,
       "ハガキサイズで印刷",
       "ハガキを入れたらＯＫをクリックしてね",
       {0, 0, 1009, 1484},
       Paper::kPostcard},
      {MenuEntry::kPrintB5,
       "Ｂ５用紙で印刷",
       "Ｂ５用紙を入れたらＯＫをクリックしてね",
       {0, 0, 1820, 2570},
       Paper::kB5},
      {MenuEntry::kPrintA4,
       "Ａ４用紙で印刷",
       "Ａ４用紙を入れたらＯＫをクリックしてね",
       {0, 0, 2100, 2970},
       Paper::kA4},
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
    EXPECT_EQ(documents[i].paper, c.paper) << "the job asks for the paper the user inserted";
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

// A queue that refuses jobs fails the start of the document; an aborted job
// fails its end. Each shows the printer error box with the printer's own
// words, and Retry, once the printer is fine again, repeats that step and the
// page is printed.
TEST_F(PrintTest, RefusedAndAbortedJobsShowThePrinterErrorAndRetryPrints) {
  struct Case {
    const char* what;
    std::function<void(RecordingPrinter&)> break_printer;
    std::function<void(RecordingPrinter&)> mend_printer;
    const char* failed_call;
    int aborted_jobs;
  };
  const Case cases[] = {
      {"refused",
       [](RecordingPrinter& p) {
         p.SetAcceptingJobs(false);
         p.SetProblem("Rejecting Jobs");
       },
       [](RecordingPrinter& p) { p.SetAcceptingJobs(true); }, "start-document", 0},
      {"aborted",
       [](RecordingPrinter& p) {
         p.AbortNextJobs(2);
         p.SetProblem("The printer may not exist or is unavailable at this time.");
       },
       [](RecordingPrinter&) {}, "end-document", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedHost host;
    PrepareHost(host);
    RecordingPrinter& printer = host.recording_printer();
    c.break_printer(printer);
    const Point entry = MenuEntryCentre(MenuEntry::kPrintB5);
    host.Press(entry.x, entry.y);
    host.Answer(DialogReply::Button(MessageAnswer::kOk));
    // Retry while the printer still fails, then again once it is fine.
    host.Answer(DialogReply::Button(MessageAnswer::kRetry));
    host.Answer([&](const DialogRecord&) {
      c.mend_printer(printer);
      return DialogReply::Button(MessageAnswer::kRetry);
    });
    Runtime runtime(host);
    ProgramState state(runtime);
    ASSERT_EQ(RunMainRoutine(state), 0);

    ASSERT_EQ(host.dialogs().size(), 3u);
    for (std::size_t i = 1; i < 3; ++i) {
      EXPECT_EQ(host.dialogs()[i].title, "プリンタのエラー発生");
      EXPECT_EQ(host.dialogs()[i].buttons, MessageButtons::kRetryCancel);
      const std::string& text = host.dialogs()[i].text;
      const std::string words = "\n" + printer.LastProblem();
      EXPECT_TRUE(text.size() > words.size() &&
                  text.compare(text.size() - words.size(), words.size(), words) == 0)
          << text;
    }
    const auto& calls = printer.calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), c.failed_call), 3) << "Retry repeats the step";
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "open"), 1) << "and only that step";
    ASSERT_EQ(printer.documents().size(), 1u);
    EXPECT_TRUE(printer.documents()[0].ended) << "the page is printed in the end";
    EXPECT_EQ(printer.documents()[0].aborted_jobs, c.aborted_jobs);
    EXPECT_EQ(printer.documents()[0].pages.size(), 1u);
  }
}

// Cancel in the printer error box releases the printer and ends the program:
// nothing is printed and the menu does not come back.
TEST_F(PrintTest, CancelAfterAnAbortedJobEndsTheProgram) {
  host_.recording_printer().AbortNextJobs(1);
  PressEntry(MenuEntry::kPrintA4);
  host_.Answer(DialogReply::Button(MessageAnswer::kOk));
  host_.Answer(DialogReply::Button(MessageAnswer::kCancel));
  PressEntry(MenuEntry::kPrintA4);  // never reached
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(DialogTitles(), (std::vector<std::string>{"Ａ４用紙で印刷", "プリンタのエラー発生"}));
  EXPECT_FALSE(host_.recording_printer().documents().at(0).ended);
  EXPECT_FALSE(host_.recording_printer().is_open());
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
