// The PNG and WebP plug-in's formats.
#include "photo_plugin/photos.h"
#include "readers.h"

namespace pomurino::photos {

PomurinoPhotoOutcome DecodeOwnFormat(PomurinoPhotoFormat format, Bytes file,
                                     const PomurinoPhotoTarget& target) {
  switch (format) {
    case POMURINO_PHOTO_PNG:
      return DecodePng(file, target);
    case POMURINO_PHOTO_WEBP:
      return DecodeWebp(file, target);
    case POMURINO_PHOTO_HEIF:
      break;  // the HEIF plug-in's
  }
  return POMURINO_PHOTO_NOT_AN_IMAGE;
}

}  // namespace pomurino::photos
