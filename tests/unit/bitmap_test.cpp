/*
 * Checks that shrinking a 4 x 4 picture to 2 x 2 picks source pixels and does not blend them.
 */
#include "platform/bitmap.h"

#include <gtest/gtest.h>

namespace pomurino {
namespace {

TEST(Bitmap, StretchCopyTakesWholeSourcePixels) {
  auto source = Bitmap::Filled(4, 4, kWhite);
  ASSERT_TRUE(source.ok());
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      // Columns and rows are 60 apart in red and green, so blending neighbours 0 and 60 would give
      // 30, no multiple of 60.
      source.value().set_pixel(
          x, y, {static_cast<std::uint8_t>(x * 60), static_cast<std::uint8_t>(y * 60), 7});
    }
  }
  auto target = Bitmap::Filled(2, 2, kBlack);
  ASSERT_TRUE(target.ok());
  target.value().stretch_copy(source.value(), {0, 0, 4, 4}, {0, 0, 2, 2});
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 2; ++x) {
      const Rgb p = target.value().pixel(x, y);
      EXPECT_EQ(p.r % 60, 0) << "averaged column at " << x << "," << y;
      EXPECT_EQ(p.g % 60, 0) << "averaged row at " << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace pomurino
