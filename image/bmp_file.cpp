// The Windows and OS/2 bitmap file reader. The format's numbers and the
// references cited beside them are in bmp_format.h.

#include "image/bmp_file.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>

#include "bmp_format.h"
#include "image/pixel_order.h"
#include "system/file_io.h"

namespace pomurino {
namespace {

using namespace bmp;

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

// The file header and the largest info header: all that the first two stages
// of the parser read.
constexpr std::size_t kMaxHeadersBytes = kFileHeaderBytes + kV5HeaderBytes;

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

// ---------------------------------------------------------------------------
// The info header, one reader per version.

// Which family a header belongs to decides the colour-table entry size, the
// depths allowed and how the compression codes are numbered.
enum class HeaderFamily { kCore, kOs2, kWindows };

// The info header's fields, whatever its version. Fields a version lacks keep
// the values here, which are what the format says such a file means.
struct InfoFields {
  std::int64_t width = 0;
  std::int64_t height = 0;  // negative for top-down rows
  std::uint32_t planes = 0;
  std::uint32_t bits_per_pixel = 0;
  std::uint32_t compression = kBiRgb;
  std::uint32_t image_size = 0;
  std::int64_t x_resolution = 0;
  std::int64_t y_resolution = 0;
  std::uint32_t colours_used = 0;
  std::optional<std::array<std::uint32_t, 3>> masks;  // red, green, blue, from 52 bytes on
};

// Each reader starts after the size field and reads its version's fields.
// Not read anywhere: the alpha mask (the result is opaque); the V4/V5 colour
// space, end points, gamma, rendering intent and profile (no colour management,
// and a linked profile's path is never opened); the OS/2 2.x units, recording
// order (only bottom-up is defined), halftoning and colour encoding fields.

// BITMAPCOREHEADER [CORE]: 16-bit sizes, always bottom-up, no compression.
void ReadCoreHeader(ByteReader& in, InfoFields& f) {
  f.width = in.U16();           // bcWidth
  f.height = in.U16();          // bcHeight
  f.planes = in.U16();          // bcPlanes
  f.bits_per_pixel = in.U16();  // bcBitCount
}

// BITMAPINFOHEADER [INFO].
void ReadInfoHeader(ByteReader& in, InfoFields& f) {
  f.width = in.I32();           // biWidth
  f.height = in.I32();          // biHeight
  f.planes = in.U16();          // biPlanes
  f.bits_per_pixel = in.U16();  // biBitCount
  f.compression = in.U32();     // biCompression
  f.image_size = in.U32();      // biSizeImage: 0 allowed for uncompressed data
  f.x_resolution = in.I32();    // biXPelsPerMeter
  f.y_resolution = in.I32();    // biYPelsPerMeter
  f.colours_used = in.U32();    // biClrUsed
  in.Skip(4);                   // biClrImportant: a display hint, ignored
}

// The 52-byte header [SUITE]: INFO and the red, green and blue masks, where
// V4 and V5 have them too ([V4] bV4RedMask).
void ReadV2Header(ByteReader& in, InfoFields& f) {
  ReadInfoHeader(in, f);
  std::array<std::uint32_t, 3> masks{};
  for (auto& mask : masks) mask = in.U32();
  f.masks = masks;
}

// The 56-byte header [SUITE]: V2 and an alpha mask.
void ReadV3Header(ByteReader& in, InfoFields& f) {
  ReadV2Header(in, f);
  in.Skip(4);  // bV4AlphaMask
}

// BITMAPV4HEADER [V4]: V3 and the colour space.
void ReadV4Header(ByteReader& in, InfoFields& f) {
  ReadV3Header(in, f);
  in.Skip(kV4HeaderBytes - kV3HeaderBytes);  // bV4CSType, bV4Endpoints, bV4Gamma*
}

// BITMAPV5HEADER [V5]: V4, the rendering intent and the ICC profile's place.
void ReadV5Header(ByteReader& in, InfoFields& f) {
  ReadV4Header(in, f);
  in.Skip(kV5HeaderBytes - kV4HeaderBytes);  // bV5Intent, bV5Profile*, bV5Reserved
}

// BITMAPINFOHEADER2 [OS2]: INFO's layout for its first 40 bytes; the reader
// is handed the header padded with zeros, which is what the fields a short
// header leaves out mean.
void ReadOs2Header(ByteReader& in, InfoFields& f) {
  ReadInfoHeader(in, f);
  in.Skip(kOs2MaxHeaderBytes - kInfoHeaderBytes);  // units, recording, halftoning, encoding
}

struct HeaderVersion {
  HeaderFamily family;
  void (*read)(ByteReader&, InfoFields&);
};

// The version a header's size field names. A 40-byte OS/2 2.x header is laid
// out as INFO and read as one; so are the 52 and 56-byte ones.
std::optional<HeaderVersion> VersionOfSize(std::uint32_t size) {
  switch (size) {
    case kCoreHeaderBytes:
      return HeaderVersion{HeaderFamily::kCore, ReadCoreHeader};
    case kInfoHeaderBytes:
      return HeaderVersion{HeaderFamily::kWindows, ReadInfoHeader};
    case kV2HeaderBytes:
      return HeaderVersion{HeaderFamily::kWindows, ReadV2Header};
    case kV3HeaderBytes:
      return HeaderVersion{HeaderFamily::kWindows, ReadV3Header};
    case kV4HeaderBytes:
      return HeaderVersion{HeaderFamily::kWindows, ReadV4Header};
    case kV5HeaderBytes:
      return HeaderVersion{HeaderFamily::kWindows, ReadV5Header};
    default:
      if (size >= kOs2MinHeaderBytes && size <= kOs2MaxHeaderBytes) {
        return HeaderVersion{HeaderFamily::kOs2, ReadOs2Header};
      }
      return std::nullopt;
  }
}

// Where uncompressed rows come from: the file in memory, or the file itself,
// read a block of rows at a time so that a large picture is never held twice.
class RowSource {
 public:
  virtual ~RowSource() = default;
  virtual std::size_t remaining() const = 0;
  // The next `count` bytes (count <= remaining()); empty when they cannot be had.
  virtual std::span<const std::uint8_t> Take(std::size_t count) = 0;
};

class MemoryRows final : public RowSource {
 public:
  explicit MemoryRows(std::span<const std::uint8_t> bytes) : in_(bytes) {}
  std::size_t remaining() const override { return in_.remaining(); }
  std::span<const std::uint8_t> Take(std::size_t count) override { return in_.Take(count); }

