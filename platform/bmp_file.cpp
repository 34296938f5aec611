// Windows and OS/2 bitmap files.
//
// Format references, cited beside the numbers below (Microsoft pages under
// learn.microsoft.com/windows/win32/api/wingdi/):
//   [FILE]  BITMAPFILEHEADER, ns-wingdi-bitmapfileheader
//   [CORE]  BITMAPCOREHEADER (OS/2 1.x, Windows 2), ns-wingdi-bitmapcoreheader
//   [INFO]  BITMAPINFOHEADER, ns-wingdi-bitmapinfoheader
//   [V4]    BITMAPV4HEADER, ns-wingdi-bitmapv4header
//   [V5]    BITMAPV5HEADER, ns-wingdi-bitmapv5header
//   [COMP]  [MS-WMF] Compression Enumeration, learn.microsoft.com/
//           openspecs/windows_protocols/ms-wmf/4e588f70-bd92-4a6f-b77f-35d0feaf7a57
//   [RLE]   "Bitmap Compression", learn.microsoft.com/windows/win32/gdi/bitmap-compression
//   [OS2]   BITMAPINFOHEADER2, IBM OS/2 Presentation Manager Programming Reference
//           (the 64-byte OS/2 2.x header; any prefix of 16 bytes or more is valid)
//   [SUITE] Jason Summers' BMP Suite notes (bmpsuite.html) for forms the
//           vendors' pages leave open: the 52- and 56-byte headers, RLE24.

#include "platform/bmp_file.h"

#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace pomurino {
namespace {

// ---------------------------------------------------------------------------
// The format's numbers.

constexpr std::size_t kFileHeaderBytes = 14;  // [FILE] sizeof(BITMAPFILEHEADER)
// [FILE] bfType "BM". OS/2's "BA" (bitmap array), "CI", "IC", "PT" ... are not bitmaps.
constexpr std::uint16_t kSignatureBM = 0x4D42;
constexpr std::uint32_t kCoreHeaderBytes = 12;    // [CORE] bcSize
constexpr std::uint32_t kOs2MinHeaderBytes = 16;  // [OS2] cbFix: the fields up to cBitCount
constexpr std::uint32_t kOs2MaxHeaderBytes = 64;  // [OS2] cbFix of the whole BITMAPINFOHEADER2
constexpr std::uint32_t kInfoHeaderBytes = 40;    // [INFO] biSize
constexpr std::uint32_t kV2HeaderBytes = 52;      // [SUITE] INFO + red, green, blue masks
constexpr std::uint32_t kV3HeaderBytes = 56;      // [SUITE] INFO + the three masks + alpha mask
constexpr std::uint32_t kV4HeaderBytes = 108;     // [V4] bV4Size
constexpr std::uint32_t kV5HeaderBytes = 124;     // [V5] bV5Size
constexpr std::size_t kInfoMaskOffset = 40;  // [V4] bV4RedMask: the masks follow the INFO fields

// biCompression values. [COMP]
constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiRle8 = 1;
constexpr std::uint32_t kBiRle4 = 2;
constexpr std::uint32_t kBiBitfields = 3;  // OS/2 2.x: Huffman 1D [OS2]
constexpr std::uint32_t kBiJpeg = 4;       // OS/2 2.x: RLE24 [OS2]
constexpr std::uint32_t kBiPng = 5;
constexpr std::uint32_t kBiAlphaBitfields = 6;  // Windows CE: four masks after a 40-byte header
constexpr std::uint32_t kOs2Huffman1D = 3;      // [OS2] BCA_HUFFMAN1D
constexpr std::uint32_t kOs2Rle24 = 4;          // [OS2] BCA_RLE24

// RLE escapes: a zero count byte followed by one of these. [RLE]
constexpr std::uint8_t kRleEndOfLine = 0;
constexpr std::uint8_t kRleEndOfBitmap = 1;
constexpr std::uint8_t kRleDelta = 2;

// The highest resolution accepted, in pixels per metre (25,400 dpi). The
// resolution plays no part in decoding; a value above this is no real device's
// and marks a corrupt header.
constexpr std::int64_t kMaxPixelsPerMetre = 1'000'000;

// No file larger than this is read: every picture within the pixel limit, at
// 32 bits per pixel, fits with room for headers, tables and an ICC profile.
constexpr std::int64_t kMaxFileBytes = kMaxImagePixels * 4 + (std::int64_t{64} << 20);
static_assert(kMaxFileBytes < std::numeric_limits<std::int64_t>::max() / 4);

// A 24-bit file within the pixel limit has a size that fits bfSize: its rows
// take at most 3 x width + 3 bytes each, so all of them at most
// 3 x pixels + 3 x height.
static_assert(3 * kMaxImagePixels + 3 * std::int64_t{kMaxImageSide} + 54 <=
              std::numeric_limits<std::uint32_t>::max());

Failure NotAnImage(const char* message) {
  return Failure{FailureKind::kNotAnImage, message};
}

// True if a * b + c fits an int64 and nothing is negative; the sum goes to `out`.
bool MulAddFits(std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t& out) {
  if (a < 0 || b < 0 || c < 0) return false;
  std::int64_t product = 0;
  if (__builtin_mul_overflow(a, b, &product)) return false;
  return !__builtin_add_overflow(product, c, &out);
}

// ---------------------------------------------------------------------------
// Reading.

// Little-endian numbers from a block of bytes. Every read first asks whether
// enough bytes are left; a read past the end returns zeros and marks the
// reader as overrun, which stays set.
class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  bool Has(std::size_t count) const { return !overrun_ && bytes_.size() - position_ >= count; }
  bool overrun() const { return overrun_; }
  std::size_t remaining() const { return overrun_ ? 0 : bytes_.size() - position_; }

