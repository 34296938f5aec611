// The application shell on the scripted host: start-up, the menu screen,
// hover and click dispatch, the error handler, the ways the program ends.
#include <algorithm>
#include <fstream>
#include <utility>

#include "flow/program_fixture.h"

namespace pomurino::testing {
namespace {

// Plays scripted pointer moves, presses and dialog answers to the main routine and checks the
// window's pixels, the text grid, the dialogs and the program state. The script is queued first
// and Run then plays it to its end, so a check of a passing state sits in a Then step, while
// checks of the final state follow Run. Tests that go through a table give each case a session of
// its own, because a run ends its program. The menu's geometry recurs throughout: entry k covers x
// 30 to 220 and y 66 + 36 * (k - 1) to 28 rows further down.
constexpr Rgb kLightGrey{191, 191, 191};
constexpr Rgb kTitleBar{127, 255, 255};
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kYellow{255, 255, 0};
constexpr Rgb kGrey{127, 127, 127};

using ShellTest = ProgramFlow;

TEST_F(ShellTest, MenuScreenBoxesHaveTheirColoursAtEveryCorner) {
  ASSERT_EQ(Run(), 0);
  struct Box {
    const char* what;
    int x1, y1, x2, y2;
    Rgb colour;
  };
  const Box boxes[] = {
      {"background", 0, 0, 639, 431, kLightGrey},  // the window shows rows 0..431 of it
      {"title bar", 150, 1, 520, 20, kTitleBar},
      {"left red square", 160, 4, 180, 16, kRed},
      {"left yellow square", 190, 4, 210, 16, kYellow},
      {"right yellow square", 460, 4, 480, 16, kYellow},
      {"right red square", 490, 4, 510, 16, kRed},
      {"menu panel", 20, 30, 230, 395, kGrey},
      {"hint bar", 30, 354, 220, 380, kBlack},
      {"preview area", 290, 30, 546, 414, kWhite},
  };
  for (const Box& box : boxes) {
    // Both corner coordinates belong to the box, so a fill that stops one pixel short on the right
    // or at the bottom fails here.
    for (const Point corner : {Point{box.x1, box.y1}, Point{box.x2, box.y1}, Point{box.x1, box.y2},
                               Point{box.x2, box.y2}}) {
      EXPECT_EQ(WindowPixel(corner.x, corner.y), box.colour)
          << box.what << " at " << corner.x << "," << corner.y;
    }
  }
  // The boxes include both corners and no more.
  EXPECT_EQ(WindowPixel(149, 10), kLightGrey);
  // The title bar ends at x 520 and the preview area at 546, so 521 and 547 are the first columns
  // outside them.
  EXPECT_EQ(WindowPixel(521, 10), kLightGrey);
  EXPECT_EQ(WindowPixel(547, 100), kLightGrey);
  for (int k = 1; k <= 8; ++k) {
    // Entry 1 covers rows 66 to 94 and entry 8 rows 318 to 346. Boxes are 29 rows high and 36
    // apart, which leaves 7 rows of grey panel between them.
    const int top = 66 + 36 * (k - 1);
    for (const Point corner :
         {Point{30, top}, Point{220, top}, Point{30, top + 28}, Point{220, top + 28}}) {
      EXPECT_EQ(WindowPixel(corner.x, corner.y), kWhite) << "item " << k;
    }
    EXPECT_EQ(WindowPixel(29, top), kGrey) << "left of item " << k;
    EXPECT_EQ(WindowPixel(221, top), kGrey) << "right of item " << k;
    EXPECT_EQ(WindowPixel(100, top - 1), kGrey) << "above item " << k;
    EXPECT_EQ(WindowPixel(100, top + 29), kGrey) << "below item " << k;
  }
}

TEST_F(ShellTest, MenuTextsStandInTheirCells) {
  ASSERT_EQ(Run(), 0);
  struct Line {
    int row, column;
    const char* text;
  };
  const Line lines[] = {
      {2, 4, "■■■  メニュー  ■■■"},      {4, 5, " 写 真 を 呼 び 出 す"},
      {6, 5, "   カレンダーの作成"},     {8, 5, " ハガキたてで印刷する"},
      {10, 5, "Ｂ５用紙たてで印刷する"}, {12, 5, "Ａ４用紙たてで印刷する"},
      {14, 5, " カレンダーを保存する"},  {16, 5, " カレンダーを読み込む"},
      {18, 5, "    　お  わ  り"},       {20, 5, "マウスでクリックしてね"},
  };
  for (const Line& line : lines) {
    // substr counts bytes of UTF-8, not cells. The column still works as an offset because the
    // cells before the text are blanks of one byte each, which the second check below confirms.
    const std::string row = GridRow(line.row);
    EXPECT_EQ(row.substr(line.column, std::string(line.text).size()), line.text)
        << "row " << line.row;
    EXPECT_EQ(row.substr(0, line.column), std::string(line.column, ' ')) << "row " << line.row;
  }
  // The title text is drawn in red on the title bar, and entry texts in black
  // inside their boxes.
  bool title_ink = false;
  // The range lies inside the title bar, between the yellow squares that end at x 210 and start at
  // 460, so any red found here comes from the title's letters and not from the red squares.
  for (int x = 230; x < 330; ++x) {
    for (int y = 3; y < 19; ++y) title_ink |= WindowPixel(x, y) == kRed;
  }
  EXPECT_TRUE(title_ink);
  bool entry_ink = false;
  // This is the inside of entry 1's box, rows 66 to 94, which is white apart from its text.
  for (int x = 40; x < 220; ++x) {
    for (int y = 73; y < 89; ++y) entry_ink |= WindowPixel(x, y) == kBlack;
  }
  EXPECT_TRUE(entry_ink);
}

TEST_F(ShellTest, HoverHighlightsOneBoxAndRestoresWhite) {
  // A spot of box 3 and box 4 that no text covers.
  auto box_colour = [this](int k) { return WindowPixel(32, 66 + 36 * (k - 1) + 2); };
  host_.MovePointer(100, 150);  // entry 3
  // A Then step runs once the move queued before it has been handled, in the middle of Run. After
  // Run only the last state could be seen.
  host_.Then([&] {
    EXPECT_EQ(box_colour(3), kRed);
    EXPECT_EQ(box_colour(4), kWhite);
  });
  host_.MovePointer(100, 186);  // entry 4
  host_.Then([&] {
    EXPECT_EQ(box_colour(3), kWhite);
    EXPECT_EQ(box_colour(4), kRed);
    EXPECT_EQ(GridRow(10).find("     Ｂ５用紙たてで印刷する"), 0u) << "texts are written again";
  });
  host_.MovePointer(100, 170);  // the gap between 4 and 5
  host_.Then([&] {
    // At y 170 the pointer is in no box, as entry 3 ends at row 166 and entry 4 starts at row 174.
    // Leaving the entries must therefore clear the highlight without setting another.
    for (int k = 1; k <= 8; ++k) EXPECT_EQ(box_colour(k), kWhite) << "item " << k;
  });
  ASSERT_EQ(Run(), 0);
}

// A highlight change redraws the entries in dozens of runtime steps; the
// window gets one presentation for the whole pass, and none while the
// pointer rests on the same entry.
TEST_F(ShellTest, AHoverPassPresentsTheWindowOnce) {
  int seen = 0;
  // Gives the presentations since the last call and moves the baseline up to now: with seen at 5
  // and the host at 6 it returns 1 and leaves seen at 6.
  auto presented_since_last = [&] {
    return host_.presents() - std::exchange(seen, host_.presents());
  };
  // The result is dropped on purpose; the call takes the start-up presentations out of the first
  // move's count.
  host_.Then([&] { presented_since_last(); });
  struct Move {
    const char* what;
    int x, y;
    int presents;
  };
  const Move moves[] = {
      {"onto entry 3", 100, 150, 1},
      {"within entry 3", 110, 152, 0},
      {"from entry 3 to entry 4", 100, 186, 1},
      {"off the entries", 100, 170, 1},
      {"along the gap", 120, 170, 0},
  };
  for (const Move& move : moves) {
    host_.MovePointer(move.x, move.y);
    // The step runs later, inside Run, but move refers to an element of moves, which outlives the
    // run, so the capture by reference stays valid.
    host_.Then([&] { EXPECT_EQ(presented_since_last(), move.presents) << move.what; });
  }
  ASSERT_EQ(Run(), 0);
}

TEST_F(ShellTest, PressesRunTheEntryWhoseBoxHoldsThemBoundsIncluded) {
  struct Case {
    int x, y;
    const char* dialog;  // the dialog the entry opens; empty: nothing happens
  };
  // The cases go in pairs around the edges: x 30 and 220 hit while 29 and 221 miss, and y 94 is
  // entry 1's last row while 95 to 101 is the gap before entry 2 at 102.
  const Case cases[] = {
      {30, 80, "写真を呼び出す"},
      {29, 80, ""},
      {220, 80, "写真を呼び出す"},
      {221, 80, ""},
      {100, 94, "写真を呼び出す"},
      {100, 95, ""},
      {100, 101, ""},
      {100, 102, "西暦の入力"},
      {100, 360, ""},  // hint bar
      {300, 10, ""},   // title
      {400, 300, ""},  // preview area
      {100, 348, ""},  // below entry 8
  };
  for (const Case& c : cases) {
    const auto session = FreshSession();
    ScriptedHost& fresh = session->host();
    fresh.Press(c.x, c.y);
    EXPECT_EQ(session->Run(), 0);
    const std::string expected = c.dialog;
    if (expected.empty()) {
      EXPECT_TRUE(fresh.dialogs().empty()) << c.x << "," << c.y;
    } else {
      ASSERT_FALSE(fresh.dialogs().empty()) << c.x << "," << c.y;
      // Just the first dialog is compared, since the entry's command may go on to show others.
      EXPECT_EQ(fresh.dialogs().front().title, expected) << c.x << "," << c.y;
    }
  }
}

TEST_F(ShellTest, EntryEightSpansItsBoxAndEndsWithoutAMessage) {
  // These are the first and last rows of entry 8: 66 + 36 * 7 = 318, and 318 + 28 = 346.
  for (int y : {318, 346}) {
    const auto session = FreshSession();
    ScriptedHost& fresh = session->host();
    fresh.Press(100, y);
    // This step is queued behind the press and must never be reached, because the exit entry ends
    // the program first.
    fresh.Then([] { ADD_FAILURE() << "the menu went on after the exit entry"; });
    EXPECT_EQ(session->Run(), 0);
    ProgramState& state = session->state();
    EXPECT_EQ(state.exitRequested, 1);
    EXPECT_TRUE(fresh.dialogs().empty()) << "no false alarm when no work file was written";
    // The red box of entry 8 stays on the screen.
    EXPECT_EQ(fresh.window().pixel(32, 66 + 36 * 7 + 2), kRed);
  }
}

TEST_F(ShellTest, APressDuringACommandIsHandledAfterIt) {
  PressEntry(MenuEntry::kPrintPostcard);  // print: a confirmation box first
  // The callback runs while the print box is still open, so the injected move and press arrive in
  // the middle of the command. Cancel then ends the printing, and the save dialog can come only
  // from the remembered press.
  host_.Answer([this](const DialogRecord&) {
    const Point save = MenuEntryCentre(MenuEntry::kSaveCalendar);
    host_.InjectNow({HostEvent::Kind::kPointerMoved, save.x, save.y});
    host_.InjectNow({HostEvent::Kind::kLeftPressed, save.x, save.y});
    return DialogReply::Button(MessageAnswer::kCancel);
  });
  ASSERT_EQ(Run(), 0);
  ASSERT_EQ(host_.dialogs().size(), 2u);
  EXPECT_EQ(DialogTitles()[0], "ハガキサイズで印刷");
  EXPECT_EQ(DialogTitles()[1], "保存の形式を番号で選択");
}

TEST_F(ShellTest, OnlyOnePressMadeDuringACommandIsRemembered) {
  PressEntry(MenuEntry::kMakeCalendar);
  host_.Answer([this](const DialogRecord&) {
    const Point photo = MenuEntryCentre(MenuEntry::kLoadPhoto);
    // Three presses go in, yet the photo dialog may show once. Comparing the whole list of titles
    // below also catches a second or third one.
    for (int i = 0; i < 3; ++i) host_.InjectNow({HostEvent::Kind::kLeftPressed, photo.x, photo.y});
    return DialogReply::Cancel();
  });
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(DialogTitles(), (std::vector<std::string>{"西暦の入力", "写真を呼び出す"}));
}

TEST_F(ShellTest, WindowIsCentredWithoutClamping) {
  struct Case {
    Size screen, outer;
    Point expected;
  };
  // The position is half the difference of the sizes: (1024 - 650) / 2 = 187 and (600 - 650) / 2 =
  // -25, so a window larger than the screen starts outside it. In the last case the height gives
  // 134.5, and the expected 135 rules out rounding halves to even.
  const Case cases[] = {
      {{1024, 768}, {650, 500}, {187, 134}},
      {{600, 400}, {650, 500}, {-25, -50}},
      {{1025, 769}, {650, 500}, {188, 135}},  // 187.5 rounds away from zero
  };
  for (const Case& c : cases) {
    const auto session = FreshSession();
    ScriptedHost& fresh = session->host();
    fresh.SetScreenSize(c.screen);
    fresh.SetOuterWindowSize(c.outer);
    session->Run();
    EXPECT_EQ(fresh.window_position(), c.expected) << c.screen.width << "x" << c.screen.height;
  }
}

TEST_F(ShellTest, StartUpStateAndTitle) {
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(host_.title(), "ポムリノ ﾊﾞｰｼﾞｮﾝ2004.01.02 by ポムリノ開発チーム");
  // The limit is in CP932 bytes, where a full-width character takes two and a half-width katakana
  // one; this title takes 48.
  EXPECT_LE(Utf8ToCp932(host_.title())->size(), 64u);
  ProgramState& s = state();
  // These pictures exist after the start but hold no image yet; of the pictures checked here,
  // pageImage alone has its pixels.
  for (Picture* p : {&s.photoFrame, &s.calendarPreview, &s.saveImage, &s.photoImage,
                     &s.calendarSheet, &s.loadedImage, &s.loadedPage}) {
    EXPECT_TRUE(p->created);
    EXPECT_FALSE(p->image.has_value());
  }
  ASSERT_TRUE(s.pageImage.image.has_value());
  const Bitmap& page = *s.pageImage.image;
  EXPECT_EQ(page.width(), 640);
  EXPECT_EQ(page.height(), 960);
  // Checks a grid of 138 by 128 points instead of all 614,400 pixels, and stops at the first that
  // is not white.
  for (int y = 0; y < 960; y += 7) {
    for (int x = 0; x < 640; x += 5) ASSERT_EQ(page.pixel(x, y), kWhite);
  }
  // February has its common-year length here, although the host's clock stands in 2004, a leap
  // year.
  EXPECT_EQ(s.monthDays.values()[2], 28);
  EXPECT_EQ(s.photoDialogPath, "C:\\*.JPG");
}

TEST_F(ShellTest, WorkFileIsNamedAfterTheSecondsOfTheStart) {
  struct Case {
    int hour, minute, second;
    const char* name;
  };
  for (const Case c :
       {Case{9, 0, 0, "work00"}, Case{23, 59, 59, "work59"}, Case{10, 15, 7, "work07"}}) {
    const auto session = FreshSession();
    ScriptedHost& fresh = session->host();
    // The clock has to be set before Run, as the name comes from the seconds at the start. They
    // are written with two digits, so 0 gives work00 and 7 gives work07.
    fresh.SetNow({2004, 1, 5, c.hour, c.minute, c.second});
    session->Run();
    ProgramState& state = session->state();
    EXPECT_EQ(std::filesystem::path(Cp932ToUtf8Lossy(state.workFilePath)),
              folder_ / "private" / c.name);
  }
  // The private folder is the user's own.
  const auto permissions = std::filesystem::status(folder_ / "private").permissions();
  // The mask keeps the nine permission bits, and the comparison is exact: 0700, with nothing for
  // group or others.
  EXPECT_EQ(permissions & std::filesystem::perms::all, std::filesystem::perms::owner_all);
}

TEST_F(ShellTest, SecondInstanceEndsAtOnceWithoutAWord) {
  host_.SetAlreadyRunning(true);
  // This move is bait: it stays in the queue if the program ends before its event loop, which is
  // what script_done shows below.
  host_.MovePointer(100, 80);
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(host_.title().empty());
  EXPECT_TRUE(host_.dialogs().empty());
  EXPECT_FALSE(host_.script_done()) << "the program never waited for events";
}

TEST_F(ShellTest, CloseBoxEndsWithoutTheExitSteps) {
  const std::filesystem::path work = folder_ / "private" / "work07";
  // The file is planted from a step, not before Run, because the private folder is made during the
  // run. Its name follows from the fixture's start time, 10:15:07.
  host_.Then([&] { std::ofstream(work) << "left by an earlier run"; });
  host_.RequestClose();
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(std::filesystem::exists(work)) << "the close box does not delete the work file";
  // A close leaves this at 0, where the exit entry sets it to 1.
  EXPECT_EQ(state().exitRequested, 0);
}

TEST_F(ShellTest, ExitEntryDeletesAWorkFileLeftBehind) {
  const std::filesystem::path work = folder_ / "private" / "work07";
  // Planted during the run as in the close-box test, so the two differ just in how the program
  // ends: here the file must be gone.
  host_.Then([&] { std::ofstream(work) << "left by an earlier run"; });
  PressEntry(MenuEntry::kExit);
  EXPECT_EQ(Run(), 0);
  EXPECT_FALSE(std::filesystem::exists(work));
  EXPECT_TRUE(host_.dialogs().empty());
}

TEST_F(ShellTest, IdleMenuWaitsInsteadOfSpinning) {
  // The moves stay inside the preview area, so no highlight changes and the waits counted are
  // those of an idle menu.
  for (int i = 0; i < 20; ++i) host_.MovePointer(300 + i, 200);
  ASSERT_EQ(Run(), 0);
  // Each event costs at most a couple of passes; a spinning loop would run
  // many passes per wait and never return here with so few waits recorded.
  EXPECT_LE(host_.waits(), 2 * 21 + 2);
  // The 20 moves and the script's end make 21 events, each needing a wait of its own; the upper
  // bound above allows 44.
  EXPECT_GE(host_.waits(), 21);
}

// --- The error handler ----------------------------------------------------------

TEST_F(ShellTest, PrinterFailureOffersRetryUntilCancelled) {
  host_.recording_printer().SetAvailable(false);
  PressEntry(MenuEntry::kPrintPostcard);
  host_.Answer(DialogReply::Button(MessageAnswer::kOk));     // insert the postcard
  host_.Answer(DialogReply::Button(MessageAnswer::kRetry));  // printer still off
  host_.Answer(DialogReply::Button(MessageAnswer::kRetry));
  host_.Answer(DialogReply::Button(MessageAnswer::kCancel));
  host_.Then([] { ADD_FAILURE() << "the menu came back after Cancel"; });
  EXPECT_EQ(Run(), 0);
  ASSERT_EQ(host_.dialogs().size(), 4u);
  // Dialog 0 is the request to insert the postcard. The three after it are error boxes, one for
  // the first attempt and one for each of the two Retry answers.
  for (std::size_t i = 1; i < 4; ++i) {
    const DialogRecord& box = host_.dialogs()[i];
    EXPECT_EQ(box.title, "プリンタのエラー発生");
    EXPECT_EQ(box.text, "プリンタの電源や紙づまりをチェックして、もう一度印刷して下さい");
    EXPECT_EQ(box.buttons, MessageButtons::kRetryCancel);
    EXPECT_EQ(box.icon, MessageIcon::kStop);
  }
  const auto& calls = host_.recording_printer().calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "open"), 3) << "each Retry opens again";
  EXPECT_FALSE(host_.recording_printer().is_open());
}

