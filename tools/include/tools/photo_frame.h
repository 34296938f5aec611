// A photo made to fill the page's photo frame: stretched as the window does
// it, or scaled keeping its proportions, cropped to cover the frame or fitted
// inside it.
#pragma once

#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <utility>

#include "image/bitmap.h"
#include "image/photo_file.h"
#include "image/resample.h"
#include "page_recipe/page_recipe.h"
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

// The block of a photo_width x photo_height photo that crop scales onto a
// width x height frame, in the photo's pixels: as much of the photo as has
// the frame's proportions, from its middle.
SourceArea CropArea(int photo_width, int photo_height, int width, int height);

// The block of a width x height frame that fit scales the whole photo onto,
// in the middle of the frame; at least a pixel each way.
Rect FittedBlock(int photo_width, int photo_height, int width, int height);

// The photo half of a page whose frame `frame` (page pixels) was filled by
// FramePhoto from a picture of the photo picture_width x picture_height
// pixels: the same block of the photo onto the same block of the page, so
// that the page drawn at any resolution shows what the page shows, from the
// photo's own pixels.
PhotoHalf FramedPhotoHalf(std::shared_ptr<PhotoSource> photo, int picture_width, int picture_height,
                          Rect frame, PhotoFit fit);

// A photo file decoded when a drawing first needs its pixels, at the
// smallest of the decoder's scales that gives them (a bitmap file whole), and
// kept for the next drawing: a year of pages printed from one photo decodes
// it once. A drawing expected soon can have its decoding begun ahead, on a
// thread of its own, while the pages before it are drawn.
class PhotoFile final : public PhotoSource {
 public:
  PhotoFile(std::filesystem::path path, PhotoKind kind) : path_(std::move(path)), kind_(kind) {}
  Result<std::shared_ptr<const Bitmap>> PixelsAtLeast(int min_width, int min_height) override;

  // Begins decoding for PixelsAtLeast(min_width, min_height), which takes
  // the pixels when it asks exactly that; any other request decodes anew,
  // so that the pixels never depend on the guess. Decodes here when no
  // thread can be had.
  void DecodeAhead(int min_width, int min_height);
  // The size the first drawing asked for; nullopt before it.
  std::optional<std::pair<int, int>> first_request() const { return first_request_; }

 private:
  Result<Bitmap> Decode(int min_width, int min_height) const;

  std::filesystem::path path_;
  PhotoKind kind_;
  std::shared_ptr<const Bitmap> pixels_;
  bool whole_ = false;  // pixels_ are the photo at full size
  std::optional<std::pair<int, int>> first_request_;
  // The decoding begun ahead, and the request it serves.
  std::future<Result<Bitmap>> ahead_;
  std::pair<int, int> ahead_request_;
};

// Reads a photo of `kind` for a frame of width x height: a JPEG, PNG, WebP or
// HEIF file upright by its orientation, a bitmap file for any other kind.
// For crop and fit a JPEG is
// decoded at the smallest scale that keeps twice the frame's pixels each way,
// which is detail enough for the filter and saves most of the decoding; for
// stretch at full size, as the window decodes it.
Result<Bitmap> ReadPhotoForFrame(const std::filesystem::path& path, PhotoKind kind, int width,
                                 int height, PhotoFit fit);

}  // namespace pomurino
