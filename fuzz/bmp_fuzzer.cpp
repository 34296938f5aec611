// libFuzzer target for the BMP reader: bytes in, a picture or a failure out;
// the header check agreeing with the decoder, and the file reader (which runs
// the first stages on the file's prefix before reading it whole) giving the
// answer the bytes give from memory.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_support.h"
#include "image/bitmap.h"
#include "image/bmp_file.h"

namespace {

// Result has no const access to its value.
bool SameOutcome(pomurino::Result<pomurino::Bitmap>& a, pomurino::Result<pomurino::Bitmap>& b) {
  if (a.ok() != b.ok()) return false;
  if (!a.ok()) return a.failure().kind == b.failure().kind;
  pomurino::Bitmap& x = a.value();
  pomurino::Bitmap& y = b.value();
  if (x.width() != y.width() || x.height() != y.height()) return false;
  for (int row = 0; row < x.height(); ++row) {
    if (!std::equal(x.row(row), x.row(row) + x.row_bytes(), y.row(row))) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::CpuBudget budget;
  const std::span<const std::uint8_t> bytes(data, size);
  auto info = pomurino::DecodeBmpInfo(bytes);
  // Any claimed size is decoded: uncompressed rows must all be in the file,
  // and run-length pictures are bounded by the pixels their data may hold.
  auto picture = pomurino::DecodeBmp(bytes);
  if (!info.ok()) {
    fuzz::Check(!picture.ok() && picture.failure().kind == info.failure().kind,
                "DecodeBmp fails as DecodeBmpInfo does");
  } else if (picture.ok()) {
    fuzz::Check(picture.value().width() == info.value().width &&
                    picture.value().height() == info.value().height,
                "DecodeBmpInfo gives the size DecodeBmp decodes");
    fuzz::Check(
        pomurino::InProportionToStoredBytes(picture.value().width(), picture.value().height(),
                                            static_cast<std::int64_t>(size)),
        "a decoded picture is in proportion to the file");
  }
  auto read = pomurino::ReadBmpFile(fuzz::WriteInput("input.bmp", data, size));
  fuzz::Check(SameOutcome(read, picture), "ReadBmpFile gives what DecodeBmp gives");
  return 0;
}
