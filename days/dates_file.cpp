/*
 * Turns the bytes of a dates file into a list of marked days, or into one error with its line
 * number. The bytes first become UTF-8 text, and the start of that text picks the calendar or the
 * CSV reader. Both readers cut the text into lines with the same helper and stop at the first
 * problem, so a caller gets either the whole list or no days. The helpers pass views into the
 * decoded text, which must outlive them; the results hold their own strings. Absent values travel
 * as nullopt, and a year of 0 means no year.
 */
#include "days/dates_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <optional>
#include <string_view>

#include "system/file_io.h"
#include "text/sjis.h"

namespace pomurino::days {
namespace {

using std::chrono::day;
using std::chrono::month;
using std::chrono::month_day;
using std::chrono::year;
using std::chrono::year_month_day;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// True when the bytes are well-formed UTF-8 (RFC 3629: no overlong forms, no
// surrogates, nothing above U+10FFFF).
bool IsUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    int length = 0;
    char32_t code = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, code = lead & 0x07;
    } else {
      return false;
    }
    // This must come before the loop below, which would otherwise read past the end when the text
    // stops in the middle of a character.
    if (i + length > text.size()) return false;
    for (int k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = code << 6 | (next & 0x3F);
    }
    // Indexed by length: the smallest code that needs that many bytes. E0 80 80 decodes to 0,
    // which is below 0x800, and so is refused.
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

// The file's text in UTF-8: after a byte order mark as it is, else as it is
// when it is UTF-8, else read as Shift-JIS (as Excel saves a CSV in Japan).
std::optional<std::string> TextOf(std::span<const std::uint8_t> bytes) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // The mark must go, or it would stick to the first field and spoil its date. It also settles the
  // encoding: bad UTF-8 after it is an error, with no second try as Shift-JIS.
  if (text.starts_with(kByteOrderMark)) {
    text.remove_prefix(kByteOrderMark.size());
    if (!IsUtf8(text)) return std::nullopt;
    return std::string(text);
  }
  // UTF-8 is tried first because its strict byte patterns seldom occur in Japanese Shift-JIS text.
  // Plain ASCII passes here too.
  if (IsUtf8(text)) return std::string(text);
  return Cp932ToUtf8(text);
}

// The lines of a text, whichever line ends it uses (CRLF, LF or CR alone).
std::vector<std::string_view> LinesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find_first_of("\r\n", start), text.size());
    lines.push_back(text.substr(start, end - start));
    start = end;
    // One CR and then one LF are skipped, so CRLF counts as a single line end. Two LFs in a row
    // still give an empty line between them.
    if (start < text.size() && text[start] == '\r') ++start;
    if (start < text.size() && text[start] == '\n') ++start;
  }
  return lines;
}

