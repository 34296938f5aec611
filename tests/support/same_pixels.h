// Whether two pictures are the same size and equal pixel for pixel.
#pragma once

#include "image/bitmap.h"

namespace pomurino::testing {

inline bool SamePixels(const Bitmap& a, const Bitmap& b) {
  if (a.width() != b.width() || a.height() != b.height()) return false;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      if (!(a.pixel(x, y) == b.pixel(x, y))) return false;
    }
  }
  return true;
}

}  // namespace pomurino::testing
