/*
 * Checks the conversion between single-precision numbers and their text in both directions,
 * including the overflow failure.
 */
#include "text/number_text.h"

#include <gtest/gtest.h>

#include "text/sjis.h"

namespace pomurino {
namespace {

using namespace pomurino::literals;

TEST(FormatNumber, ShowsSevenDigitsWithABlankForTheSign) {
  struct Case {
    float value;
    const char* text;
  };
  // A value that needs more than seven digits is rounded and takes an exponent: 12345678 becomes
  // 1.234568E+07. Negative zero shows a blank, not a minus.
  const Case cases[] = {
      {5, " 5"},
      {12, " 12"},
      {-3, "-3"},
      {2004.5f, " 2004.5"},
      {0, " 0"},
      {-0.0f, " 0"},
      {1e10f, " 1E+10"},
      {1234567, " 1234567"},
      {12345678, " 1.234568E+07"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatNumber(c.value), c.text) << c.value;
}

TEST(ParseNumberText, ReadsTheNumberAtTheStart) {
  struct Case {
    std::string text;
    float value;
  };
  // Reading stops where the number ends, and text without one gives 0. D marks an exponent like e,
  // while an exponent without digits is dropped, so `1e` is 1.
  const Case cases[] = {
      {"2004", 2004}, {"  12", 12},  {"2004.5", 2004.5f}, {"-1", -1},   {"", 0},   {"abc", 0},
      {"7abc", 7},    {"1e3", 1000}, {"2D2", 200},        {".5", 0.5f}, {"1e", 1}, {"+4", 4},
  };
  for (const Case& c : cases) {
    Result<float> parsed = ParseNumberText(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text;
    EXPECT_EQ(parsed.value(), c.value) << c.text;
  }
}

TEST(ParseNumberText, ANumberBeyondSinglePrecisionIsAnOverflow) {
  // The largest float is about 3.4e38, so each of these is out of range.
  for (const char* text : {"1e39", "-1e39", "99999999999999999999999999999999999999999"}) {
    const Result<float> parsed = ParseNumberText(text);
    ASSERT_FALSE(parsed.ok()) << text;
    EXPECT_EQ(parsed.failure().kind, FailureKind::kOverflow) << text;
  }
}

}  // namespace
}  // namespace pomurino