 private:
  ByteReader in_;
};

class FileRows final : public RowSource {
 public:
  // The `length` bytes of `file` from `offset`, read `stride` rows' worth at a
  // time into `buffer` (a whole number of strides).
  FileRows(const FileReader& file, std::int64_t offset, std::size_t length,
           std::span<std::uint8_t> buffer)
      : file_(file), next_(offset), left_(length), buffer_(buffer) {}
  std::size_t remaining() const override { return left_ + (held_.size() - used_); }
  std::span<const std::uint8_t> Take(std::size_t count) override {
    if (held_.size() - used_ < count) {
      // Rows never straddle two blocks: blocks hold whole strides, and only
      // the last row may be shorter.
      const std::size_t length = std::min(left_, buffer_.size());
      const std::span<std::uint8_t> block = buffer_.first(length);
      // A file cut short since its size was taken: the rows stop there.
      if (held_.size() != used_ || !file_.ReadAt(next_, block)) return {};
      next_ += static_cast<std::int64_t>(length);
      left_ -= length;
      held_ = block;
      used_ = 0;
      if (count > held_.size()) return {};
    }
    const auto row = held_.subspan(used_, count);
    used_ += count;
    return row;
  }

 private:
  const FileReader& file_;
  std::int64_t next_;
  std::size_t left_;
  std::span<std::uint8_t> buffer_;
  std::span<const std::uint8_t> held_;
  std::size_t used_ = 0;
};

// ---------------------------------------------------------------------------
// The parser.

// The stages of reading a bitmap file, in the order they run. The first two
// need only the file's first kMaxHeadersBytes and its size, so they can run on
// a prefix read from disk before the whole file is.
enum class BmpStage {
  kNone,
  kFileHeader,   // signature, pixel data offset, info header size
  kInfoHeader,   // the header's own fields, the picture's size against the limit
  kFormat,       // compression and depth, the colour masks
  kColourTable,  // the palette of indexed pictures
  kPixelExtent,  // where the pixel data is and that it is all there
};

// What the file header says. [FILE]
struct FileHeader {
  std::uint32_t declared_file_size = 0;  // bfSize
  std::uint32_t pixel_offset = 0;        // bfOffBits
  std::uint32_t info_size = 0;           // biSize / bcSize / cbFix
};

// Reads a bitmap file stage by stage, keeping what each stage found for the
// next. Once a stage has failed, every later request returns that failure, so
// each input has one answer however far it is asked.
class BmpParser {
 public:
  // `bytes` are the file's first bytes (all of them to go past kInfoHeader);
  // `file_size` is how many the whole file has.
  BmpParser(std::span<const std::uint8_t> bytes, std::size_t file_size)
      : bytes_(bytes), file_size_(file_size) {
    assert(bytes.size() <= file_size && "more bytes than the file has");
  }
  explicit BmpParser(std::span<const std::uint8_t> file) : BmpParser(file, file.size()) {}