  std::uint8_t U8() { return static_cast<std::uint8_t>(Unsigned(1)); }
  std::uint16_t U16() { return static_cast<std::uint16_t>(Unsigned(2)); }
  std::uint32_t U32() { return static_cast<std::uint32_t>(Unsigned(4)); }
  std::int32_t I32() { return static_cast<std::int32_t>(U32()); }

  void Skip(std::size_t count) {
    if (!Has(count)) {
      overrun_ = true;
      return;
    }
    position_ += count;
  }
  // The next `count` bytes as a block of their own (empty when not all there).
  std::span<const std::uint8_t> Take(std::size_t count) {
    if (!Has(count)) {
      overrun_ = true;
      return {};
    }
    const auto block = bytes_.subspan(position_, count);
    position_ += count;
    return block;
  }

 private:
  std::uint32_t Unsigned(std::size_t count) {
    if (!Has(count)) {
      overrun_ = true;
      return 0;
    }
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      value |= static_cast<std::uint32_t>(bytes_[position_ + i]) << (8 * i);
    }
    position_ += count;
    return value;
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
  bool overrun_ = false;
};

// How the pixel data is stored.
enum class PixelFormat {
  kIndexed,    // 1, 2, 4 or 8 bits of colour-table index
  kBgr24,      // blue, green, red bytes
  kBgrx32,     // blue, green, red and a spare byte (the default 32-bit masks)
  kBitfields,  // 16 or 32-bit words cut up by masks
  kRle8,
  kRle4,
  kRle24,  // OS/2 2.x: RLE8's codes with blue, green, red triples as values
};

// One colour channel of a bit-field pixel: `bits` contiguous bits from `shift` up.
struct Channel {
  int shift = 0;
  int bits = 0;
};

// Everything the headers say that the pixel decoding needs.
struct Layout {
  int width = 0;
  int height = 0;  // rows, whichever way they are stored
  bool top_down = false;
  int bits_per_pixel = 0;
  PixelFormat format = PixelFormat::kIndexed;
  std::array<Channel, 3> channels{};  // red, green, blue for kBitfields
  std::array<Rgb, 256> palette{};     // entries past palette_size stay black
  int palette_size = 0;
  std::size_t pixel_offset = 0;  // where the pixel data starts in the file
  std::size_t pixel_bytes = 0;   // how many bytes from there belong to it
};

// Scales one channel's value to 0..255, rounding, so that the channel's full
// intensity gives 255 whatever its width: round(v * 255 / (2^bits - 1)).
class ChannelScale {
 public:
  explicit ChannelScale(Channel channel)
      : shift_(channel.shift),
        bits_(channel.bits),
        value_mask_(static_cast<std::uint32_t>((std::uint64_t{1} << channel.bits) - 1)) {
    if (bits_ <= kTableBits) {
      const std::uint64_t top = value_mask_;
      for (std::uint64_t v = 0; v <= top; ++v) table_[v] = Compute(static_cast<std::uint32_t>(v));
    }
  }

  std::uint8_t operator()(std::uint32_t pixel) const {
    const std::uint32_t value = (pixel >> shift_) & value_mask_;
    return bits_ <= kTableBits ? table_[value] : Compute(value);
  }

 private:
  static constexpr int kTableBits = 12;  // wider channels (rare) are computed per pixel

  std::uint8_t Compute(std::uint32_t value) const {
    const std::uint64_t top = value_mask_;
    return static_cast<std::uint8_t>((std::uint64_t{value} * 510 + top) / (2 * top));
  }

  int shift_;
  int bits_;
  std::uint32_t value_mask_;
  std::array<std::uint8_t, std::size_t{1} << kTableBits> table_{};
};

// The channel a colour mask describes; false unless its bits are set,
// contiguous and inside a pixel of `bits_per_pixel` bits.
bool ChannelFromMask(std::uint32_t mask, int bits_per_pixel, Channel& channel) {
  if (mask == 0) return false;
  if (bits_per_pixel < 32 && (mask >> bits_per_pixel) != 0) return false;
  const int shift = std::countr_zero(mask);
  const std::uint32_t run = mask >> shift;
  if ((run & (run + 1)) != 0) return false;  // a gap between set bits
  channel = {shift, std::popcount(run)};
  return true;
}

