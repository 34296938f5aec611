/* The photo readers kept out of the programs: PNG, WebP and HEIF (HEIC)
 * files, decoded by the system's libpng, libwebp and libheif. libheif alone
 * brings in a dozen codec libraries, so the readers live in plug-ins that a
 * program opens (system/plug_in.h) only when it reads such a photo: PNG and
 * WebP in one, HEIF in one of its own, which a system may go without. This
 * is the whole of what the plug-ins and their users share: a table of C
 * functions, the same in both. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The plug-ins' files (PNG and WebP; HEIF). Each offers, through the entry
 * point every plug-in has (system/plug_in.h), a PomurinoPhotoReader of this
 * interface version. */
#define POMURINO_PHOTOS_PLUG_IN "libpomurino_photos.so"
#define POMURINO_HEIF_PLUG_IN "libpomurino_heif.so"
#define POMURINO_PHOTOS_INTERFACE_VERSION 1

/* The formats the plug-in reads; the caller has told them by their content. */
enum PomurinoPhotoFormat {
  POMURINO_PHOTO_PNG = 1,
  POMURINO_PHOTO_WEBP = 2,
  POMURINO_PHOTO_HEIF = 3,
};

/* What decoding came to. */
enum PomurinoPhotoOutcome {
  POMURINO_PHOTO_DECODED = 0,
  POMURINO_PHOTO_NOT_AN_IMAGE = 1,     /* malformed, truncated or corrupt */
  POMURINO_PHOTO_UNSUPPORTED_KIND = 2, /* valid, but of a kind not read (an animation) */
  POMURINO_PHOTO_TOO_LARGE = 3,        /* refused by the picture's budget */
  POMURINO_PHOTO_OUT_OF_MEMORY = 4,
};

/* Where the decoded photo goes; the caller's. */
struct PomurinoPhotoTarget {
  void* context;
  /* The most pixels a picture may have: the libraries' own limits are set to
   * it before they read a header, so that none of them allocates for more. */
  int64_t max_pixels;
  /* Called once, with the size of the picture as it will be decoded and
   * before any of its pixels is: returns the first of its rows, each
   * width x 3 bytes (red, green, blue), top row first, one after another.
   * Null when the caller refuses the picture, with the reason (too large, no
   * memory) in *refused; decoding then ends with that outcome. */
  uint8_t* (*picture)(void* context, int width, int height, enum PomurinoPhotoOutcome* refused);
  /* Called at most once, after the picture, when the file holds EXIF data
   * for pixels stored as the camera held it: the TIFF structure, with or
   * without "Exif\0\0" before it, valid during the call. Not for a HEIF file
   * whose own properties turn its picture, which is decoded turned. */
  void (*exif)(void* context, const uint8_t* data, size_t size);
};

/* Decodes the `size` bytes of a file of `format` (one of the plug-in's) into
 * the target; a format of the other plug-in's is POMURINO_PHOTO_NOT_AN_IMAGE. A
 * transparent photo is laid over white, as on the page. Every failure is an
 * outcome, nothing is thrown across it. */
typedef enum PomurinoPhotoOutcome (*PomurinoPhotosDecode)(enum PomurinoPhotoFormat format,
                                                          const uint8_t* bytes, size_t size,
                                                          const struct PomurinoPhotoTarget* target);

/* What a photos plug-in offers. */
struct PomurinoPhotoReader {
  PomurinoPhotosDecode decode;
};

#ifdef __cplusplus
}
#endif
