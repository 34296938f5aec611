// Pixels between the picture's byte order (red, green, blue) and the bitmap
// file's (blue, green, red).
#pragma once

#include <cstddef>
#include <cstdint>

namespace pomurino {

// Writes `pixels` three-byte pixels of `in` to `out` with the first and third
// byte of each exchanged: RGB to BGR, and BGR to RGB. The two must not overlap.
void SwapRedAndBlue(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels);

}  // namespace pomurino
