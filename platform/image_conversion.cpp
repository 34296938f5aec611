/*
 * Each function returns a fixed Failure without looking at its arguments: kNotAnImage from the two
 * that start from a JPEG, kCannotCreate from the two that would produce one, so no file is
 * touched.
 */
#include "platform/image_conversion.h"

namespace pomurino {

Result<Bitmap> DecodeJpeg(std::span<const std::uint8_t>) {
  return Failure{FailureKind::kNotAnImage, "not written yet"};
}
Status WriteJpegFile(const Bitmap&, const std::filesystem::path&, int, int) {
  return Failure{FailureKind::kCannotCreate, "not written yet"};
}
Status ConvertJpegToBmp(const std::filesystem::path&, const std::filesystem::path&) {
  return Failure{FailureKind::kNotAnImage, "not written yet"};
}
Status ConvertBmpToJpeg(const std::filesystem::path&, const std::filesystem::path&, int, int) {
  return Failure{FailureKind::kCannotCreate, "not written yet"};
}

}  // namespace pomurino
