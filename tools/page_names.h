// The batch command's file names: the fields a name takes per page, and how
// a written name is printed. FileNameError, FileSystemName, NameForMonth and
// NameForPage are declared in batch.h.
#pragma once

#include <string>
#include <string_view>

namespace pomurino::batch {

inline constexpr const char* kMonthField = "{month}";
inline constexpr const char* kYearField = "{year}";

// `pattern` with every `field` replaced by `value`; a value that contains the
// field is not looked at again.
std::string Replaced(std::string text, const std::string& field, const std::string& value);

std::string TwoDigits(int month);
// Four digits, so that the names of pages sort by date.
std::string FourDigits(int year);

// A written file's name as printed on standard output, one a line: as it is,
// byte for byte, but that a backslash is doubled and each control character
// (bytes 1 to 31 and 127) becomes a backslash and three octal digits, so that
// a name holding a newline is still one line ("a\012b.BMP").
std::string PrintedName(std::string_view name);

}  // namespace pomurino::batch
