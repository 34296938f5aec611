#include "image/jpeg_encoder.h"

#include <algorithm>
#include <cstddef>
#include <functional>

#include "jpeg_library.h"
#include "system/atomic_file.h"

namespace pomurino {
namespace {

using namespace jpeg_library;

Failure EncodeFailure(int message_code) {
  switch (message_code) {
    case JERR_OUT_OF_MEMORY:
      return {FailureKind::kOutOfMemory, "no memory for encoding the JPEG file"};
    case JERR_FILE_WRITE:
      return {FailureKind::kWriteFailed, "writing the JPEG file failed"};
    default:
      return {FailureKind::kWriteFailed, "the JPEG encoder failed"};
  }
}

// Where the compressed bytes go: the file being written, or memory.
using ByteSink = std::function<bool(std::span<const std::uint8_t>)>;

// A libjpeg destination that hands the compressed bytes on a buffer at a
// time, so a file being written never holds the whole stream in memory.
struct SinkDestination {
  static constexpr std::size_t kBufferSize = 64 * 1024;

  jpeg_destination_mgr library;  // first, so the library's pointer converts back
  const ByteSink* sink;
  JOCTET* buffer;

  static SinkDestination& Of(j_compress_ptr info) {
    return *reinterpret_cast<SinkDestination*>(info->dest);
  }
  static void Start(j_compress_ptr info) {
    SinkDestination& self = Of(info);
    // From the image pool: freed by the library with the rest of its memory.
    self.buffer = static_cast<JOCTET*>(
        (*info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE, kBufferSize));
    self.library.next_output_byte = self.buffer;
    self.library.free_in_buffer = kBufferSize;
  }
  static void Write(j_compress_ptr info, std::size_t size) {
    SinkDestination& self = Of(info);
    const bool written = (*self.sink)({self.buffer, size});
    if (!written) ERREXIT(info, JERR_FILE_WRITE);
  }
  // Called when the buffer is full; libjpeg expects it to be empty afterwards.
  static boolean Flush(j_compress_ptr info) {
    Write(info, kBufferSize);
    SinkDestination& self = Of(info);
    self.library.next_output_byte = self.buffer;
    self.library.free_in_buffer = kBufferSize;
    return TRUE;
  }
  static void Finish(j_compress_ptr info) {
    Write(info, kBufferSize - Of(info).library.free_in_buffer);
  }
};

struct EncodeSession {
  explicit EncodeSession(const ByteSink& sink) {
    info.err = &errors.library;
    destination.library.init_destination = SinkDestination::Start;
    destination.library.empty_output_buffer = SinkDestination::Flush;
    destination.library.term_destination = SinkDestination::Finish;
    destination.sink = &sink;
  }
  ~EncodeSession() { jpeg_destroy_compress(&info); }
  EncodeSession(const EncodeSession&) = delete;
  EncodeSession& operator=(const EncodeSession&) = delete;

  int message_code() const { return errors.library.msg_code; }

  jpeg_compress_struct info{};
  ErrorManager errors{};
  SinkDestination destination{};
};

// Writes the whole JPEG stream; false with the reason in the session.
bool EncodeRows(EncodeSession& session, const Bitmap& picture, int quality, int mode) {
  InstallErrorManager(session.errors);
  if (setjmp(session.errors.jump)) return false;
  jpeg_compress_struct& info = session.info;
  jpeg_create_compress(&info);
  info.dest = &session.destination.library;
  info.image_width = static_cast<JDIMENSION>(picture.width());
  info.image_height = static_cast<JDIMENSION>(picture.height());
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // YCbCr with a JFIF header, Huffman-coded baseline, the slow exact DCT.
  jpeg_set_defaults(&info);
  // Forcing baseline caps the quantisation values at 255, which low qualities
  // would exceed.
  jpeg_set_quality(&info, quality, TRUE);
  // Luma blocks per chroma block: 1 = 1x1, 2 = 2 wide, 4 = 2 wide and 2 high.
  info.comp_info[0].h_samp_factor = mode == 1 ? 1 : 2;
  info.comp_info[0].v_samp_factor = mode == 4 ? 2 : 1;
  info.comp_info[1].h_samp_factor = info.comp_info[1].v_samp_factor = 1;
  info.comp_info[2].h_samp_factor = info.comp_info[2].v_samp_factor = 1;
  jpeg_start_compress(&info, TRUE);
  JSAMPROW rows[kRowsPerBatch];
  while (info.next_scanline < info.image_height) {
    const int first = static_cast<int>(info.next_scanline);
    const int count = std::min(kRowsPerBatch, picture.height() - first);
    // libjpeg takes mutable rows but only reads them.
    for (int r = 0; r < count; ++r) rows[r] = const_cast<JSAMPROW>(picture.row(first + r));
    jpeg_write_scanlines(&info, rows, static_cast<JDIMENSION>(count));
  }
  jpeg_finish_compress(&info);
  return true;
}

}  // namespace

Status CheckEncodingArguments(int quality, int mode) {
  if (quality < 1 || quality > 100) {
    return Failure{FailureKind::kBadArgument, "JPEG quality outside 1..100"};
  }
  if (mode != 1 && mode != 2 && mode != 4) {
    return Failure{FailureKind::kBadArgument, "JPEG subsampling mode other than 1, 2 or 4"};
  }
  return Status::Ok();
}

Status WriteJpegFile(const Bitmap& picture, const FileLocation& path, int quality, int mode) {
  if (Status arguments = CheckEncodingArguments(quality, mode); !arguments.ok()) return arguments;
  if (picture.width() == 0 || picture.height() == 0) {
    return Failure{FailureKind::kBadArgument, "an empty picture has no JPEG form"};
  }
  return WriteFileAtomically(path, [&](FileSink& file) -> Status {
    const ByteSink sink = [&file](std::span<const std::uint8_t> bytes) {
      return file.Write(bytes).ok();
    };
    EncodeSession session(sink);
    if (!EncodeRows(session, picture, quality, mode)) return EncodeFailure(session.message_code());
    return Status::Ok();
  });
}

Result<std::vector<std::uint8_t>> EncodeJpeg(const Bitmap& picture, int quality, int mode) {
  if (Status arguments = CheckEncodingArguments(quality, mode); !arguments.ok()) {
    return arguments.failure();
  }
  if (picture.width() == 0 || picture.height() == 0) {
    return Failure{FailureKind::kBadArgument, "an empty picture has no JPEG form"};
  }
  std::vector<std::uint8_t> bytes;
  const ByteSink sink = [&bytes](std::span<const std::uint8_t> more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return true;
  };
  EncodeSession session(sink);
  if (!EncodeRows(session, picture, quality, mode)) return EncodeFailure(session.message_code());
  return bytes;
}

}  // namespace pomurino
