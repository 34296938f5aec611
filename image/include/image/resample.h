// Smooth scaling of pictures, for photos that are reduced a long way: every
// destination pixel is a weighted mean of the source pixels around it, so fine
// detail blends instead of beating into moiré as dropped rows and columns do.
#pragma once

#include "image/bitmap.h"

namespace pomurino {

// A block of the source in fractional pixels: the area x .. x + width and
// y .. y + height, pixel (i, j) covering i .. i + 1 and j .. j + 1.
struct SourceArea {
  double x = 0, y = 0, width = 0, height = 0;
};

// Scales the source area onto the block `to` of `destination` with a cubic
// filter (Catmull-Rom) stretched to the destination's pixels when reducing, as
// image editors do: each destination pixel is a weighted mean of the source
// pixels within two destination pixels of its centre. Pixels outside the
// area but inside the source take part at its border, so a cut-out blends
// into what was cut rather than into nothing. `from` must be non-empty and lie
// inside the source; the parts of `to` outside the destination are cut.
void ResampleSmooth(const Bitmap& source, SourceArea from, Bitmap& destination, Rect to);

}  // namespace pomurino
