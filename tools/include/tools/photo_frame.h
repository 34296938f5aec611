// A photo made to fill the page's photo frame: stretched as the window does
// it, or scaled keeping its proportions, cropped to cover the frame or fitted
// inside it.
#pragma once

#include <filesystem>

#include "image/bitmap.h"
#include "image/photo_file.h"
#include "system/failure.h"

namespace pomurino {

enum class PhotoFit {
  kStretch,  // the whole photo onto the whole frame, nearest neighbour, as the window
  kCrop,     // covers the frame; the overflow is cut evenly from both sides
  kFit,      // the whole photo inside the frame, white bands beside or above and below
};

// The photo scaled to a width x height picture as `fit` asks. Crop and fit
// filter smoothly (see ResampleSmooth), since they mostly reduce a photo a long
// way; stretch keeps the window's nearest neighbour, pixel for pixel.
Result<Bitmap> FramePhoto(const Bitmap& photo, int width, int height, PhotoFit fit);

// Reads a photo of `kind` for a frame of width x height: a JPEG, PNG, WebP or
// HEIF file upright by its orientation, a bitmap file for any other kind.
// For crop and fit a JPEG is
// decoded at the smallest scale that keeps twice the frame's pixels each way,
// which is detail enough for the filter and saves most of the decoding; for
// stretch at full size, as the window decodes it.
Result<Bitmap> ReadPhotoForFrame(const std::filesystem::path& path, PhotoKind kind, int width,
                                 int height, PhotoFit fit);

}  // namespace pomurino
