// Photos of the kinds the photos plug-in reads, made for tests: PNG files
// written with libpng, WebP and HEIC files by Debian's encoders (cwebp,
// heif-enc) and, for a HEIC turned by its own properties as phones write
// them, by libheif's encoder; and small files whose headers claim pictures
// far larger than they hold.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "image/bitmap.h"

namespace pomurino::testutil {

// A smooth picture, red rising to the right and green downwards, so that
// lossy encoders keep it close and a frame pixel tells which part it shows.
Bitmap SmoothGradient(int width, int height);

// The TIFF structure of EXIF IFD0 with only Orientation `value` (1..8), as a
// PNG eXIf chunk holds it (without the "Exif\0\0" of a JPEG's APP1).
std::string ExifTiffWithOrientation(int value);

// The picture stored as a camera held upright writes it for EXIF
// orientation 6: the stored rows are the upright picture's columns, the first
// one on the right.
Bitmap StoredForOrientation6(const Bitmap& upright);

// A JPEG of the upright picture stored as StoredForOrientation6 stores it,
// with EXIF orientation 6, as a camera held upright writes it.
bool WriteJpegWithOrientation6(const Bitmap& upright, const std::filesystem::path& path);

// An 8-bit RGB PNG of the picture; with `alpha` (a byte a pixel) RGBA. With
// `exif`, an eXIf chunk after the picture data, where ImageMagick writes it.
bool WritePng(const Bitmap& picture, const std::filesystem::path& path,
              std::span<const std::uint8_t> alpha = {}, const std::string& exif = "");
// A 16-bit RGB PNG of the picture (each sample v as v x 257), without gAMA.
bool WritePng16(const Bitmap& picture, const std::filesystem::path& path);

// cwebp -q 95 of a PNG or JPEG file, its EXIF kept when asked.
bool EncodeWebp(const std::filesystem::path& from, const std::filesystem::path& to,
                bool keep_exif = false);
// cwebp -lossless, whose header (VP8L) WebpLosslessClaiming changes.
bool EncodeLosslessWebp(const std::filesystem::path& from, const std::filesystem::path& to);
// heif-enc -q 95 of a PNG or JPEG file (which copies a JPEG's EXIF).
bool EncodeHeic(const std::filesystem::path& from, const std::filesystem::path& to);
// A HEIC as phones write it: the stored picture, a rotation property that
// shows it as EXIF orientation 6 does, and EXIF saying orientation 6 too.
bool WriteHeicTurnedByProperty(const Bitmap& stored, const std::filesystem::path& to);

// The bytes of a PNG, a lossless WebP or a HEIF file with the size in its
// header (IHDR, VP8L, ispe) changed to width x height; a PNG's CRC follows.
std::string PngClaiming(std::string png, std::uint32_t width, std::uint32_t height);
std::string WebpLosslessClaiming(std::string webp, int width, int height);
std::string HeifClaiming(std::string heif, std::uint32_t width, std::uint32_t height);

}  // namespace pomurino::testutil