// Reads a BMP file in stages: ReadHeaders answers the cheap questions (size,
// depth, whether the file is sound) before DecodePixels allocates and decodes.
// Once a stage has failed, every later call returns that failure.
class BmpDecoder {
 public:
  explicit BmpDecoder(std::span<const std::uint8_t> file) : file_(file) {}

  Status ReadHeaders();
  Result<Bitmap> DecodePixels();
  const Layout& layout() const {
    assert(state_ == State::kHeadersRead && "layout() asked before the headers were read");
    return layout_;
  }

 private:
  enum class State { kNew, kHeadersRead, kFailed };

  Failure Fail(Failure failure) {
    state_ = State::kFailed;
    failure_ = failure;
    return failure;
  }
  Failure Fail(const char* message) { return Fail(NotAnImage(message)); }

  Status DecodeRows(Bitmap& bitmap);
  Status DecodeRle(Bitmap& bitmap);

  std::span<const std::uint8_t> file_;
  State state_ = State::kNew;
  Failure failure_{FailureKind::kNotAnImage, ""};
  Layout layout_;
};

Status BmpDecoder::ReadHeaders() {
  if (state_ == State::kFailed) return failure_;
  if (state_ == State::kHeadersRead) return Status::Ok();

  ByteReader in(file_);
  // BITMAPFILEHEADER [FILE], and the size field of the info header after it.
  if (!in.Has(kFileHeaderBytes + 4)) return Fail("file too short for the bitmap headers");
  if (in.U16() != kSignatureBM) return Fail("no BM signature");
  // bfSize is compared with the real size only after the picture's size has
  // been checked, so that an oversize picture reports kTooLarge whatever else
  // its header gets wrong. The real size is what is read; bfSize may be
  // smaller (OS/2 writers put the header size there).
  const std::uint32_t declared_file_size = in.U32();
  in.Skip(4);  // bfReserved1, bfReserved2: zero, or an OS/2 pointer's hotspot; ignored
  const std::uint32_t pixel_offset = in.U32();  // bfOffBits
  const std::uint32_t header_size = in.U32();   // biSize / bcSize / cbFix

  enum class Kind { kCore, kOs2, kWindows } kind;
  if (header_size == kCoreHeaderBytes) {
    kind = Kind::kCore;
  } else if (header_size == kInfoHeaderBytes || header_size == kV2HeaderBytes ||
             header_size == kV3HeaderBytes || header_size == kV4HeaderBytes ||
             header_size == kV5HeaderBytes) {
    // A 40-byte OS/2 2.x header is laid out as INFO and read as one.
    kind = Kind::kWindows;
  } else if (header_size >= kOs2MinHeaderBytes && header_size <= kOs2MaxHeaderBytes) {
    kind = Kind::kOs2;
  } else {
    return Fail("unknown info header size");
  }
  if (!in.Has(header_size - 4)) return Fail("info header cut short");
  if (pixel_offset < kFileHeaderBytes + header_size || pixel_offset > file_.size()) {
    return Fail("pixel data offset outside the file or inside the headers");
  }

  // The info header, with the fields a short OS/2 2.x header leaves out read
  // as zero (as [OS2] defines them).
  std::array<std::uint8_t, kV5HeaderBytes> header_bytes{};
  {
    const auto present = in.Take(header_size - 4);
    std::copy_n(present.begin(), std::min<std::size_t>(present.size(), header_bytes.size() - 4),
                header_bytes.begin() + 4);
  }
  ByteReader header(header_bytes);
  header.Skip(4);  // the size, read above

  std::int64_t width = 0;
  std::int64_t height = 0;
  std::uint32_t planes = 0;
  std::uint32_t bits_per_pixel = 0;
  std::uint32_t compression = kBiRgb;
  std::uint32_t image_size = 0;
  std::int64_t x_resolution = 0;
  std::int64_t y_resolution = 0;
  std::uint32_t colours_used = 0;
  if (kind == Kind::kCore) {
    width = header.U16();           // bcWidth
    height = header.U16();          // bcHeight: always bottom-up
    planes = header.U16();          // bcPlanes
    bits_per_pixel = header.U16();  // bcBitCount
  } else {
    width = header.I32();           // biWidth
    height = header.I32();          // biHeight: negative for top-down rows
    planes = header.U16();          // biPlanes
    bits_per_pixel = header.U16();  // biBitCount
    compression = header.U32();     // biCompression
    image_size = header.U32();      // biSizeImage: 0 allowed for uncompressed data
    x_resolution = header.I32();    // biXPelsPerMeter
    y_resolution = header.I32();    // biYPelsPerMeter
    colours_used = header.U32();    // biClrUsed
    header.Skip(4);                 // biClrImportant: a display hint, ignored
  }
  // Not read: the alpha mask (the result is opaque); the V4/V5 colour space,
  // end points, gamma, rendering intent and profile (no colour management, and
  // a linked profile's path is never opened); the OS/2 2.x units, recording
  // order (only bottom-up is defined), halftoning and colour encoding fields.

  if (width <= 0) return Fail("width not positive");
  if (height == 0) return Fail("height zero");
  const bool top_down = height < 0;
  if (top_down) height = -height;
  if (!ImageSizeAllowed(width, height)) {
    return Fail(Failure{FailureKind::kTooLarge, "picture larger than the pixel limit"});
  }
  if (planes != 1) return Fail("number of planes not 1");
  switch (bits_per_pixel) {
    case 1:
    case 4:
    case 8:
    case 24:
      break;
    case 2:   // Windows CE; not in [INFO]
    case 16:  // [INFO]; [CORE] has only 1, 4, 8 and 24
    case 32:
      if (kind == Kind::kCore) return Fail("bit count not allowed in a core header");
      break;
    case 0:  // [INFO]: the depth of an embedded JPEG or PNG stream
      return Fail("embedded JPEG or PNG data not supported");
    default:
      return Fail("unsupported bit count");
  }

  // The compression codes and the depths each one takes. [COMP], [OS2]
  PixelFormat format = PixelFormat::kIndexed;
  bool masks_given = false;
  if (kind == Kind::kOs2) {
    // OS/2 numbers its codes as Windows does up to RLE4, then differently.
    if (compression == kOs2Huffman1D) return Fail("OS/2 Huffman 1D compression not supported");
    if (compression > kOs2Rle24) return Fail("unknown compression");
  }
  if (kind == Kind::kOs2 && compression == kOs2Rle24) {
    if (bits_per_pixel != 24) return Fail("RLE24 needs 24 bits per pixel");
    format = PixelFormat::kRle24;
  } else {
    switch (compression) {
      case kBiRgb:
        format = bits_per_pixel <= 8    ? PixelFormat::kIndexed
                 : bits_per_pixel == 24 ? PixelFormat::kBgr24
                 : bits_per_pixel == 32 ? PixelFormat::kBgrx32
                                        : PixelFormat::kBitfields;  // 16 bits: 5-5-5
        break;
      case kBiRle8:
        if (bits_per_pixel != 8) return Fail("RLE8 needs 8 bits per pixel");
        format = PixelFormat::kRle8;
        break;
      case kBiRle4:
        if (bits_per_pixel != 4) return Fail("RLE4 needs 4 bits per pixel");
        format = PixelFormat::kRle4;
        break;
      case kBiBitfields:
      case kBiAlphaBitfields:
        if (bits_per_pixel != 16 && bits_per_pixel != 32) {
          return Fail("bit fields need 16 or 32 bits per pixel");
        }
        format = PixelFormat::kBitfields;
        masks_given = true;
        break;
      case kBiJpeg:
      case kBiPng:
        return Fail("embedded JPEG or PNG data not supported");
      default:
        return Fail("unknown compression");
    }
  }
  const bool run_length =
      format == PixelFormat::kRle8 || format == PixelFormat::kRle4 || format == PixelFormat::kRle24;
  // [INFO]: a top-down bitmap takes only BI_RGB or BI_BITFIELDS.
  if (run_length && top_down) return Fail("top-down rows cannot be run-length coded");

  const std::size_t bytes_after_offset = file_.size() - pixel_offset;
  if (image_size > bytes_after_offset) return Fail("pixel data size beyond the end of the file");
  if (std::max(x_resolution, -x_resolution) > kMaxPixelsPerMetre ||
      std::max(y_resolution, -y_resolution) > kMaxPixelsPerMetre) {
    return Fail("resolution beyond any device");
  }
  // For 16, 24 and 32 bits biClrUsed only sizes an optional table for
  // palette displays; it is skipped through bfOffBits and not checked.
  if (bits_per_pixel <= 8 && colours_used > (std::uint32_t{1} << bits_per_pixel)) {
    return Fail("more colour table entries than the depth can index");
  }

  // Colour masks: in the header from 52 bytes on, else (40 bytes) after it.
  std::size_t table_start = kFileHeaderBytes + header_size;
  std::array<std::uint32_t, 3> masks{};
  if (masks_given) {
    if (header_size >= kV2HeaderBytes) {
      ByteReader mask_reader{std::span<const std::uint8_t>(header_bytes).subspan(kInfoMaskOffset)};
      for (auto& mask : masks) mask = mask_reader.U32();
    } else {
      const std::size_t mask_bytes = compression == kBiAlphaBitfields ? 16 : 12;
      if (pixel_offset - table_start < mask_bytes) return Fail("colour masks overlap the pixels");
      ByteReader mask_reader(file_.subspan(table_start, mask_bytes));
      for (auto& mask : masks) mask = mask_reader.U32();
      table_start += mask_bytes;
    }
  } else if (bits_per_pixel == 16) {
    masks = {0x7C00, 0x03E0, 0x001F};  // [INFO] BI_RGB at 16 bits: 5-5-5, top bit unused
  } else if (bits_per_pixel == 32) {
    masks = {0x00FF0000, 0x0000FF00, 0x000000FF};  // [INFO] BI_RGB at 32 bits
  }
  if (format == PixelFormat::kBitfields) {
    for (std::size_t c = 0; c < 3; ++c) {
      if (!ChannelFromMask(masks[c], static_cast<int>(bits_per_pixel), layout_.channels[c])) {
        return Fail("colour mask empty, not contiguous or wider than the pixel");
      }
    }
    if ((masks[0] & masks[1]) != 0 || (masks[0] & masks[2]) != 0 || (masks[1] & masks[2]) != 0) {
      return Fail("colour masks overlap");
    }
    if (bits_per_pixel == 32 &&
        masks == std::array<std::uint32_t, 3>{0x00FF0000, 0x0000FF00, 0x000000FF}) {
      format = PixelFormat::kBgrx32;
    }
  }

  // The colour table: biClrUsed entries, or with 0 as many as the depth can
  // index but no more than fit before the pixels (OS/2 files give the count
  // only that way). Core entries are blue, green, red; all others have a
  // fourth, reserved byte.
  if (bits_per_pixel <= 8) {
    const std::size_t entry_bytes = kind == Kind::kCore ? 3 : 4;
    const std::size_t room = (pixel_offset - table_start) / entry_bytes;
    std::size_t entries = colours_used;
    if (entries == 0) {
      entries = std::min<std::size_t>(std::size_t{1} << bits_per_pixel, room);
    } else if (entries > room) {
      return Fail("colour table overlaps the pixels");
    }
    if (entries == 0) return Fail("no colour table");
    ByteReader table(file_.subspan(table_start, entries * entry_bytes));
    for (std::size_t i = 0; i < entries; ++i) {
      const std::uint8_t blue = table.U8();
      const std::uint8_t green = table.U8();
      const std::uint8_t red = table.U8();
      if (entry_bytes == 4) table.Skip(1);  // rgbReserved
      layout_.palette[i] = {red, green, blue};
    }
    if (table.overrun()) return Fail("colour table cut short");
    layout_.palette_size = static_cast<int>(entries);
  }

  if (declared_file_size > file_.size()) return Fail("file shorter than its header says");

  // The pixel data's extent. Uncompressed rows must all be there; only the
  // last row's padding may be missing. A run-length stream takes biSizeImage
  // bytes, or the rest of the file; where it ends early the remaining pixels
  // stay unset.
  std::size_t pixel_bytes = bytes_after_offset;
  if (run_length) {
    if (image_size != 0) pixel_bytes = image_size;
  } else {
    const std::int64_t stride = BmpRowStride(width, static_cast<int>(bits_per_pixel));
    const std::int64_t last_row = (width * bits_per_pixel + 7) / 8;
    std::int64_t needed = 0;
    if (!MulAddFits(stride, height - 1, last_row, needed) ||
        needed > static_cast<std::int64_t>(bytes_after_offset)) {
      return Fail("pixel data cut short");
    }
  }

  layout_.width = static_cast<int>(width);
  layout_.height = static_cast<int>(height);
  layout_.top_down = top_down;
  layout_.bits_per_pixel = static_cast<int>(bits_per_pixel);
  layout_.format = format;
  layout_.pixel_offset = pixel_offset;
  layout_.pixel_bytes = pixel_bytes;
  state_ = State::kHeadersRead;
  return Status::Ok();
}

