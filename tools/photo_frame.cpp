/*
 * Works out which block of a photo lands on which block of a frame, and decodes and scales the
 * pixels for it. CropArea and FittedBlock hold the geometry for both FramePhoto, which draws, and
 * FramedPhotoHalf, which describes the same placement for a later drawing. PhotoFile takes no
 * lock, so its public methods must not run at the same time; its background thread runs Decode
 * alone, which reads just the path and the kind.
 */
#include "tools/photo_frame.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "image/bmp_file.h"
#include "image/image_conversion.h"
#include "image/resample.h"

namespace pomurino {
namespace {

// How much more than the frame a reduced photo is decoded at, each way.
constexpr int kDecodeMargin = 2;

void Crop(const Bitmap& photo, Bitmap& frame) {
  const SourceArea area = CropArea(photo.width(), photo.height(), frame.width(), frame.height());
  ResampleSmooth(photo, area, frame, frame.bounds());
}

void Fit(const Bitmap& photo, Bitmap& frame) {
  const Rect to = FittedBlock(photo.width(), photo.height(), frame.width(), frame.height());
  const SourceArea whole{0, 0, static_cast<double>(photo.width()),
                         static_cast<double>(photo.height())};
  ResampleSmooth(photo, whole, frame, to);
}

}  // namespace

// The larger of the two scales makes the photo cover the frame both ways. A 4000 x 3000 photo on a
// 1000 x 1000 frame has scales 1/4 and 1/3; at 1/3 the block kept is 3000 x 3000, starting at x
// 500, y 0. The photo's sides must not be zero.
SourceArea CropArea(int photo_width, int photo_height, int width, int height) {
  const double scale = std::max(static_cast<double>(width) / photo_width,
                                static_cast<double>(height) / photo_height);
  // The limit keeps rounding in the division from reaching past the photo's edge.
  const double kept_width = std::min<double>(photo_width, width / scale);
  const double kept_height = std::min<double>(photo_height, height / scale);
  return {(photo_width - kept_width) / 2, (photo_height - kept_height) / 2, kept_width,
          kept_height};
}

// The smaller scale keeps the whole photo inside: 4000 x 3000 in 1000 x 1000 takes 1/4, giving
// 1000 x 750 at y 125. The frame must be at least a pixel each way, or the clamp's bounds would
// cross.
Rect FittedBlock(int photo_width, int photo_height, int width, int height) {
  const double scale = std::min(static_cast<double>(width) / photo_width,
                                static_cast<double>(height) / photo_height);
  // A photo a pixel wide stays a line a pixel wide rather than vanishing.
  const int fitted_width = std::clamp(static_cast<int>(std::lround(photo_width * scale)), 1, width);
  const int fitted_height =
      std::clamp(static_cast<int>(std::lround(photo_height * scale)), 1, height);
  return {(width - fitted_width) / 2, (height - fitted_height) / 2, fitted_width, fitted_height};
}

PhotoHalf FramedPhotoHalf(std::shared_ptr<PhotoSource> photo, int picture_width, int picture_height,
                          Rect frame, PhotoFit fit) {
  PhotoHalf half{std::move(photo), PhotoArea{}, frame};
  if (fit == PhotoFit::kCrop) {
    const SourceArea kept = CropArea(picture_width, picture_height, frame.width, frame.height);
    // Fractions of the picture, not pixels, so they hold for the photo decoded at any scale: 500
    // of 4000 becomes 0.125.
    half.from = {kept.x / picture_width, kept.y / picture_height, kept.width / picture_width,
                 kept.height / picture_height};
  } else if (fit == PhotoFit::kFit) {
    const Rect block = FittedBlock(picture_width, picture_height, frame.width, frame.height);
    half.to = {frame.x + block.x, frame.y + block.y, block.width, block.height};
  }
  return half;
}

Result<Bitmap> PhotoFile::Decode(int min_width, int min_height) const {
  if (kind_ == PhotoKind::kJpeg) return ReadJpegFileAtLeast(path_, min_width, min_height);
  return ReadByPlugIn(kind_) ? ReadPlugInPhotoFile(path_) : ReadBmpFile(path_);
}

void PhotoFile::DecodeAhead(int min_width, int min_height) {
  // Does nothing while pixels are kept or an earlier decoding waits to be collected, whatever size
  // is asked for.
  if (pixels_ || ahead_.valid()) return;
  ahead_request_ = {min_width, min_height};
  try {
    // The async policy rules out a deferred run inside get(). The future's destructor waits for
    // the thread, and `ahead_` is declared after the path and the kind, so both outlive the
    // decoding that reads them.
    ahead_ = std::async(std::launch::async, &PhotoFile::Decode, this, min_width, min_height);
  } catch (const std::system_error&) {
    std::promise<Result<Bitmap>> here;
    here.set_value(Decode(min_width, min_height));
    ahead_ = here.get_future();
  }
}

Result<std::shared_ptr<const Bitmap>> PhotoFile::PixelsAtLeast(int min_width, int min_height) {
  if (!first_request_) first_request_.emplace(min_width, min_height);
  const bool enough =
      pixels_ && (whole_ || (pixels_->width() >= min_width && pixels_->height() >= min_height));
  if (enough) return pixels_;
  pixels_.reset();  // freed before a larger decode
  std::optional<Result<Bitmap>> read;
  if (ahead_.valid()) {
    // Collected even when it serves another request: get() waits for the thread and empties
    // `ahead_`, so that DecodeAhead can be used again.
    Result<Bitmap> decoded = ahead_.get();
    if (ahead_request_ == std::pair{min_width, min_height}) read.emplace(std::move(decoded));
  }
  if (!read) read.emplace(Decode(min_width, min_height));
  // After a failure `pixels_` stays empty, so the next request decodes again.
  if (!read->ok()) return read->failure();
  // Only a JPEG is decoded at a scale; it falls short of the request only at
  // full size.
  whole_ = kind_ != PhotoKind::kJpeg || read->value().width() < min_width ||
           read->value().height() < min_height;
  // Shared, so a caller still holding an earlier bitmap keeps it after this one takes its place.
  pixels_ = std::make_shared<const Bitmap>(std::move(*read).value());
  return pixels_;
}

Result<Bitmap> FramePhoto(const Bitmap& photo, int width, int height, PhotoFit fit) {
  // The scales divide by the photo's sides, so empty photos must stop here.
  if (photo.width() <= 0 || photo.height() <= 0) {
    return Failure{FailureKind::kBadArgument, "an empty photo cannot fill a frame"};
  }
  // The white shows only with fit, as the bands around the photo.
  auto frame = Bitmap::Filled(width, height, kWhite);
  if (!frame.ok()) return frame;
  switch (fit) {
    case PhotoFit::kStretch:
      frame.value().stretch_copy(photo, photo.bounds(), frame.value().bounds());
      break;
    case PhotoFit::kCrop:
      Crop(photo, frame.value());
      break;
    case PhotoFit::kFit:
      Fit(photo, frame.value());
      break;
  }
  return frame;
}

Result<Bitmap> ReadPhotoForFrame(const std::filesystem::path& path, PhotoKind kind, int width,
                                 int height, PhotoFit fit) {
  if (ReadByPlugIn(kind)) return ReadPlugInPhotoFile(path);
  if (kind != PhotoKind::kJpeg) return ReadBmpFile(path);
  if (fit == PhotoFit::kStretch) return ReadJpegFile(path);
  // For a 600 x 400 frame this asks for at least 1200 x 800 pixels.
  return ReadJpegFileAtLeast(path, kDecodeMargin * width, kDecodeMargin * height);
}

}  // namespace pomurino
