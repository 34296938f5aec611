// The image conversion library: JPEG files to bitmap files and back, on
// libjpeg-turbo.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "image/bitmap.h"
#include "system/failure.h"
#include "system/file_io.h"

namespace pomurino {

// Decodes a JPEG held in memory to an upright RGB picture: baseline,
// extended, progressive and arithmetic-coded files; greyscale, YCbCr with any
// chroma subsampling, Adobe CMYK and YCCK. The EXIF orientation is applied, so
// the picture comes out as a photo viewer shows it. kNotAnImage for anything
// that is no decodable JPEG (also truncated or corrupt data), kTooLarge over
// the pixel limit (checked from the frame header, before decoding).
Result<Bitmap> DecodeJpeg(std::span<const std::uint8_t> bytes);

// Reads and decodes a JPEG file: kFileNotFound when it cannot be opened, a
// claimed size over the pixel limit refused before the file is read whole,
// otherwise DecodeJpeg's failures.
Result<Bitmap> ReadJpegFile(const FileLocation& path);

// DecodeJpeg at the smallest of libjpeg's scales (1/8 to 8/8 of each
// side) that still gives the upright picture at least min_width x min_height,
// or at full size when even that falls short. Decoding at a small scale skips
// most of the work for a photo that is to be reduced anyway.
Result<Bitmap> DecodeJpegAtLeast(std::span<const std::uint8_t> bytes, int min_width,
                                 int min_height);

// ReadJpegFile decoding at the smallest scale that keeps the size asked, as
// DecodeJpegAtLeast does.
Result<Bitmap> ReadJpegFileAtLeast(const std::filesystem::path& path, int min_width,
                                   int min_height);

// Encodes a picture as a baseline JFIF file. `quality` 1..100 is the libjpeg
// quality scale; `mode` selects the chroma subsampling by the number of luma
// blocks that share one chroma block: 1 = 4:4:4, 2 = 4:2:2, 4 = 4:2:0.
// Written atomically; kBadArgument for other values.
Status WriteJpegFile(const Bitmap& picture, const FileLocation& path, int quality, int mode);
// The same stream in memory.
Result<std::vector<std::uint8_t>> EncodeJpeg(const Bitmap& picture, int quality, int mode);

// ReadJpegFile, writing the picture as the scratch bitmap file `bmp_path`
// while it is decoded. On failure `bmp_path` is left as it was; WriteBmpFile's
// failures for the bitmap file.
Result<Bitmap> ReadJpegFileWritingBmp(const FileLocation& jpeg_path, const FileLocation& bmp_path);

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
