// libFuzzer target for the BMP reader. Seed it with ../shared/testdata/bmpsuite
// and tests/data/malformed; every crash it finds becomes a named fixture there.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/bmp_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  // Run-length headers may claim any size within the limit in a few bytes;
  // decoding those would only measure the allocator (stb's fuzzer skips them too).
  auto info = pomurino::DecodeBmpInfo(bytes);
  if (info.ok() && std::int64_t{info.value().width} * info.value().height > (1 << 22)) return 0;
  (void)pomurino::DecodeBmp(bytes);
  return 0;
}
