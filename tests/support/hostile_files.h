// Small files made to cost a reader far more than their size: JPEG files
// whose scans hold no data (arithmetic coding reads a scan that ends at once
// as all zeros), many-scan progressions, a run-length bitmap that ends at
// once, and each of them cut in half. Shared by the tests and the benchmark.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pomurino::testing {

struct HostileFile {
  std::string name;
  std::vector<std::uint8_t> bytes;
};

namespace hostile_detail {

using Bytes = std::vector<std::uint8_t>;

inline void PutBig16(Bytes& out, unsigned value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

inline void PutLittle32(Bytes& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Start of image and a quantisation table of ones, which every component uses.
inline Bytes JpegStart() {
  Bytes out{0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00};
  out.insert(out.end(), 64, 1);
  return out;
}

// A frame header of three full-resolution components; 0xC9 is sequential and
// 0xCA progressive, both arithmetic-coded.
inline void Frame(Bytes& out, std::uint8_t marker, unsigned width, unsigned height) {
  out.insert(out.end(), {0xFF, marker, 0x00, 0x11, 0x08});
  PutBig16(out, height);
  PutBig16(out, width);
  out.push_back(3);
  for (std::uint8_t component = 1; component <= 3; ++component) {
    out.insert(out.end(), {component, 0x11, 0x00});
  }
}

// A scan header with no entropy-coded data after it.
inline void Scan(Bytes& out, const std::vector<std::uint8_t>& components, std::uint8_t first,
                 std::uint8_t last, std::uint8_t high_bit, std::uint8_t low_bit) {
  out.insert(out.end(), {0xFF, 0xDA});
  PutBig16(out, static_cast<unsigned>(6 + 2 * components.size()));
  out.push_back(static_cast<std::uint8_t>(components.size()));
  for (std::uint8_t component : components) out.insert(out.end(), {component, 0x00});
  out.insert(out.end(), {first, last, static_cast<std::uint8_t>(high_bit << 4 | low_bit)});
}

inline void End(Bytes& out) {
  out.insert(out.end(), {0xFF, 0xD9});
}

// A progression the standard allows: the DC of all three components, then
// every AC coefficient of each on its own, bit by bit from bit 10 down (2,080
// scans).
inline Bytes ManyScans(unsigned width, unsigned height) {
  Bytes out = JpegStart();
  Frame(out, 0xCA, width, height);
  Scan(out, {1, 2, 3}, 0, 0, 0, 0);
  for (std::uint8_t component = 1; component <= 3; ++component) {
    for (std::uint8_t k = 1; k <= 63; ++k) {
      Scan(out, {component}, k, k, 0, 10);
      for (std::uint8_t bit = 10; bit > 0; --bit) {
        Scan(out, {component}, k, k, bit, static_cast<std::uint8_t>(bit - 1));
      }
    }
  }
  End(out);
  return out;
}

inline Bytes SequentialArithmetic(unsigned width, unsigned height) {
  Bytes out = JpegStart();
  Frame(out, 0xC9, width, height);
  Scan(out, {1, 2, 3}, 0, 63, 0, 0);
  End(out);
  return out;
}

// The DC scan and one AC scan of each component, as a short progression has.
inline Bytes ProgressiveArithmetic(unsigned width, unsigned height) {
  Bytes out = JpegStart();
  Frame(out, 0xCA, width, height);
  Scan(out, {1, 2, 3}, 0, 0, 0, 0);
  for (std::uint8_t component = 1; component <= 3; ++component) Scan(out, {component}, 1, 63, 0, 0);
  End(out);
  return out;
}

// An 8-bit run-length bitmap whose data is only the end-of-bitmap escape: a
// whole picture of palette entry 0.
inline Bytes Rle8EndingAtOnce(std::uint32_t width, std::uint32_t height) {
  const std::uint32_t offset = 14 + 40 + 256 * 4;
  const Bytes pixels{0, 1};
  Bytes out{'B', 'M'};
  PutLittle32(out, offset + static_cast<std::uint32_t>(pixels.size()));
  PutLittle32(out, 0);
  PutLittle32(out, offset);
  PutLittle32(out, 40);
  PutLittle32(out, width);
  PutLittle32(out, height);
  out.insert(out.end(), {1, 0, 8, 0});  // planes, bits per pixel
  PutLittle32(out, 1);                  // BI_RLE8
  PutLittle32(out, static_cast<std::uint32_t>(pixels.size()));
  for (int field = 0; field < 4; ++field) PutLittle32(out, 0);
  out.resize(offset, 0);
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

// About 1.2 MB of what holds no pixels, which a budget counting the whole
// file would take for picture data: comment segments after a JPEG file's
// start, zeros after a run-length bitmap's end (its stream then said to run
// to the file's end).
constexpr std::size_t kPaddingBytes = std::size_t{1200} << 10;

inline Bytes JpegPadded(const Bytes& jpeg) {
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  while (out.size() < kPaddingBytes) {
    out.insert(out.end(), {0xFF, 0xFE, 0xFF, 0xFF});
    out.insert(out.end(), 0xFFFD, 'c');
  }
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

inline Bytes BmpPadded(Bytes bmp) {
  for (int i = 0; i < 4; ++i) bmp[34 + i] = 0;  // biSizeImage: the rest of the file
  bmp.insert(bmp.end(), kPaddingBytes, 0);
  const auto size = static_cast<std::uint32_t>(bmp.size());
  for (int i = 0; i < 4; ++i) bmp[2 + i] = static_cast<std::uint8_t>(size >> (8 * i));
  return bmp;
}

}  // namespace hostile_detail

// Every hostile file, then each cut short under the same name with "-cut":
// the many-scan ones in half, the others just before their last two bytes (a
// JPEG file's end marker, a bitmap's end-of-bitmap escape), so that the cut
// is noticed only once the picture's data has all been read.
inline std::vector<HostileFile> HostileFiles() {
  using namespace hostile_detail;
  std::vector<HostileFile> files = {
      {"many-scans-16384.jpg", ManyScans(16384, 16384)},
      {"many-scans-1024.jpg", ManyScans(1024, 768)},
      {"arithmetic-16384.jpg", SequentialArithmetic(16384, 16384)},
      {"arithmetic-progressive-16384.jpg", ProgressiveArithmetic(16384, 16384)},
      {"rle8-16384.bmp", Rle8EndingAtOnce(16384, 16384)},
      {"padded-arithmetic-16384.jpg", JpegPadded(SequentialArithmetic(16384, 16384))},
      {"padded-rle8-16384.bmp", BmpPadded(Rle8EndingAtOnce(16384, 16384))},
  };
  const std::size_t whole = files.size();
  for (std::size_t i = 0; i < whole; ++i) {
    std::string name = files[i].name;
    name.insert(name.rfind('.'), "-cut");
    const auto& bytes = files[i].bytes;
    const std::size_t kept = bytes.size() > 4096 ? bytes.size() / 2 : bytes.size() - 2;
    files.push_back({name, Bytes(bytes.begin(), bytes.begin() + static_cast<long>(kept))});
  }
  return files;
}

}  // namespace pomurino::testing
