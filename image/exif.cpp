// The EXIF reader: the TIFF structure of an APP1 segment, walked as far as
// IFD0's Orientation entry and no further.

#include "image/exif.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <optional>

namespace pomurino {
namespace {

// Reads the TIFF structure inside an EXIF segment. Offsets count from the TIFF
// header, as TIFF 6.0 section 2 defines them; nothing is read past the end.
class TiffReader {
 public:
  explicit TiffReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  // The byte order mark "II" or "MM" and the number 42 (TIFF 6.0, "Image File
  // Header").
  bool ReadHeader() {
    if (bytes_.size() < 8) return false;
    if (bytes_[0] == 'I' && bytes_[1] == 'I') {
      big_endian_ = false;
    } else if (bytes_[0] == 'M' && bytes_[1] == 'M') {
      big_endian_ = true;
    } else {
      return false;
    }
    return U16(2) == 42;
  }

  std::optional<std::uint16_t> U16(std::size_t offset) const {
    if (offset > bytes_.size() || bytes_.size() - offset < 2) return std::nullopt;
    const unsigned a = bytes_[offset], b = bytes_[offset + 1];
    return static_cast<std::uint16_t>(big_endian_ ? (a << 8) | b : (b << 8) | a);
  }

  std::optional<std::uint32_t> U32(std::size_t offset) const {
    const auto first = U16(offset);
    const auto second = U16(offset + 2);
    if (!first || !second) return std::nullopt;
    return big_endian_ ? (std::uint32_t{*first} << 16) | *second
                       : (std::uint32_t{*second} << 16) | *first;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  bool big_endian_ = false;
};

}  // namespace

Orientation ExifOrientation(std::span<const std::uint8_t> segment) {
  // The identifier code that opens an EXIF APP1 segment (EXIF 2.3).
  constexpr std::uint8_t kExifId[] = {'E', 'x', 'i', 'f', 0, 0};
  if (segment.size() < sizeof kExifId ||
      !std::equal(std::begin(kExifId), std::end(kExifId), segment.begin())) {
    return {};
  }
  TiffReader tiff(segment.subspan(sizeof kExifId));
  if (!tiff.ReadHeader()) return {};
  const auto ifd = tiff.U32(4);
  if (!ifd) return {};
  const auto entries = tiff.U16(*ifd);
  if (!entries) return {};
  // An IFD entry: tag (2 bytes), type (2), count (4), value or offset (4).
  constexpr std::uint16_t kOrientationTag = 0x0112;
  constexpr std::uint16_t kTypeShort = 3;
  for (std::size_t i = 0; i < *entries; ++i) {
    const std::size_t entry = std::size_t{*ifd} + 2 + i * 12;
    const auto tag = tiff.U16(entry);
    if (!tag) return {};
    if (*tag != kOrientationTag) continue;
    const auto type = tiff.U16(entry + 2);
    const auto count = tiff.U32(entry + 4);
    const auto value = tiff.U16(entry + 8);  // a lone SHORT sits left-justified in the field
    if (type != kTypeShort || count != 1u || !value || *value < 1 || *value > 8) return {};
    return {*value};
  }
  return {};
}

}  // namespace pomurino