  // Runs the stages not yet run up to and including `last`.
  Status RunTo(BmpStage last);
  Result<Bitmap> DecodePixels();
  // Uncompressed pictures only: the rows read from the file itself, whose
  // first bytes the parser was given.
  Result<Bitmap> DecodeRowsFrom(const FileReader& file);
  const Layout& layout() const {
    assert(done_ == BmpStage::kPixelExtent && "layout() asked before the headers were read");
    return layout_;
  }

 private:
  Status RunStage(BmpStage stage);
  Status ReadFileHeader();
  Status ReadInfoHeader();
  Status ReadFormatAndMasks();
  Status ReadColourTable();
  Status ReadPixelExtent();

  Status DecodeRows(Bitmap& bitmap, RowSource& in);
  Status DecodeRle(Bitmap& bitmap);

  std::span<const std::uint8_t> bytes_;
  std::size_t file_size_;
  BmpStage done_ = BmpStage::kNone;
  std::optional<Failure> failure_;

  // Found by the stages, each read only by the ones after it.
  FileHeader file_header_;
  HeaderFamily family_ = HeaderFamily::kWindows;
  InfoFields info_;
  std::size_t table_start_ = 0;  // where the colour table starts (after any masks)
  Layout layout_;
};

Status BmpParser::RunTo(BmpStage last) {
  while (!failure_ && done_ < last) {
    const auto next = static_cast<BmpStage>(static_cast<int>(done_) + 1);
    // The colour table and masks lie before the pixel offset, which the info
    // header has checked against the file's size: from there on the parser
    // needs the bytes up to the pixels, not the whole file.
    assert((next <= BmpStage::kInfoHeader || bytes_.size() >= file_header_.pixel_offset) &&
           "stages past the info header need the bytes before the pixels");
    if (Status status = RunStage(next); !status.ok()) {
      failure_ = status.failure();
    } else {
      done_ = next;
    }
  }
  if (failure_) return *failure_;
  return Status::Ok();
}

Status BmpParser::RunStage(BmpStage stage) {
  switch (stage) {
    case BmpStage::kFileHeader:
      return ReadFileHeader();
    case BmpStage::kInfoHeader:
      return ReadInfoHeader();
    case BmpStage::kFormat:
      return ReadFormatAndMasks();
    case BmpStage::kColourTable:
      return ReadColourTable();
    case BmpStage::kPixelExtent:
      return ReadPixelExtent();
    case BmpStage::kNone:
      break;
  }
  assert(false && "no such stage");
  return NotAnImage("internal: no such stage");
}

// BITMAPFILEHEADER [FILE], and the size field of the info header after it.
Status BmpParser::ReadFileHeader() {
  ByteReader in(bytes_);
  if (!in.Has(kFileHeaderBytes + 4)) return NotAnImage("file too short for the bitmap headers");
  if (in.U16() != kSignatureBM) return NotAnImage("no BM signature");
  // bfSize is compared with the real size only after the picture's size has
  // been checked, so that an oversize picture reports kTooLarge whatever else
  // its header gets wrong. The real size is what is read; bfSize may be
  // smaller (OS/2 writers put the header size there).
  file_header_.declared_file_size = in.U32();
  in.Skip(4);  // bfReserved1, bfReserved2: zero, or an OS/2 pointer's hotspot; ignored
  file_header_.pixel_offset = in.U32();
  file_header_.info_size = in.U32();
  return Status::Ok();
}

Status BmpParser::ReadInfoHeader() {
  const std::uint32_t size = file_header_.info_size;
  const std::optional<HeaderVersion> version = VersionOfSize(size);
  if (!version) return NotAnImage("unknown info header size");
  family_ = version->family;
  ByteReader in(bytes_);
  in.Skip(kFileHeaderBytes + 4);
  if (!in.Has(size - 4)) return NotAnImage("info header cut short");
  const std::uint32_t pixel_offset = file_header_.pixel_offset;
  if (pixel_offset < kFileHeaderBytes + size || pixel_offset > file_size_) {
    return NotAnImage("pixel data offset outside the file or inside the headers");
  }

  // Every reader is handed the largest header there is, zero-padded past the
  // file's one, so that none can read outside it.
  std::array<std::uint8_t, kV5HeaderBytes> header_bytes{};
  const auto present = in.Take(size - 4);
  std::copy_n(present.begin(), std::min<std::size_t>(present.size(), header_bytes.size() - 4),
              header_bytes.begin() + 4);
  ByteReader header(header_bytes);
  header.Skip(4);  // the size, read with the file header
  version->read(header, info_);
  assert(!header.overrun() && "a header reader reads past the largest header");

  InfoFields& f = info_;
  if (f.width <= 0) return NotAnImage("width not positive");
  if (f.height == 0) return NotAnImage("height zero");
  layout_.top_down = f.height < 0;
  const std::int64_t rows = layout_.top_down ? -f.height : f.height;
  if (!ImageSizeAllowed(f.width, rows)) {
    return Failure{FailureKind::kTooLarge, "picture larger than the pixel limit"};
  }
  layout_.width = static_cast<int>(f.width);
  layout_.height = static_cast<int>(rows);
  if (f.planes != 1) return NotAnImage("number of planes not 1");
  switch (f.bits_per_pixel) {
    case 1:
    case 4:
    case 8:
    case 24:
      break;
    case 2:   // Windows CE; not in [INFO]
    case 16:  // [INFO]; [CORE] has only 1, 4, 8 and 24
    case 32:
      if (family_ == HeaderFamily::kCore) {
        return NotAnImage("bit count not allowed in a core header");
      }
      break;
    case 0:  // [INFO]: the depth of an embedded JPEG or PNG stream
      return NotAnImage("embedded JPEG or PNG data not supported");
    default:
      return NotAnImage("unsupported bit count");
  }
  layout_.bits_per_pixel = static_cast<int>(f.bits_per_pixel);
  if (std::max(f.x_resolution, -f.x_resolution) > kMaxPixelsPerMetre ||
      std::max(f.y_resolution, -f.y_resolution) > kMaxPixelsPerMetre) {
    return NotAnImage("resolution beyond any device");
  }
  // For 16, 24 and 32 bits biClrUsed only sizes an optional table for
  // palette displays; it is skipped through bfOffBits and not checked.
  if (f.bits_per_pixel <= 8 && f.colours_used > (std::uint32_t{1} << f.bits_per_pixel)) {
    return NotAnImage("more colour table entries than the depth can index");
  }
  return Status::Ok();
}

bool IsRunLength(PixelFormat format) {
  return format == PixelFormat::kRle8 || format == PixelFormat::kRle4 ||
         format == PixelFormat::kRle24;
}

// The compression codes and the depths each one takes [COMP], [OS2]; then the
// colour masks of bit-field pixels.
Status BmpParser::ReadFormatAndMasks() {
  const std::uint32_t compression = info_.compression;
  const std::uint32_t bits_per_pixel = info_.bits_per_pixel;
  PixelFormat format = PixelFormat::kIndexed;
  bool masks_given = false;
  if (family_ == HeaderFamily::kOs2) {
    // OS/2 numbers its codes as Windows does up to RLE4, then differently.
    if (compression == kOs2Huffman1D)
      return NotAnImage("OS/2 Huffman 1D compression not supported");
    if (compression > kOs2Rle24) return NotAnImage("unknown compression");
  }
  if (family_ == HeaderFamily::kOs2 && compression == kOs2Rle24) {
    if (bits_per_pixel != 24) return NotAnImage("RLE24 needs 24 bits per pixel");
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
        if (bits_per_pixel != 8) return NotAnImage("RLE8 needs 8 bits per pixel");
        format = PixelFormat::kRle8;
        break;
      case kBiRle4:
        if (bits_per_pixel != 4) return NotAnImage("RLE4 needs 4 bits per pixel");
        format = PixelFormat::kRle4;
        break;
      case kBiBitfields:
      case kBiAlphaBitfields:
        if (bits_per_pixel != 16 && bits_per_pixel != 32) {
          return NotAnImage("bit fields need 16 or 32 bits per pixel");
        }
        format = PixelFormat::kBitfields;
        masks_given = true;
        break;
      case kBiJpeg:
      case kBiPng:
        return NotAnImage("embedded JPEG or PNG data not supported");
      default:
        return NotAnImage("unknown compression");
    }
  }
  // [INFO]: a top-down bitmap takes only BI_RGB or BI_BITFIELDS.
  if (IsRunLength(format) && layout_.top_down) {
    return NotAnImage("top-down rows cannot be run-length coded");
  }

