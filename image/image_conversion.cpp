/*
 * Converts photo files to bitmap files and bitmap files to JPEG. A JPEG's bitmap is written while
 * the picture is still being decoded: the decoder's callbacks feed a background writer, and Finish
 * then waits for the file. Plug-in photos and bitmaps are instead decoded whole before anything is
 * written.
 */
#include "image/image_conversion.h"

#include <unistd.h>

#include <optional>

#include "image/bmp_file.h"
#include "jpeg_decoding.h"

namespace pomurino {

namespace {

// Writes the bitmap file of a picture being decoded, row by row as the
// decoder finishes them.
class BmpFileOfDecoding final : public jpeg_decoding::DecodeListener {
 public:
  explicit BmpFileOfDecoding(const FileLocation& path) : path_(path) {}
  void PictureReady(const Bitmap& picture) override { writer_.emplace(picture, path_); }
  // Strips decoded on several threads may call this at once; no lock is needed here because
  // PictureReady has run before them and the writer takes rows from any thread.
  void RowsDone(int first, int count) override { writer_->RowsDone(first, count); }
  // Called while the pixels still exist, so the writer that reads them is gone before the decoder
  // frees the picture.
  void PictureFailed() override { writer_.reset(); }
  Status Finish() {
    return writer_ ? writer_->Finish() : Status{Failure{FailureKind::kWriteFailed, "no picture"}};
  }

 private:
  FileLocation path_;
  std::optional<BmpWriteBehind> writer_;
};

}  // namespace

Result<Bitmap> ReadJpegFileWritingBmp(const FileLocation& jpeg_path, const FileLocation& bmp_path) {
  BmpFileOfDecoding file(bmp_path);
  // No allowed picture has a side of 65536, so no reduced scale meets this minimum and decoding
  // ends at full size, 8/8.
  auto picture =
      jpeg_decoding::ReadJpegFileScaled(jpeg_path, kMaxImageSide + 1, kMaxImageSide + 1, &file);
  if (!picture.ok()) return picture.failure();
  if (Status written = file.Finish(); !written.ok()) return written.failure();
  return picture;
}

Result<Bitmap> ReadPlugInPhotoFileWritingBmp(const FileLocation& photo_path,
                                             const FileLocation& bmp_path) {
  auto picture = ReadPlugInPhotoFile(photo_path);
  if (!picture.ok()) return picture;
  if (Status written = WriteBmpFile(picture.value(), bmp_path, Durability::kScratch);
      !written.ok()) {
    return written.failure();
  }
  return picture;
}

Result<Bitmap> ConvertJpegToBmpKeepingPicture(const FileLocation& jpeg_path,
                                              const FileLocation& bmp_path) {
  auto picture = ReadJpegFileWritingBmp(jpeg_path, bmp_path);
  // No failure leaves the previous picture behind to be taken for this one.
  if (!picture.ok()) ::unlinkat(bmp_path.folder, bmp_path.path.c_str(), 0);
  return picture;
}

Status ConvertJpegToBmp(const FileLocation& jpeg_path, const FileLocation& bmp_path) {
  return ConvertJpegToBmpKeepingPicture(jpeg_path, bmp_path).status();
}

Status ConvertBmpToJpeg(const FileLocation& bmp_path, const FileLocation& jpeg_path, int quality,
                        int mode) {
  // Refused before the bitmap file is read for nothing.
  if (Status arguments = CheckEncodingArguments(quality, mode); !arguments.ok()) return arguments;
  auto picture = ReadBmpFile(bmp_path);
  // The JPEG path is still untouched here, so an unreadable bitmap leaves an older JPEG in place.
  if (!picture.ok()) return picture.failure();
  return WriteJpegFile(picture.value(), jpeg_path, quality, mode);
}

}  // namespace pomurino
