// The days a page marks beyond the plain month: the era years, the lunisolar
// calendar and its 六曜 against a published table and against a second
// reckoning of the new moons, and the dates files as people have them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <string>

#include "calendar/calendar.h"
#include "days/days.h"
#include "support/temporary_folder.h"
#include "text/sjis.h"

namespace pomurino::days {
namespace {

using namespace std::chrono;

// Gives the readers a view of the text's own bytes without copying, so the string behind the view
// must outlive the call that uses the span. The cast is needed because the readers take unsigned
// bytes while the cases are written as char strings.
std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// --- Era years --------------------------------------------------------------

TEST(EraYears, EachMonthHasTheErasInForceOnAnyOfItsDays) {
  // Expectations are compared as whole vectors, so the order counts as well as the content: in a
  // month where the era changes, the outgoing era stands first.
  struct Row {
    const char* why;
    int year, month;
    std::vector<EraYear> eras;
  };
  // The count goes up with the calendar year, not on the anniversary of the era's start. 昭和 begins
  // on 1926-12-25 and is already in year 2 in January 1927. For the same reason 2027 is 令和 9 (2027
  // - 2018) and April 2019 is 平成 31 (2019 - 1988).
  const Row rows[] = {
      {"before the Gregorian calendar", 1872, 12, {}},
      {"the first year given", 1873, 1, {{"明治", 6}}},
      {"明治 gives way on the 30th", 1912, 7, {{"明治", 45}, {"大正", 1}}},
      {"大正元年 alone", 1912, 8, {{"大正", 1}}},
      {"大正 gives way on the 25th", 1926, 12, {{"大正", 15}, {"昭和", 1}}},
      {"昭和 in its second year", 1927, 1, {{"昭和", 2}}},
      {"昭和 gives way on the 8th", 1989, 1, {{"昭和", 64}, {"平成", 1}}},
      {"平成元年 alone", 1989, 2, {{"平成", 1}}},
      {"the last month of 平成", 2019, 4, {{"平成", 31}}},
      {"令和 begins on the 1st", 2019, 5, {{"令和", 1}}},
      {"令和", 2027, 5, {{"令和", 9}}},
  };
  for (const Row& row : rows) {
    // Dividing a year by an int gives a year_month, so the function is asked about a whole month
    // and has no day from which to choose a single era.
    EXPECT_EQ(EraYearsOf(year{row.year} / row.month), row.eras) << row.why;
  }
}

// --- The lunisolar calendar and 六曜 -------------------------------------------

// A table as printed almanacs give it: the first day of every month of 2027,
// 2033 and 2034, and each lunar month's first day from 2033-07 to 2034-03,
// where the 2033 problem lies (the almanacs' 閏11月 from 2033-12-22). Written
// from the lunisolar calendar of the VSOP87 Sun and ELP Moon (libastro), and
// 2024-01-01's 赤口 as the printed calendars showed it.
struct LunarRow {
  // The Gregorian date that is looked up; the fields after it are the expected answer.
  int y, m, d;
  int lunar_month;
  // Tells a leap month from the ordinary month whose number it repeats: 2033-11-22 opens month 11
  // and 2033-12-22 opens the leap month 11.
  bool leap;
  int lunar_day;
  const char* rokuyo;
};
// The 六曜 in these rows follows from lunar month plus lunar day, modulo 6: 0 大安, 1 赤口, 2 先勝, 3 友引,
// 4 先負, 5 仏滅. For 2024-01-01, 11 + 20 = 31 leaves 1, 赤口. A leap month counts with the number it
// repeats, so 2033-12-22 gives 11 + 1 = 12, which leaves 0, 大安, the same as 2033-11-22. The sum
// can be used to check a row before adding it.
const LunarRow kPublished[] = {
    {2024, 1, 1, 11, false, 20, "赤口"},  {2027, 1, 1, 11, false, 24, "仏滅"},
    {2027, 2, 1, 12, false, 25, "赤口"},  {2027, 3, 1, 1, false, 23, "大安"},
    {2027, 4, 1, 2, false, 25, "友引"},   {2027, 5, 1, 3, false, 25, "先負"},
    {2027, 6, 1, 4, false, 27, "赤口"},   {2027, 7, 1, 5, false, 27, "先勝"},
    {2027, 8, 1, 6, false, 29, "仏滅"},   {2027, 9, 1, 8, false, 1, "友引"},
    {2027, 10, 1, 9, false, 2, "仏滅"},   {2027, 11, 1, 10, false, 4, "先勝"},
    {2027, 12, 1, 11, false, 4, "友引"},  {2033, 1, 1, 12, false, 1, "赤口"},
    {2033, 2, 1, 1, false, 2, "友引"},    {2033, 3, 1, 2, false, 1, "友引"},
    {2033, 4, 1, 3, false, 2, "仏滅"},    {2033, 5, 1, 4, false, 3, "赤口"},
    {2033, 6, 1, 5, false, 5, "先負"},    {2033, 7, 1, 6, false, 5, "仏滅"},
    {2033, 7, 26, 7, false, 1, "先勝"},   {2033, 8, 1, 7, false, 7, "先勝"},
    {2033, 8, 25, 8, false, 1, "友引"},   {2033, 9, 1, 8, false, 8, "先負"},
    {2033, 9, 23, 9, false, 1, "先負"},   {2033, 10, 1, 9, false, 9, "大安"},
    {2033, 10, 23, 10, false, 1, "仏滅"}, {2033, 11, 1, 10, false, 10, "先勝"},
    {2033, 11, 22, 11, false, 1, "大安"}, {2033, 12, 1, 11, false, 10, "友引"},
    {2033, 12, 22, 11, true, 1, "大安"},  {2034, 1, 1, 11, true, 11, "先負"},
    {2034, 1, 20, 12, false, 1, "赤口"},  {2034, 2, 1, 12, false, 13, "赤口"},
    {2034, 2, 19, 1, false, 1, "先勝"},   {2034, 3, 1, 1, false, 11, "大安"},
    {2034, 3, 20, 2, false, 1, "友引"},   {2034, 4, 1, 2, false, 13, "友引"},
    {2034, 5, 1, 3, false, 13, "先負"},   {2034, 6, 1, 4, false, 15, "赤口"},
    {2034, 7, 1, 5, false, 16, "友引"},   {2034, 8, 1, 6, false, 17, "仏滅"},
    {2034, 9, 1, 7, false, 19, "先勝"},   {2034, 10, 1, 8, false, 19, "友引"},
    {2034, 11, 1, 9, false, 21, "大安"},  {2034, 12, 1, 10, false, 21, "赤口"},
};

TEST(Lunisolar, RokuyoAndLunarDatesMatchThePublishedTable) {
  for (const LunarRow& row : kPublished) {
    const sys_days date{year{row.y} / row.m / row.d};
    // Names the row in the output, as both checks below it would otherwise fail without saying
    // which date they were on.
    SCOPED_TRACE(std::to_string(row.y) + "-" + std::to_string(row.m) + "-" + std::to_string(row.d));
    EXPECT_EQ(LunarDateOf(date), (LunarDate{row.lunar_month, row.leap, row.lunar_day}));
    EXPECT_EQ(RokuyoOf(date), row.rokuyo);
  }
}

// The new moons of 1900 to 2100 from Meeus' series against the zero of the
// Moon's elongation from the Sun, a second reckoning with its own lunar
// theory: within a minute and a half (measured: 27 s at most), and on the
// same JST day unless the instant lies that close to midnight.
TEST(Astronomy, TwoReckoningsOfEveryNewMoonFrom1900To2100Agree) {
  // The bounds are Julian dates, which begin at noon, so the .5 puts them at midnight. The range
  // holds about 2486 lunations (73414 days / 29.53).
  const int first = astronomy::LunationNear(2415020.5);  // 1900-01-01
  const int last = astronomy::LunationNear(2488434.5);   // 2100-12-31
  double worst = 0;
  for (int k = first; k <= last; ++k) {
    const double series = astronomy::NewMoonOfLunation(k);
    // The second reckoning is handed the first one's instant, so that both speak of the same new
    // moon and not of neighbours a month apart.
    const double elongation = astronomy::NewMoonByElongation(series);
    // Both instants are in days, hence the factor 86400. A double near 2.4 million days resolves
    // about 40 microseconds, far finer than the seconds compared here.
    const double seconds = std::abs(series - elongation) * 86400;
    worst = std::max(worst, seconds);
    ASSERT_LT(seconds, 90) << "lunation " << k;
    // The JST day matters more than the instant, because a lunar month begins on the day that
    // contains the new moon. A few seconds across midnight would move the whole month by one day.
    if (astronomy::JstDayOf(series) != astronomy::JstDayOf(elongation)) {
      // The nearer of the two midnights that bound the day: the one that opens it and, with one
      // day added, the one that closes it. Taking just the first would make an instant at 23:59:50
      // look almost a day away from midnight.
      const double near_midnight =
          std::min(std::abs(series - astronomy::JdeOfJstMidnight(astronomy::JstDayOf(series))),
                   std::abs(series - astronomy::JdeOfJstMidnight(astronomy::JstDayOf(series) +
                                                                 std::chrono::days{1})));
      // The two instants are already known to be less than 90 s apart, so they can fall on
      // different days just when a midnight lies between them. This therefore also holds JstDayOf
      // and JdeOfJstMidnight to the same idea of where a day begins.
      EXPECT_LT(near_midnight * 86400, 90) << "lunation " << k;
    }
  }
  // Puts the largest difference in the test report, where a loss of accuracy can be seen long
  // before it reaches the 90 s limit.
  RecordProperty("worst_seconds", std::to_string(worst));
}

// Every day from 1900 to 2100: months of 29 or 30 days that follow each other,
// a leap month only after the month of its number, 13 months in a lunar year
// at most once in every leap run.
TEST(Lunisolar, EveryDayFrom1900To2100HasASoundLunarDate) {
  // Starts one day ahead of the range, so that 1900-01-01 too has a predecessor to be compared
  // with.
  LunarDate before = LunarDateOf(sys_days{year{1899} / 12 / 31});
  // Zero just until the first day has been walked, since each pass raises it. It serves as a flag
  // that skips the length check if the range opens on the first of a lunar month; the length
  // itself is read from before.day.
  int month_length = 0;
  for (sys_days day{year{1900} / 1 / 1}; day <= sys_days{year{2100} / 12 / 31};
       day += std::chrono::days{1}) {
    const LunarDate lunar = LunarDateOf(day);
    if (lunar.day == 1) {
      if (month_length != 0) {
        // The last day number of the month that just ended is its length, as the other branch has
        // counted its days up one by one.
        ASSERT_TRUE(before.day == 29 || before.day == 30);
      }
      // A leap month repeats the number of the month before it, and that month must not be a leap
      // month itself, so two in a row fail. In 2033 month 11 is followed by the leap month 11.
      const bool same_number_leap = lunar.leap && lunar.month == before.month && !before.leap;
      // The modulo takes month 12 to 1 (12 % 12 + 1) and month 11 to 12. It also covers the month
      // after a leap month, because that one carries its predecessor's number: leap 11 is followed
      // by 12.
      const bool next_number = !lunar.leap && lunar.month == before.month % 12 + 1;
      ASSERT_TRUE(same_number_leap || next_number)
          << static_cast<int>(year_month_day{day}.year()) << " " << lunar.month;
      month_length = 0;
    } else {
      ASSERT_EQ(lunar.day, before.day + 1);
      ASSERT_EQ(lunar.month, before.month);
    }
    ++month_length;
    before = lunar;
  }
}

// --- Dates files ------------------------------------------------------------

MarkedDay Yearly(unsigned m, unsigned d, std::string label) {
  // The date set here is a month and a day without a year, which is what makes the mark return
  // every year. No year to count from is set, so the label comes back without an age.
  MarkedDay marked;
  marked.date = month{m} / day{d};
  marked.label = std::move(label);
  return marked;
}

struct DatesCase {
  const char* why;
  std::string bytes;
  // In the order of the file's lines; an entry that does not fall on 2027-05-05 adds nothing to
  // the list.
  std::vector<std::string> labels_on_2027_05_05;
};

TEST(DatesFile, CsvAndICalendarFilesAsPeopleHaveThem) {
  // Converted at run time because the literals in this source are UTF-8. The reader gets no hint
  // of the encoding and has to find it from the bytes.
  const std::string sjis_kenta = *Utf8ToCp932("05-05,健太,2017\r\n");
  // Where a line has a year, the count is 2027 minus that year: 2017 gives 10 with 歳 as the
  // default word, 2002 gives 25 with the line's own 周年, and 2030 lies ahead and gives no label. In
  // iCalendar the start year adds no count to the label. A folded line is joined without its line
  // break and leading blank, and COUNT=3 from 2020 covers 2020 to 2022, so nothing is left for
  // 2027.
  const DatesCase cases[] = {
      {"a yearly day", "05-05,こどもの日のお祝い\n", {"こどもの日のお祝い"}},
      {"a day with the age reached", "05-05,健太,2017\n", {"健太 10歳"}},
      {"a count with its own word", "05-05,結婚,2002,周年\n", {"結婚 25周年"}},
      {"once, in its year", "2027-05-05,引っ越し\n", {"引っ越し"}},
      {"once, in another year", "2026-05-05,引っ越し\n", {}},
      {"a byte order mark, as Excel writes UTF-8",
       "\xEF\xBB\xBF"
       "05-05,健太\r\n",
       {"健太"}},
      {"Shift-JIS with CRLF, as Excel writes a Japanese CSV", sjis_kenta, {"健太 10歳"}},
      {"a classic Mac's CR line ends", "05-04,x\r05-05,y\r", {"y"}},
      {"two labels on one day",
       "05-05,健太,2017\n05-05,おばあちゃん\n",
       {"健太 10歳", "おばあちゃん"}},
      {"quotes, comments, blank lines, slashes, one digit and empty trailing fields",
       "# family\n\n5/5,\"健太, 長男\",,\n",
       {"健太, 長男"}},
      {"an age before the birth", "05-05,まだ,2030\n", {}},
      {"iCalendar: a yearly birthday, folded and escaped",
       "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nDTSTART;VALUE=DATE:20170505\r\nRRULE:FREQ=YEARLY\r\n"
       "SUMMARY:健太の誕\r\n 生日\\, おめでとう\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
       {"健太の誕生日, おめでとう"}},
      {"iCalendar: once, a timed event left out, a yearly run that ended",
       "BEGIN:VCALENDAR\nBEGIN:VEVENT\nDTSTART;VALUE=DATE:20270505\nSUMMARY:一度\nEND:VEVENT\n"
       "BEGIN:VEVENT\nDTSTART:20270505T100000Z\nSUMMARY:会議\nEND:VEVENT\n"
       "BEGIN:VEVENT\nDTSTART:20200505\nRRULE:FREQ=YEARLY;COUNT=3\nSUMMARY:終わった\nEND:VEVENT\n"
       "END:VCALENDAR\n",
       {"一度"}},
  };
  for (const DatesCase& c : cases) {
    SCOPED_TRACE(c.why);
    const DatesOrError read = ReadDates(Bytes(c.bytes));
    // The message is evaluated just when the check fails. That matters, because
    // std::get<DatesError> would throw on a result that holds the days.
    ASSERT_TRUE(std::holds_alternative<std::vector<MarkedDay>>(read))
        << "line " << std::get<DatesError>(read).line;
    std::vector<std::string> labels;
    for (const MarkedDay& marked : std::get<std::vector<MarkedDay>>(read)) {
      // An empty string is LabelIn's answer for a day the mark does not fall on, so such marks are
      // skipped and not compared as blank labels.
      if (std::string label = LabelIn(marked, year{2027} / 5 / 5); !label.empty())
        labels.push_back(label);
    }
    EXPECT_EQ(labels, c.labels_on_2027_05_05);
  }
}

TEST(DatesFile, AWrongLineIsToldByItsNumberAndReason) {
  struct Case {
    const char* why;
    std::string bytes;
    // Counted from 1, with blank lines included; 0 means that the file as a whole is at fault and
    // no single line can be named. An event that lacks its date or its end is reported at its
    // BEGIN line, while a bad DTSTART or RRULE is reported at its own line.
    int line;
    DatesProblem problem;
  };
  // Each case has one fault, so the expected reason does not hang on which check runs first. A
  // date with a year is checked against that year: 2027-02-29 is refused because 2027 is no leap
  // year, whereas 02-30 exists in no year.
  const Case cases[] = {
      {"no such month", "05-05,a\n13-01,b\n", 2, DatesProblem::kBadDate},
      {"no 30 February", "02-30,a\n", 1, DatesProblem::kBadDate},
      {"no 29 February in 2027", "2027-02-29,a\n", 1, DatesProblem::kBadDate},
      {"letters for a date", "\nbirthday,a\n", 2, DatesProblem::kBadDate},
      {"no label", "05-05\n", 1, DatesProblem::kNoLabel},
      {"an empty label", "05-05, ,2017\n", 1, DatesProblem::kNoLabel},
      {"a year that is none", "05-05,a,20x7\n", 1, DatesProblem::kBadYear},
      {"a count from a date that has its year", "2017-05-05,a,2017\n", 1, DatesProblem::kYearTwice},
      {"five fields", "05-05,a,2017,歳,x\n", 1, DatesProblem::kTooManyFields},
      {"an open quote", "05-05,\"a\n", 1, DatesProblem::kUnclosedQuote},
      {"a character Shift-JIS lacks", "05-05,\xF0\x9F\x8E\x82\n", 1, DatesProblem::kNoShiftJisForm},
      {"neither UTF-8 nor Shift-JIS", "05-05,\x80\xFF\n", 0, DatesProblem::kNotText},
      {"an event without its date", "BEGIN:VCALENDAR\nBEGIN:VEVENT\nSUMMARY:a\nEND:VEVENT\n", 2,
       DatesProblem::kBadEvent},
      {"a date cut short", "BEGIN:VCALENDAR\nBEGIN:VEVENT\nDTSTART:2027\n", 3,
       DatesProblem::kBadEvent},
      {"a monthly repeat",
       "BEGIN:VCALENDAR\nBEGIN:VEVENT\nDTSTART:20270505\nRRULE:FREQ=MONTHLY\nSUMMARY:a\n"
       "END:VEVENT\n",
       4, DatesProblem::kUnsupportedRepeat},
      {"an event cut off", "BEGIN:VCALENDAR\nBEGIN:VEVENT\nDTSTART:20270505\n", 2,
       DatesProblem::kUnclosedEvent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const DatesOrError read = ReadDates(Bytes(c.bytes));
    // Must stop the test on failure, since the std::get calls below throw if the file was read
    // after all.
    ASSERT_TRUE(std::holds_alternative<DatesError>(read));
    EXPECT_EQ(std::get<DatesError>(read).line, c.line);
    EXPECT_EQ(std::get<DatesError>(read).problem, c.problem);
  }
}

// Every cut of a file and bytes changed in it are read or refused, never
// misread past their end: the reader walks only the bytes it has.
TEST(DatesFile, CutAndDamagedFilesAreReadOrRefused) {
  // Between them the two texts use a byte order mark, quotes, a count word, a dated line, folding
  // and a repeat with an end, so that cuts and changes land inside each of these.
  const std::string files[] = {
      "\xEF\xBB\xBF"
      "05-05,\"健太, 長男\",2017,歳\r\n2027-05-20,引っ越し\r\n",
      "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nDTSTART;VALUE=DATE:20170505\r\n"
      "RRULE:FREQ=YEARLY;UNTIL=20300101\r\nSUMMARY:健\r\n 太\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
  };
  std::uint32_t seed = 2027;
  for (const std::string& file : files) {
    // Runs from the empty file up to and including the whole one. Many cuts fall inside a
    // multi-byte character, between CR and LF, or within the byte order mark.
    for (std::size_t cut = 0; cut <= file.size(); ++cut) {
      const DatesOrError read = ReadDates(Bytes(std::string_view(file).substr(0, cut)));
      if (const auto* days = std::get_if<std::vector<MarkedDay>>(&read)) {
        // Either outcome is accepted, but a file that is read must keep one promise: its labels
        // can be written in CP932, the form in which labels reach the cells.
        for (const MarkedDay& marked : *days) EXPECT_TRUE(Utf8ToCp932(marked.label).has_value());
      }
    }
    // The seed is not reset between rounds or files, so each round continues the sequence. Adding
    // a file or changing the number of rounds alters the damage done to the files after it.
    for (int round = 0; round < 2000; ++round) {
      std::string damaged = file;
      for (int change = 0; change < 3; ++change) {
        seed = seed * 1664525 + 1013904223;  // a fixed sequence, the same every run
        // The new value comes from the top eight bits, as the low bits of such a generator repeat
        // after short periods. Up to three bytes change per round, since a position can be hit
        // twice or get the value it had.
        damaged[seed % damaged.size()] = static_cast<char>(seed >> 24);
      }
      const DatesOrError read = ReadDates(Bytes(damaged));
      if (const auto* days = std::get_if<std::vector<MarkedDay>>(&read)) {
        for (const MarkedDay& marked : *days) EXPECT_TRUE(Utf8ToCp932(marked.label).has_value());
      }
    }
  }
}

// The 28th has to ask whether its own year is a leap year. Without the 2028-02-28 check, a mark
// that stood on both days in a leap year would go unnoticed.
TEST(DatesFile, TheTwentyNinthOfFebruaryStandsOnTheTwentyEighthInOtherYears) {
  const MarkedDay leap = Yearly(2, 29, "閏");
  EXPECT_EQ(LabelIn(leap, year{2027} / 2 / 28), "閏");
  EXPECT_EQ(LabelIn(leap, year{2028} / 2 / 28), "");
  EXPECT_EQ(LabelIn(leap, year{2028} / 2 / 29), "閏");
}

TEST(DatesFile, AMissingFileIsToldAsSuch) {
  const DatesOrError read = ReadDatesFile("/nonexistent/dates.csv");
  ASSERT_TRUE(std::holds_alternative<DatesError>(read));
  EXPECT_EQ(std::get<DatesError>(read).problem, DatesProblem::kCannotRead);
  // The system's error number is kept beside the general reason, so a caller can tell a file that
  // is not there from one that may not be opened.
  EXPECT_EQ(std::get<DatesError>(read).error_number, ENOENT);
}

// --- Labels in a cell ---------------------------------------------------------

TEST(CellLabels, LabelsAreShortenedToTheirLineAndNeverPastIt) {
  // Fitting works on CP932, where a byte is one cell: a kanji or kana takes two, an ASCII
  // character one. Dereferencing is sound for these literals, as each has a CP932 form.
  const auto sj = [](const char* utf8) { return *Utf8ToCp932(utf8); };
  struct Case {
    const char* why;
    std::vector<std::string> labels;
    std::vector<std::string> fitted;
  };
  // The line has 9 cells. 健太 10歳 takes 4 + 1 + 2 + 2 = 9 and just fits. とても… takes 6 + 2 = 8, and
  // one more kana would make 10. Two labels share the line as 4 + 1 + 4, which is why 憲… and 健…
  // keep one character each. With three, the last is dropped, and the first is shortened to leave
  // room for 健太.
  const Case cases[] = {
      {"one that fits", {sj("健太 10歳")}, {sj("健太 10歳")}},
      {"one too long", {sj("とても長いラベルの日")}, {sj("とても…")}},
      {"two that fit with a blank", {sj("元日"), sj("健太")}, {sj("元日"), sj("健太")}},
      {"two too long share the line", {sj("憲法記念日"), sj("健太 10歳")}, {sj("憲…"), sj("健…")}},
      {"three: the last gives way",
       {sj("こどもの日"), sj("健太"), sj("おばあちゃん")},
       {sj("こ…"), sj("健太")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<CellLabel> labels;
    for (const std::string& label : c.labels) labels.push_back({label, 8});
    std::vector<std::string> fitted;
    // Starts at -1 because the loop adds a blank after each label, while blanks stand just between
    // them. Two labels of 4 cells give -1 + 5 + 5 = 9.
    int cells = -1;
    for (const CellLabel& label : FittedLabels(labels, 9)) {
      fitted.push_back(label.cp932);
      cells += static_cast<int>(label.cp932.size()) + 1;
    }
    EXPECT_EQ(fitted, c.fitted);
    EXPECT_LE(cells, 9);
  }
}

// --- The window's settings file ----------------------------------------------

class SettingsFileTest : public ::testing::Test {
 protected:
  // The stream is a temporary, so the file is flushed and closed by the end of the statement and
  // can be read at once. Writing a name again replaces its content, which the refusal test uses.
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(folder_.path() / name) << text;
  }
  // GoogleTest builds a new fixture object for each test, so each makes its own folder_.
  // NoFileIsThePlainPage counts on finding no settings file there.
  pomurino::testing::TemporaryFolder folder_;
};

// A missing settings file is a normal state and gives the defaults. That differs from a missing
// dates file that the settings name, which is an error.
TEST_F(SettingsFileTest, NoFileIsThePlainPage) {
  const SettingsOrError read = ReadSettingsFile(folder_.path() / "pomurino.conf");
  ASSERT_TRUE(std::holds_alternative<DayChoices>(read));
  EXPECT_TRUE(std::get<DayChoices>(read).plain());
}

TEST_F(SettingsFileTest, TheFileMakesTheChoicesAndReadsItsDatesFiles) {
  Write("family.csv", "05-05,健太,2017\n");
  // Also covers a comment line and blanks around the equals sign. The dates file is given by a
  // bare name, which must be resolved against the folder of the settings file and not the working
  // directory.
  Write("pomurino.conf",
        "# the window's page\nweek-start = monday\nera=yes\nrokuyo=yes\nholiday-names=yes\n"
        "dates=family.csv\n");
  const SettingsOrError read = ReadSettingsFile(folder_.path() / "pomurino.conf");
  ASSERT_TRUE(std::holds_alternative<DayChoices>(read));
  const DayChoices& choices = std::get<DayChoices>(read);
  EXPECT_EQ(choices.week_start, Monday);
  EXPECT_TRUE(choices.era && choices.rokuyo && choices.holiday_names);
  // Asserted, not just expected, because marked[0] below would reach outside an empty vector.
  ASSERT_EQ(choices.marked.size(), 1u);
  EXPECT_EQ(LabelIn(choices.marked[0], year{2027} / 5 / 5), "健太 10歳");
}

TEST_F(SettingsFileTest, AWrongLineOrAFileOthersMayWriteIsRefused) {
  Write("pomurino.conf", "era=yes\ncolour=pink\n");
  SettingsOrError read = ReadSettingsFile(folder_.path() / "pomurino.conf");
  ASSERT_TRUE(std::holds_alternative<SettingsError>(read));
  EXPECT_EQ(std::get<SettingsError>(read).line, 2);
  EXPECT_EQ(std::get<SettingsError>(read).problem, SettingsProblem::kUnknownName);

  Write("pomurino.conf", "dates=missing.csv\n");
  read = ReadSettingsFile(folder_.path() / "pomurino.conf");
  ASSERT_TRUE(std::holds_alternative<SettingsError>(read));
  // The error names the dates file by its full path, not the settings file that refers to it, and
  // carries the reader's own reason in dates_error, so the user is sent to the right place.
  EXPECT_EQ(std::get<SettingsError>(read).file, folder_.path() / "missing.csv");
  EXPECT_EQ(std::get<SettingsError>(read).dates_error.problem, DatesProblem::kCannotRead);

  Write("pomurino.conf", "era=yes\n");
  // The content is valid, so the mode alone can cause the refusal. chmod sets the bits as given,
  // whereas the mode of a newly created file is narrowed by the umask. It comes after Write
  // because the file must exist first.
  ASSERT_EQ(::chmod((folder_.path() / "pomurino.conf").c_str(), 0666), 0);
  read = ReadSettingsFile(folder_.path() / "pomurino.conf");
  ASSERT_TRUE(std::holds_alternative<SettingsError>(read));
  EXPECT_EQ(std::get<SettingsError>(read).problem, SettingsProblem::kNotTheUsers);
}

// The first argument may be null, as getenv returns for an unset variable. A relative value is
// treated like an unset one and the path falls back to .config under the home folder; otherwise
// the file used would depend on the working directory.
TEST(SettingsFilePath, OnlyAnAbsoluteXdgConfigHomeCounts) {
  EXPECT_EQ(SettingsFilePath("/x/config", "/home/u"), "/x/config/pomurino/pomurino.conf");
  EXPECT_EQ(SettingsFilePath("relative", "/home/u"), "/home/u/.config/pomurino/pomurino.conf");
  EXPECT_EQ(SettingsFilePath(nullptr, "/home/u"), "/home/u/.config/pomurino/pomurino.conf");
}

}  // namespace
}  // namespace pomurino::days
