/*
 * Draws and encodes test photos, and patches the bytes of finished files. A turned JPEG is made in
 * steps: the upright picture is re-stored sideways, written as a plain JPEG, read back, and
 * written again with an EXIF block spliced in; the HEIC with a rotation property carries the same
 * block. Both PNG writers share one libpng routine that asks for a row at a time. The command-line
 * encoders start from a picture already on disk.
 */
#include "support/photo_files.h"

#include <libheif/heif.h>
#include <png.h>
#include <zlib.h>

#include "image/jpeg_encoder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

namespace pomurino::testutil {
namespace {

namespace fs = std::filesystem;

// The casts keep the low eight bits, so 4000 (0x00000FA0) becomes the bytes 00 00 0F A0; zero
// bytes stay in the string.
std::string BigEndian32(std::uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
          static_cast<char>(value >> 8), static_cast<char>(value)};
}

bool Shell(const std::string& command) {
  return std::system(command.c_str()) == 0;
}

}  // namespace

// Both sides must be at least 2, since samples are divided by side - 1. With width 5 the red
// values are 0, 63, 127, 191 and 255.
Bitmap SmoothGradient(int width, int height) {
  Bitmap picture = Bitmap::Uninitialized(width, height).value();
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      picture.set_pixel(x, y,
                        Rgb{static_cast<std::uint8_t>(255 * x / (width - 1)),
                            static_cast<std::uint8_t>(255 * y / (height - 1)), 96});
    }
  }
  return picture;
}

std::string ExifTiffWithOrientation(int value) {
  std::string tiff = {'M', 'M', 0, 42, 0, 0, 0, 8};  // big-endian, IFD0 at 8
  tiff += {0, 1};                                    // one entry
  tiff += {0x01, 0x12, 0, 3, 0, 0, 0, 1};            // Orientation, SHORT, count 1
  // A SHORT takes the first two of the entry's four value bytes, high byte first, and the rest is
  // padding: 6 gives 00 06 00 00.
  tiff += {0, static_cast<char>(value), 0, 0};
  tiff += {0, 0, 0, 0};  // no next IFD
  return tiff;
}

Bitmap StoredForOrientation6(const Bitmap& upright) {
  Bitmap stored = Bitmap::Uninitialized(upright.height(), upright.width()).value();
  for (int y = 0; y < stored.height(); ++y) {
    for (int x = 0; x < stored.width(); ++x) {
      // An upright picture 3 wide and 2 high is stored 2 wide and 3 high: row 0 is upright column
      // 2 from top to bottom, row 2 is column 0. A quarter turn clockwise undoes it.
      stored.set_pixel(x, y, upright.pixel(upright.width() - 1 - y, x));
    }
  }
  return stored;
}

bool WriteJpegWithOrientation6(const Bitmap& upright, const fs::path& path) {
  if (!WriteJpegFile(StoredForOrientation6(upright), path, 98, 1).ok()) return false;
  std::string plain;
  {
    // The inner block closes the reader before the same path is opened for writing, which empties
    // the file; by then `plain` holds the JPEG.
    std::ifstream in(path, std::ios::binary);
    plain.assign(std::istreambuf_iterator<char>(in), {});
  }
  const std::string app1 = "Exif" + std::string(2, '\0') + ExifTiffWithOrientation(6);
  // A segment's length counts its own two bytes but not the marker: 4 + 2 + 26 bytes of EXIF make
  // 32, so 34 is written, as 00 22.
  const std::size_t length = app1.size() + 2;
  std::ofstream out(path, std::ios::binary);
  // The APP1 segment right after the start marker.
  out << plain.substr(0, 2) << '\xFF' << '\xE1' << static_cast<char>(length >> 8)
      << static_cast<char>(length & 0xFF) << app1 << plain.substr(2);
  return static_cast<bool>(out);
}

