// WebP through libwebp, its EXIF chunk found by libwebp's demuxer.
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstdlib>
#include <memory>

#include "readers.h"

namespace pomurino::photos {
namespace {

// Pairs unique_ptr with malloc, whose memory must go back through free and not the default delete.
struct Free {
  void operator()(std::uint8_t* pixels) const { std::free(pixels); }
};

// The bytes handed to target.exif point into `file` itself, as the demuxer copies nothing.
void ReportExif(Bytes file, const PomurinoPhotoTarget& target) {
  const WebPData data{file.data(), file.size()};
  std::unique_ptr<WebPDemuxer, decltype(&WebPDemuxDelete)> demuxer(WebPDemux(&data),
                                                                   WebPDemuxDelete);
  // A null demuxer or a clear flag just means no EXIF: the pixels are already decoded, so the
  // outcome stands.
  if (!demuxer || !(WebPDemuxGetI(demuxer.get(), WEBP_FF_FORMAT_FLAGS) & EXIF_FLAG)) return;
  WebPChunkIterator chunk;
  // Chunk numbers start at 1; 0 would ask for the last one.
  if (WebPDemuxGetChunk(demuxer.get(), "EXIF", 1, &chunk)) {
    target.exif(target.context, chunk.chunk.bytes, chunk.chunk.size);
    WebPDemuxReleaseChunkIterator(&chunk);
  }
}

}  // namespace

PomurinoPhotoOutcome DecodeWebp(Bytes file, const PomurinoPhotoTarget& target) {
  WebPBitstreamFeatures features;
  switch (WebPGetFeatures(file.data(), file.size(), &features)) {
    case VP8_STATUS_OK:
      break;
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return POMURINO_PHOTO_UNSUPPORTED_KIND;
    case VP8_STATUS_OUT_OF_MEMORY:
      return POMURINO_PHOTO_OUT_OF_MEMORY;
    default:
      return POMURINO_PHOTO_NOT_AN_IMAGE;
  }
  // Refused before target.picture is called, since the simple decoding calls below take only still
  // pictures.
  if (features.has_animation) return POMURINO_PHOTO_UNSUPPORTED_KIND;
  const int width = features.width, height = features.height;
  // Stands as the outcome if target.picture returns null without setting another.
  PomurinoPhotoOutcome refused = POMURINO_PHOTO_TOO_LARGE;
  std::uint8_t* rows = target.picture(target.context, width, height, &refused);
  if (!rows) return refused;
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (!features.has_alpha) {
    if (!WebPDecodeRGBInto(file.data(), file.size(), rows, pixels * 3, width * 3)) {
      return POMURINO_PHOTO_NOT_AN_IMAGE;
    }
  } else {
    // `rows` has three bytes a pixel, so RGBA needs its own buffer: 100 x 50 pixels take 20,000
    // bytes here, 15,000 there.
    std::unique_ptr<std::uint8_t, Free> rgba(static_cast<std::uint8_t*>(std::malloc(pixels * 4)));
    if (!rgba) return POMURINO_PHOTO_OUT_OF_MEMORY;
    if (!WebPDecodeRGBAInto(file.data(), file.size(), rgba.get(), pixels * 4, width * 4)) {
      return POMURINO_PHOTO_NOT_AN_IMAGE;
    }
    OverWhite(rgba.get(), rows, pixels);
  }
  ReportExif(file, target);
  return POMURINO_PHOTO_DECODED;
}

}  // namespace pomurino::photos