Result<Bitmap> BmpDecoder::DecodePixels() {
  if (Status status = ReadHeaders(); !status.ok()) return status.failure();
  auto bitmap = Bitmap::Uninitialized(layout_.width, layout_.height);
  if (!bitmap.ok()) return Fail(bitmap.failure());
  const bool run_length = layout_.format == PixelFormat::kRle8 ||
                          layout_.format == PixelFormat::kRle4 ||
                          layout_.format == PixelFormat::kRle24;
  Status status = run_length ? DecodeRle(bitmap.value()) : DecodeRows(bitmap.value());
  if (!status.ok()) return Fail(status.failure());
  return bitmap;
}

// One row of colour-table indices, `bits` (1, 2, 4 or 8) to a pixel, the
// leftmost pixel in the high bits of the first byte. Returns the highest index used.
std::uint8_t IndexedRow(const std::uint8_t* source, int width, int bits,
                        const std::array<Rgb, 256>& palette, std::uint8_t* out) {
  std::uint8_t highest = 0;
  if (bits == 8) {
    for (int x = 0; x < width; ++x, out += 3) {
      const std::uint8_t index = source[x];
      highest = std::max(highest, index);
      const Rgb c = palette[index];
      out[0] = c.r;
      out[1] = c.g;
      out[2] = c.b;
    }
    return highest;
  }
  const int per_byte = 8 / bits;
  const unsigned value_mask = (1u << bits) - 1;
  for (int x = 0; x < width; ++x, out += 3) {
    const int shift = 8 - bits * (x % per_byte + 1);
    const auto index = static_cast<std::uint8_t>((source[x / per_byte] >> shift) & value_mask);
    highest = std::max(highest, index);
    const Rgb c = palette[index];
    out[0] = c.r;
    out[1] = c.g;
    out[2] = c.b;
  }
  return highest;
}

