// Pixels between the picture's byte order (red, green, blue) and the bitmap
// file's (blue, green, red).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pomurino {

// Writes `pixels` three-byte pixels of `in` to `out` with the first and third
// byte of each exchanged: RGB to BGR, and BGR to RGB. The two must not overlap.
void SwapRedAndBlue(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels);

// Picks pixels out of rows: output pixel i is the input pixel whose first
// byte is `byte_offsets[i]`, the column choice of a stretched copy, worked
// out once for all its rows. Four output pixels whose inputs lie within 16
// bytes are picked by one byte shuffle.
class PixelPicker {
 public:
  PixelPicker(std::vector<int> byte_offsets, std::size_t input_row_bytes);
  // Writes the picked pixels of the row at `in` (input_row_bytes long) to
  // `out`; the two must not overlap.
  void Pick(const std::uint8_t* in, std::uint8_t* out) const;
  // The same one pixel after another, for a row copied within itself.
  void PickInOrder(const std::uint8_t* in, std::uint8_t* out) const;

 private:
  struct Group {
    int base;                            // input offset the shuffle reads 16 bytes from
    std::array<std::uint8_t, 16> order;  // the shuffle; none when `base` < 0
  };
  std::vector<int> offsets_;
  std::vector<Group> groups_;  // one per four output pixels
};

}  // namespace pomurino