std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The whole of `digits` must be used up, so "12a" is refused. The length limits used here, at most
// four, keep the value well inside an int. from_chars accepts a minus sign, so the length alone
// does not rule out values below 1.
std::optional<int> Number(std::string_view digits, std::size_t least, std::size_t most) {
  if (digits.size() < least || digits.size() > most) return std::nullopt;
  int value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// "MM-DD" or "YYYY-MM-DD", with '-' or '/'; the year 0 when not given.
struct WrittenDate {
  int year = 0;
  month_day date;
};

// Splits at either separator, then reads two parts as month and day, or three as year, month and
// day. The caller has already trimmed the field; blanks inside it make a part fail.
std::optional<WrittenDate> DateOf(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find_first_of("-/", start);
    // For the last part `end` is npos, and substr cuts the huge count down to what is left.
    parts.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (parts.size() != 2 && parts.size() != 3) return std::nullopt;
  WrittenDate written;
  if (parts.size() == 3) {
    const std::optional<int> y = Number(parts[0], 4, 4);
    if (!y || *y < 1) return std::nullopt;
    written.year = *y;
    // With the year removed, the month and day stand at 0 and 1 in both forms.
    parts.erase(parts.begin());
  }
  const std::optional<int> m = Number(parts[0], 1, 2), d = Number(parts[1], 1, 2);
  if (!m || !d || *m < 1 || *d < 1) return std::nullopt;
  written.date = month{static_cast<unsigned>(*m)} / day{static_cast<unsigned>(*d)};
  // 29 February is a date of every year that has one.
  const bool ok = written.year != 0 ? (year{written.year} / written.date).ok()
                                    : (year{2000} / written.date).ok();
  // 02-29 passes because it is tried against 2000, a leap year, while 2023-02-29 fails. 13-01 and
  // 02-30 fail either way.
  if (!ok) return std::nullopt;
  return written;
}

// The fields of a CSV line (RFC 4180 quoting); nullopt for an open quote.
std::optional<std::vector<std::string>> FieldsOf(std::string_view line) {
  // Starts with one empty field so that fields.back() is valid from the first character, and
  // callers can read field 0 even for an empty result.
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      // A doubled quote inside quotes stands for one quote, so "a ""b""" reads as a "b". It must
      // be tested before the closing quote, which looks the same at its first character.
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        fields.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  // The text was cut at line ends before this, so a quoted field that runs over a line break ends
  // up here as well.
  if (quoted) return std::nullopt;
  for (std::string& field : fields) field = std::string(Trimmed(field));
  // A spreadsheet writes every row as wide as its widest: empty fields at
  // the end say nothing.
  while (fields.size() > 1 && fields.back().empty()) fields.pop_back();
  return fields;
}

// Only whether the conversion to cp932 works matters; the label itself stays in UTF-8.
bool ShowsOnPage(const std::string& label) {
  return Utf8ToCp932(label).has_value();
}

DatesOrError ReadCsv(std::string_view text) {
  std::vector<MarkedDay> days;
  int number = 0;
  for (std::string_view line : LinesOf(text)) {
    // Counted before the skip below, so that comments and empty lines do not shift the numbers in
    // errors.
    ++number;
    if (Trimmed(line).empty() || Trimmed(line).starts_with('#')) continue;
    const auto fail = [number](DatesProblem problem) { return DatesError{number, problem}; };
    const std::optional<std::vector<std::string>> fields = FieldsOf(line);
    if (!fields) return fail(DatesProblem::kUnclosedQuote);
    if (fields->size() > 4) return fail(DatesProblem::kTooManyFields);
    const std::optional<WrittenDate> date = DateOf((*fields)[0]);
    if (!date) return fail(DatesProblem::kBadDate);
    if (fields->size() < 2 || (*fields)[1].empty()) return fail(DatesProblem::kNoLabel);
    MarkedDay marked;
    marked.date = date->date;
    marked.label = (*fields)[1];
    // A row without a year gives 0 here, which is also how once_in says every year.
    marked.once_in = date->year;
    if (!ShowsOnPage(marked.label)) return fail(DatesProblem::kNoShiftJisForm);
    if (fields->size() >= 3) {
      // A day shown in a single year cannot also be counted through the years, so a full date with
      // a third field is refused.
      if (date->year != 0) return fail(DatesProblem::kYearTwice);
      const std::optional<int> since = Number((*fields)[2], 1, 4);
      if (!since || *since < 1) return fail(DatesProblem::kBadYear);
      marked.counted_from = *since;
      // A missing or empty fourth field falls back to the default word. An empty third field
      // before a given word is no default: it has already failed as a bad year.
      marked.count_word = fields->size() == 4 && !(*fields)[3].empty() ? (*fields)[3] : "歳";
      if (!ShowsOnPage(marked.count_word)) return fail(DatesProblem::kNoShiftJisForm);
    }
    days.push_back(std::move(marked));
  }
  return days;
}

// --- iCalendar (RFC 5545) ---------------------------------------------------

// A content line once unfolded (RFC 5545 3.1), with the number of its first
// physical line.
struct ContentLine {
  int number;
  std::string name;    // upper case
  std::string params;  // upper case, ";VALUE=DATE"
  std::string value;
};

// Changes ASCII letters only, whatever the locale, so the bytes of UTF-8 characters pass through
// untouched.
std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// Collects physical lines in `logical` until one that is not a continuation arrives, then splits
// the finished line. DTSTART;VALUE=DATE:20240503 gives the name DTSTART, the params ;VALUE=DATE
// and the value 20240503.
std::vector<ContentLine> ContentLinesOf(std::string_view text) {
  std::vector<ContentLine> lines;
  std::string logical;
  int first = 0, number = 0;
  auto flush = [&] {
    if (logical.empty()) return;
    // The name ends at the first ';' or ':' (parameter values may be
    // quoted and hold a ':' of their own).
    std::size_t colon = std::string::npos;
    bool quoted = false;
    for (std::size_t i = 0; i < logical.size(); ++i) {
      if (logical[i] == '"') quoted = !quoted;
      if (logical[i] == ':' && !quoted) {
        colon = i;
        break;
      }
    }
    const std::string head = logical.substr(0, colon);
    const std::size_t semicolon = head.find(';');
    lines.push_back({first, Upper(head.substr(0, semicolon)),
                     semicolon == std::string::npos ? "" : Upper(head.substr(semicolon)),
                     colon == std::string::npos ? "" : logical.substr(colon + 1)});
    logical.clear();
  };
  for (std::string_view line : LinesOf(text)) {
    ++number;
    // Just one blank is dropped, since any further ones belong to the value. The pieces are joined
    // as bytes, so a fold inside a UTF-8 character does no harm.
    if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
      logical += line.substr(1);
      continue;
    }
    flush();
    first = number;
    logical = line;
  }
  // The last line has no successor to push it out.
  flush();
  return lines;
}