Status BmpDecoder::DecodeRows(Bitmap& bitmap) {
  const Layout& l = layout_;
  const auto stride = static_cast<std::size_t>(BmpRowStride(l.width, l.bits_per_pixel));
  const auto row_used = (static_cast<std::size_t>(l.width) * l.bits_per_pixel + 7) / 8;
  ByteReader in(file_.subspan(l.pixel_offset, l.pixel_bytes));

  // Built once, outside the row loop; only bit-field pixels use them.
  std::unique_ptr<std::array<ChannelScale, 3>> scales;
  if (l.format == PixelFormat::kBitfields) {
    scales.reset(new (std::nothrow) std::array<ChannelScale, 3>{
        ChannelScale(l.channels[0]), ChannelScale(l.channels[1]), ChannelScale(l.channels[2])});
    if (!scales) return Failure{FailureKind::kOutOfMemory, "no memory for the colour scales"};
  }

  std::uint8_t highest_index = 0;
  for (int i = 0; i < l.height; ++i) {
    // The last row may lack its padding; ReadHeaders checked the rest is there.
    const std::span<const std::uint8_t> row = in.Take(std::min(stride, in.remaining()));
    if (row.size() < row_used) return NotAnImage("pixel data cut short");
    const std::uint8_t* s = row.data();
    std::uint8_t* out = bitmap.row(l.top_down ? i : l.height - 1 - i);
    const int width = l.width;
    switch (l.format) {
      case PixelFormat::kIndexed:
        highest_index =
            std::max(highest_index, IndexedRow(s, width, l.bits_per_pixel, l.palette, out));
        break;
      case PixelFormat::kBgr24:
        for (int x = 0; x < width; ++x, s += 3, out += 3) {
          out[0] = s[2];
          out[1] = s[1];
          out[2] = s[0];
        }
        break;
      case PixelFormat::kBgrx32:
        for (int x = 0; x < width; ++x, s += 4, out += 3) {
          out[0] = s[2];
          out[1] = s[1];
          out[2] = s[0];
        }
        break;
      case PixelFormat::kBitfields: {
        const ChannelScale& red = (*scales)[0];
        const ChannelScale& green = (*scales)[1];
        const ChannelScale& blue = (*scales)[2];
        if (l.bits_per_pixel == 16) {
          for (int x = 0; x < width; ++x, s += 2, out += 3) {
            const std::uint32_t p = s[0] | (std::uint32_t{s[1]} << 8);
            out[0] = red(p);
            out[1] = green(p);
            out[2] = blue(p);
          }
        } else {
          for (int x = 0; x < width; ++x, s += 4, out += 3) {
            const std::uint32_t p = s[0] | (std::uint32_t{s[1]} << 8) |
                                    (std::uint32_t{s[2]} << 16) | (std::uint32_t{s[3]} << 24);
            out[0] = red(p);
            out[1] = green(p);
            out[2] = blue(p);
          }
        }
        break;
      }
      case PixelFormat::kRle8:
      case PixelFormat::kRle4:
      case PixelFormat::kRle24:
        assert(false && "run-length data handed to the row decoder");
        return NotAnImage("internal: run-length data in the row decoder");
    }
  }
  if (l.format == PixelFormat::kIndexed && highest_index >= l.palette_size) {
    return NotAnImage("pixel indexes past the colour table");
  }
  return Status::Ok();
}