namespace {

// A PNG of `height` rows, each of them made by `row_of` (its bytes as the
// colour type and bit depth lay them out), and an eXIf chunk after the
// picture data when `exif` is given.
bool WritePngRows(const fs::path& path, int width, int height, int bit_depth, int colour_type,
                  const std::function<const std::uint8_t*(int y)>& row_of,
                  const std::string& exif) {
  const std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Returns 0 now and non-zero when a later libpng call fails and jumps back here, so it must come
  // before those calls.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file.get());
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
               bit_depth, colour_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // The row is consumed before png_write_row returns, so `row_of` may hand out the same buffer for
  // each y.
  for (int y = 0; y < height; ++y) png_write_row(png, row_of(y));
  // Chunks set in this second info structure go out with png_write_end, behind the rows; set in
  // `info` they would be written before the picture data.
  png_infop end = png_create_info_struct(png);
  if (!exif.empty()) {
    png_set_eXIf_1(png, end, static_cast<png_uint_32>(exif.size()),
                   reinterpret_cast<png_bytep>(const_cast<char*>(exif.data())));
  }
  png_write_end(png, end);
  png_destroy_info_struct(png, &end);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool WritePng(const Bitmap& picture, const fs::path& path, std::span<const std::uint8_t> alpha,
              const std::string& exif) {
  if (alpha.empty()) {
    return WritePngRows(
        path, picture.width(), picture.height(), 8, PNG_COLOR_TYPE_RGB,
        [&picture](int y) { return picture.row(y); }, exif);
  }
  std::vector<std::uint8_t> row(static_cast<std::size_t>(picture.width()) * 4);
  return WritePngRows(
      path, picture.width(), picture.height(), 8, PNG_COLOR_TYPE_RGB_ALPHA,
      [&](int y) {
        for (int x = 0; x < picture.width(); ++x) {
          const Rgb c = picture.pixel(x, y);
          const std::size_t at = static_cast<std::size_t>(x) * 4;
          row[at] = c.r;
          row[at + 1] = c.g;
          row[at + 2] = c.b;
          row[at + 3] = alpha[static_cast<std::size_t>(y) * picture.width() + x];
        }
        return static_cast<const std::uint8_t*>(row.data());
      },
      exif);
}

bool WritePng16(const Bitmap& picture, const fs::path& path) {
  // Two bytes for each 8-bit sample. A sample of 200 becomes C8 C8, which is 51400; scaled by 255
  // / 65535 it is exactly 200 again.
  std::vector<std::uint8_t> row(picture.row_bytes() * 2);
  return WritePngRows(
      path, picture.width(), picture.height(), 16, PNG_COLOR_TYPE_RGB,
      [&](int y) {
        // Big-endian samples: v x 257 is v in both bytes.
        for (std::size_t i = 0; i < picture.row_bytes(); ++i)
          row[2 * i] = row[2 * i + 1] = picture.row(y)[i];
        return static_cast<const std::uint8_t*>(row.data());
      },
      "");
}

bool EncodeWebp(const fs::path& from, const fs::path& to, bool keep_exif) {
  return Shell("cwebp -quiet -q 95 " + std::string(keep_exif ? "-metadata exif " : "") + "'" +
               from.string() + "' -o '" + to.string() + "'");
}

bool EncodeLosslessWebp(const fs::path& from, const fs::path& to) {
  return Shell("cwebp -quiet -lossless '" + from.string() + "' -o '" + to.string() + "'");
}

bool EncodeHeic(const fs::path& from, const fs::path& to) {
  return Shell("heif-enc -q 95 '" + from.string() + "' -o '" + to.string() + "' >/dev/null");
}

bool WriteHeicTurnedByProperty(const Bitmap& stored, const fs::path& to) {
  // libheif's encoders are set up by heif_init, and torn down by the last
  // heif_deinit, which the program's own reading of a HEIC in this process
  // may have been.
  heif_init(nullptr);
  heif_context* context = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  heif_image* image = nullptr;
  heif_encoding_options* options = heif_encoding_options_alloc();
  heif_image_handle* handle = nullptr;
  // The chain stops at the first failure, so a later call does not get an encoder or image that
  // was not made.
  bool ok =
      heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code ==
          heif_error_Ok &&
      heif_encoder_set_lossy_quality(encoder, 95).code == heif_error_Ok &&
      heif_image_create(stored.width(), stored.height(), heif_colorspace_RGB,
                        heif_chroma_interleaved_RGB, &image)
              .code == heif_error_Ok &&
      heif_image_add_plane(image, heif_channel_interleaved, stored.width(), stored.height(), 8)
              .code == heif_error_Ok;
  if (ok) {
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < stored.height(); ++y) {
      // libheif may pad its rows, so each is placed by `stride` and not by the picture's own row
      // length.
      std::copy_n(stored.row(y), stored.row_bytes(), plane + static_cast<std::size_t>(y) * stride);
    }
    options->image_orientation = heif_orientation_rotate_90_cw;
    const std::string exif = "Exif" + std::string(2, '\0') + ExifTiffWithOrientation(6);
    ok = heif_context_encode_image(context, image, encoder, options, &handle).code ==
             heif_error_Ok &&
         heif_context_add_exif_metadata(context, handle, exif.data(), static_cast<int>(exif.size()))
                 .code == heif_error_Ok &&
         heif_context_write_to_file(context, to.c_str()).code == heif_error_Ok;
  }
  if (handle) heif_image_handle_release(handle);
  heif_encoding_options_free(options);
  if (image) heif_image_release(image);
  if (encoder) heif_encoder_release(encoder);
  heif_context_free(context);
  heif_deinit();
  return ok;
}

std::string PngClaiming(std::string png, std::uint32_t width, std::uint32_t height) {
  // Signature (8), IHDR's length (4), "IHDR", width, height, five bytes, CRC.
  png.replace(16, 8, BigEndian32(width) + BigEndian32(height));
  // The CRC covers the chunk's type and its 13 data bytes, 17 from offset 12, and is stored right
  // behind them at 29. It is taken after the new size is in, or it would not match.
  const auto* chunk = reinterpret_cast<const Bytef*>(png.data() + 12);
  png.replace(29, 4, BigEndian32(static_cast<std::uint32_t>(crc32(0, chunk, 17))));
  return png;
}

std::string WebpLosslessClaiming(std::string webp, int width, int height) {
  // RIFF header (12), "VP8L", its length (4), the signature byte 0x2F, then
  // width - 1 and height - 1 in 14 bits each, least significant first.
  const std::size_t at = webp.find("VP8L");
  // Both sides must be 1..16384; 16384 x 16384 gives 0x3FFF twice, 0x0FFFFFFF together.
  const std::uint32_t bits =
      static_cast<std::uint32_t>(width - 1) | static_cast<std::uint32_t>(height - 1) << 14;
  auto* size = reinterpret_cast<std::uint8_t*>(webp.data() + at + 9);
  // The top four bits of the fourth byte hold the alpha flag and the version, which must survive
  // the new size.
  const std::uint32_t kept = static_cast<std::uint32_t>(size[3] & 0xF0) << 24;
  const std::uint32_t word = bits | kept;
  for (int i = 0; i < 4; ++i) size[i] = static_cast<std::uint8_t>(word >> (8 * i));
  return webp;
}

std::string HeifClaiming(std::string heif, std::uint32_t width, std::uint32_t height) {
  // "ispe", version and flags, width, height.
  for (std::size_t at = heif.find("ispe"); at != std::string::npos;
       at = heif.find("ispe", at + 4)) {
    // A file may hold several such boxes, for thumbnails or tiles, so each one found is changed.
    // The new bytes are as many as the old, so the rest of the file keeps its place.
    heif.replace(at + 8, 8, BigEndian32(width) + BigEndian32(height));
  }
  return heif;
}

}  // namespace pomurino::testutil
