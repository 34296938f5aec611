#include "platform/bmp_file.h"

namespace pomurino {

std::int64_t BmpRowStride(std::int64_t width, int bits_per_pixel) {
  return (width * bits_per_pixel + 31) / 32 * 4;
}

Result<Bitmap> DecodeBmp(std::span<const std::uint8_t>) {
  return Failure{FailureKind::kNotAnImage, "not written yet"};
}

Result<Bitmap> ReadBmpFile(const std::filesystem::path&) {
  return Failure{FailureKind::kFileNotFound, "not written yet"};
}

Status WriteBmpFile(const Bitmap&, const std::filesystem::path&, Durability) {
  return Failure{FailureKind::kCannotCreate, "not written yet"};
}

}  // namespace pomurino
