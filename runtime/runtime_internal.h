// What the files of the runtime's operations share; not for the program.
#pragma once

#include <string>

#include "runtime/runtime.h"
#include "text/file_names.h"
#include "text/sjis.h"

namespace pomurino::runtime_detail {

// The colour table every new picture gets, and the window's table until the
// program sets its own.
inline constexpr Rgb kPictureColours[16] = {
    {0, 0, 0},     {128, 128, 128}, {0, 0, 128},     {0, 0, 255},    {128, 0, 0},   {255, 0, 0},
    {128, 0, 128}, {255, 0, 255},   {0, 128, 0},     {0, 255, 0},    {0, 128, 128}, {0, 255, 255},
    {128, 128, 0}, {255, 255, 0},   {192, 192, 192}, {255, 255, 255}};

// What ClearScreen leaves on the window.
inline constexpr Rgb kWindowBackground = kWhite;

// A program text as the window system and the file system want it.
inline std::string Utf8(const std::string& cp932) {
  return Cp932ToUtf8Lossy(cp932);
}

inline int CheckedColour(int colour) {
  if (colour < 0 || colour > 15) Runtime::Raise(error_code::kBadArgument);
  return colour;
}

}  // namespace pomurino::runtime_detail
