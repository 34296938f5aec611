/*
 * Writes the holidays of a range of years to a stream as plain text, CSV or iCalendar.
 * WriteHolidays fetches the list once and hands it to one writer, and the writers share the date
 * helpers, so the formats differ in layout and escaping. On the iCalendar path IcsText escapes a
 * value first and IcsContentLine then folds the whole line and ends it; in the other order,
 * escaping could lengthen a line past its limit. The creation moment matters to that path only.
 */
#include "tools/holiday_list.h"

#include <cstdio>
#include <ostream>

#include "calendar/calendar.h"

namespace pomurino::batch {
namespace {

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::year_month_day;

constexpr std::string_view kWeekdays[] = {"日", "月", "火", "水", "木", "金", "土"};

std::string WeekdayOf(year_month_day date) {
  // c_encoding() counts from Sunday as 0, so the table must start with Sunday. 2027-03-22 is a
  // Monday: index 1, "月".
  return std::string(kWeekdays[std::chrono::weekday{sys_days{date}}.c_encoding()]);
}

// "2027-03-22", or "20270322" for iCalendar's DATE values.
std::string DateText(year_month_day date, bool with_dashes) {
  char text[16];
  std::snprintf(text, sizeof text, with_dashes ? "%04d-%02u-%02u" : "%04d%02u%02u",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()));
  return text;
}

std::string FollowsFrom(const holidays::NamedHoliday& holiday) {
  std::string text(holiday.follows_from[0]);
  // The second name is optional; when it is empty no separator is added either.
  if (!holiday.follows_from[1].empty()) text += "・" + std::string(holiday.follows_from[1]);
  return text;
}

// A CSV field, quoted when it holds a separator, quote or line break.
std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (const char c : text) {
    // A quote inside a quoted field is doubled, so a"b is written as "a""b".
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

void WriteText(std::ostream& out, const std::vector<holidays::NamedHoliday>& list) {
  for (const holidays::NamedHoliday& h : list) {
    out << DateText(h.date, true) << " " << WeekdayOf(h.date) << " " << holidays::Description(h)
        << "\n";
  }
}

// RFC 4180: a header, CRLF line ends.
void WriteCsv(std::ostream& out, const std::vector<holidays::NamedHoliday>& list) {
  out << "date,weekday,name,follows_from\r\n";
  for (const holidays::NamedHoliday& h : list) {
    out << DateText(h.date, true) << "," << WeekdayOf(h.date) << "," << CsvField(h.name) << ","
        << CsvField(FollowsFrom(h)) << "\r\n";
  }
}

std::string UtcStamp(std::chrono::sys_seconds moment) {
  // floor goes back to the midnight before, also for moments before 1970, so the time of day left
  // over is never negative: one second before the epoch gives 1969-12-31 and 23:59:59.
  const sys_days day = std::chrono::floor<days>(moment);
  const year_month_day date{day};
  const std::chrono::hh_mm_ss time{moment - day};
  char text[32];
  std::snprintf(text, sizeof text, "%sT%02d%02d%02dZ", DateText(date, false).c_str(),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

// All-day events, which a calendar program shows on their day in any time
// zone, and which keep the time they stand on free. The UID is the date's, so
// importing the list again updates the days instead of adding copies.
void WriteIcs(std::ostream& out, const std::vector<holidays::NamedHoliday>& list,
              std::chrono::sys_seconds created) {
  const std::string stamp = UtcStamp(created);
  auto line = [&out](std::string_view text) { out << IcsContentLine(text); };
  line("BEGIN:VCALENDAR");
  line("VERSION:2.0");
  line("PRODID:-//Pomurino//pomurino-batch//JA");
  line("CALSCALE:GREGORIAN");
  line("METHOD:PUBLISH");
  line("X-WR-CALNAME:" + IcsText("日本の祝日"));
  for (const holidays::NamedHoliday& h : list) {
    const std::string date = DateText(h.date, false);
    line("BEGIN:VEVENT");
    line("UID:" + date + "-holiday@pomurino");
    line("DTSTAMP:" + stamp);
    line("DTSTART;VALUE=DATE:" + date);
    // DTEND names the first day after the event, so a one-day event ends on the next date. The
    // addition goes through sys_days, which carries over month and year ends: 20270430 is followed
    // by 20270501.
    line("DTEND;VALUE=DATE:" + DateText(year_month_day{sys_days{h.date} + days{1}}, false));
    line("SUMMARY:" + IcsText(holidays::Description(h)));
    line("TRANSP:TRANSPARENT");
    line("END:VEVENT");
  }
  line("END:VCALENDAR");
}

}  // namespace

std::string IcsText(std::string_view text) {
  std::string escaped;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\' || c == ';' || c == ',') {
      escaped += '\\';
      escaped += c;
    } else if (c == '\n') {
      escaped += "\\n";
    } else if (c == '\r') {
      // CR LF counts as one break: the LF is skipped here, or it would be escaped a second time on
      // the next turn. A lone CR is a break as well.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      escaped += "\\n";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

std::string IcsContentLine(std::string_view line) {
  constexpr std::size_t kMaxOctets = 75;
  std::string folded;
  std::size_t room = kMaxOctets;  // the first line has no leading space
  while (line.size() > room) {
    // line[cut] would be the first byte of the next line, and the loop condition keeps it in
    // range. Bytes of the form 10xxxxxx continue a character, so the cut moves back past them.
    // With "SUMMARY:" (8 bytes) and three-byte characters, byte 75 is the second byte of the
    // character starting at 74, so the cut falls at 74.
    std::size_t cut = room;
    // Back to the start of the character the cut would split.
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    folded.append(line.substr(0, cut));
    folded += "\r\n ";
    line.remove_prefix(cut);
    // The space that starts a continuation line counts towards its 75 octets, which leaves 74 for
    // text.
    room = kMaxOctets - 1;
  }
  // The rest always fits. A line of exactly 75 octets gets here unfolded, and an empty one becomes
  // a bare CRLF.
  folded.append(line);
  folded += "\r\n";
  return folded;
}

void WriteHolidays(std::ostream& out, int first_year, int last_year, HolidayFormat format,
                   std::chrono::sys_seconds created) {
  const std::vector<holidays::NamedHoliday> list = holidays::HolidaysOfYears(first_year, last_year);
  switch (format) {
    case HolidayFormat::kText:
      WriteText(out, list);
      break;
    case HolidayFormat::kCsv:
      WriteCsv(out, list);
      break;
    case HolidayFormat::kIcs:
      WriteIcs(out, list, created);
      break;
  }
}

}  // namespace pomurino::batch
