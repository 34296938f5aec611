/*
 * Turns floats into display text and reads numbers back out of cp932 text. A typed answer passes
 * through AsciiNumberForms, then a check that a digit is present, then ParseNumberText, which
 * reads ASCII characters only. The functions share no state.
 */
#include "text/number_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "text/sjis.h"

namespace pomurino {

std::string FormatNumber(float value) {
  // Single precision shows at most 7 significant digits; non-negative
  // numbers get a leading blank where the sign would stand.
  char text[32];
  std::snprintf(text, sizeof text, "%.7G", static_cast<double>(value));
  std::string_view digits(text);
  std::string shown;
  // %G always writes a sign after the E, so e + 2 is where the exponent's digits begin. Zeros are
  // dropped only while more than two digits remain: "1E+010" becomes "1E+10", and "1E+07" stays.
  if (const std::size_t e = digits.find('E'); e != std::string_view::npos) {
    // The exponent with at least two digits: 1E+10, 1.234568E+07.
    std::string_view exponent = digits.substr(e + 2);
    while (exponent.size() > 2 && exponent.front() == '0') exponent.remove_prefix(1);
    shown.append(digits.substr(0, e + 2)).append(exponent);
  } else {
    shown.assign(digits);
  }
  // Negative zero prints as "-0" yet passes value >= 0, so without this step it would show as "
  // -0".
  if (shown == "-0") shown = "0";
  if (value >= 0 || shown == "0") shown.insert(shown.begin(), ' ');
  return shown;
}

Result<float> ParseNumberText(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  // Only accepted characters are copied, so strtod never meets forms such as "inf" or "0x10", and
  // it gets the terminating null that a string_view need not have.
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
  // The exponent is collected apart and joined only once it has a digit: "2E+" reads as 2. D is
  // rewritten as e, which strtod understands: "1.5D3" becomes "1.5e3", 1500.
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    std::string exponent = "e";
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) exponent += text[j++];
    bool exponent_digits = false;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9') {
      exponent += text[j++];
      exponent_digits = true;
    }
    if (exponent_digits) number += exponent;
  }
  const double value = std::strtod(number.c_str(), nullptr);
  // 1E999 is already infinite as a double, while 1E39 is finite but above the float maximum. Both
  // must be caught before the cast, which is undefined for a value out of range.
  if (!std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max()) {
    return Failure{FailureKind::kOverflow, "the number does not fit single precision"};
  }
  return static_cast<float>(value);
}

std::string AsciiNumberForms(std::string_view cp932) {
  std::string ascii;
  ascii.reserve(cp932.size());
  for (const Cp932Char& c : SplitCp932(cp932)) {
    if (c.code_point >= U'\uFF10' && c.code_point <= U'\uFF19') {
      ascii += static_cast<char>('0' + (c.code_point - U'\uFF10'));
    } else if (c.code_point == U'\uFF0D' || c.code_point == U'\u2212') {
      // cp932 maps its full-width minus to U+FF0D; U+2212 is the same key on
      // other systems' tables.
      ascii += '-';
    } else if (c.code_point == U'\uFF0E') {
      ascii += '.';
    } else {
      ascii += c.bytes;
    }
  }
  return ascii;
}

std::optional<float> ParseTypedNumber(std::string_view cp932) {
  const std::string ascii = AsciiNumberForms(cp932);
  // These skips mirror what ParseNumberText accepts before the first digit and must stay in step
  // with it. "-.5" reaches the 5 and reads as -0.5; "-" and "." reach no digit.
  std::size_t i = 0;
  while (i < ascii.size() && (ascii[i] == ' ' || ascii[i] == '\t')) ++i;
  if (i < ascii.size() && (ascii[i] == '+' || ascii[i] == '-')) ++i;
  if (i < ascii.size() && ascii[i] == '.') ++i;
  // ParseNumberText gives 0 both for "0" and for no number; only a digit
  // here tells them apart.
  if (i >= ascii.size() || ascii[i] < '0' || ascii[i] > '9') return std::nullopt;
  Result<float> value = ParseNumberText(ascii);
  if (!value.ok()) return std::nullopt;
  return value.value();
}

}  // namespace pomurino
