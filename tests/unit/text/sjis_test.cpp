/*
 * Checks the conversions between UTF-8 and cp932, the splitting of cp932 text into characters, the
 * widening of half-width text and the _sj literal. The strict conversions refuse a whole text for
 * one bad character, while the lossy one, the splitter and the widening carry on past it. The
 * tables spell many cp932 strings as raw bytes, so those rows do not depend on the converter under
 * test.
 */
#include "text/sjis.h"
#include "text/file_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pomurino {
namespace {

using namespace literals;

// The byte forms are Microsoft's cp932 table; the rows marked so are where it
// differs from plain Shift_JIS, which a wrong converter name would give.
TEST(Cp932Conversion, RoundTripsThroughUtf8) {
  const struct {
    const char* label;
    const char* utf8;
    std::string cp932;
  } cases[] = {
      {"ASCII", "Pomurino 2004.01.02", "Pomurino 2004.01.02"},
      {"katakana", "ポムリノ", "\x83\x7C\x83\x80\x83\x8A\x83\x6D"},
      {"half-width katakana are single bytes", "ﾊﾞｰｼﾞｮﾝ", "\xCA\xDE\xB0\xBC\xDE\xAE\xDD"},
      {"kanji and full-width digits", "２００４年", "\x82\x51\x82\x4F\x82\x4F\x82\x53\x94\x4E"},
      {"backslash and tilde stay ASCII (cp932)", "\\~", "\\~"},
      {"full-width tilde (cp932)", "～", "\x81\x60"},
      {"full-width hyphen-minus (cp932)", "－", "\x81\x7C"},
      {"NEC circled digit (cp932)", "①", "\x87\x40"},
      {"IBM extension kanji (cp932)", "髙", "\xFB\xFC"},
      {"empty", "", ""},
  };
  // Each row is run both ways, so a character that maps correctly in only one direction fails.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Utf8ToCp932(c.utf8), c.cp932);
    EXPECT_EQ(Cp932ToUtf8(c.cp932), c.utf8);
  }
}

TEST(Cp932Conversion, RefusesWhatHasNoFormOnTheOtherSide) {
  const struct {
    const char* label;
    const char* utf8;
  } from_utf8[] = {
      {"a character cp932 lacks", "A€"},
      {"an emoji", "\xF0\x9F\x98\x80"},
      {"a cut-off UTF-8 sequence", "A\xE3\x81"},
      {"a byte that never starts UTF-8", "\xFF"},
  };
  for (const auto& c : from_utf8) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Utf8ToCp932(c.utf8), std::nullopt);
  }
  const struct {
    const char* label;
    // 0x83 opens a two-byte character and has no second byte here, whereas 0x85 0x40 is a
    // well-formed pair without a character assigned to it.
    std::string cp932;
  } from_cp932[] = {
      {"a lead byte at the end", "A\x83"},
      {"an unassigned pair", "\x85\x40"},
      {"a byte cp932 does not use", "\xA0"},
  };
  for (const auto& c : from_cp932) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Cp932ToUtf8(c.cp932), std::nullopt);
  }
}

TEST(Cp932Conversion, LossyConversionReplacesOnlyTheBadBytes) {
  // Literals such as `\x7C` and `A` are written apart because a hex escape would take the
  // following A as one more digit.
  const struct {
    const char* label;
    std::string cp932;
    const char* utf8;
  } cases[] = {
      {"valid text is unchanged",
       "\x83\x7C"
       "A",
       "ポA"},
      {"a lead byte at the end", "A\x83", "A\uFFFD"},
      {"an unassigned pair is one replacement",
       "\x85\x40"
       "B",
       "\uFFFD"
       "B"},
      {"a cut-off character before a blank keeps the blank", "\x94 5", "\uFFFD 5"},
      {"a byte cp932 does not use",
       "\x80"
       "1",
       "\uFFFD"
       "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Cp932ToUtf8Lossy(c.cp932), c.utf8);
  }
}

TEST(Cp932Split, GivesTheCharactersWithTheirBytesAndCodePoints) {
  const struct {
    const char* label;
    std::string cp932;
    std::vector<std::string> bytes;
    std::u32string code_points;
  } cases[] = {
      {"mixed widths", "A\xCA\x83\x7C", {"A", "\xCA", "\x83\x7C"}, U"Aﾊポ"},
      {"a lead byte at the very end stands alone", "1\x83", {"1", "\x83"}, U"1\uFFFD"},
      {"a lead byte before a byte that cannot follow it stands alone",
       "\x94 5",
       {"\x94", " ", "5"},
       U"\uFFFD 5"},
      {"a lead byte takes an ASCII letter that can follow it",
       "\x83"
       "A",
       {"\x83"
        "A"},
       U"ア"},
      {"an unassigned pair is one character", "\x85\x40", {"\x85\x40"}, U"\uFFFD"},
      {"empty", "", {}, U""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::vector<Cp932Char> chars = SplitCp932(c.cp932);
    // The counts must agree before the loop indexes both lists. The code points have one entry per
    // character too, with U+FFFD for bytes that are no character.
    ASSERT_EQ(chars.size(), c.bytes.size());
    for (std::size_t i = 0; i < chars.size(); ++i) {
      EXPECT_EQ(chars[i].bytes, c.bytes[i]) << "character " << i;
      EXPECT_EQ(chars[i].code_point, c.code_points[i]) << "character " << i;
    }
  }
}

TEST(Cp932FullWidth, ConvertsBlanksAsciiAndHalfWidthKatakana) {
  const struct {
    const char* label;
    std::string half;
    std::string full;
  } cases[] = {
      {"day number with a leading blank", " 5", u8"　５"_sj},
      {"two-digit day number", "12", u8"１２"_sj},
      {"number with a point", "2004.5", u8"２００４．５"_sj},
      {"letters and signs", "A-z~", u8"Ａ－ｚ～"_sj},
      {"half-width katakana with voiced marks", u8"ﾊﾞｰｼﾞｮﾝ"_sj, u8"バージョン"_sj},
      {"semi-voiced mark", u8"ﾊﾟ"_sj, u8"パ"_sj},
      {"voiced u", u8"ｳﾞ"_sj, u8"ヴ"_sj},
      {"a mark that cannot combine stays a mark", u8"ｱﾞﾟ"_sj, u8"ア゛゜"_sj},
      {"half-width punctuation", u8"｢ｰ｣｡"_sj, u8"「ー」。"_sj},
      {"full-width text is unchanged", u8"２００４年１月"_sj, u8"２００４年１月"_sj},
      {"a cut-off character keeps its byte, the blank after it converts", "\x94 5",
       "\x94" + u8"　５"_sj},
      {"bytes that are no character are kept",
       "\x85\x40"
       "1",
       "\x85\x40" + u8"１"_sj},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The message converts both texts to UTF-8, lossily because some rows hold bytes with no
    // character.
    EXPECT_EQ(ToFullWidthCp932(c.half), c.full)
        << Cp932ToUtf8Lossy(ToFullWidthCp932(c.half)) << " for " << Cp932ToUtf8Lossy(c.half);
  }
}

// Fixes the literal to raw bytes, because other tables build their inputs and expected values with
// it.
TEST(SjisLiteral, GivesTheCp932Bytes) {
  EXPECT_EQ(u8"ポムリノ"_sj, "\x83\x7C\x83\x80\x83\x8A\x83\x6D");
  EXPECT_EQ(u8"ﾊ"_sj, "\xCA");
  EXPECT_EQ(u8""_sj, "");
}

}  // namespace
}  // namespace pomurino