// Run-length data [RLE]: pairs of (count, value) paint `count` pixels; a zero
// count introduces an escape: end of line, end of bitmap, a delta move, or an
// absolute run of 3..255 literal pixels padded to a 16-bit boundary. Rows run
// bottom-up. Pixels the stream skips (delta moves, early end of line or
// bitmap, a stream that stops short) are palette entry 0, as Windows leaves
// them; RLE24 has no palette and leaves them black.
// A run or move past the end of a row, or a pixel above the top row, refuses
// the file: such a stream is broken, not merely short.
Status BmpDecoder::DecodeRle(Bitmap& bitmap) {
  const Layout& l = layout_;
  bitmap.fill(l.format == PixelFormat::kRle24 ? kBlack : l.palette[0]);
  ByteReader in(file_.subspan(l.pixel_offset, l.pixel_bytes));
  const int width = l.width;
  const int height = l.height;
  const int palette_size = l.palette_size;
  int x = 0;
  int y = 0;  // counted from the bottom row

  // Paints the next pixel of the current row; the caller checked that it fits.
  auto put = [&](Rgb c) {
    bitmap.set_pixel(x, height - 1 - y, c);
    ++x;
  };
  const Failure bad_index = NotAnImage("run-length pixel indexes past the colour table");
  const Failure overrun = NotAnImage("run-length data runs past the picture");

  while (in.Has(2)) {
    const std::uint8_t count = in.U8();
    const std::uint8_t value = in.U8();
    if (count != 0) {
      if (y >= height || count > width - x) return overrun;
      switch (l.format) {
        case PixelFormat::kRle8:
          if (value >= palette_size) return bad_index;
          for (int i = 0; i < count; ++i) put(l.palette[value]);
          break;
        case PixelFormat::kRle4: {
          const int high = value >> 4;
          const int low = value & 0x0F;
          if (high >= palette_size || (count > 1 && low >= palette_size)) return bad_index;
          for (int i = 0; i < count; ++i) put(l.palette[i % 2 == 0 ? high : low]);
          break;
        }
        default: {  // kRle24: `value` is the blue byte of the run's pixel
          if (!in.Has(2)) return Status::Ok();  // the stream stops short
          const std::uint8_t green = in.U8();
          const std::uint8_t red = in.U8();
          for (int i = 0; i < count; ++i) put({red, green, value});
          break;
        }
      }
      continue;
    }
    switch (value) {
      case kRleEndOfLine:
        x = 0;
        if (y < height) ++y;
        break;
      case kRleEndOfBitmap:
        return Status::Ok();
      case kRleDelta: {
        if (!in.Has(2)) return Status::Ok();
        const int right = in.U8();
        const int up = in.U8();
        if (right > width - x || up > height - y) return overrun;
        x += right;
        y += up;
        break;
      }
      default: {  // an absolute run of `value` pixels
        const int run = value;
        if (y >= height || run > width - x) return overrun;
        const std::size_t bytes = l.format == PixelFormat::kRle8   ? run
                                  : l.format == PixelFormat::kRle4 ? (run + 1) / 2
                                                                   : run * std::size_t{3};
        const std::span<const std::uint8_t> literal = in.Take(bytes);
        if (literal.size() != bytes) return Status::Ok();  // the stream stops short
        for (int i = 0; i < run; ++i) {
          if (l.format == PixelFormat::kRle24) {
            const std::size_t at = std::size_t(i) * 3;
            put({literal[at + 2], literal[at + 1], literal[at]});
            continue;
          }
          const int index = l.format == PixelFormat::kRle8 ? literal[i]
                            : i % 2 == 0                   ? literal[i / 2] >> 4
                                                           : literal[i / 2] & 0x0F;
          if (index >= palette_size) return bad_index;
          put(l.palette[index]);
        }
        if (bytes % 2 != 0) in.Skip(std::min<std::size_t>(1, in.remaining()));
        break;
      }
    }
  }
  return Status::Ok();  // no end-of-bitmap code: the stream stops short
}

