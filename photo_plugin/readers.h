// The plug-ins' readers, one a format, and what they share. Private to the
// plug-ins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "photo_plugin/photos.h"

namespace pomurino::photos {

using Bytes = std::span<const std::uint8_t>;

// The formats of the plug-in it is built into (one of photos.cpp,
// heif_plug_in.cpp); the others are POMURINO_PHOTO_NOT_AN_IMAGE. May throw
// std::bad_alloc, which the entry point (reader_entry.cpp) turns into an
// outcome.
PomurinoPhotoOutcome DecodeOwnFormat(PomurinoPhotoFormat format, Bytes file,
                                     const PomurinoPhotoTarget& target);

PomurinoPhotoOutcome DecodePng(Bytes file, const PomurinoPhotoTarget& target);
PomurinoPhotoOutcome DecodeWebp(Bytes file, const PomurinoPhotoTarget& target);
PomurinoPhotoOutcome DecodeHeif(Bytes file, const PomurinoPhotoTarget& target);

// Writes `pixels` pixels of red, green, blue and straight (not premultiplied)
// alpha as red, green, blue laid over white.
void OverWhite(const std::uint8_t* rgba, std::uint8_t* rgb, std::size_t pixels);

}  // namespace pomurino::photos
