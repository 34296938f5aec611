/*
 * Tells a photo's kind from its first bytes and decodes PNG, WebP and HEIF through a plug-in.
 * ReadPlugInPhotoFile reads the needed parts of a file and hands them to DecodePlugInPhoto, which
 * gives the plug-in two callbacks sharing one Decoding: PictureOfSize checks the size and
 * allocates the pixels, NoteExif keeps the orientation. Once the plug-in returns, Upright turns
 * the picture by that orientation.
 */
#include "image/photo_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "image/exif.h"
#include "photo_plugin/photos.h"
#include "picture_data.h"
#include "system/plug_in.h"

namespace pomurino {
namespace {

// As large a file as a JPEG may be.
constexpr std::int64_t kMaxPhotoFileBytes = std::int64_t{1} << 30;

bool BeginsWith(std::span<const std::uint8_t> bytes, std::string_view start, std::size_t at = 0) {
  return bytes.size() >= at + start.size() &&
         std::memcmp(bytes.data() + at, start.data(), start.size()) == 0;
}

bool IsHeifBrand(std::span<const std::uint8_t> brand) {
  static constexpr std::string_view kBrands[] = {"heic", "heix", "heim", "heis",
                                                 "hevc", "hevx", "mif1", "msf1"};
  return std::any_of(std::begin(kBrands), std::end(kBrands),
                     [brand](std::string_view name) { return BeginsWith(brand, name); });
}

// The file type box: its length, "ftyp", the major brand, a minor version,
// then compatible brands up to the box's end.
bool IsHeif(std::span<const std::uint8_t> bytes) {
  // Sixteen bytes reach past the major brand at 8 and the minor version at 12, so the subspan
  // below is in range.
  if (!BeginsWith(bytes, "ftyp", 4) || bytes.size() < 16) return false;
  const std::size_t length = std::size_t{bytes[0]} << 24 | std::size_t{bytes[1]} << 16 |
                             std::size_t{bytes[2]} << 8 | bytes[3];
  if (IsHeifBrand(bytes.subspan(8, 4))) return true;
  // The claimed length may exceed the bytes at hand, so the scan stops at the nearer end: a length
  // of 24 with 64 bytes given tests the brands at 16 and 20.
  const std::size_t end = std::min(length, bytes.size());
  for (std::size_t at = 16; at + 4 <= end; at += 4) {
    if (IsHeifBrand(bytes.subspan(at, 4))) return true;
  }
  return false;
}

PomurinoPhotoFormat FormatOf(PhotoKind kind) {
  switch (kind) {
    case PhotoKind::kPng:
      return POMURINO_PHOTO_PNG;
    case PhotoKind::kWebp:
      return POMURINO_PHOTO_WEBP;
    default:
      return POMURINO_PHOTO_HEIF;
  }
}

// What the plug-in's decoding goes into: a picture of the budget's size, and
// the orientation its EXIF data asks for.
struct Decoding {
  PictureData data;
  // Begins as a failure, so a plug-in that reports success without ever asking for a picture still
  // ends in an error.
  Result<Bitmap> picture = Failure{FailureKind::kNotAnImage, "no picture was decoded"};
  Orientation orientation;
};

// Called back by the plug-in with the size it read; null means refused, with the reason in
// *refused. Both size tests come before the allocation, so a small file claiming a huge picture is
// turned away before memory is asked for.
std::uint8_t* PictureOfSize(void* context, int width, int height, PomurinoPhotoOutcome* refused) {
  Decoding& decoding = *static_cast<Decoding*>(context);
  if (!ImageSizeAllowed(width, height)) {
    *refused = POMURINO_PHOTO_TOO_LARGE;
    return nullptr;
  }
  // A file that ends inside the picture's data claims what it cannot hold
  // because it was cut short, not because it is too large.
  if (!InProportionToStoredBytes(width, height, decoding.data.bytes)) {
    *refused = decoding.data.complete ? POMURINO_PHOTO_TOO_LARGE : POMURINO_PHOTO_NOT_AN_IMAGE;
    return nullptr;
  }
  decoding.picture = Bitmap::Uninitialized(width, height);
  if (!decoding.picture.ok()) {
    *refused = POMURINO_PHOTO_OUT_OF_MEMORY;
    return nullptr;
  }
  return decoding.picture.value().row(0);
}

// Whichever form the data comes in, ExifOrientation gets it with the six-byte prefix: passed on as
// it is when the prefix is there, else copied behind one.
void NoteExif(void* context, const std::uint8_t* data, std::size_t size) {
  Decoding& decoding = *static_cast<Decoding*>(context);
  // The EXIF reader takes an APP1 payload, which begins "Exif\0\0"; PNG's
  // chunk and most WebP files hold the TIFF structure alone.
  static constexpr std::uint8_t kExifId[] = {'E', 'x', 'i', 'f', 0, 0};
  if (size > kLargestExifBytes) return;  // left unread: padding, not a camera's
  const std::span<const std::uint8_t> exif(data, size);
  if (exif.size() >= sizeof kExifId && std::equal(kExifId, kExifId + sizeof kExifId, data)) {
    decoding.orientation = ExifOrientation(exif);
    return;
  }
  std::vector<std::uint8_t> payload(std::begin(kExifId), std::end(kExifId));
  payload.insert(payload.end(), exif.begin(), exif.end());
  decoding.orientation = ExifOrientation(payload);
}

// Outcomes without a case of their own end as kNotAnImage; the caller has dealt with
// POMURINO_PHOTO_DECODED before.
Failure FailureOf(PomurinoPhotoOutcome outcome) {
  switch (outcome) {
    case POMURINO_PHOTO_TOO_LARGE:
      return {FailureKind::kTooLarge, "picture too large for its file or the pixel limit"};
    case POMURINO_PHOTO_UNSUPPORTED_KIND:
      return {FailureKind::kUnsupportedKind, "a kind of photo the readers do not take"};
    case POMURINO_PHOTO_OUT_OF_MEMORY:
      return {FailureKind::kOutOfMemory, "no memory for decoding the photo"};
    default:
      return {FailureKind::kNotAnImage, "the photo's data is damaged"};
  }
}

// The stored picture as the orientation shows it.
Result<Bitmap> Upright(Bitmap stored, Orientation o) {
  if (o.value == 1) return stored;
  const int width = stored.width(), height = stored.height();
  auto upright =
      o.transposed() ? Bitmap::Uninitialized(height, width) : Bitmap::Uninitialized(width, height);
  if (!upright.ok()) return upright;
  Bitmap& out = upright.value();
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* in = stored.row(y);
    const int to_y = o.reversed_y() ? height - 1 - y : y;
    for (int x = 0; x < width; ++x, in += 3) {
      const int to_x = o.reversed_x() ? width - 1 - x : x;
      // Mirroring is worked out along the stored axes, then a transposed picture swaps row and
      // column. A stored 4x3 picture, transposed with reversed_y, becomes 3x4: pixel (0, 0) has
      // to_x = 0 and to_y = 2 and lands in row 0, column 2, the top right corner.
      std::uint8_t* at = o.transposed() ? out.row(to_x) + static_cast<std::size_t>(to_y) * 3
                                        : out.row(to_y) + static_cast<std::size_t>(to_x) * 3;
      std::copy_n(in, 3, at);
    }
  }
  return upright;
}

}  // namespace

