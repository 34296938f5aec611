// Photos told by their content, and the PNG, WebP and HEIF (HEIC) photos read
// through the photos plug-in (photo_plugin/photos.h), which is opened only for
// them: a program that reads none never loads libheif and its codecs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "image/bitmap.h"
#include "system/failure.h"
#include "system/file_io.h"

namespace pomurino {

enum class PhotoKind { kOther, kJpeg, kBmp, kPng, kWebp, kHeif };

// How many first bytes of a file PhotoKindOf looks at: HEIF's brands follow
// its file type box's header.
inline constexpr std::size_t kPhotoKindBytes = 64;

// The kind a file's first bytes show (fewer than kPhotoKindBytes when the file
// is shorter): a JPEG's start-of-image marker, "BM", PNG's signature, a RIFF
// file of WEBP, or an ISO base media file whose file type box names a HEIF
// still-picture brand (heic, heix, heim, heis, mif1 and the sequence brands
// hevc, hevx, msf1), as major or compatible brand.
PhotoKind PhotoKindOf(std::span<const std::uint8_t> first_bytes);

// The kind of the file at `file`; kOther when it is not a regular file that
// can be read.
PhotoKind PhotoKindOfFile(const FileLocation& file);

// The kinds the plug-ins read.
inline bool ReadByPlugIn(PhotoKind kind) {
  return kind == PhotoKind::kPng || kind == PhotoKind::kWebp || kind == PhotoKind::kHeif;
}

// Decodes a photo of a plug-in kind to an upright picture: the EXIF
// orientation of a PNG or WebP applied, a HEIF turned as its properties say,
// transparency laid over white. The same budget as a JPEG's: kTooLarge over
// the pixel limit or out of proportion to the file's size, decided before a
// pixel is decoded. kNotAnImage for anything malformed, kUnsupportedKind for
// a valid photo of a kind not read (an animation), kOutOfMemory; the plug-in's
// own failures (system/plug_in.h) when it cannot be had.
Result<Bitmap> DecodePlugInPhoto(PhotoKind kind, std::span<const std::uint8_t> bytes);

// The file of the plug-in that reads a photo of `kind` (one ReadByPlugIn
// takes), a static text.
const char* PlugInFileOf(PhotoKind kind);

// Reads a file of a plug-in kind (told by its content) and decodes it:
// kFileNotFound when it cannot be opened, kNotAnImage when it is of no
// plug-in kind, otherwise DecodePlugInPhoto's failures.
Result<Bitmap> ReadPlugInPhotoFile(const FileLocation& file);

}  // namespace pomurino
