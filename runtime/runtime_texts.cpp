// The runtime's text and number operations, each a step over the helpers of
// text/number_text.h and text/sjis.h.
#include <cmath>
#include <cstdio>
#include <limits>

#include "runtime/runtime.h"
#include "text/number_text.h"
#include "text/sjis.h"

namespace pomurino {

// --- Texts and numbers -----------------------------------------------------------

std::string Runtime::CurrentTime() {
  return Step([&] {
    const Host::LocalTime now = host_.Now();
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", now.hour, now.minute, now.second);
    return std::string(text);
  });
}

std::string Runtime::CurrentDate() {
  return Step([&] {
    const Host::LocalTime now = host_.Now();
    char text[16];
    // Zero-padded to fixed width, as in 2001/02/03: ten characters and the closing null byte fit
    // the buffer.
    std::snprintf(text, sizeof text, "%04d/%02d/%02d", now.year, now.month, now.day);
    return std::string(text);
  });
}

std::string Runtime::NumberToText(float value) {
  return Step([&] { return FormatNumber(value); });
}

float Runtime::ParseNumber(const std::string& text) {
  // Text that is no number raises here, whereas ParseAnswerNumber can return an empty result for
  // the caller to handle.
  return Step([&] { return ValueOrRaise(ParseNumberText(text)); });
}

std::optional<float> Runtime::ParseAnswerNumber(const std::string& answer) {
  return Step([&] { return ParseTypedNumber(answer); });
}

std::string Runtime::AsciiNumberForms(const std::string& answer) {
  return Step([&] { return pomurino::AsciiNumberForms(answer); });
}

std::string Runtime::ToFullWidth(const std::string& text) {
  return Step([&] { return ToFullWidthCp932(text); });
}

std::string Runtime::RightPart(const std::string& text, float count) {
  return Step([&] {
    const int n = RoundToInteger(count);
    if (n < 0) Raise(error_code::kBadArgument);
    // Lengths are in bytes, so a double-byte character counts as two. A count beyond the text
    // gives all of it: 5 of "abc" keeps 3.
    const std::size_t keep = std::min<std::size_t>(static_cast<std::size_t>(n), text.size());
    return text.substr(text.size() - keep);
  });
}

std::string Runtime::MidPart(const std::string& text, float start, float count) {
  return Step([&] {
    const int first = RoundToInteger(start);
    const int n = RoundToInteger(count);
    if (first < 1 || n < 0) Raise(error_code::kBadArgument);
    // Positions start at 1: start 2 and count 2 of "abcd" give "bc". This check is needed because
    // substr throws for a start past the end, while a count that is too long is simply cut.
    if (static_cast<std::size_t>(first) > text.size()) return std::string();
    return text.substr(static_cast<std::size_t>(first) - 1, static_cast<std::size_t>(n));
  });
}

float Runtime::TextLength(const std::string& text) {
  return Step([&] { return static_cast<float>(text.size()); });
}

float Runtime::Floor(float value) {
  return Step([&] { return std::floor(value); });
}

std::int32_t Runtime::NearestInteger(double value) {
  return Step([&] { return RoundToInteger(value); });
}

std::int32_t Runtime::RoundToInteger(double value) {
  // Halves away from zero, as std::round does.
  const double rounded = std::round(value);
  // Written as a negated range so that NaN, which fails both comparisons, is raised too.
  // 2147483647.4 rounds down and passes; 2147483647.5 overflows.
  if (!(rounded >= std::numeric_limits<std::int32_t>::min() &&
        rounded <= std::numeric_limits<std::int32_t>::max())) {
    Raise(error_code::kOverflow);
  }
  return static_cast<std::int32_t>(rounded);
}

int Runtime::CheckedIndex(float index, int upper_bound) {
  return Step([&] {
    const int i = RoundToInteger(index);
    // Both bounds are valid indexes, tested after rounding: with an upper bound of 10, 10.4 gives
    // 10 and 10.5 gives 11, which raises.
    if (i < 0 || i > upper_bound) Raise(error_code::kSubscriptOutOfRange);
    return i;
  });
}

}  // namespace pomurino
