// Reading reference PNG files in tests, with libpng.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pomurino::testutil {

// A PNG reduced to 8-bit RGB: palette and grey images expanded, 16-bit
// samples rounded to 8 bits (v x 255 / 65535). Alpha and transparency (tRNS)
// are kept apart from the colour, in `alpha`.
struct PngImage {
  int width = 0;
  int height = 0;
  int source_bit_depth = 0;         // bits per sample in the file, 1..16
  std::vector<std::uint8_t> rgb;    // width x 3 bytes a row, top row first
  std::vector<std::uint8_t> alpha;  // width bytes a row; empty when the file has no alpha
};

// The image, or nothing (with the reason in `error`) when the file cannot be read.
std::optional<PngImage> ReadPng(const std::filesystem::path& path, std::string* error);

}  // namespace pomurino::testutil
