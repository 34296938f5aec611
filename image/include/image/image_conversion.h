// The file conversions: JPEG files to bitmap files and back, built on the
// decoder and the encoder (whose headers come with this one, since every
// user of the conversions reads or writes JPEG too).
#pragma once

#include "image/bitmap.h"
#include "image/jpeg_decoder.h"
#include "image/jpeg_encoder.h"
#include "image/photo_file.h"
#include "system/failure.h"
#include "system/file_io.h"

namespace pomurino {

// ReadJpegFile, writing the picture as the scratch bitmap file `bmp_path`
// while it is decoded. On failure `bmp_path` is left as it was; WriteBmpFile's
// failures for the bitmap file.
Result<Bitmap> ReadJpegFileWritingBmp(const FileLocation& jpeg_path, const FileLocation& bmp_path);

// ReadPlugInPhotoFile (a PNG, WebP or HEIF photo), writing the picture as the
// scratch bitmap file `bmp_path`; the same failures and the same promise.
Result<Bitmap> ReadPlugInPhotoFileWritingBmp(const FileLocation& photo_path,
                                             const FileLocation& bmp_path);

// The picture of a JPEG file written as a 24-bit bitmap file. A failure leaves
// no file at `bmp_path` (an older file there is removed), so nobody reads a
// stale picture afterwards.
Status ConvertJpegToBmp(const FileLocation& jpeg_path, const FileLocation& bmp_path);

// The same, also handing back the picture that was written, so that a caller
// about to read the bitmap file need not decode it again.
Result<Bitmap> ConvertJpegToBmpKeepingPicture(const FileLocation& jpeg_path,
                                              const FileLocation& bmp_path);

// The picture of a bitmap file written as a JPEG file; on failure the JPEG
// path is left as it was.
Status ConvertBmpToJpeg(const FileLocation& bmp_path, const FileLocation& jpeg_path, int quality,
                        int mode);

}  // namespace pomurino
