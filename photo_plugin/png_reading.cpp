// PNG through libpng: every colour type and bit depth expanded to 8-bit RGB,
// the samples taken as they are stored (sRGB, as viewers and converters take
// them, whatever a gAMA chunk says, and whatever the bit depth), and
// transparency laid over white as the other formats' is.
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "readers.h"

namespace pomurino::photos {
namespace {

constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::uint32_t BigEndian32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The first eXIf chunk's data: cameras and converters write it before or
// after the picture data, so the whole chain of chunks is walked. Empty when
// there is none or the chain breaks before one.
Bytes ExifChunk(Bytes file) {
  std::size_t at = sizeof kSignature;
  while (file.size() - at >= 12) {
    const std::uint32_t length = BigEndian32(file.data() + at);
    if (length > file.size() - at - 12) return {};
    if (std::memcmp(file.data() + at + 4, "eXIf", 4) == 0) return file.subspan(at + 8, length);
    if (std::memcmp(file.data() + at + 4, "IEND", 4) == 0) return {};
    at += 12 + std::size_t{length};
  }
  return {};
}

struct MemoryFile {
  Bytes bytes;
  std::size_t at = 0;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t count) {
  auto& file = *static_cast<MemoryFile*>(png_get_io_ptr(png));
  if (file.bytes.size() - file.at < count) png_error(png, "the file ends early");
  std::memcpy(out, file.bytes.data() + file.at, count);
  file.at += count;
}

// libpng's own messages go nowhere: the outcome says what went wrong.
void Refuse(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}
void Ignore(png_structp, png_const_charp) {}

// The page uses the pixels, their transparency and EXIF (read from the
// chunks themselves), nothing else: text, profiles and every other
// ancillary chunk are skipped unread, so a file of thousands of compressed
// text chunks costs no more than its bytes' checksums.
constexpr png_byte kChunksSkipped[] =
    "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0eXIf\0tIME\0pHYs\0hIST\0"
    "sCAL\0pCAL\0oFFs\0sBIT\0bKGD\0gAMA\0cHRM\0sRGB\0";
// Limits on what libpng keeps of what it still reads: a few chunks it keeps,
// and no chunk it holds whole larger than any honest one of those.
constexpr png_uint_32 kMostChunksKept = 32;
constexpr png_alloc_size_t kLargestChunkHeld = png_alloc_size_t{1} << 20;

void LimitWhatIsRead(png_structp png) {
  png_set_user_limits(png, 65535, 65535);  // the budget decides on the exact size
  png_set_chunk_cache_max(png, kMostChunksKept);
  png_set_chunk_malloc_max(png, kLargestChunkHeld);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
  // The program reads only the chunks it uses (image/picture_data.h): those
  // skipped come with neither data nor checksum.
  png_set_crc_action(png, PNG_CRC_DEFAULT, PNG_CRC_QUIET_USE);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kChunksSkipped,
                              static_cast<int>(sizeof kChunksSkipped / 5));
}

struct Free {
  void operator()(std::uint8_t* pixels) const { std::free(pixels); }
};

// What the decoding owns beyond libpng's own, kept by the caller so that
// libpng's jump out of Decode leaves nothing behind.
struct Buffers {
  std::unique_ptr<std::uint8_t, Free> rgba;  // for a picture with transparency
  std::vector<png_bytep> rows;
  std::size_t pixels = 0;
};

// libpng leaves with a jump on any error: no object with a destructor may
// live in this frame.
PomurinoPhotoOutcome Decode(png_structp png, png_infop info, MemoryFile& file,
                            const PomurinoPhotoTarget& target, Buffers& buffers, bool& transparent,
                            std::uint8_t*& picture) {
  if (setjmp(png_jmpbuf(png))) return POMURINO_PHOTO_NOT_AN_IMAGE;
  png_set_read_fn(png, &file, ReadFromMemory);
  LimitWhatIsRead(png);
  png_read_info(png, info);
  const int colour_type = png_get_color_type(png, info);
  transparent =
      (colour_type & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS);
  png_set_expand(png);  // palettes, low bit depths, tRNS as alpha
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  const std::size_t pixel_bytes = transparent ? 4 : 3;
  if (png_get_rowbytes(png, info) != width * pixel_bytes) return POMURINO_PHOTO_NOT_AN_IMAGE;

  PomurinoPhotoOutcome refused = POMURINO_PHOTO_TOO_LARGE;
  picture =
      target.picture(target.context, static_cast<int>(width), static_cast<int>(height), &refused);
  if (!picture) return refused;
  std::uint8_t* into = picture;
  if (transparent) {
    buffers.rgba.reset(static_cast<std::uint8_t*>(std::malloc(std::size_t{width} * height * 4)));
    if (!buffers.rgba) return POMURINO_PHOTO_OUT_OF_MEMORY;
    into = buffers.rgba.get();
  }
  buffers.pixels = std::size_t{width} * height;
  buffers.rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y)
    buffers.rows[y] = into + std::size_t{y} * width * pixel_bytes;
  png_read_image(png, buffers.rows.data());
  return POMURINO_PHOTO_DECODED;
}

}  // namespace

PomurinoPhotoOutcome DecodePng(Bytes file, const PomurinoPhotoTarget& target) {
  if (file.size() < sizeof kSignature) return POMURINO_PHOTO_NOT_AN_IMAGE;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, Refuse, Ignore);
  if (!png) return POMURINO_PHOTO_OUT_OF_MEMORY;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return POMURINO_PHOTO_OUT_OF_MEMORY;
  }
  MemoryFile memory{file};
  Buffers buffers;
  bool transparent = false;
  std::uint8_t* picture = nullptr;
  const PomurinoPhotoOutcome outcome =
      Decode(png, info, memory, target, buffers, transparent, picture);
  png_destroy_read_struct(&png, &info, nullptr);
  if (outcome != POMURINO_PHOTO_DECODED) return outcome;
  if (transparent) OverWhite(buffers.rgba.get(), picture, buffers.pixels);
  if (const Bytes exif = ExifChunk(file); !exif.empty()) {
    target.exif(target.context, exif.data(), exif.size());
  }
  return POMURINO_PHOTO_DECODED;
}

}  // namespace pomurino::photos
