// The batch command's list of holidays, as lines, CSV and an iCalendar file
// that a real iCalendar library reads.
#include <set>
#include <sstream>

#include "calendar/calendar.h"
#include "flow/batch_fixture.h"

namespace pomurino::testing {
namespace {

// Runs the batch with --holidays in its output formats and checks what it prints, its exit status
// and its error text. Known dates of 2026 and 2027 are spelled out, while the long iCalendar range
// is held against HolidaysOfYears, entry by entry in the same order. That test works through files
// in home_: the calendar and a Python script go in, and the script's list of events is read back
// and split into fields.
std::vector<std::string> Lines(const std::string& text, const std::string& end = "\n") {
  std::vector<std::string> lines;
  // After a final terminator `at` equals the size, so "a\nb\n" gives two lines and no empty third,
  // and empty text gives none.
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t next = text.find(end, at);
    lines.push_back(text.substr(at, next - at));
    if (next == std::string::npos) break;
    at = next + end.size();
  }
  return lines;
}

std::string DateText(std::chrono::year_month_day date, const char* format) {
  char text[16];
  std::snprintf(text, sizeof text, format, static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return text;
}

TEST_F(BatchTest, HolidaysOneALineWithTheirWeekday) {
  const Outcome run = Batch("--holidays 2027");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 17u);
  // Lines gives the same result with or without a last terminator, so the final newline is checked
  // on the raw output.
  EXPECT_EQ(run.out.back(), '\n');
  EXPECT_EQ(lines[0], "2027-01-01 金 元日");
  // 21 March 2027 is a Sunday, so its substitute holiday is Monday the 22nd.
  EXPECT_EQ(lines[5], "2027-03-22 月 振替休日（春分の日）");
  EXPECT_EQ(lines[14], "2027-10-11 月 スポーツの日");

  const Outcome citizens = Batch("--holidays 2026-2026 --holidays-format csv");
  ASSERT_EQ(citizens.status, 0) << citizens.err;
  const std::vector<std::string> rows = Lines(citizens.out, "\r\n");
  EXPECT_EQ(rows.front(), "date,weekday,name,follows_from");
  EXPECT_NE(std::find(rows.begin(), rows.end(), "2026-09-22,火,国民の休日,敬老の日・秋分の日"),
            rows.end());
  // 3 May 2026 is a Sunday and the 4th and 5th are holidays themselves, so the substitute moves on
  // to Wednesday the 6th.
  EXPECT_NE(std::find(rows.begin(), rows.end(), "2026-05-06,水,振替休日,憲法記念日"), rows.end());
  EXPECT_EQ(rows.size(), 1 + holidays::HolidaysOfYears(2026, 2026).size());
}

TEST_F(BatchTest, HolidaysAsAnICalendarFileACalendarLibraryReads) {
  const Outcome run = Batch("--holidays 1949-2050 --holidays-format ics");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string& ics = run.out;
  // The temporary stream closes at the end of the statement, so the file is complete before Python
  // opens it.
  std::ofstream(home_ / "holidays.ics", std::ios::binary) << ics;
  for (const std::string& line : Lines(ics, "\r\n")) {
    // The iCalendar limit is 75 octets without the line break, and size() counts bytes: a kanji
    // here takes three.
    ASSERT_LE(line.size(), 75u) << line;
    ASSERT_EQ(line.find('\n'), std::string::npos) << "every line ends in CRLF";
  }
  // Python's icalendar, as packaged by Debian: one line a event, its date,
  // UID and summary, after it has read the whole file.
  const std::string script =
      "import icalendar, sys\n"
      "sys.stdout.reconfigure(encoding='utf-8')\n"
      "calendar = icalendar.Calendar.from_ical(open('holidays.ics', 'rb').read())\n"
      "for event in calendar.walk('VEVENT'):\n"
      "    start, end = event.decoded('DTSTART'), event.decoded('DTEND')\n"
      "    all_day = not hasattr(start, 'hour') and (end - start).days == 1\n"
      "    print(start.strftime('%Y%m%d'), event['UID'], all_day, str(event['SUMMARY']))\n";
  std::ofstream(home_ / "read.py") << script;
  const std::string command =
      "cd '" + home_.string() + "' && /usr/bin/python3 read.py >events 2>python.err";
  ASSERT_EQ(std::system(command.c_str()), 0)
      << "the iCalendar file did not parse: " << ReadAll(home_ / "python.err");
  const std::vector<std::string> events = Lines(ReadAll(home_ / "events"));

  const std::vector<holidays::NamedHoliday> expected = holidays::HolidaysOfYears(1949, 2050);
  // Fatal, because the loop below indexes events by the positions in expected.
  ASSERT_EQ(events.size(), expected.size()) << "one event a holiday";
  std::set<std::string> uids;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    std::istringstream fields(events[i]);
    std::string date, uid, all_day, summary;
    fields >> date >> uid >> all_day >> summary;
    EXPECT_EQ(date, DateText(expected[i].date, "%04d%02u%02u"));
    // The script prints True only for a start without a time of day and an end exactly one day
    // later.
    EXPECT_EQ(all_day, "True") << date;
    EXPECT_EQ(summary, holidays::Description(expected[i])) << date;
    uids.insert(uid);
  }
  EXPECT_EQ(uids.size(), expected.size()) << "a UID of each day's own";
}

TEST_F(BatchTest, HolidayOptionsRefusedAsGiven) {
  const struct {
    const char* arguments;
    const char* err;
  } cases[] = {
      {"--holidays 1947", "--holidays takes a year or two years Y-Y from 1948 to 2150"},
      {"--holidays 2030-2020", "--holidays takes a year"},
      {"--holidays 2027-", "--holidays takes a year"},
      {"--holidays 2027 --holidays-format xml", "--holidays-format takes text, csv or ics"},
      {"--holidays-format csv", "--holidays-format needs --holidays"},
      {"--holidays 2027 --year 2027 --export x.bmp", "--holidays makes no pages"},
  };
  for (const auto& c : cases) {
    const Outcome run = Batch(c.arguments);
    EXPECT_EQ(run.status, 2) << c.arguments;
    EXPECT_EQ(run.out, "") << c.arguments;
    // A substring match, so a case may give just the start of its message.
    EXPECT_NE(run.err.find(c.err), std::string::npos) << c.arguments << ": " << run.err;
  }
}

}  // namespace
}  // namespace pomurino::testing
