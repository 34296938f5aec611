// The HEIF plug-in's format. A plug-in of its own, because libheif and its
// codecs are many times the size of the rest of the program: a system may go
// without them and still read every other kind of photo.
#include <libheif/heif.h>

#include "photo_plugin/photos.h"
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

PomurinoPhotoOutcome DecodeOwnFormat(PomurinoPhotoFormat format, Bytes file,
                                     const PomurinoPhotoTarget& target) {
  if (format != POMURINO_PHOTO_HEIF) return POMURINO_PHOTO_NOT_AN_IMAGE;
  const HeifLibrary heif;
  return DecodeHeif(file, target);
}

}  // namespace pomurino::photos