// TEXT values (RFC 5545 3.3.11): \\ \; \, and \n.
std::string Unescaped(std::string_view value) {
  std::string text;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      const char next = value[++i];
      // A line break becomes a space, which keeps the label on one line; any other escaped
      // character stands for itself. A lone backslash at the end is kept.
      text += next == 'n' || next == 'N' ? ' ' : next;
    } else {
      text += value[i];
    }
  }
  return std::string(Trimmed(text));
}

// An iCalendar DATE (YYYYMMDD), or the date of a DATE-TIME.
std::optional<year_month_day> IcsDate(std::string_view value) {
  if (value.size() < 8) return std::nullopt;
  const std::optional<int> y = Number(value.substr(0, 4), 4, 4);
  const std::optional<int> m = Number(value.substr(4, 2), 2, 2);
  const std::optional<int> d = Number(value.substr(6, 2), 2, 2);
  if (!y || !m || !d || *m < 1 || *d < 1) return std::nullopt;
  const year_month_day date =
      year{*y} / month{static_cast<unsigned>(*m)} / day{static_cast<unsigned>(*d)};
  if (!date.ok()) return std::nullopt;
  return date;
}

struct Event {
  int begins = 0;
  std::optional<year_month_day> start;
  bool timed = false;
  std::string summary;
  std::string rule;
  // Kept so that an unsupported repeat is reported at its RRULE line and not at the start of the
  // event.
  int rule_line = 0;
};

// The part of a yearly RRULE this reads: every year (INTERVAL 1), on the
// start's own day, for ever, COUNT years or UNTIL a date. nullopt for any
// other repeat.
std::optional<int> LastYearOfYearlyRule(const std::string& rule, year_month_day start) {
  bool yearly = false;
  int last = 0;
  for (std::size_t begin = 0; begin <= rule.size();) {
    const std::size_t end = std::min(rule.find(';', begin), rule.size());
    const std::string part = Upper(rule.substr(begin, end - begin));
    begin = end + 1;
    const std::size_t equals = part.find('=');
    const std::string key = part.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : part.substr(equals + 1);
    if (key == "FREQ") {
      yearly = value == "YEARLY";
    } else if (key == "INTERVAL") {
      if (value != "1") return std::nullopt;
    } else if (key == "COUNT") {
      const std::optional<int> count = Number(value, 1, 4);
      if (!count || *count < 1) return std::nullopt;
      // The start itself is the first of the count: from 2020 with COUNT=5 the last year is 2024.
      last = static_cast<int>(start.year()) + *count - 1;
    } else if (key == "UNTIL") {
      const std::optional<year_month_day> until = IcsDate(value);
      if (!until) return std::nullopt;
      // If UNTIL falls earlier in its year than the day does, that year no longer has one. For a
      // start on 3 May, UNTIL=20240502 gives 2023 and UNTIL=20240503 gives 2024.
      const bool before_day =
          month_day{until->month(), until->day()} < month_day{start.month(), start.day()};
      last = static_cast<int>(until->year()) - (before_day ? 1 : 0);
    } else if (key == "BYMONTH") {
      // A list such as 5,6 is no number, so Number gives nullopt, which differs from every month
      // and makes the rule unsupported.
      if (Number(value, 1, 2) != static_cast<int>(static_cast<unsigned>(start.month())))
        return std::nullopt;
    } else if (key == "BYMONTHDAY") {
      if (Number(value, 1, 2) != static_cast<int>(static_cast<unsigned>(start.day())))
        return std::nullopt;
    } else if (key == "WKST" || key.empty()) {
      // The week's start changes nothing for a yearly day.
    } else {
      // Unknown parts are refused rather than skipped, because one like BYDAY could move the day.
      return std::nullopt;
    }
  }
  if (!yearly) return std::nullopt;
  return last;
}