TEST_F(ShellTest, RetryRunsTheFailedStepAgainAndPrintingGoesOn) {
  // The failure comes after the document has been started. Retry must therefore resume at the
  // page, leaving one document with one page; starting the whole command over would give two.
  host_.recording_printer().FailNext("start-page", 1);
  PressEntry(MenuEntry::kPrintA4);
  host_.Answer(DialogReply::Button(MessageAnswer::kOk));
  host_.Answer(DialogReply::Button(MessageAnswer::kRetry));
  EXPECT_EQ(Run(), 0);
  const auto& docs = host_.recording_printer().documents();
  ASSERT_EQ(docs.size(), 1u) << "the document is not started twice";
  ASSERT_EQ(docs[0].pages.size(), 1u);
  EXPECT_TRUE(docs[0].ended);
}

// The handler's notices for a file the program cannot find and for any other
// failure; the failures are raised where the photo's dialog answers.
TEST_F(ShellTest, MissingFileAndOtherFailuresEndWithTheirNotices) {
  struct Case {
    int code;
    const char* caption;
    const char* text;
  };
  const Case cases[] = {
      {error_code::kFileNotFound, "いきなり終了", "いきなり終了します！"},
      {error_code::kNotABitmap, "ポムリノでエラー発生", "プログラムを終了します"},
      {error_code::kWriteFailed, "ポムリノでエラー発生", "プログラムを終了します"},
  };
  for (const Case& c : cases) {
    const auto session = FreshSession();
    ScriptedHost& fresh = session->host();
    session->Press(MenuEntry::kLoadPhoto);
    // Throwing from the answer raises the error at the point where the program waits for the photo
    // dialog, so each code reaches the handler without a real broken file.
    fresh.Answer([&c](const DialogRecord&) -> DialogReply { throw RuntimeError{c.code}; });
    fresh.Then([] { ADD_FAILURE() << "the menu came back after a failure"; });
    EXPECT_EQ(session->Run(), 0);
    // The first dialog is the photo's own and the second the handler's notice. File not found has
    // its own wording; the other two codes share one.
    ASSERT_EQ(fresh.dialogs().size(), 2u) << c.code;
    EXPECT_EQ(fresh.dialogs()[1].title, c.caption);
    EXPECT_EQ(fresh.dialogs()[1].text, c.text);
    EXPECT_EQ(fresh.dialogs()[1].buttons, MessageButtons::kOk);
    EXPECT_EQ(fresh.dialogs()[1].icon, MessageIcon::kStop);
  }
}

TEST_F(ShellTest, AnErrorInsideTheHandlerIsReportedByTheRuntime) {
  host_.recording_printer().SetAvailable(false);
  PressEntry(MenuEntry::kPrintB5);
  host_.Answer(DialogReply::Button(MessageAnswer::kOk));
  // With the printer off, this second answer belongs to the handler's own error box, so the error
  // is thrown while the handler is still running. It ends in a single fatal report instead of
  // another error box.
  host_.Answer(
      [](const DialogRecord&) -> DialogReply { throw RuntimeError{error_code::kBadArgument}; });
  EXPECT_EQ(Run(), 0);
  ASSERT_EQ(host_.fatal_reports().size(), 1u);
  EXPECT_NE(host_.fatal_reports()[0].find("5"), std::string::npos);
}

}  // namespace
}  // namespace pomurino::testing
