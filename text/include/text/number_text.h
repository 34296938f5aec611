// Numbers as the program shows and reads them: single precision, seven
// significant digits, a blank where a positive number's sign would stand.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "system/failure.h"

namespace pomurino {

// " 2004", "-3", " 1.5", " 1E+10".
std::string FormatNumber(float value);

// The number at the start of the text, after blanks: sign, digits, a fraction
// and an exponent (E or D). 0 when it starts with no digits; an overflow of
// single precision is a failure.
Result<float> ParseNumberText(std::string_view text);

// The text (cp932) with full-width digits, minus and full stop in their ASCII
// forms, the way an input method in its usual full-width mode types numbers.
// Every other character stays as it was.
std::string AsciiNumberForms(std::string_view cp932);

// What a person's typed answer to a number question says: the number at its
// start as ParseNumberText reads it, after AsciiNumberForms. nullopt when the
// answer says no number at all: it is empty, begins with no digits, or its
// number overflows single precision.
std::optional<float> ParseTypedNumber(std::string_view cp932);

}  // namespace pomurino
