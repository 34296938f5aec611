// Numbers as the program shows and reads them: single precision, seven
// significant digits, a blank where a positive number's sign would stand.
#pragma once

#include <string>
#include <string_view>

#include "platform/failure.h"

namespace pomurino {

// " 2004", "-3", " 1.5", " 1E+10".
std::string FormatNumber(float value);

// The number at the start of the text, after blanks: sign, digits, a fraction
// and an exponent (E or D). 0 when it starts with no digits; an overflow of
// single precision is a failure.
Result<float> ParseNumberText(std::string_view text);

}  // namespace pomurino
