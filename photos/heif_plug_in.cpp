// The HEIF plug-in's entry point: the HEIF reader, with nothing thrown across
// the C boundary. A plug-in of its own, because libheif and its codecs are
// many times the size of the rest of the program: a system may go without
// them and still read every other kind of photo.
#include <libheif/heif.h>

#include <new>
#include <type_traits>

#include "photos/photos.h"
#include "readers.h"

namespace pomurino::photos {
namespace {

// libheif sets up its codecs as it is loaded (libde265 takes memory then) and
// lets go of them only in the heif_deinit that matches a heif_init: held for
// every call, so that nothing of theirs is left behind when the plug-in is
// closed again.
struct HeifLibrary {
  HeifLibrary() { heif_init(nullptr); }
  ~HeifLibrary() { heif_deinit(); }
  HeifLibrary(const HeifLibrary&) = delete;
  HeifLibrary& operator=(const HeifLibrary&) = delete;
};

}  // namespace
}  // namespace pomurino::photos

extern "C" __attribute__((visibility("default"))) PomurinoPhotoOutcome pomurino_photos_decode(
    PomurinoPhotoFormat format, const std::uint8_t* bytes, std::size_t size,
    const PomurinoPhotoTarget* target) {
  using namespace pomurino::photos;
  if (format != POMURINO_PHOTO_HEIF) return POMURINO_PHOTO_NOT_AN_IMAGE;
  const HeifLibrary heif;
  try {
    return DecodeHeif(Bytes(bytes, size), *target);
  } catch (const std::bad_alloc&) {
    return POMURINO_PHOTO_OUT_OF_MEMORY;
  }
}

static_assert(std::is_same_v<decltype(&pomurino_photos_decode), PomurinoPhotosDecode>,
              "the entry point has the type its users call it by");
