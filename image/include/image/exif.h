// The one thing the program reads from a photo's EXIF data: how the camera
// was held, so that the picture can be shown upright.
#pragma once

#include <cstdint>
#include <span>

namespace pomurino {

// The eight values of the EXIF Orientation tag (EXIF 2.3, tag 0x0112): how the
// stored rows must be turned to show the picture upright.
struct Orientation {
  int value = 1;
  bool transposed() const { return value >= 5; }  // stored rows become columns
  // Stored columns run right to left on screen (or bottom to top if transposed).
  bool reversed_x() const { return value == 2 || value == 3 || value == 7 || value == 8; }
  // Stored rows run bottom to top on screen (or right to left if transposed).
  bool reversed_y() const { return value == 3 || value == 4 || value == 6 || value == 7; }
};

// The Orientation in IFD0 of an APP1 segment's payload ("Exif\0\0" and a TIFF
// structure); 1 when there is none, the data is malformed or the value is
// outside 1..8. Never reads outside `segment`.
Orientation ExifOrientation(std::span<const std::uint8_t> segment);

}  // namespace pomurino