// ---------------------------------------------------------------------------
// Writing.

// Puts little-endian numbers into a fixed block; the caller sizes the block.
class LittleEndianWriter {
 public:
  explicit LittleEndianWriter(std::span<std::uint8_t> out) : out_(out) {}
  void U16(std::uint16_t value) { Put(value, 2); }
  void U32(std::uint32_t value) { Put(value, 4); }
  void I32(std::int32_t value) { Put(static_cast<std::uint32_t>(value), 4); }
  std::size_t written() const { return position_; }

 private:
  void Put(std::uint32_t value, std::size_t count) {
    assert(out_.size() - position_ >= count && "header block smaller than the header");
    for (std::size_t i = 0; i < count; ++i) {
      out_[position_++] = static_cast<std::uint8_t>(value >> (8 * i));
    }
  }

  std::span<std::uint8_t> out_;
  std::size_t position_ = 0;
};

// Rows are converted into a buffer of about this size and written from it.
constexpr std::size_t kWriteChunkBytes = 256 * 1024;

}  // namespace

std::int64_t BmpRowStride(std::int64_t width, int bits_per_pixel) {
  assert(width >= 0 && width <= std::numeric_limits<std::int32_t>::max() && bits_per_pixel >= 0 &&
         bits_per_pixel <= 64 && "row stride asked for an impossible width or depth");
  return (width * bits_per_pixel + 31) / 32 * 4;
}

Result<Bitmap> DecodeBmp(std::span<const std::uint8_t> bytes) {
  BmpDecoder decoder(bytes);
  return decoder.DecodePixels();
}

Result<BmpInfo> DecodeBmpInfo(std::span<const std::uint8_t> bytes) {
  BmpDecoder decoder(bytes);
  if (Status status = decoder.ReadHeaders(); !status.ok()) return status.failure();
  const Layout& layout = decoder.layout();
  return BmpInfo{layout.width, layout.height, layout.bits_per_pixel};
}

