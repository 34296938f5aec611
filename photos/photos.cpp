// The PNG and WebP plug-in's entry point: the format's reader, with nothing
// thrown across the C boundary.
#include <new>
#include <type_traits>

#include "photos/photos.h"
#include "readers.h"

extern "C" __attribute__((visibility("default"))) PomurinoPhotoOutcome pomurino_photos_decode(
    PomurinoPhotoFormat format, const std::uint8_t* bytes, std::size_t size,
    const PomurinoPhotoTarget* target) {
  using namespace pomurino::photos;
  const Bytes file(bytes, size);
  try {
    switch (format) {
      case POMURINO_PHOTO_PNG:
        return DecodePng(file, *target);
      case POMURINO_PHOTO_WEBP:
        return DecodeWebp(file, *target);
      case POMURINO_PHOTO_HEIF:
        break;  // the HEIF plug-in's
    }
    return POMURINO_PHOTO_NOT_AN_IMAGE;
  } catch (const std::bad_alloc&) {
    return POMURINO_PHOTO_OUT_OF_MEMORY;
  }
}

static_assert(std::is_same_v<decltype(&pomurino_photos_decode), PomurinoPhotosDecode>,
              "the entry point has the type its users call it by");
