// The plug-in's readers, one a format, and what they share. Private to the
// plug-in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "photos/photos.h"

namespace pomurino::photos {

using Bytes = std::span<const std::uint8_t>;

PomurinoPhotoOutcome DecodePng(Bytes file, const PomurinoPhotoTarget& target);
PomurinoPhotoOutcome DecodeWebp(Bytes file, const PomurinoPhotoTarget& target);
PomurinoPhotoOutcome DecodeHeif(Bytes file, const PomurinoPhotoTarget& target);

// Writes `pixels` pixels of red, green, blue and straight (not premultiplied)
// alpha as red, green, blue laid over white.
void OverWhite(const std::uint8_t* rgba, std::uint8_t* rgb, std::size_t pixels);

}  // namespace pomurino::photos