  // Colour masks: in the header from 52 bytes on, else (40 bytes) after it.
  table_start_ = kFileHeaderBytes + file_header_.info_size;
  std::array<std::uint32_t, 3> masks{};
  if (masks_given) {
    if (info_.masks) {
      masks = *info_.masks;
    } else {
      const std::size_t mask_bytes = compression == kBiAlphaBitfields ? 16 : 12;
      if (file_header_.pixel_offset - table_start_ < mask_bytes) {
        return NotAnImage("colour masks overlap the pixels");
      }
      ByteReader mask_reader(bytes_.subspan(table_start_, mask_bytes));
      for (auto& mask : masks) mask = mask_reader.U32();
      table_start_ += mask_bytes;
    }
  } else if (bits_per_pixel == 16) {
    masks = {0x7C00, 0x03E0, 0x001F};  // [INFO] BI_RGB at 16 bits: 5-5-5, top bit unused
  } else if (bits_per_pixel == 32) {
    masks = {0x00FF0000, 0x0000FF00, 0x000000FF};  // [INFO] BI_RGB at 32 bits
  }
  if (format == PixelFormat::kBitfields) {
    for (std::size_t c = 0; c < 3; ++c) {
      if (!ChannelFromMask(masks[c], static_cast<int>(bits_per_pixel), layout_.channels[c])) {
        return NotAnImage("colour mask empty, not contiguous or wider than the pixel");
      }
    }
    if ((masks[0] & masks[1]) != 0 || (masks[0] & masks[2]) != 0 || (masks[1] & masks[2]) != 0) {
      return NotAnImage("colour masks overlap");
    }
    if (bits_per_pixel == 32 &&
        masks == std::array<std::uint32_t, 3>{0x00FF0000, 0x0000FF00, 0x000000FF}) {
      format = PixelFormat::kBgrx32;
    }
  }
  layout_.format = format;
  return Status::Ok();
}

// The colour table: biClrUsed entries, or with 0 as many as the depth can
// index but no more than fit before the pixels (OS/2 files give the count
// only that way). Core entries are blue, green, red; all others have a
// fourth, reserved byte.
Status BmpParser::ReadColourTable() {
  if (layout_.bits_per_pixel > 8) return Status::Ok();
  const std::size_t entry_bytes = family_ == HeaderFamily::kCore ? 3 : 4;
  const std::size_t room = (file_header_.pixel_offset - table_start_) / entry_bytes;
  std::size_t entries = info_.colours_used;
  if (entries == 0) {
    entries = std::min<std::size_t>(std::size_t{1} << layout_.bits_per_pixel, room);
  } else if (entries > room) {
    return NotAnImage("colour table overlaps the pixels");
  }
  if (entries == 0) return NotAnImage("no colour table");
  ByteReader table(bytes_.subspan(table_start_, entries * entry_bytes));
  for (std::size_t i = 0; i < entries; ++i) {
    const std::uint8_t blue = table.U8();
    const std::uint8_t green = table.U8();
    const std::uint8_t red = table.U8();
    if (entry_bytes == 4) table.Skip(1);  // rgbReserved
    layout_.palette[i] = {red, green, blue};
  }
  if (table.overrun()) return NotAnImage("colour table cut short");
  layout_.palette_size = static_cast<int>(entries);
  return Status::Ok();
}

// How many bytes of a run-length stream carry the picture: up to its
// end-of-bitmap code, which `ended` says was there. Bytes after that code
// hold no pixels.
struct RleExtent {
  std::size_t bytes = 0;
  bool ended = false;
};
RleExtent RleExtentOf(std::span<const std::uint8_t> stream, bool rle24, bool rle4) {
  std::size_t at = 0;
  while (stream.size() - at >= 2) {
    const std::uint8_t count = stream[at], value = stream[at + 1];
    at += 2;
    if (count != 0) {
      if (rle24) at = std::min(stream.size(), at + 2);
      continue;
    }
    if (value == kRleEndOfBitmap) return {at, true};
    if (value == kRleEndOfLine) continue;
    if (value == kRleDelta) {
      at = std::min(stream.size(), at + 2);
      continue;
    }
    const std::size_t literal = rle24 ? value * std::size_t{3} : rle4 ? (value + 1u) / 2 : value;
    at = std::min(stream.size(), at + literal + literal % 2);
  }
  return {stream.size(), false};
}

// The pixel data's extent. Uncompressed rows must all be there; only the last
// row's padding may be missing. A run-length stream takes biSizeImage bytes, or
// the rest of the file; where it ends early the remaining pixels stay unset.
Status BmpParser::ReadPixelExtent() {
  const std::size_t bytes_after_offset = file_size_ - file_header_.pixel_offset;
  if (info_.image_size > bytes_after_offset) {
    return NotAnImage("pixel data size beyond the end of the file");
  }
  if (file_header_.declared_file_size > file_size_) {
    return NotAnImage("file shorter than its header says");
  }
  std::size_t pixel_bytes = bytes_after_offset;
  if (IsRunLength(layout_.format)) {
    if (info_.image_size != 0) pixel_bytes = info_.image_size;
    // Two bytes of escapes end any picture: refused before it is allocated.
    // Counted to the end-of-bitmap code where the stream is at hand.
    RleExtent extent{pixel_bytes, true};
    if (bytes_.size() >= file_header_.pixel_offset + pixel_bytes) {
      extent =
          RleExtentOf(bytes_.subspan(file_header_.pixel_offset, pixel_bytes),
                      layout_.format == PixelFormat::kRle24, layout_.format == PixelFormat::kRle4);
    }
    if (!InProportionToStoredBytes(layout_.width, layout_.height,
                                   static_cast<std::int64_t>(extent.bytes))) {
      if (!extent.ended) return NotAnImage("run-length data cut short");
      return Failure{FailureKind::kTooLarge, "run-length picture out of proportion to its data"};
    }
  } else {
    const std::int64_t bits = layout_.bits_per_pixel;
    const std::int64_t stride = BmpRowStride(layout_.width, layout_.bits_per_pixel);
    const std::int64_t last_row = (layout_.width * bits + 7) / 8;
    std::int64_t needed = 0;
    if (!MulAddFits(stride, layout_.height - 1, last_row, needed) ||
        needed > static_cast<std::int64_t>(bytes_after_offset)) {
      return NotAnImage("pixel data cut short");
    }
  }
  layout_.pixel_offset = file_header_.pixel_offset;
  layout_.pixel_bytes = pixel_bytes;
  return Status::Ok();
}

Result<Bitmap> BmpParser::DecodePixels() {
  if (Status status = RunTo(BmpStage::kPixelExtent); !status.ok()) return status.failure();
  assert(bytes_.size() == file_size_ && "pixels decoded from memory need the whole file");
  auto bitmap = Bitmap::Uninitialized(layout_.width, layout_.height);
  if (!bitmap.ok()) return bitmap.failure();
  MemoryRows rows(bytes_.subspan(layout_.pixel_offset, layout_.pixel_bytes));
  Status status =
      IsRunLength(layout_.format) ? DecodeRle(bitmap.value()) : DecodeRows(bitmap.value(), rows);
  if (!status.ok()) return status.failure();
  return bitmap;
}

Result<Bitmap> BmpParser::DecodeRowsFrom(const FileReader& file) {
  if (Status status = RunTo(BmpStage::kPixelExtent); !status.ok()) return status.failure();
  assert(!IsRunLength(layout_.format) && "run-length data is decoded from memory");
  auto bitmap = Bitmap::Uninitialized(layout_.width, layout_.height);
  if (!bitmap.ok()) return bitmap.failure();
  // About a megabyte of rows at a time, at least one.
  const auto stride = static_cast<std::size_t>(BmpRowStride(layout_.width, layout_.bits_per_pixel));
  const std::size_t block = stride * std::max<std::size_t>(1, (std::size_t{1} << 20) / stride);
  std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[block]);
  if (!buffer) return Failure{FailureKind::kOutOfMemory, "no memory for reading the file"};
  FileRows rows(file, layout_.pixel_offset, layout_.pixel_bytes, {buffer.get(), block});
  if (Status status = DecodeRows(bitmap.value(), rows); !status.ok()) return status.failure();
  return bitmap;
}

