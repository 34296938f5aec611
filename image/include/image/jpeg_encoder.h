// The JPEG encoder, on libjpeg-turbo: pictures to baseline JFIF files and
// streams.
#pragma once

#include <cstdint>
#include <vector>

#include "image/bitmap.h"
#include "system/failure.h"
#include "system/file_io.h"

namespace pomurino {

// kBadArgument for a quality or a subsampling mode the encoder does not take
// (see WriteJpegFile); checked before any work is done.
Status CheckEncodingArguments(int quality, int mode);

// Encodes a picture as a baseline JFIF file. `quality` 1..100 is the libjpeg
// quality scale; `mode` selects the chroma subsampling by the number of luma
// blocks that share one chroma block: 1 = 4:4:4, 2 = 4:2:2, 4 = 4:2:0.
// Written atomically; kBadArgument for other values.
Status WriteJpegFile(const Bitmap& picture, const FileLocation& path, int quality, int mode);
// The same stream in memory.
Result<std::vector<std::uint8_t>> EncodeJpeg(const Bitmap& picture, int quality, int mode);

}  // namespace pomurino
