#include "page_names.h"

#include <filesystem>

#include "batch.h"
#include "messages.h"
#include "text/file_names.h"

namespace pomurino::batch {
namespace {

// A file name with the drive the dialogs know ("C:\\", the home folder) split
// off.
struct DriveAndName {
  bool home = false;
  std::string rest;
};
DriveAndName SplitDrive(const std::string& name) {
  // "C:\a.bmp" gives home and "a.bmp"; "C:a.bmp" has no backslash after the colon and stays whole.
  if (name.size() >= 3 && (name[0] == 'C' || name[0] == 'c') && name[1] == ':' && name[2] == '\\') {
    return {true, name.substr(3)};
  }
  return {false, name};
}

}  // namespace

// `field` must not be empty: an empty one is found at every position and the loop would never end.
std::string Replaced(std::string text, const std::string& field, const std::string& value) {
  for (std::size_t at = text.find(field); at != std::string::npos;
       at = text.find(field, at + value.size())) {
    text.replace(at, field.size(), value);
  }
  return text;
}

std::string TwoDigits(int month) {
  return (month < 10 ? "0" : "") + std::to_string(month);
}

// Year 33 becomes "0033"; a longer number is kept whole.
std::string FourDigits(int year) {
  std::string digits = std::to_string(year);
  return std::string(digits.size() < 4 ? 4 - digits.size() : 0, '0') + digits;
}

std::string FileNameError(const std::string& name) {
  if (FileSystemNameToProgram(SplitDrive(name).rest)) return {};
  return Fill(Tr("\"%s\": a backslash or yen sign would separate folders in the program's "
                 "paths (only C:\\ at the start, for the home folder, is read that way)"),
              {name});
}

std::string FileSystemName(const std::string& name, const std::filesystem::path& home) {
  const DriveAndName split = SplitDrive(name);
  return split.home ? (home / split.rest).string() : split.rest;
}

std::string NameForMonth(const std::string& pattern, int month) {
  return Replaced(pattern, kMonthField, TwoDigits(month));
}

// The year goes in first, so a month field inside the year's text is filled as well.
std::string NameForPage(const std::string& pattern, const std::string& year, int month) {
  return NameForMonth(Replaced(pattern, kYearField, year), month);
}

std::string PrintedName(std::string_view name) {
  std::string printed;
  for (const char c : name) {
    // Unsigned, so that the bytes of UTF-8 characters do not count as negative and fall under the
    // control characters.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      printed += "\\\\";
    } else if (byte < 0x20 || byte == 0x7F) {
      printed += '\\';
      // Two bits, then three and three: 127 gives 1, 7, 7, printed as "\177".
      printed += static_cast<char>('0' + (byte >> 6));
      printed += static_cast<char>('0' + (byte >> 3 & 7));
      printed += static_cast<char>('0' + (byte & 7));
    } else {
      printed += c;
    }
  }
  return printed;
}

}  // namespace pomurino::batch
