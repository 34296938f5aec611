// HEIF (HEIC) through libheif: the primary picture, turned and mirrored as
// the file's own properties say (libheif applies them). Phones write the same
// turn into EXIF too, so EXIF orientation counts only in a file without such
// properties: converters that copy a JPEG's EXIF (heif-enc before libheif
// 1.16) store the pixels as the camera did and leave the turn to EXIF.
#include <libheif/heif.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "readers.h"

namespace pomurino::photos {
namespace {

PomurinoPhotoOutcome OutcomeOf(const heif_error& error) {
  // libheif reports its size limit as a memory error.
  if (error.subcode == heif_suberror_Security_limit_exceeded) return POMURINO_PHOTO_TOO_LARGE;
  if (error.code == heif_error_Memory_allocation_error) return POMURINO_PHOTO_OUT_OF_MEMORY;
  if (error.code == heif_error_Unsupported_feature ||
      error.subcode == heif_suberror_Unsupported_codec) {
    return POMURINO_PHOTO_UNSUPPORTED_KIND;
  }
  return POMURINO_PHOTO_NOT_AN_IMAGE;
}

// One ISO base media box: its four-character type and its content.
struct Box {
  char type[4];
  Bytes content;
};

std::uint64_t BigEndian(Bytes bytes) {
  std::uint64_t value = 0;
  for (const std::uint8_t byte : bytes) value = value << 8 | byte;
  return value;
}

// The first box of `type` among the boxes that fill `bytes`.
std::optional<Bytes> ChildBox(Bytes bytes, const char* type) {
  while (bytes.size() >= 8) {
    std::uint64_t size = BigEndian(bytes.first(4));
    std::size_t header = 8;
    if (size == 1) {  // a 64-bit size follows the type
      if (bytes.size() < 16) return std::nullopt;
      size = BigEndian(bytes.subspan(8, 8));
      header = 16;
    } else if (size == 0) {  // to the end
      size = bytes.size();
    }
    if (size < header || size > bytes.size()) return std::nullopt;
    if (std::memcmp(bytes.data() + 4, type, 4) == 0) {
      return bytes.subspan(header, static_cast<std::size_t>(size) - header);
    }
    bytes = bytes.subspan(static_cast<std::size_t>(size));
  }
  return std::nullopt;
}

// True when the file's item properties (meta, iprp, ipco) hold a rotation
// or a mirroring.
bool TurnsByProperties(Bytes file) {
  const std::optional<Bytes> meta = ChildBox(file, "meta");
  if (!meta || meta->size() < 4) return false;
  const std::optional<Bytes> properties = ChildBox(meta->subspan(4), "iprp");  // after version
  if (!properties) return false;
  const std::optional<Bytes> container = ChildBox(*properties, "ipco");
  return container && (ChildBox(*container, "irot") || ChildBox(*container, "imir"));
}

// The primary picture's EXIF block, past the offset HEIF puts before it.
void ReportExif(const heif_image_handle* handle, const PomurinoPhotoTarget& target) {
  heif_item_id id = 0;
  if (heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", &id, 1) != 1) return;
  const std::size_t size = heif_image_handle_get_metadata_size(handle, id);
  // Cameras write tens of kilobytes; anything past a megabyte is padding,
  // which the program did not even read.
  constexpr std::size_t kLargestExif = std::size_t{1} << 20;
  if (size < 4 || size > kLargestExif) return;
  std::vector<std::uint8_t> block(size);
  if (heif_image_handle_get_metadata(handle, id, block.data()).code != heif_error_Ok) return;
  const std::uint64_t offset = BigEndian(Bytes(block).first(4));
  if (offset > size - 4) return;
  target.exif(target.context, block.data() + 4 + offset, size - 4 - offset);
}

template <class T, void (*Release)(T*)>
struct Releaser {
  void operator()(T* object) const { Release(object); }
};
using Context = std::unique_ptr<heif_context, Releaser<heif_context, heif_context_free>>;
using Handle = std::unique_ptr<heif_image_handle,
                               Releaser<const heif_image_handle, heif_image_handle_release>>;
using Image = std::unique_ptr<heif_image, Releaser<const heif_image, heif_image_release>>;
using Options = std::unique_ptr<heif_decoding_options,
                                Releaser<heif_decoding_options, heif_decoding_options_free>>;

}  // namespace

PomurinoPhotoOutcome DecodeHeif(Bytes file, const PomurinoPhotoTarget& target) {
  Context context(heif_context_alloc());
  if (!context) return POMURINO_PHOTO_OUT_OF_MEMORY;
  // A phone's photo is a grid of tiles: decoded side by side, one a processor.
  cpu_set_t processors;
  const bool counted = ::sched_getaffinity(0, sizeof processors, &processors) == 0;
  heif_context_set_max_decoding_threads(context.get(), counted ? CPU_COUNT(&processors) : 1);
  // libheif's limit is a square's side; the budget decides on the exact size.
  heif_context_set_maximum_image_size_limit(
      context.get(), static_cast<int>(std::sqrt(static_cast<double>(target.max_pixels))));
  heif_error error =
      heif_context_read_from_memory_without_copy(context.get(), file.data(), file.size(), nullptr);
  if (error.code != heif_error_Ok) return OutcomeOf(error);
  heif_image_handle* primary = nullptr;
  error = heif_context_get_primary_image_handle(context.get(), &primary);
  if (error.code != heif_error_Ok) return OutcomeOf(error);
  const Handle handle(primary);
  // The size as shown, after the file's turns.
  const int width = heif_image_handle_get_width(handle.get());
  const int height = heif_image_handle_get_height(handle.get());
  PomurinoPhotoOutcome refused = POMURINO_PHOTO_TOO_LARGE;
  std::uint8_t* rows = target.picture(target.context, width, height, &refused);
  if (!rows) return refused;

  const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
  const Options options(heif_decoding_options_alloc());
  if (!options) return POMURINO_PHOTO_OUT_OF_MEMORY;
  options->convert_hdr_to_8bit = 1;
  heif_image* decoded = nullptr;
  error = heif_decode_image(handle.get(), &decoded, heif_colorspace_RGB,
                            alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                            options.get());
  if (error.code != heif_error_Ok) return OutcomeOf(error);
  const Image image(decoded);
  int stride = 0;
  const std::uint8_t* plane =
      heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
  if (!plane || heif_image_get_width(image.get(), heif_channel_interleaved) != width ||
      heif_image_get_height(image.get(), heif_channel_interleaved) != height ||
      heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved) != 8) {
    return POMURINO_PHOTO_NOT_AN_IMAGE;
  }
  const std::size_t row_bytes = static_cast<std::size_t>(width) * 3;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* from =
        plane + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
    std::uint8_t* to = rows + static_cast<std::size_t>(y) * row_bytes;
    if (alpha) {
      OverWhite(from, to, static_cast<std::size_t>(width));
    } else {
      std::copy_n(from, row_bytes, to);
    }
  }
  if (!TurnsByProperties(file)) ReportExif(handle.get(), target);
  return POMURINO_PHOTO_DECODED;
}

}  // namespace pomurino::photos
