// Making a calendar through the menu: the month dialogs, the layout of the
// week grid, the colours of the days and the drawn sheet.
#include <chrono>
#include <cmath>

#include "calendar/calendar.h"
#include "calendar/holidays.h"
#include "flow/program_fixture.h"

namespace pomurino::testing {
namespace {

using namespace std::chrono;

// Every colour check compares pixels for exact equality with these constants and kWhite or kBlack,
// so a blended shade at the edge of a digit would fail the tests.
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kBlue{0, 0, 255};

// The colour of the ink in the day cell (column, row) of the page's calendar
// half; nullopt for a blank cell. Every cell has at most one colour.
std::optional<Rgb> CellInk(const Bitmap& page, int column, int row) {
  std::optional<Rgb> ink;
  // Rows count from 1 and columns from 0, as in the week grid. Cell (4, 1) begins at x = 42 + 82 *
  // 4 = 370 and y = 600, and only its 64 x 32 pixels are read, so ink in the gaps between cells
  // goes unseen here.
  const int x0 = 42 + 82 * column, y0 = 480 + 120 + 56 * (row - 1);
  for (int y = y0; y < y0 + 32; ++y) {
    for (int x = x0; x < x0 + 64; ++x) {
      const Rgb p = page.pixel(x, y);
      if (p == kWhite) continue;
      // ADD_FAILURE records the failure without leaving the function, so the scan goes on and the
      // last colour met is returned.
      if (ink && !(*ink == p)) ADD_FAILURE() << "two colours in cell " << column << "," << row;
      ink = p;
    }
  }
  return ink;
}

// The weekday of the 1st by Zeller's congruence, an oracle independent of the
// calendar types the layout uses. 0 is Sunday.
int ZellerFirstWeekday(int year, int month) {
  // January and February count as months 13 and 14 of the year before, which puts the leap day at
  // the end of the counted year.
  if (month <= 2) {
    month += 12;
    --year;
  }
  const int century = year / 100, in_century = year % 100;
  // The usual day term is missing because for the 1st it cancels against the shift from Zeller's
  // Saturday = 0 to Sunday = 0. January 2004 becomes month 13 of 2003: 105 + 3 + 36 = 144, and 144
  // % 7 = 4, a Thursday. The divisions must stay integer divisions.
  return (21 * century / 4 + 5 * in_century / 4 + 26 * (month + 1) / 10) % 7;
}

// The helpers fall into two groups. MakeCalendar scripts the command and its answers, while Grid,
// Page and Heading read the program's state, so they belong after Run or inside a host_.Then step
// queued behind the command.
class CalendarTest : public ProgramFlow {
 protected:
  // The year must be queued before the month, because the dialogs ask in that order. Both are
  // passed as text, so a test can type fractions, blanks or full-width digits.
  void MakeCalendar(const std::string& year, const std::string& month) {
    PressEntry(MenuEntry::kMakeCalendar);
    host_.Answer(DialogReply::Text(year));
    host_.Answer(DialogReply::Text(month));
  }
  float Grid(int column, int row) { return state().dayGrid.value(column, row); }
  const Bitmap& Page() { return *state().pageImage.image; }
  // Built from the stored texts, not from the drawn pixels. They are held in CP932 and converted
  // so that they can be compared with the UTF-8 literals of the tests.
  std::string Heading() {
    const CalendarState& c = state().calendar;
    return Cp932ToUtf8Lossy(c.yearText) + "年" + Cp932ToUtf8Lossy(c.monthText) + "月";
  }
};

TEST_F(CalendarTest, DialogsOfferTodayAndTakeTheAnswers) {
  struct Case {
    Host::LocalTime now;
    const char* year;
    const char* month;
  };
  for (const Case& c :
       {Case{{2004, 1, 5, 10, 0, 0}, "2004", "1"}, Case{{2004, 10, 20, 10, 0, 0}, "2004", "10"}}) {
    // Each case gets its own session, so the dialog count below starts from nothing and the clock
    // can be set before the menu entry is pressed.
    const auto session = FreshSession();
    ScriptedHost& fresh = session->host();
    fresh.SetNow(c.now);
    session->Press(MenuEntry::kMakeCalendar);
    // Answering with the dialog's own default text acts like pressing OK without typing, so the
    // month drawn at the end is the one that was offered.
    fresh.Answer([](const DialogRecord& d) { return DialogReply::Text(d.default_text); });
    fresh.Answer([](const DialogRecord& d) { return DialogReply::Text(d.default_text); });
    session->Run();
    ProgramState& state = session->state();
    ASSERT_EQ(fresh.dialogs().size(), 2u);
    const DialogRecord& year = fresh.dialogs()[0];
    const DialogRecord& month = fresh.dialogs()[1];
    EXPECT_EQ(year.kind, DialogRecord::Kind::kInputBox);
    EXPECT_EQ(year.title, "西暦の入力");
    EXPECT_EQ(year.text, "西暦を４ケタで入力してください");
    EXPECT_EQ(year.default_text, c.year);
    EXPECT_EQ(month.title, "月の入力");
    EXPECT_EQ(month.text, "月を入力してください");
    EXPECT_EQ(month.default_text, c.month);
    EXPECT_EQ(state.calendar.calMonth, std::stof(c.month)) << "the current month was drawn";
  }
}

TEST_F(CalendarTest, CancelInEitherDialogChangesNothing) {
  // The first round cancels at the year, the second at the month. The three titles expected below
  // show that cancelling the year skips the month question.
  PressEntry(MenuEntry::kMakeCalendar);
  host_.Answer(DialogReply::Cancel());
  PressEntry(MenuEntry::kMakeCalendar);
  host_.Answer(DialogReply::Text("2004"));
  host_.Answer(DialogReply::Cancel());
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(DialogTitles(), (std::vector<std::string>{"西暦の入力", "西暦の入力", "月の入力"}));
  for (int y = 0; y < 960; y += 3) {
    for (int x = 0; x < 640; x += 3) ASSERT_EQ(Page().pixel(x, y), kWhite);
  }
  // This is the lower half of the window's preview, where the 640 x 480 calendar half of the page
  // appears at 256 x 192.
  for (int y = 222; y < 414; y += 4) {
    for (int x = 290; x < 546; x += 4) ASSERT_EQ(WindowPixel(x, y), kWhite) << "preview";
  }
}

TEST_F(CalendarTest, MonthsAreLaidOutInTheWeekGrid) {
  struct Case {
    const char* why;
    const char* year;
    const char* month;
    int first_column, length;
  };
  const Case cases[] = {
      {"January 2004 starts on a Thursday", "2004", "1", 4, 31},
      {"a leap February from a Sunday", "2004", "2", 0, 29},
      {"a common year", "2003", "2", 6, 28},
      {"no leap day in a century year", "1900", "2", 4, 28},
      {"but one every 400 years", "2000", "2", 2, 29},
      {"a Saturday start needs six rows", "2004", "5", 6, 31},
      {"28 days from a Sunday fill four rows", "2015", "2", 0, 28},
      {"month 13 is January of the next year", "2004", "13", 6, 31},
      {"month 14 is February with that year's length", "2004", "14", 2, 28},
      {"the year is rounded", "2004.5", "1", 6, 31},
      {"the month is rounded", "2004", "1.5", 0, 29},
      {"year 0 still gives a calendar", "0", "3", 3, 31},
  };
  for (const Case& c : cases) {
    MakeCalendar(c.year, c.month);
    // The check is queued directly behind its own calendar, so it sees this month before the next
    // case lays out another. Capturing c by reference is sound because cases lives until Run
    // returns.
    host_.Then([this, &c] {
      SCOPED_TRACE(c.why);
      for (int day = 1; day <= c.length; ++day) {
        // Cells are numbered from the Sunday of the first week. For May 2004, which starts in
        // column 6, the 31st is cell 6 + 30 = 36, hence column 36 % 7 = 1 and row 1 + 36 / 7 = 6.
        const int cell = c.first_column + day - 1;
        ASSERT_EQ(Grid(cell % 7, 1 + cell / 7), day);
      }
      int filled = 0;
      // Row 0 and column 7 are counted too, although no day belongs there. With all the days found
      // above, an equal count proves that every other element is zero.
      for (int row = 0; row <= 7; ++row) {
        for (int column = 0; column <= 7; ++column) filled += Grid(column, row) != 0;
      }
      EXPECT_EQ(filled, c.length) << "nothing else is placed";
    });
  }
  ASSERT_EQ(Run(), 0);
}

TEST_F(CalendarTest, EveryMonthOfFourCenturiesMatchesAnIndependentWeekday) {
  // Laid out directly, without drawing, to cover a whole 400-year cycle.
  Runtime runtime(host_);
  ProgramState state(runtime);
  // LayOutMonth is called here without the menu command, so the test itself creates the arrays and
  // fills in the month lengths first.
  state.monthDays.Create(runtime, 12);
  state.dayGrid.Create(runtime, 7, 7);
  // Index 0 is padding so that months index from 1. February is entered as 28, yet the check below
  // expects 29 in leap years, so the leap day has to come from LayOutMonth.
  const float lengths[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (int m = 1; m <= 12; ++m) state.monthDays(m) = lengths[m];
  // The step depends on the year just tested: 7 below 1900 and above 2300, and 1 in between.
  for (int year = 1; year <= 2400; year += (year < 1900 || year > 2300) ? 7 : 1) {
    for (int month = 1; month <= 12; ++month) {
      // One grid serves all the months, so it is cleared each time; a number left by an earlier
      // month could otherwise satisfy the check of the last day. The bounds are inclusive, hence 0
      // to 7 for a size of 7.
      for (int r = 0; r <= 7; ++r) {
        for (int c = 0; c <= 7; ++c) state.dayGrid(c, r) = 0;
      }
      state.calendar.calYear = static_cast<float>(year);
      state.calendar.calMonth = static_cast<float>(month);
      LayOutMonth(state);
      const int first = ZellerFirstWeekday(year, month);
      ASSERT_EQ(state.calendar.firstWeekday, first) << year << "-" << month;
      // The loop variable year hides the chrono type of that name, so the type is written in full.
      const unsigned length = static_cast<unsigned>((std::chrono::year{year} / month / last).day());
      // The first weekday and the cell of the last day are checked together. In January 2004 that
      // is 4 + 31 - 1 = 34, so 31 is expected in column 6, row 5.
      EXPECT_EQ(state.dayGrid.value((first + length - 1) % 7, 1 + (first + length - 1) / 7),
                static_cast<float>(length))
          << year << "-" << month;
    }
  }
}

TEST_F(CalendarTest, DrawnSheetHasHeadingWeekdaysAndDays) {
  MakeCalendar("2004", "1");
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Heading(), "２００４年１月");
  const Bitmap& page = Page();
  // The heading's ink starts at (200, 480) and stays within 2 x 2 cells.
  bool heading = false;
  for (int y = 480; y < 512; ++y) {
    // The heading 2004年1月 has seven full-width characters of 32 pixels each, which gives the width
    // scanned.
    for (int x = 200; x < 200 + 7 * 32; ++x) heading |= page.pixel(x, y) == kBlack;
  }
  EXPECT_TRUE(heading);
  for (int y = 480; y < 512; ++y) EXPECT_EQ(page.pixel(199, y), kWhite);
  // Weekday names: 日 red, 土 blue, the others black, 32 x 48 each.
  auto ink_in = [&](int x0, int y0, int w, int h) {
    std::optional<Rgb> ink;
    for (int y = y0; y < y0 + h; ++y) {
      for (int x = x0; x < x0 + w; ++x) {
        if (!(page.pixel(x, y) == kWhite)) ink = page.pixel(x, y);
      }
    }
    return ink;
  };
  // The names stand 84 pixels apart, not 82 like the day cells: column 1 is at 48 + 84 = 132 and
  // column 6 at 48 + 504 = 552.
  EXPECT_EQ(ink_in(48, 480 + 48, 32, 48), kRed);
  EXPECT_EQ(ink_in(132, 480 + 48, 32, 48), kBlack);
  EXPECT_EQ(ink_in(552, 480 + 48, 32, 48), kBlue);
  // 1 January (Thursday) is red, the 3rd (Saturday) blue, the 31st in row 5
  // under 土; row 6 is blank.
  EXPECT_EQ(CellInk(page, 4, 1), kRed);
  EXPECT_EQ(CellInk(page, 5, 1), kBlack);
  EXPECT_EQ(CellInk(page, 6, 1), kBlue);
  EXPECT_EQ(CellInk(page, 6, 5), kBlue);
  EXPECT_EQ(CellInk(page, 0, 1), std::nullopt);
  for (int column = 0; column < 7; ++column) EXPECT_EQ(CellInk(page, column, 6), std::nullopt);
  // The top half is untouched, and the preview shows the sheet reduced.
  for (int y = 0; y < 480; y += 2) {
    for (int x = 0; x < 640; x += 2) ASSERT_EQ(page.pixel(x, y), kWhite);
  }
  bool preview_ink = false;
  for (int y = 222; y < 414; ++y) {
    // One pixel of pure red is enough, which shows that ink from the calendar half reached the
    // window.
    for (int x = 290; x < 546; ++x) preview_ink |= WindowPixel(x, y) == kRed;
  }
  EXPECT_TRUE(preview_ink);
}

// What each typed answer gives: a page headed with the texts as typed and
// the month it lays out, or a refusal with the same question asked again,
// holding what was typed.
TEST_F(CalendarTest, TypedAnswersGiveTheirPageOrAreAskedAgain) {
  struct Case {
    const char* why;
    const char* year;
    const char* month;                  // not asked when the year is refused
    const char* heading;                // nullptr: refused
    int laid_year = 0, laid_month = 0;  // the civil month laid out; month 0: no days
  };
  // The table keeps only a pointer to this text, so the string has to outlive every queued step.
  // Forty-one nines exceed the largest float, about 3.4e38.
  const std::string digits41(41, '9');
  const Case cases[] = {
      {"ASCII digits", "2027", "5", "２０２７年５月", 2027, 5},
      {"full-width digits from an input method", "２０２７", "５", "２０２７年５月", 2027, 5},
      {"full-width and ASCII mixed", "２0２7", "1２", "２０２７年１２月", 2027, 12},
      {"a leading blank shows in the heading", " 2004", "1", "　２００４年１月", 2004, 1},
      {"full-width full stop: 5.5 rounds up", "２０２７", "５．５", "２０２７年５．５月", 2027, 6},
      {"a fractional year rounds", "2004.5", "1", "２００４．５年１月", 2005, 1},
      {"12.6 rounds to 13, January of the next year", "2027", "12.6", "２０２７年１２．６月", 2028,
       1},
      {"14.4 is February of the next year", "2027", "14.4", "２０２７年１４．４月", 2028, 2},
      {"month 0 typed as a number: heading, no days", "2027", "0", "２０２７年０月", 2027, 0},
      {"0.4 rounds to month 0", "2027", "0.4", "２０２７年０．４月", 2027, 0},
      {"year 0 is a year", "0", "3", "０年３月", 0, 3},
      {"an empty year", "", nullptr, nullptr},
      {"letters as the year", "abcd", nullptr, nullptr},
      {"full-width letters as the year", "ａｂｃｄ", nullptr, nullptr},
      {"a lone full stop", "．", nullptr, nullptr},
      {"a year that overflows single precision", "1e39", nullptr, nullptr},
      {"41 digits overflow too", digits41.c_str(), nullptr, nullptr},
      {"a year out of range", "10000", nullptr, nullptr},
      {"a full-width minus year", "－１", nullptr, nullptr},
      {"an empty month", "2027", "", nullptr},
      {"letters as the month", "2027", "abc", nullptr},
      {"a month out of range", "2027", "15", nullptr},
      {"14.5 rounds to 15", "2027", "14.5", nullptr},
      {"a full-width minus month", "2027", "－１", nullptr},
  };
  struct Asked {
    bool refused = false;
    std::string shown_again;
  };
  // Sized before the loop and never resized, because the queued answers keep pointers to its
  // elements until Run has finished.
  std::vector<Asked> asked(std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    PressEntry(MenuEntry::kMakeCalendar);
    host_.Answer(DialogReply::Text(c.year));
    if (c.month) host_.Answer(DialogReply::Text(c.month));
    // A refusal takes two further answers: OK for the notice, then Cancel for the repeated
    // question, which returns to the menu for the next case. Leaving one out would shift the
    // answers of all later cases.
    if (!c.heading) {
      Asked* a = &asked[i];
      host_.Answer([a](const DialogRecord& d) {
        a->refused = d.title == "入力エラー" && d.kind == DialogRecord::Kind::kMessageBox;
        return DialogReply::Button(MessageAnswer::kOk);
      });
      host_.Answer([a](const DialogRecord& d) {
        a->shown_again = d.default_text;
        return DialogReply::Cancel();
      });
    }
    host_.Then([this, &c, i, &asked] {
      SCOPED_TRACE(c.why);
      if (!c.heading) {
        EXPECT_TRUE(asked[i].refused);
        // The refused text is the last one typed: the month if it was asked, otherwise the year.
        EXPECT_EQ(asked[i].shown_again, c.month ? c.month : c.year)
            << "the refused text is offered again";
        return;
      }
      EXPECT_EQ(Heading(), c.heading);
      int first = 0, length = 0;
      // For month 0, first and length stay 0, so the loop below expects every cell to be blank.
      if (c.laid_month != 0) {
        const year_month ym{year{c.laid_year}, month{static_cast<unsigned>(c.laid_month)}};
        first = static_cast<int>(weekday{sys_days{ym / 1}}.c_encoding());
        length = static_cast<int>(unsigned((ym / last).day()));
      }
      for (int row = 1; row <= 6; ++row) {
        for (int column = 0; column < 7; ++column) {
          // This is the inverse of the layout: from a cell back to its day. May 2027 starts on a
          // Saturday, so first is 6; column 6 of row 1 gives 1, column 0 of row 2 gives 2, and
          // column 5 of row 1 gives 0, which is blank.
          const int day = (row - 1) * 7 + column - first + 1;
          const float expected = day >= 1 && day <= length ? static_cast<float>(day) : 0;
          EXPECT_EQ(Grid(column, row), expected) << "cell " << column << "," << row;
          // Grid and drawing are checked against the same expectation, so a day that is laid out
          // but not drawn fails, as does ink in an empty cell.
          EXPECT_EQ(CellInk(Page(), column, row).has_value(), expected != 0);
        }
      }
    });
  }
  ASSERT_EQ(Run(), 0);
  EXPECT_TRUE(host_.fatal_reports().empty());
  for (const DialogRecord& d : host_.dialogs()) {
    if (d.kind == DialogRecord::Kind::kInputBox) {
      EXPECT_FALSE(d.input_method_enabled) << "numbers are typed without the input method";
    }
  }
  EXPECT_TRUE(host_.input_method_enabled()) << "on again for the next command's file names";
}

TEST_F(CalendarTest, NumbersOutsideTheRangeAreRefusedAndAskedAgain) {
  PressEntry(MenuEntry::kMakeCalendar);
  const DialogReply ok = DialogReply::Button(MessageAnswer::kOk);
  // Each refused text uses up two answers, the text and the OK, and leaves the year question open
  // for the next.
  for (const char* refused : {"10000", "-1", "1e30"}) {  // 1e30 would overflow a rounding
    host_.Answer(DialogReply::Text(refused));
    host_.Answer(ok);
  }
  host_.Answer(DialogReply::Text("2027"));
  host_.Answer(DialogReply::Text("15"));  // refused; the year is kept
  host_.Answer(ok);
  host_.Answer(DialogReply::Text("12.6"));  // rounds to 13: January 2028
  ASSERT_EQ(Run(), 0);
  const std::vector<std::string> expected = {"西暦の入力", "入力エラー", "西暦の入力", "入力エラー",
                                             "西暦の入力", "入力エラー", "西暦の入力", "月の入力",
                                             "入力エラー", "月の入力"};
  EXPECT_EQ(DialogTitles(), expected);
  // Dialog 0 is the first year question, so dialog 1 is the notice that refused 10000.
  EXPECT_EQ(host_.dialogs()[1].icon, MessageIcon::kInformation);
  EXPECT_EQ(state().calendar.holidayYear, 2028) << "12.6 rounds to 13";
  EXPECT_TRUE(host_.fatal_reports().empty());
}

// --- Day colours ------------------------------------------------------------------

struct MonthColours {
  const char* why;
  int year, month;
  // A holiday falling on a Sunday is left out, since its column is red anyway; only its substitute
  // is listed. In November 2003 the 23rd is a Sunday and the list holds the 24th.
  std::vector<int> red_weekdays;  // Monday..Saturday days that are holidays
};

// ExpectColours reads whatever page is current, so it must be queued behind the calendar of the
// month it is given.
class DayColourTest : public CalendarTest {
 protected:
  // Checks every day cell of the drawn month: Sundays and the listed days
  // red, other Saturdays blue, everything else black.
  void ExpectColours(const MonthColours& m) {
    SCOPED_TRACE(m.why);
    const year_month ym{year{m.year}, month{static_cast<unsigned>(m.month)}};
    const unsigned length = unsigned((ym / last).day());
    const int first = static_cast<int>(weekday{sys_days{ym / 1}}.c_encoding());
    for (unsigned d = 1; d <= length; ++d) {
      const int cell = first + static_cast<int>(d) - 1;
      const int column = cell % 7;
      const bool listed = std::find(m.red_weekdays.begin(), m.red_weekdays.end(),
                                    static_cast<int>(d)) != m.red_weekdays.end();
      // The order of the tests matters: a listed day is red even in the Saturday column, as on 3
      // May 2003, and only then does column 6 mean blue.
      const Rgb expected = column == 0 || listed ? kRed : column == 6 ? kBlue : kBlack;
      EXPECT_EQ(CellInk(Page(), column, 1 + cell / 7), expected) << "day " << d;
    }
  }
};

TEST_F(DayColourTest, WholeMonthsHaveTheirColours) {
  const MonthColours months[] = {
      {"New Year and Coming of Age Day", 2004, 1, {1, 12}},
      {"Foundation Day on a Wednesday, no substitute", 2004, 2, {11}},
      {"a Saturday holiday is red; Sunday's gives a Monday", 2003, 5, {3, 5}},
      {"Labour Thanksgiving on a Sunday", 2003, 11, {3, 24}},
      {"the equinox on a Saturday", 2004, 3, {20}},
      {"substitute after a Sunday equinox since 2007", 2007, 9, {17, 24}},
      {"2019: accession and citizens' days", 2019, 4, {29, 30}},
      {"2019 May", 2019, 5, {1, 2, 3, 4, 6}},
      {"2019: enthronement", 2019, 10, {14, 22}},
      {"2019: no Emperor's Birthday", 2019, 12, {}},
      {"2020: Olympic moves", 2020, 7, {23, 24}},
      {"2020: Mountain Day moved", 2020, 8, {10}},
      {"2021: Olympic moves", 2021, 7, {22, 23}},
      {"2021: Mountain Day on a Sunday", 2021, 8, {9}},
      {"substitute on the first free day", 2008, 5, {3, 5, 6}},
      {"substitute after two holidays", 2009, 5, {4, 5, 6}},
      {"citizens' holiday in September", 2009, 9, {21, 22, 23}},
      {"citizens' holiday in September", 2015, 9, {21, 22, 23}},
      {"citizens' holiday in September", 2026, 9, {21, 22, 23}},
      {"Emperor's Birthday in February and no December one", 2027, 2, {11, 23}},
      {"Mountain Day", 2027, 8, {11}},
      {"no Emperor's Birthday in December", 2027, 12, {}},
  };
  for (const MonthColours& m : months) {
    MakeCalendar(std::to_string(m.year), std::to_string(m.month));
    host_.Then([this, &m] { ExpectColours(m); });
  }
  ASSERT_EQ(Run(), 0);
}

TEST_F(DayColourTest, EveryHolidayFrom1948To2050IsRedAndNoOtherWeekday) {
  for (int y = 1948; y <= 2050; ++y) {
    for (int mo = 1; mo <= 12; ++mo) {
      MakeCalendar(std::to_string(y), std::to_string(mo));
      // The year and month are captured by value, because the loops have ended by the time Run
      // reaches these steps.
      host_.Then([this, y, mo] {
        MonthColours m{"law", y, mo, {}};
        const year_month ym{year{y}, month{static_cast<unsigned>(mo)}};
        for (unsigned d = 1; d <= unsigned((ym / last).day()); ++d) {
          // The expectation comes from holidays::IsHoliday, so this test compares the drawing with
          // that function, whereas the months listed in the test above are independent of it.
          // Sundays may enter the list too, which changes nothing because they are red already.
          if (holidays::IsHoliday(ym / day{d})) m.red_weekdays.push_back(static_cast<int>(d));
        }
        // After the first failure the remaining months are still drawn but no longer checked,
        // which keeps one error from being reported for hundreds of months.
        if (::testing::Test::HasFailure()) return;
        ExpectColours(m);
      });
    }
  }
  ASSERT_EQ(Run(), 0);
}

}  // namespace
}  // namespace pomurino::testing
