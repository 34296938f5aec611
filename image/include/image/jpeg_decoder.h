// The JPEG decoder, on libjpeg-turbo: JPEG data and files to upright
// pictures, decoded in strips on several threads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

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

// ReadJpegFile decoding at the smallest of libjpeg's scales (1/8 to 8/8 of
// each side) that still gives the upright picture at least min_width x
// min_height, or at full size when even that falls short. Decoding at a small
// scale skips most of the work for a photo that is to be reduced anyway.
Result<Bitmap> ReadJpegFileAtLeast(const std::filesystem::path& path, int min_width,
                                   int min_height);

}  // namespace pomurino
