// The national holidays of a range of years as the batch command lists them:
// one a line for people, CSV for spreadsheets, or an iCalendar file for
// calendar programs.
#pragma once

#include <chrono>
#include <iosfwd>
#include <string>
#include <string_view>

namespace pomurino::batch {

enum class HolidayFormat { kText, kCsv, kIcs };

// Writes every holiday of first_year to last_year. `created` is the moment
// the iCalendar file's events carry as made (its DTSTAMP).
void WriteHolidays(std::ostream& out, int first_year, int last_year, HolidayFormat format,
                   std::chrono::sys_seconds created);

// A text as an iCalendar TEXT value: backslash, semicolon, comma and line
// breaks escaped.
std::string IcsText(std::string_view text);

// A content line folded as iCalendar requires: at most 75 octets a line, a
// break never inside a UTF-8 character, continuation lines starting with a
// space, every line ending in CRLF.
std::string IcsContentLine(std::string_view line);

}  // namespace pomurino::batch