PhotoKind PhotoKindOf(std::span<const std::uint8_t> first_bytes) {
  static constexpr std::uint8_t kJpeg[] = {0xFF, 0xD8, 0xFF};
  static constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const auto begins = [first_bytes](std::span<const std::uint8_t> start) {
    return first_bytes.size() >= start.size() &&
           std::equal(start.begin(), start.end(), first_bytes.begin());
  };
  if (begins(kJpeg)) return PhotoKind::kJpeg;
  if (BeginsWith(first_bytes, "BM")) return PhotoKind::kBmp;
  if (begins(kPng)) return PhotoKind::kPng;
  // Bytes 4 to 7 hold the RIFF size, which varies, so the two names are compared around it.
  if (BeginsWith(first_bytes, "RIFF") && BeginsWith(first_bytes, "WEBP", 8)) {
    return PhotoKind::kWebp;
  }
  if (IsHeif(first_bytes)) return PhotoKind::kHeif;
  return PhotoKind::kOther;
}

// A file that cannot be read gives kOther, the same as one of an unknown kind, so a caller cannot
// tell the two apart.
PhotoKind PhotoKindOfFile(const FileLocation& file) {
  PhotoKind kind = PhotoKind::kOther;
  const Status read = ReadFileThrough(file, [&kind](const FileReader& reader) {
    std::uint8_t start[kPhotoKindBytes];
    const std::size_t size =
        static_cast<std::size_t>(std::min<std::int64_t>(reader.size(), sizeof start));
    if (reader.ReadAt(0, std::span(start, size))) kind = PhotoKindOf(std::span(start, size));
    return Status::Ok();
  });
  return read.ok() ? kind : PhotoKind::kOther;
}