// Walks the content lines with at most one event open, gathers its properties, and turns them into
// a marked day at END:VEVENT.
DatesOrError ReadIcs(std::string_view text) {
  std::vector<MarkedDay> days;
  std::optional<Event> event;
  for (const ContentLine& line : ContentLinesOf(text)) {
    const auto fail = [&line](DatesProblem problem) { return DatesError{line.number, problem}; };
    if (line.name == "BEGIN" && Upper(line.value) == "VEVENT") {
      event.emplace();
      event->begins = line.number;
    } else if (!event) {
      // Whatever stands outside an event, such as the calendar's own properties, is passed over.
      continue;
    } else if (line.name == "DTSTART") {
      event->start = IcsDate(line.value);
      if (!event->start) return fail(DatesProblem::kBadEvent);
      event->timed = line.params.find("VALUE=DATE") == std::string::npos &&
                     line.value.find('T') != std::string::npos;
    } else if (line.name == "SUMMARY") {
      event->summary = Unescaped(line.value);
    } else if (line.name == "RRULE") {
      // Only stored for now: properties may come in any order, and the rule needs the start date
      // to be judged.
      event->rule = line.value;
      event->rule_line = line.number;
    } else if (line.name == "END" && Upper(line.value) == "VEVENT") {
      // A missing property has no line of its own, so these errors point at the BEGIN line of the
      // event.
      const auto event_fail = [&event](DatesProblem problem) {
        return DatesError{event->begins, problem};
      };
      if (!event->start) return event_fail(DatesProblem::kBadEvent);
      // Only days are marked: an event at a time of day is an appointment.
      if (!event->timed) {
        if (event->summary.empty()) return event_fail(DatesProblem::kNoLabel);
        if (!ShowsOnPage(event->summary)) return event_fail(DatesProblem::kNoShiftJisForm);
        MarkedDay marked;
        marked.date = month_day{event->start->month(), event->start->day()};
        marked.label = event->summary;
        if (event->rule.empty()) {
          marked.once_in = static_cast<int>(event->start->year());
        } else {
          const std::optional<int> last = LastYearOfYearlyRule(event->rule, *event->start);
          if (!last) return DatesError{event->rule_line, DatesProblem::kUnsupportedRepeat};
          // Keeps a yearly day from showing in years before the event began.
          marked.first_year = static_cast<int>(event->start->year());
          marked.last_year = *last;
        }
        days.push_back(std::move(marked));
      }
      event.reset();
    }
  }
  // The text ended with an event still open, as in a file cut short; the days read so far are
  // dropped.
  if (event) return DatesError{event->begins, DatesProblem::kUnclosedEvent};
  return days;
}

bool IsICalendar(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return false;
  // 15 is the length of BEGIN:VCALENDAR, and letter case does not matter.
  return Upper(text.substr(first, 15)) == "BEGIN:VCALENDAR";
}

// The errno that tells why a file the reader refused cannot be read: the
// reader says only that it cannot, whether the file is missing, a folder or
// closed to the user.
int WhyNotReadable(const std::filesystem::path& file) {
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0) return errno;
  // Tested before the access check, since a folder may well be readable by its permissions.
  if (S_ISDIR(status.st_mode)) return EISDIR;
  if (::access(file.c_str(), R_OK) != 0) return errno;
  // Nothing visible explains the refusal, so a general read error stands in for the cause.
  return EIO;
}

}  // namespace

DatesOrError ReadDates(std::span<const std::uint8_t> bytes) {
  const std::optional<std::string> text = TextOf(bytes);
  if (!text) return DatesError{0, DatesProblem::kNotText};
  return IsICalendar(*text) ? ReadIcs(*text) : ReadCsv(*text);
}

DatesOrError ReadDatesFile(const std::filesystem::path& file) {
  Result<FileBytes> bytes = ReadWholeFile(file, kMostDatesFileBytes);
  if (!bytes.ok()) {
    // Size has its own problem kind; other failures count as unreadable, and only then is the path
    // examined for an errno.
    if (bytes.failure().kind == FailureKind::kTooLarge) {
      return DatesError{0, DatesProblem::kTooLarge};
    }
    return DatesError{0, DatesProblem::kCannotRead, WhyNotReadable(file)};
  }
  return ReadDates(bytes.value().bytes());
}

}  // namespace pomurino::days