// A row of `width` pixels looked up in the palette, pixel x's index being
// index_of(x). Returns the highest index used. A template, so that the whole
// bytes of 8-bit rows keep a loop of their own without the bit arithmetic.
template <class IndexOf>
std::uint8_t PaletteRow(int width, const std::array<Rgb, 256>& palette, std::uint8_t* out,
                        IndexOf index_of) {
  std::uint8_t highest = 0;
  for (int x = 0; x < width; ++x, out += 3) {
    const std::uint8_t index = index_of(x);
    highest = std::max(highest, index);
    const Rgb c = palette[index];
    out[0] = c.r;
    out[1] = c.g;
    out[2] = c.b;
  }
  return highest;
}

// One row of colour-table indices, `bits` (1, 2, 4 or 8) to a pixel, the
// leftmost pixel in the high bits of the first byte. Returns the highest index used.
std::uint8_t IndexedRow(const std::uint8_t* source, int width, int bits,
                        const std::array<Rgb, 256>& palette, std::uint8_t* out) {
  if (bits == 8) return PaletteRow(width, palette, out, [source](int x) { return source[x]; });
  const int per_byte = 8 / bits;
  const unsigned value_mask = (1u << bits) - 1;
  return PaletteRow(width, palette, out, [=](int x) {
    const int shift = 8 - bits * (x % per_byte + 1);
    return static_cast<std::uint8_t>((source[x / per_byte] >> shift) & value_mask);
  });
}

