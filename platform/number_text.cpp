/*
 * Turns single-precision numbers into display text and back. FormatNumber lets printf choose the
 * digits and then repairs exponent and sign; ParseNumberText collects the valid part of the text
 * into a string that strtod converts. Neither keeps state between calls.
 */
#include "platform/number_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace pomurino {

std::string FormatNumber(float value) {
  // Single precision shows at most 7 significant digits; non-negative
  // numbers get a leading blank where the sign would stand.
  char text[32];
  std::snprintf(text, sizeof text, "%.7G", static_cast<double>(value));
  std::string digits(text);
  if (const std::size_t e = digits.find('E'); e != std::string::npos) {
    // 1E+10 rather than 1.000000E+10.
    std::string mantissa = digits.substr(0, e);
    // 1E+10 arrives here as "+10"; the sign is split off so that the loop below sees digits and
    // strips zeros only beyond two.
    std::string exponent = digits.substr(e + 1);
    std::string sign = exponent.substr(0, 1);
    exponent = exponent.substr(1);
    while (exponent.size() > 2 && exponent[0] == '0') exponent.erase(0, 1);
    digits = mantissa + "E" + sign + exponent;
  }
  // Negative zero prints as "-0" and is shown as " 0".
  if (digits == "-0") digits = "0";
  return value >= 0 || digits == "0" ? " " + digits : digits;
}

Result<float> ParseNumberText(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  std::string number;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) number += text[i++];
  bool digits = false;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    number += text[i++];
    digits = true;
  }
  if (i < text.size() && text[i] == '.') {
    number += text[i++];
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      number += text[i++];
      digits = true;
    }
  }
  if (!digits) return 0.0f;
  // D marks an exponent too but is unknown to strtod, so either letter becomes 'e': "1.5D3" gives
  // 1500.
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    std::string exponent = "e";
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) exponent += text[j++];
    bool exponent_digits = false;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9') {
      exponent += text[j++];
      exponent_digits = true;
    }
    // Without exponent digits the letter is ignored: "2E+" reads as 2.
    if (exponent_digits) number += exponent;
  }
  const double value = std::strtod(number.c_str(), nullptr);
  // Checked before narrowing: 1E39 fits a double but not a float.
  if (!std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max()) {
    return Failure{FailureKind::kOverflow, "the number does not fit single precision"};
  }
  return static_cast<float>(value);
}

}  // namespace pomurino