Result<Bitmap> DecodePlugInPhoto(PhotoKind kind, std::span<const std::uint8_t> bytes) {
  if (!ReadByPlugIn(kind)) return Failure{FailureKind::kNotAnImage, "not a photo of the plug-in's"};
  // Opened for each photo: a run reads a dozen at most, and keeps nothing of
  // the plug-in's once it is done. A plug-in that cannot be had fails as
  // itself (kPartMissing, kPartNotTrusted), naming its file.
  Result<PlugIn> plug_in = PlugIn::Open(PlugInFileOf(kind));
  if (!plug_in.ok()) return plug_in.failure();
  Result<const PomurinoPhotoReader*> reader =
      plug_in.value().Offered<PomurinoPhotoReader>(POMURINO_PHOTOS_INTERFACE_VERSION);
  if (!reader.ok()) return reader.failure();
  Decoding decoding;
  // Set before decode is called, since PictureOfSize weighs the claimed size against these stored
  // bytes.
  decoding.data = PictureDataOf(kind, bytes);
  const PomurinoPhotoTarget target{&decoding, kMaxImagePixels, PictureOfSize, NoteExif};
  const PomurinoPhotoOutcome outcome =
      reader.value()->decode(FormatOf(kind), bytes.data(), bytes.size(), &target);
  if (outcome != POMURINO_PHOTO_DECODED) return FailureOf(outcome);
  if (!decoding.picture.ok()) return decoding.picture.failure();
  // Turned only after decode has returned, so it does not matter whether the plug-in reported EXIF
  // before or after asking for the picture.
  return Upright(std::move(decoding.picture).value(), decoding.orientation);
}

const char* PlugInFileOf(PhotoKind kind) {
  return kind == PhotoKind::kHeif ? POMURINO_HEIF_PLUG_IN : POMURINO_PHOTOS_PLUG_IN;
}

Result<Bitmap> ReadPlugInPhotoFile(const FileLocation& file) {
  // Holds the decoder's own result, failures included, while the Status speaks for the steps
  // before it. The lambda returns Ok only after filling this, which the dereference at the end
  // relies on.
  std::optional<Result<Bitmap>> decoded;
  const Status read = ReadFileThrough(file, [&decoded](const FileReader& reader) -> Status {
    // Tested before ReadSparsely, which maps a buffer of the file's full size.
    if (reader.size() > kMaxPhotoFileBytes) {
      return Failure{FailureKind::kTooLarge, "file larger than any picture within the limit"};
    }
    std::uint8_t start[kPhotoKindBytes] = {};
    const auto size = static_cast<std::size_t>(std::min<std::int64_t>(reader.size(), sizeof start));
    if (!reader.ReadAt(0, std::span(start, size))) {
      return Failure{FailureKind::kFileNotFound, "the file cannot be read"};
    }
    const PhotoKind kind = PhotoKindOf(std::span(start, size));
    // Parts left unread stay zero, but the buffer keeps the file's size and offsets, so positions
    // stored in the file still hold in it.
    Result<SparseFile> content = ReadSparsely(reader, kind);
    if (!content.ok()) return content.failure();
    decoded = DecodePlugInPhoto(kind, content.value().bytes());
    return Status::Ok();
  });
  if (!read.ok()) return read.failure();
  return std::move(*decoded);
}

}  // namespace pomurino