Status BmpParser::DecodeRows(Bitmap& bitmap, RowSource& in) {
  const Layout& l = layout_;
  const auto stride = static_cast<std::size_t>(BmpRowStride(l.width, l.bits_per_pixel));
  const auto row_used = (static_cast<std::size_t>(l.width) * l.bits_per_pixel + 7) / 8;

  // Built once, outside the row loop; only bit-field pixels use them.
  std::unique_ptr<std::array<ChannelScale, 3>> scales;
  if (l.format == PixelFormat::kBitfields) {
    scales.reset(new (std::nothrow) std::array<ChannelScale, 3>{
        ChannelScale(l.channels[0]), ChannelScale(l.channels[1]), ChannelScale(l.channels[2])});
    if (!scales) return Failure{FailureKind::kOutOfMemory, "no memory for the colour scales"};
  }

  std::uint8_t highest_index = 0;
  for (int i = 0; i < l.height; ++i) {
    // The last row may lack its padding; the pixel-extent stage checked the rest is there.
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
        SwapRedAndBlue(s, out, static_cast<std::size_t>(width));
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
Status BmpParser::DecodeRle(Bitmap& bitmap) {
  const Layout& l = layout_;
  bitmap.fill(l.format == PixelFormat::kRle24 ? kBlack : l.palette[0]);
  ByteReader in(bytes_.subspan(l.pixel_offset, l.pixel_bytes));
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

}  // namespace

std::int64_t BmpRowStride(std::int64_t width, int bits_per_pixel) {
  assert(width >= 0 && width <= std::numeric_limits<std::int32_t>::max() && bits_per_pixel >= 0 &&
         bits_per_pixel <= 64 && "row stride asked for an impossible width or depth");
  return (width * bits_per_pixel + 31) / 32 * 4;
}

Result<Bitmap> DecodeBmp(std::span<const std::uint8_t> bytes) {
  BmpParser parser(bytes);
  return parser.DecodePixels();
}

Result<BmpInfo> DecodeBmpInfo(std::span<const std::uint8_t> bytes) {
  BmpParser parser(bytes);
  if (Status status = parser.RunTo(BmpStage::kPixelExtent); !status.ok()) return status.failure();
  const Layout& layout = parser.layout();
  return BmpInfo{layout.width, layout.height, layout.bits_per_pixel};
}

namespace {

// The parser's first two stages on the file's first bytes: a file they refuse
// (not a bitmap, or a picture over the limit) is refused before it is read
// whole, with the answer the parser would give from the whole file.
Status CheckBmpHeaders(const FileReader& file) {
  std::array<std::uint8_t, kMaxHeadersBytes> prefix{};
  const auto length = static_cast<std::size_t>(
      std::min<std::int64_t>(file.size(), static_cast<std::int64_t>(prefix.size())));
  const std::span<std::uint8_t> head(prefix.data(), length);
  // A file that shrank since it was opened is the whole read's business.
  if (!file.ReadAt(0, head)) return Status::Ok();
  BmpParser parser(head, static_cast<std::size_t>(file.size()));
  return parser.RunTo(BmpStage::kInfoHeader);
}

// An uncompressed picture decoded row by row from the file, its headers and
// colour table read first; nullopt for a file that has to be read whole (run
// lengths, or headers the first bytes do not hold), which then gets the
// whole file's answer.
std::optional<Result<Bitmap>> ReadBmpRows(const FileReader& file) {
  std::array<std::uint8_t, kFileHeaderBytes> file_header{};
  if (file.size() > kMaxFileBytes || !file.ReadAt(0, file_header)) return std::nullopt;
  // bfOffBits: headers, masks and colour table lie before it in any sound file.
  const std::uint32_t pixel_offset = file_header[10] | file_header[11] << 8 |
                                     file_header[12] << 16 |
                                     static_cast<std::uint32_t>(file_header[13]) << 24;
  constexpr std::uint32_t kMostBeforePixels = 64 * 1024;
  if (pixel_offset > kMostBeforePixels || pixel_offset > file.size()) return std::nullopt;
  std::vector<std::uint8_t> head(pixel_offset);
  if (!file.ReadAt(0, head)) return std::nullopt;
  BmpParser parser(head, static_cast<std::size_t>(file.size()));
  // Whatever the first bytes cannot answer, the whole file answers.
  if (!parser.RunTo(BmpStage::kPixelExtent).ok() || IsRunLength(parser.layout().format)) {
    return std::nullopt;
  }
  return parser.DecodeRowsFrom(file);
}

}  // namespace

Result<Bitmap> ReadBmpFile(const FileLocation& path) {
  std::optional<Result<Bitmap>> rows;
  const Status read = ReadFileThrough(path, [&rows](const FileReader& file) -> Status {
    if (Status headers = CheckBmpHeaders(file); !headers.ok()) return headers;
    rows = ReadBmpRows(file);
    return Status::Ok();
  });
  if (!read.ok()) return read.failure();
  if (rows) return std::move(*rows);
  auto file = ReadWholeFile(path, kMaxFileBytes, CheckBmpHeaders);
  if (!file.ok()) return file.failure();
  return DecodeBmp(file.value().bytes());
}

}  // namespace pomurino
