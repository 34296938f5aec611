#include "tools/photo_frame.h"

#include <algorithm>
#include <cmath>

#include "image/bmp_file.h"
#include "image/image_conversion.h"
#include "image/resample.h"

namespace pomurino {
namespace {

// How much more than the frame a reduced photo is decoded at, each way.
constexpr int kDecodeMargin = 2;

void Crop(const Bitmap& photo, Bitmap& frame) {
  const double scale = std::max(static_cast<double>(frame.width()) / photo.width(),
                                static_cast<double>(frame.height()) / photo.height());
  const double width = std::min<double>(photo.width(), frame.width() / scale);
  const double height = std::min<double>(photo.height(), frame.height() / scale);
  const SourceArea area{(photo.width() - width) / 2, (photo.height() - height) / 2, width, height};
  ResampleSmooth(photo, area, frame, frame.bounds());
}

void Fit(const Bitmap& photo, Bitmap& frame) {
  const double scale = std::min(static_cast<double>(frame.width()) / photo.width(),
                                static_cast<double>(frame.height()) / photo.height());
  // A photo a pixel wide stays a line a pixel wide rather than vanishing.
  const int width =
      std::clamp(static_cast<int>(std::lround(photo.width() * scale)), 1, frame.width());
  const int height =
      std::clamp(static_cast<int>(std::lround(photo.height() * scale)), 1, frame.height());
  const Rect to{(frame.width() - width) / 2, (frame.height() - height) / 2, width, height};
  const SourceArea whole{0, 0, static_cast<double>(photo.width()),
                         static_cast<double>(photo.height())};
  ResampleSmooth(photo, whole, frame, to);
}

}  // namespace

Result<Bitmap> FramePhoto(const Bitmap& photo, int width, int height, PhotoFit fit) {
  if (photo.width() <= 0 || photo.height() <= 0) {
    return Failure{FailureKind::kBadArgument, "an empty photo cannot fill a frame"};
  }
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
  return ReadJpegFileAtLeast(path, kDecodeMargin * width, kDecodeMargin * height);
}

}  // namespace pomurino