namespace {

// Refuses a file whose header claims a picture over the limit before the file
// is read whole. Anything else about the header is left to the decoder.
Status CheckClaimedBmpSize(const FileReader& file) {
  std::uint8_t header[26] = {};
  if (!file.ReadAt(0, header)) return Status::Ok();
  auto u16 = [&](int at) { return std::int64_t{header[at]} | std::int64_t{header[at + 1]} << 8; };
  auto i32 = [&](int at) {
    return static_cast<std::int64_t>(static_cast<std::int32_t>(
        static_cast<std::uint32_t>(u16(at)) | static_cast<std::uint32_t>(u16(at + 2)) << 16));
  };
  const std::int64_t info_size = i32(14);
  std::int64_t width = 0, height = 0;
  if (info_size == 12) {  // BITMAPCOREHEADER: 16-bit sizes
    width = u16(18);
    height = u16(20);
  } else if (info_size >= 16) {  // every later header: 32-bit sizes, height signed
    width = i32(18);
    height = i32(22);
    if (height < 0) height = -height;
  }
  if (width > 0 && height > 0 && !ImageSizeAllowed(width, height)) {
    return Failure{FailureKind::kTooLarge, "picture size over the limit"};
  }
  return Status::Ok();
}

}  // namespace

Result<Bitmap> ReadBmpFile(const std::filesystem::path& path) {
  auto file = ReadWholeFile(path, kMaxFileBytes, CheckClaimedBmpSize);
  if (!file.ok()) return file.failure();
  return DecodeBmp(file.value().bytes());
}

Status WriteBmpFile(const Bitmap& bitmap, const std::filesystem::path& path,
                    Durability durability) {
  if (bitmap.width() <= 0 || bitmap.height() <= 0) {
    return Failure{FailureKind::kBadArgument, "an empty picture cannot be written"};
  }
  constexpr int kBitsPerPixel = 24;
  constexpr std::uint32_t kHeadersBytes = kFileHeaderBytes + kInfoHeaderBytes;
  const auto stride = static_cast<std::size_t>(BmpRowStride(bitmap.width(), kBitsPerPixel));
  const std::size_t image_bytes = stride * static_cast<std::size_t>(bitmap.height());
  const std::size_t file_bytes = kHeadersBytes + image_bytes;  // fits: see the static_assert above

  std::array<std::uint8_t, kHeadersBytes> header{};
  LittleEndianWriter w(header);
  // BITMAPFILEHEADER [FILE]
  w.U16(kSignatureBM);                            // bfType "BM"
  w.U32(static_cast<std::uint32_t>(file_bytes));  // bfSize
  w.U16(0);                                       // bfReserved1
  w.U16(0);                                       // bfReserved2
  w.U32(kHeadersBytes);                           // bfOffBits: no colour table
  // BITMAPINFOHEADER [INFO]
  w.U32(kInfoHeaderBytes);                         // biSize
  w.I32(bitmap.width());                           // biWidth
  w.I32(bitmap.height());                          // biHeight: positive, bottom row first
  w.U16(1);                                        // biPlanes
  w.U16(kBitsPerPixel);                            // biBitCount
  w.U32(kBiRgb);                                   // biCompression
  w.U32(static_cast<std::uint32_t>(image_bytes));  // biSizeImage
  w.I32(0);                                        // biXPelsPerMeter
  w.I32(0);                                        // biYPelsPerMeter
  w.U32(0);                                        // biClrUsed
  w.U32(0);                                        // biClrImportant
  assert(w.written() == header.size() && "header fields do not fill the header");

  const std::size_t rows_per_chunk = std::max<std::size_t>(1, kWriteChunkBytes / stride);
  return WriteFileAtomically(
      path,
      [&](FileSink& sink) -> Status {
        if (Status status = sink.Write(header); !status.ok()) return status;
        std::unique_ptr<std::uint8_t[]> chunk(new (std::nothrow)
                                                  std::uint8_t[rows_per_chunk * stride]);
        if (!chunk) return Failure{FailureKind::kOutOfMemory, "no memory for writing the file"};
        int y = bitmap.height() - 1;  // bottom row first
        while (y >= 0) {
          std::size_t filled = 0;
          for (std::size_t r = 0; r < rows_per_chunk && y >= 0; ++r, --y) {
            const std::uint8_t* s = bitmap.row(y);
            std::uint8_t* d = chunk.get() + filled;
            for (int x = 0; x < bitmap.width(); ++x, s += 3, d += 3) {
              d[0] = s[2];  // blue
              d[1] = s[1];  // green
              d[2] = s[0];  // red
            }
            std::memset(d, 0, stride - bitmap.row_bytes());  // padding to 32 bits
            filled += stride;
          }
          if (Status status = sink.Write({chunk.get(), filled}); !status.ok()) return status;
        }
        return Status::Ok();
      },
      durability);
}

}  // namespace pomurino
