/*
 * Checks the text layer of an iCalendar export: folding long content lines and escaping reserved
 * characters. PhysicalLines cuts folded output at its CRLFs, and the folding test joins the pieces
 * again to compare them with the input.
 */
#include "tools/holiday_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pomurino::batch {
namespace {

// The physical lines of folded content lines, without their CRLF.
std::vector<std::string> PhysicalLines(const std::string& folded) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < folded.size();) {
    const std::size_t end = folded.find("\r\n", at);
    EXPECT_NE(end, std::string::npos) << "every line ends in CRLF";
    // Without the break, npos + 2 would wrap round to 1 and the loop could run forever.
    if (end == std::string::npos) break;
    lines.push_back(folded.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

bool StartsACharacter(char byte) {
  // UTF-8 continuation bytes have the form 10xxxxxx: in E3 81 82 only E3 starts a character.
  return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
}

TEST(IcsContentLine, FoldsAt75OctetsBetweenCharacters) {
  const std::string kana = "あいうえおかきくけこ";  // 3 octets each
  // `SUMMARY:` is 8 octets, so 67 more make exactly 75. The extra x in the last row shifts where
  // the 3-octet characters fall against the limit.
  const std::vector<std::string> contents = {
      "SUMMARY:short",
      "SUMMARY:" + std::string(67, 'x'),  // exactly 75 octets: no fold
      "SUMMARY:" + std::string(68, 'x'),
      "SUMMARY:" + kana + kana + kana + kana,  // 128 octets of 3-octet characters
      "SUMMARY:x" + kana + kana + kana + kana + kana + kana + kana,
  };
  for (const std::string& content : contents) {
    SCOPED_TRACE(content);
    const std::vector<std::string> lines = PhysicalLines(IcsContentLine(content));
    ASSERT_FALSE(lines.empty());
    std::string unfolded = lines[0];
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_LE(lines[i].size(), 75u);
      if (i == 0) continue;
      ASSERT_EQ(lines[i][0], ' ') << "a continuation starts with a space";
      ASSERT_GT(lines[i].size(), 1u);
      EXPECT_TRUE(StartsACharacter(lines[i][1])) << "no character split between lines";
      // A 3-octet character that does not fit moves on whole: a space and 24 kana fill 73 octets,
      // and one more would make 76.
      EXPECT_GT(lines[i - 1].size(), 72u) << "each line but the last is filled";
      unfolded += lines[i].substr(1);
    }
    EXPECT_EQ(unfolded, content);
  }
  EXPECT_EQ(PhysicalLines(IcsContentLine("SUMMARY:" + std::string(67, 'x'))).size(), 1u);
  EXPECT_EQ(PhysicalLines(IcsContentLine("SUMMARY:" + std::string(68, 'x'))).size(), 2u);
}

TEST(IcsText, EscapesWhatTextValuesReserve) {
  EXPECT_EQ(IcsText("振替休日（春分の日）"), "振替休日（春分の日）");
  EXPECT_EQ(IcsText("a,b;c\\d"), "a\\,b\\;c\\\\d");
  // A CRLF becomes one escaped line break, the same as a lone LF.
  EXPECT_EQ(IcsText("one\ntwo\r\nthree"), "one\\ntwo\\nthree");
}

}  // namespace
}  // namespace pomurino::batch
