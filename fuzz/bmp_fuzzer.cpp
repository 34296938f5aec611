// libFuzzer target for the BMP reader: bytes in, a picture or a failure out,
// and the header check agreeing with the decoder on every input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "platform/bmp_file.h"

namespace {

// Headers may claim any size within the limit in a few bytes (RLE, or rows
// the file does not hold). Decoding those would only measure the allocator,
// and a few large pictures among the inputs slow every run of a minute down
// tenfold; no size-dependent path needs more than a megapixel to be reached.
constexpr std::int64_t kMaxPixels = std::int64_t{1024} * 1024;

void Check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "broken promise: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  auto info = pomurino::DecodeBmpInfo(bytes);
  if (info.ok() && std::int64_t{info.value().width} * info.value().height > kMaxPixels) return 0;
  auto picture = pomurino::DecodeBmp(bytes);
  if (!info.ok()) {
    Check(!picture.ok() && picture.failure().kind == info.failure().kind,
          "DecodeBmp fails as DecodeBmpInfo does");
  } else if (picture.ok()) {
    Check(picture.value().width() == info.value().width &&
              picture.value().height() == info.value().height,
          "DecodeBmpInfo gives the size DecodeBmp decodes");
  }
  return 0;
}
