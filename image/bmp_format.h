// The numbers of the Windows and OS/2 bitmap formats, shared by the reader
// (bmp_file.cpp) and the writer (bmp_writer.cpp).
//
// Format references, cited beside the numbers (Microsoft pages under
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
#pragma once

#include <cstddef>
#include <cstdint>

namespace pomurino::bmp {

inline constexpr std::size_t kFileHeaderBytes = 14;  // [FILE] sizeof(BITMAPFILEHEADER)
// [FILE] bfType "BM". OS/2's "BA" (bitmap array), "CI", "IC", "PT" ... are not bitmaps.
inline constexpr std::uint16_t kSignatureBM = 0x4D42;
inline constexpr std::uint32_t kCoreHeaderBytes = 12;    // [CORE] bcSize
inline constexpr std::uint32_t kOs2MinHeaderBytes = 16;  // [OS2] cbFix: the fields up to cBitCount
inline constexpr std::uint32_t kOs2MaxHeaderBytes = 64;  // [OS2] cbFix of the whole header
inline constexpr std::uint32_t kInfoHeaderBytes = 40;    // [INFO] biSize
inline constexpr std::uint32_t kV2HeaderBytes = 52;      // [SUITE] INFO + red, green, blue masks
inline constexpr std::uint32_t kV3HeaderBytes = 56;      // [SUITE] V2 + alpha mask
inline constexpr std::uint32_t kV4HeaderBytes = 108;     // [V4] bV4Size
inline constexpr std::uint32_t kV5HeaderBytes = 124;     // [V5] bV5Size, the largest there is

// biCompression values. [COMP]
inline constexpr std::uint32_t kBiRgb = 0;
inline constexpr std::uint32_t kBiRle8 = 1;
inline constexpr std::uint32_t kBiRle4 = 2;
inline constexpr std::uint32_t kBiBitfields = 3;  // OS/2 2.x: Huffman 1D [OS2]
inline constexpr std::uint32_t kBiJpeg = 4;       // OS/2 2.x: RLE24 [OS2]
inline constexpr std::uint32_t kBiPng = 5;
inline constexpr std::uint32_t kBiAlphaBitfields = 6;  // Windows CE: four masks after 40 bytes
inline constexpr std::uint32_t kOs2Huffman1D = 3;      // [OS2] BCA_HUFFMAN1D
inline constexpr std::uint32_t kOs2Rle24 = 4;          // [OS2] BCA_RLE24

}  // namespace pomurino::bmp
