// The family's days from a file people already have: a CSV of dates and
// labels (as a spreadsheet writes it: UTF-8 with or without a byte order
// mark, or Shift-JIS; any line ends), or an iCalendar file of all-day events
// (RFC 5545), as phones and calendar programs export birthdays.
//
// CSV rows, one a day, fields split by commas and quoted as RFC 4180 quotes
// them; empty lines and lines beginning with '#' are skipped:
//   MM-DD,label                    every year
//   MM-DD,label,YYYY[,word]        every year from YYYY, with the years since
//                                  it and the word (歳 when none): 健太 10歳
//   YYYY-MM-DD,label               that day only
// A slash may stand for the dash, and the month and day may have one digit.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "days/day_choices.h"

namespace pomurino::days {

// The most a dates file may hold: far more than any family's list.
inline constexpr std::int64_t kMostDatesFileBytes = 4 << 20;

enum class DatesProblem {
  kCannotRead,         // no such file, no permission, a folder (error_number tells)
  kTooLarge,           // over kMostDatesFileBytes
  kNotText,            // neither UTF-8 nor Shift-JIS
  kBadDate,            // the date is no date (13-01, 02-30, letters)
  kNoLabel,            // the label is missing or empty
  kBadYear,            // the year counted from is no year from 1 to 9999
  kYearTwice,          // a date with its own year and a year counted from
  kTooManyFields,      // more than four fields
  kUnclosedQuote,      // a quoted field that never ends
  kNoShiftJisForm,     // the label has characters the page cannot show
  kBadEvent,           // an event without a date, or with one that is not a date
  kUnsupportedRepeat,  // a repeat other than every year
  kUnclosedEvent,      // BEGIN:VEVENT without its END
};

struct DatesError {
  int line = 0;  // from 1; 0 for the file as a whole
  DatesProblem problem;
  int error_number = 0;  // errno for kCannotRead
};

using DatesOrError = std::variant<std::vector<MarkedDay>, DatesError>;

// The days of a file's bytes: iCalendar when they begin with
// BEGIN:VCALENDAR (after a byte order mark and blanks), else CSV.
DatesOrError ReadDates(std::span<const std::uint8_t> bytes);

// The days of a file on disk; kCannotRead tells the errno of a missing
// file (ENOENT), a folder (EISDIR) or a file closed to the user (EACCES).
DatesOrError ReadDatesFile(const std::filesystem::path& file);

}  // namespace pomurino::days
