#include "image/exif.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pomurino {
namespace {

// An APP1 payload with IFD0 holding the given entries, in either byte order.
class ExifBuilder {
 public:
  explicit ExifBuilder(bool big_endian) : big_endian_(big_endian) {}

  struct Entry {
    std::uint16_t tag, type;
    std::uint32_t count;
    std::uint16_t value;  // a SHORT, left-justified in the value field
  };

  std::vector<std::uint8_t> Build(const std::vector<Entry>& entries) const {
    std::vector<std::uint8_t> out = {'E', 'x', 'i', 'f', 0, 0};
    out.push_back(big_endian_ ? 'M' : 'I');
    out.push_back(big_endian_ ? 'M' : 'I');
    U16(out, 42);
    U32(out, 8);  // IFD0 right after the TIFF header
    U16(out, static_cast<std::uint16_t>(entries.size()));
    for (const Entry& e : entries) {
      U16(out, e.tag);
      U16(out, e.type);
      U32(out, e.count);
      U16(out, e.value);
      U16(out, 0);
    }
    U32(out, 0);  // no next IFD
    return out;
  }

 private:
  void U16(std::vector<std::uint8_t>& out, std::uint16_t v) const {
    const std::uint8_t high = v >> 8, low = v & 0xFF;
    out.push_back(big_endian_ ? high : low);
    out.push_back(big_endian_ ? low : high);
  }
  void U32(std::vector<std::uint8_t>& out, std::uint32_t v) const {
    U16(out, static_cast<std::uint16_t>(big_endian_ ? v >> 16 : v & 0xFFFF));
    U16(out, static_cast<std::uint16_t>(big_endian_ ? v & 0xFFFF : v >> 16));
  }

  bool big_endian_;
};

constexpr std::uint16_t kOrientation = 0x0112;
constexpr std::uint16_t kMake = 0x010F;
constexpr std::uint16_t kShort = 3;
constexpr std::uint16_t kLong = 4;
constexpr std::uint16_t kAscii = 2;
// Where the first entry's value field starts: identifier 6, TIFF header 8,
// entry count 2, then tag, type and count.
constexpr std::size_t kFirstValueAt = 6 + 8 + 2 + 8;

TEST(ExifOrientation, EachValueTurnsAsTheTagDefines) {
  const struct {
    int value;
    bool transposed, reversed_x, reversed_y;
  } cases[] = {
      {1, false, false, false},  // as stored
      {2, false, true, false},   // mirrored left to right
      {3, false, true, true},    // turned half round
      {4, false, false, true},   // mirrored top to bottom
      {5, true, false, false},   // mirrored along the main diagonal
      {6, true, false, true},    // turned a quarter clockwise to show
      {7, true, true, true},     // mirrored along the other diagonal
      {8, true, true, false},    // turned a quarter anticlockwise to show
  };
  for (const bool big_endian : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << "value " << c.value << (big_endian ? " MM" : " II"));
      const auto payload =
          ExifBuilder(big_endian)
              .Build({{kOrientation, kShort, 1, static_cast<std::uint16_t>(c.value)}});
      const Orientation o = ExifOrientation(payload);
      EXPECT_EQ(o.value, c.value);
      EXPECT_EQ(o.transposed(), c.transposed);
      EXPECT_EQ(o.reversed_x(), c.reversed_x);
      EXPECT_EQ(o.reversed_y(), c.reversed_y);
    }
  }
}

TEST(ExifOrientation, MalformedOrMissingEntriesLeaveThePictureAsStored) {
  using Entry = ExifBuilder::Entry;
  const Entry six{kOrientation, kShort, 1, 6};
  const struct {
    const char* why;
    std::vector<Entry> entries;
    int expected;
  } cases[] = {
      {"after another tag", {{kMake, kAscii, 4, 0x6143}, six}, 6},
      {"no orientation entry", {{kMake, kAscii, 4, 0x6143}}, 1},
      {"no entries at all", {}, 1},
      {"value 0", {{kOrientation, kShort, 1, 0}}, 1},
      {"value 9", {{kOrientation, kShort, 1, 9}}, 1},
      {"a LONG, not a SHORT", {{kOrientation, kLong, 1, 6}}, 1},
      {"two values", {{kOrientation, kShort, 2, 6}}, 1},
      {"the first orientation entry decides", {{kOrientation, kShort, 1, 0}, six}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(ExifOrientation(ExifBuilder(false).Build(c.entries)).value, c.expected);
  }
}

TEST(ExifOrientation, BrokenStructureLeavesThePictureAsStored) {
  const std::vector<std::uint8_t> good = ExifBuilder(false).Build({{kOrientation, kShort, 1, 6}});
  ASSERT_EQ(ExifOrientation(good).value, 6);
  const struct {
    const char* why;
    std::size_t at;
    std::uint8_t byte;
  } patches[] = {
      {"identifier other than Exif", 0, 'X'}, {"identifier without its second zero", 5, 'x'},
      {"mixed byte order mark", 7, 'M'},      {"43 instead of 42", 8, 43},
      {"IFD0 past the end", 10, 0xF0},        {"IFD0 at a huge offset", 13, 0xFF},
      {"IFD0 says it has no entries", 14, 0},
  };
  for (const auto& p : patches) {
    SCOPED_TRACE(p.why);
    std::vector<std::uint8_t> bytes = good;
    bytes[p.at] = p.byte;
    EXPECT_EQ(ExifOrientation(bytes).value, 1);
  }
  // Every cut before the value is complete loses the orientation; none reads past the end
  // (the address sanitizer sees to that).
  for (std::size_t length = 0; length < good.size(); ++length) {
    SCOPED_TRACE(testing::Message() << "cut to " << length << " bytes");
    const std::vector<std::uint8_t> cut(good.begin(), good.begin() + length);
    EXPECT_EQ(ExifOrientation(cut).value, length >= kFirstValueAt + 2 ? 6 : 1);
  }
}

}  // namespace
}  // namespace pomurino
