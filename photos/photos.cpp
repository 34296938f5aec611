// The plug-in's entry point: the format's reader, with nothing thrown across
// the C boundary.
#include <libheif/heif.h>

#include <new>
#include <type_traits>

#include "photos/photos.h"
#include "readers.h"

namespace pomurino::photos {

namespace {

// libheif sets up its codecs as it is loaded (libde265 takes memory then) and
// lets go of them only in the heif_deinit that matches a heif_init: held for
// every call, whatever the format, so that nothing of theirs is left behind
// when the plug-in is closed again.
struct HeifLibrary {
  HeifLibrary() { heif_init(nullptr); }
  ~HeifLibrary() { heif_deinit(); }
  HeifLibrary(const HeifLibrary&) = delete;
  HeifLibrary& operator=(const HeifLibrary&) = delete;
};

}  // namespace

void OverWhite(const std::uint8_t* rgba, std::uint8_t* rgb, std::size_t pixels) {
  for (std::size_t i = 0; i < pixels; ++i, rgba += 4, rgb += 3) {
    const unsigned alpha = rgba[3];
    for (int c = 0; c < 3; ++c) {
      rgb[c] = static_cast<std::uint8_t>((rgba[c] * alpha + 255 * (255 - alpha) + 127) / 255);
    }
  }
}

}  // namespace pomurino::photos

extern "C" __attribute__((visibility("default"))) PomurinoPhotoOutcome pomurino_photos_decode(
    PomurinoPhotoFormat format, const std::uint8_t* bytes, std::size_t size,
    const PomurinoPhotoTarget* target) {
  using namespace pomurino::photos;
  const Bytes file(bytes, size);
  const HeifLibrary heif;
  try {
    switch (format) {
      case POMURINO_PHOTO_PNG:
        return DecodePng(file, *target);
      case POMURINO_PHOTO_WEBP:
        return DecodeWebp(file, *target);
      case POMURINO_PHOTO_HEIF:
        return DecodeHeif(file, *target);
    }
    return POMURINO_PHOTO_NOT_AN_IMAGE;
  } catch (const std::bad_alloc&) {
    return POMURINO_PHOTO_OUT_OF_MEMORY;
  }
}

static_assert(std::is_same_v<decltype(&pomurino_photos_decode), PomurinoPhotosDecode>,
              "the entry point has the type its users call it by");
