// The days a page marks, on the batch's 640 x 960 pages: the week from
// Monday, the era in the heading, the family's dates from CSV and iCalendar
// files, 六曜, each found by its pixels in the cells it belongs to; and the
// page without them still today's, byte for byte.
#include <cstdio>

#include "flow/batch_fixture.h"
#include "image/bmp_file.h"
#include "text/sjis.h"

namespace pomurino::testing {
namespace {

constexpr Rgb kRed{255, 0, 0}, kBlue{0, 0, 255}, kBlack{0, 0, 0};
constexpr Rgb kLabelGreen{0, 128, 0}, kRokuyoGrey{128, 128, 128};

// A day's cell on the page: its number's box, the 六曜 column to its right
// and the label line below it. Rows from 1.
struct Cell {
  int column, row;
  int x() const { return 42 + 82 * column; }
  int y() const { return 480 + 120 + 56 * (row - 1); }
  Rect number() const { return {x(), y(), 64, 32}; }
  Rect rokuyo() const { return {x() + 64, y(), 18, 32}; }
  Rect labels() const { return {x(), y() + 32, 82, 24}; }
};

int Count(const Bitmap& page, Rect box, Rgb colour) {
  int count = 0;
  for (int y = box.y; y < box.bottom(); ++y) {
    for (int x = box.x; x < box.right(); ++x) count += page.pixel(x, y) == colour;
  }
  return count;
}

// The rightmost column of a colour in a box, or -1.
int RightmostOf(const Bitmap& page, Rect box, Rgb colour) {
  int rightmost = -1;
  for (int y = box.y; y < box.bottom(); ++y) {
    for (int x = box.x; x < box.right(); ++x) {
      if (page.pixel(x, y) == colour) rightmost = std::max(rightmost, x);
    }
  }
  return rightmost;
}

class BatchDaysTest : public BatchTest {
 protected:
  // The page the options make for a month, exported as the page itself.
  Bitmap Page(const std::string& options) {
    fs::remove(home_ / "page.bmp");
    const Outcome run = Batch(options + " --export page.bmp");
    EXPECT_EQ(run.status, 0) << run.err;
    Result<Bitmap> page = ReadBmpFile(home_ / "page.bmp");
    EXPECT_TRUE(page.ok());
    return page.ok() ? std::move(page).value() : Bitmap::Filled(640, 960, kWhite).value();
  }
  void WriteFile(const std::string& name, const std::string& bytes) {
    std::ofstream(home_ / name, std::ios::binary) << bytes;
  }
  std::string Sha256Of(const fs::path& file) {
    const std::unique_ptr<FILE, int (*)(FILE*)> pipe(
        ::popen(("sha256sum '" + file.string() + "'").c_str(), "r"), ::pclose);
    char digest[65] = {};
    if (!pipe || std::fread(digest, 1, 64, pipe.get()) != 64) return {};
    return digest;
  }
};

// The plain page as the program made it before the page knew of these days;
// the digest holds for the IPAGothic of Debian's fonts-ipafont-gothic that
// the build tests with.
TEST_F(BatchDaysTest, WithoutTheOptionsThePageIsTodaysByteForByte) {
  Page("--year 2027 --month 5");
  EXPECT_EQ(Sha256Of(home_ / "page.bmp"),
            "1b9caac7ba5b846ddf5100da777e8bd1bc9363d2abdb773c026a007adc389c0a");
  const std::string plain = ReadAll(home_ / "page.bmp");
  // Sunday, the week's first day by default, given in so many words.
  Page("--year 2027 --month 5 --week-start sunday");
  EXPECT_EQ(ReadAll(home_ / "page.bmp"), plain);
}

TEST_F(BatchDaysTest, TheWeekStartsOnMondayWithSundayRedInTheLastColumn) {
  struct Case {
    const char* why;
    const char* month;
    Cell first;         // where the 1st stands
    Rgb first_colour;   // its colour
    Cell first_sunday;  // and the first Sunday
  };
  const Case cases[] = {
      {"a month that begins on a Sunday (2027-08)", "8", {6, 1}, kRed, {6, 1}},
      {"a month that begins on a Monday (2027-02)", "2", {0, 1}, kBlack, {6, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const Bitmap page =
        Page(std::string("--year 2027 --month ") + c.month + " --week-start monday");
    EXPECT_GT(Count(page, c.first.number(), c.first_colour), 20);
    EXPECT_GT(Count(page, c.first_sunday.number(), kRed), 20);
    // Saturday blue beside it; the cell before the 1st is empty.
    EXPECT_GT(Count(page, Cell{5, 2}.number(), kBlue), 20);
    if (c.first.column > 0) {
      const Cell before{c.first.column - 1, 1};
      EXPECT_EQ(Count(page, before.number(), kBlack) + Count(page, before.number(), kBlue), 0);
    }
    // The weekday row follows: 月 black first, 土 blue, 日 red last.
    const Rect first_name{48, 480 + 48, 32, 48}, saturday{48 + 84 * 5, 480 + 48, 32, 48},
        last_name{48 + 84 * 6, 480 + 48, 32, 48};
    EXPECT_GT(Count(page, first_name, kBlack), 20);
    EXPECT_GT(Count(page, saturday, kBlue), 20);
    EXPECT_GT(Count(page, last_name, kRed), 20);
  }
  // With Sunday first the same August 1st opens the grid.
  const Bitmap sunday_first = Page("--year 2027 --month 8");
  EXPECT_GT(Count(sunday_first, Cell{0, 1}.number(), kRed), 20);
}

// The leftmost ink of the heading: the era centres it.
int HeadingLeft(const Bitmap& page) {
  for (int x = 0; x < 640; ++x) {
    for (int y = 480; y < 512; ++y) {
      if (page.pixel(x, y) == kBlack) return x;
    }
  }
  return -1;
}

TEST_F(BatchDaysTest, TheEraWidensTheHeadingByItsYearsAndCentresIt) {
  struct Case {
    const char* why;
    const char* year_month;
    int characters;  // full-width characters of the heading
  };
  const Case cases[] = {
      {"令和９年", "--year 2027 --month 5", 13},  // ２０２７年（令和９年）５月
      {"昭和６４年・平成元年", "--year 1989 --month 1", 19},  // both eras
      {"平成３１年", "--year 2019 --month 4", 14},
      {"令和元年", "--year 2019 --month 5", 13},
      {"明治６年, the first year given", "--year 1873 --month 1", 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const int left = HeadingLeft(Page(std::string(c.year_month) + " --era"));
    const int cell_left = (640 - 32 * c.characters) / 2;
    EXPECT_GE(left, cell_left);
    EXPECT_LT(left, cell_left + 16);
  }
  // Before 1873 no era is given: the plain heading at its own place.
  EXPECT_EQ(HeadingLeft(Page("--year 1872 --month 12 --era")),
            HeadingLeft(Page("--year 1872 --month 12")));
}

// 2027-05: the 1st is a Saturday, so day d is in column (d + 5) % 7, row
// (d + 5) / 7 + 1.
Cell CellOfMay2027(int day) {
  return {(day + 5) % 7, (day + 5) / 7 + 1};
}

TEST_F(BatchDaysTest, TheFamilysDaysAreInTheirCellsAndNowhereElse) {
  const std::string utf8 = "05-05,健太,2017\n05-05,おばあちゃん\n2027-05-20,引っ越し\n";
  WriteFile("utf8.csv", utf8);
  const Bitmap page = Page("--year 2027 --month 5 --dates utf8.csv");
  for (int day = 1; day <= 31; ++day) {
    SCOPED_TRACE(day);
    const int green = Count(page, CellOfMay2027(day).labels(), kLabelGreen);
    if (day == 5 || day == 20) {
      EXPECT_GT(green, 20);
    } else {
      EXPECT_EQ(green, 0);
    }
  }
  // Two labels on the 5th, and neither runs into the next cell's.
  const Cell fifth = CellOfMay2027(5);
  EXPECT_LT(RightmostOf(page, fifth.labels(), kLabelGreen), fifth.x() + 72);
}

TEST_F(BatchDaysTest, AFileInAnotherFormGivesTheSamePage) {
  const std::string utf8 = "05-05,健太,2017\n05-05,おばあちゃん\n2027-05-20,引っ越し\n";
  WriteFile("utf8.csv", utf8);
  WriteFile("bom.csv", "\xEF\xBB\xBF" + utf8);
  WriteFile("sjis.csv", *Utf8ToCp932("05-05,健太,2017\r\n05-05,おばあちゃん\r\n"
                                     "2027-05-20,引っ越し\r\n"));
  WriteFile(
      "family.ics",
      "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nDTSTART;VALUE=DATE:20170505\r\nRRULE:FREQ=YEARLY\r\n"
      "SUMMARY:健太 10歳\r\nEND:VEVENT\r\nBEGIN:VEVENT\r\nDTSTART;VALUE=DATE:20000505\r\n"
      "RRULE:FREQ=YEARLY\r\nSUMMARY:おばあちゃん\r\nEND:VEVENT\r\nBEGIN:VEVENT\r\n"
      "DTSTART;VALUE=DATE:20270520\r\nSUMMARY:引っ越\r\n し\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
  Page("--year 2027 --month 5 --dates utf8.csv");
  const std::string expected = ReadAll(home_ / "page.bmp");
  for (const char* file : {"bom.csv", "sjis.csv", "family.ics"}) {
    SCOPED_TRACE(file);
    Page(std::string("--year 2027 --month 5 --dates ") + file);
    EXPECT_EQ(ReadAll(home_ / "page.bmp"), expected);
  }
  // Given twice, the files add up: the same days from two files.
  WriteFile("a.csv", "05-05,健太,2017\n");
  WriteFile("b.csv", "05-05,おばあちゃん\n2027-05-20,引っ越し\n");
  Page("--year 2027 --month 5 --dates a.csv --dates b.csv");
  EXPECT_EQ(ReadAll(home_ / "page.bmp"), expected);
}

TEST_F(BatchDaysTest, ALabelTooLongForItsCellEndsBeforeTheNextCell) {
  // The 3rd (Monday) is a holiday with a long name, the 4th too: their
  // labels meet only with a gap between them.
  WriteFile("long.csv", "05-03,とても長いラベルの日です\n05-04,これもとても長いラベル\n");
  const Bitmap page = Page("--year 2027 --month 5 --dates long.csv --holiday-names");
  for (int day : {3, 4}) {
    const Cell cell = CellOfMay2027(day);
    EXPECT_GT(Count(page, cell.labels(), kLabelGreen), 20) << day;
    EXPECT_GT(Count(page, cell.labels(), kRed), 20) << day;
    EXPECT_LT(std::max(RightmostOf(page, cell.labels(), kLabelGreen),
                       RightmostOf(page, cell.labels(), kRed)),
              cell.x() + 72)
        << day;
  }
}

TEST_F(BatchDaysTest, AWrongLineOrAMissingFileEndsTheRunWithNoPage) {
  WriteFile("bad.csv", "05-05,健太,2017\n13-01,だめ\n");
  struct Case {
    const char* why;
    const char* options;
    const char* message;
  };
  const Case cases[] = {
      {"a wrong line", "--dates bad.csv",
       "pomurino-batch: bad.csv: line 2: the date is not MM-DD or YYYY-MM-DD of a real day\n"},
      {"a missing file", "--dates missing.csv", "pomurino-batch: missing.csv: no such file\n"},
      {"a folder", "--dates .", "pomurino-batch: .: a folder, not a file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const Outcome run =
        Batch(std::string("--year 2027 --months 4-5 --export 'p{month}.bmp' ") + c.options);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.message);
    EXPECT_FALSE(fs::exists(home_ / "p04.bmp"));
  }
  // Without a calendar step the options have nothing to mark.
  EXPECT_EQ(Batch("--rokuyo --export p.bmp").status, 2);
}

TEST_F(BatchDaysTest, RokuyoStandsBesideEveryDayAndNowhereElse) {
  const Bitmap page = Page("--year 2027 --month 5 --rokuyo");
  for (int day = 1; day <= 31; ++day) {
    EXPECT_GT(Count(page, CellOfMay2027(day).rokuyo(), kRokuyoGrey), 20) << day;
  }
  // The empty cells before the 1st have none.
  EXPECT_EQ(Count(page, Cell{0, 1}.rokuyo(), kRokuyoGrey), 0);
}

}  // namespace
}  // namespace pomurino::testing
