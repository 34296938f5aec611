// libFuzzer target for the EXIF reader: any APP1 payload gives one of the
// eight orientations, reading nothing outside it.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_support.h"
#include "image/exif.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const pomurino::Orientation o = pomurino::ExifOrientation(std::span(data, size));
  fuzz::Check(o.value >= 1 && o.value <= 8, "the orientation is one of the eight");
  return 0;
}
