#include "image/jpeg_decoder.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "image/exif.h"
#include "jpeg_decoding.h"
#include "jpeg_library.h"

namespace pomurino {
namespace jpeg_decoding {
namespace {

using namespace jpeg_library;

// A turned picture is written column by column, each batch touching every
// row of the picture (a page each), so turned pictures take batches of about
// this many bytes: 16-row batches made a turned 20-megapixel photo decode a
// quarter slower.
constexpr std::size_t kTurnedBatchBytes = std::size_t{2} << 20;
constexpr int kMaxRowsPerBatch = 256;

Failure DecodeFailure(int message_code) {
  switch (message_code) {
    case JERR_IMAGE_TOO_BIG:
      return {FailureKind::kTooLarge, "JPEG picture size outside the allowed range"};
    case JERR_OUT_OF_MEMORY:
      return {FailureKind::kOutOfMemory, "no memory for decoding the JPEG file"};
    case JERR_INPUT_EMPTY:
      return {FailureKind::kNotAnImage, "the JPEG file is empty"};
    case JERR_NO_SOI:
      return {FailureKind::kNotAnImage, "not a JPEG file"};
    case JERR_BAD_PRECISION:
      return {FailureKind::kUnsupportedKind, "only 8-bit JPEG samples are supported"};
    case JERR_SOF_UNSUPPORTED:
      return {FailureKind::kUnsupportedKind, "lossless and hierarchical JPEG are not supported"};
    case JWRN_JPEG_EOF:
      return {FailureKind::kNotAnImage, "the JPEG file ends before its picture is complete"};
    case JERR_FILE_READ:
      return {FailureKind::kFileNotFound, "the file cannot be read"};
    default:
      return {FailureKind::kNotAnImage, "the JPEG data is damaged or of an unsupported kind"};
  }
}

// ---------------------------------------------------------------------------
// EXIF orientation

// The first EXIF segment decides; later APP1 segments are XMP or copies.
Orientation OrientationOf(std::span<const std::uint8_t> first_exif_segment) {
  return first_exif_segment.empty() ? Orientation{} : ExifOrientation(first_exif_segment);
}

// ---------------------------------------------------------------------------
// Decoding

// The most scans a file may have. A sequential file has one per component at
// most, and encoders split a progressive one into about ten (libjpeg's and
// mozjpeg's scripts), a few dozen at the very most; but each scan is decoded
// over the whole picture, and the standard lets a progression run to
// thousands of scans that hold almost nothing.
constexpr int kMaxScans = 100;

// Feeds the decoder from an open file a chunk at a time, so that the
// compressed photo is never held whole; or from bytes in memory. Read with
// pread, so that the strips' decoders each read the one file at their own
// places. A strip's decoder is first given headers of its own (`prefix`),
// then the file's data from where its strip begins.
constexpr std::size_t kFileChunkBytes = std::size_t{64} << 10;
struct ChunkSource {
  jpeg_source_mgr manager{};  // first, so the library's pointer converts back
  JpegInput input;
  std::int64_t next_offset = 0;  // of the next chunk
  std::vector<std::uint8_t> prefix;
  bool prefix_given = false;
  std::unique_ptr<std::uint8_t[]> buffer;
};

void StartChunkSource(j_decompress_ptr) {}
void EndChunkSource(j_decompress_ptr) {}

boolean FillFromChunks(j_decompress_ptr info) {
  auto& source = *reinterpret_cast<ChunkSource*>(info->src);
  if (!source.prefix_given) {
    source.prefix_given = true;
    source.manager.next_input_byte = source.prefix.data();
    source.manager.bytes_in_buffer = source.prefix.size();
    return TRUE;
  }
  std::size_t size = 0;
  if (source.input.file == nullptr) {
    // In memory the rest is handed over at once.
    const auto at =
        static_cast<std::size_t>(std::min<std::int64_t>(source.next_offset, source.input.size()));
    size = source.input.bytes.size() - at;
    source.manager.next_input_byte = source.input.bytes.data() + at;
  } else {
    const std::optional<std::size_t> got =
        source.input.file->ReadUpTo(source.next_offset, {source.buffer.get(), kFileChunkBytes});
    if (!got) ERREXIT(info, JERR_FILE_READ);
    size = *got;
    source.manager.next_input_byte = source.buffer.get();
  }
  source.next_offset += static_cast<std::int64_t>(size);
  if (size == 0) {
    // As libjpeg's own file source does: the data ends in an end marker, with
    // the warning that the error manager turns into a failure.
    WARNMS(info, JWRN_JPEG_EOF);
    static const std::uint8_t kEnd[] = {0xFF, JPEG_EOI};
    source.manager.next_input_byte = kEnd;
    size = sizeof kEnd;
  }
  source.manager.bytes_in_buffer = size;
  return TRUE;
}

void SkipInChunks(j_decompress_ptr info, long count) {
  if (count <= 0) return;
  auto& source = *reinterpret_cast<ChunkSource*>(info->src);
  const auto skipped = static_cast<std::size_t>(count);
  if (skipped <= source.manager.bytes_in_buffer) {
    source.manager.next_input_byte += skipped;
    source.manager.bytes_in_buffer -= skipped;
    return;
  }
  source.next_offset += static_cast<std::int64_t>(skipped - source.manager.bytes_in_buffer);
  source.manager.bytes_in_buffer = 0;
}

// Owns the decompressor. Zero-initialised, so destroying it is safe whether or
// not jpeg_create_decompress got as far as setting up the memory manager.
struct DecodeSession {
  DecodeSession() { info.err = &errors.library; }
  ~DecodeSession() { jpeg_destroy_decompress(&info); }
  DecodeSession(const DecodeSession&) = delete;
  DecodeSession& operator=(const DecodeSession&) = delete;

  // Why the library was left.
  Failure failure() const {
    if (too_many_scans) return {FailureKind::kNotAnImage, "the JPEG file has too many scans"};
    return DecodeFailure(errors.library.msg_code);
  }

  jpeg_decompress_struct info{};
  ErrorManager errors{};
  jpeg_progress_mgr progress{};
  bool too_many_scans = false;
  // The first EXIF segment, copied (it is 64 KB at most); later APP1
  // segments are skipped, not kept.
  std::unique_ptr<std::uint8_t[]> first_exif_bytes;
  std::size_t first_exif_size = 0;
  bool exif_seen = false;
  std::span<const std::uint8_t> first_exif() const {
    return {first_exif_bytes.get(), first_exif_size};
  }
  // The file read in chunks, when the input is a file or the session
  // decodes a strip of its own.
  ChunkSource chunks;
};

// The APP1 reader: notes where the first EXIF segment lies and skips every
// APP1 segment, so that a file of many large segments costs no memory.
boolean NoteFirstExif(j_decompress_ptr info) {
  jpeg_source_mgr& source = *info->src;
  auto next_byte = [&]() -> int {
    if (source.bytes_in_buffer == 0 && !source.fill_input_buffer(info)) return -1;
    --source.bytes_in_buffer;
    return *source.next_input_byte++;
  };
  const int high = next_byte();
  const int low = next_byte();
  if (high < 0 || low < 0) return FALSE;
  long length = std::max(0L, static_cast<long>(high << 8 | low) - 2);
  auto& session = *static_cast<DecodeSession*>(info->client_data);
  constexpr std::uint8_t kExifId[] = {'E', 'x', 'i', 'f', 0, 0};
  if (!session.exif_seen && static_cast<std::size_t>(length) >= sizeof kExifId) {
    // The segment's first bytes tell; an EXIF one is copied whole.
    std::uint8_t id[sizeof kExifId];
    for (std::uint8_t& byte : id) {
      const int next = next_byte();
      if (next < 0) return FALSE;
      byte = static_cast<std::uint8_t>(next);
    }
    length -= static_cast<long>(sizeof id);
    if (std::equal(std::begin(kExifId), std::end(kExifId), id)) {
      session.exif_seen = true;
      const auto size = sizeof id + static_cast<std::size_t>(length);
      session.first_exif_bytes.reset(new (std::nothrow) std::uint8_t[size]);
      if (!session.first_exif_bytes) ERREXIT(info, JERR_OUT_OF_MEMORY);
      std::copy(std::begin(id), std::end(id), session.first_exif_bytes.get());
      for (std::size_t at = sizeof id; at < size; ++at) {
        const int next = next_byte();
        if (next < 0) return FALSE;
        session.first_exif_bytes[at] = static_cast<std::uint8_t>(next);
      }
      session.first_exif_size = size;
      return TRUE;
    }
  }
  if (length > 0) source.skip_input_data(info, length);
  return TRUE;
}

// Called by the library between rows of blocks, also while it reads the scans
// of a progressive file before its first output row: a scan past the limit
// ends decoding.
void CountScans(j_common_ptr common) {
  const auto info = reinterpret_cast<j_decompress_ptr>(common);
  if (info->input_scan_number <= kMaxScans) return;
  static_cast<DecodeSession*>(info->client_data)->too_many_scans = true;
  common->err->error_exit(common);
}

// Reads the markers up to the first scan; false with the reason in the session.
bool ReadHeaders(DecodeSession& session, const JpegInput& input) {
  InstallErrorManager(session.errors);
  if (setjmp(session.errors.jump)) return false;
  jpeg_create_decompress(&session.info);
  session.info.client_data = &session;
  session.progress.progress_monitor = CountScans;
  session.info.progress = &session.progress;
  jpeg_set_marker_processor(&session.info, JPEG_APP0 + 1, NoteFirstExif);
  if (input.file != nullptr || !session.chunks.prefix.empty()) {
    ChunkSource& source = session.chunks;
    source.input = input;
    source.prefix_given = source.prefix.empty();
    source.manager.init_source = StartChunkSource;
    source.manager.fill_input_buffer = FillFromChunks;
    source.manager.skip_input_data = SkipInChunks;
    source.manager.resync_to_restart = jpeg_resync_to_restart;
    source.manager.term_source = EndChunkSource;
    session.info.src = &source.manager;
  } else {
    jpeg_mem_src(&session.info, input.bytes.data(), input.bytes.size());
  }
  jpeg_read_header(&session.info, TRUE);
  return true;
}

inline std::uint8_t MultiplyScaled(unsigned a, unsigned b) {
  return static_cast<std::uint8_t>((a * b + 127) / 255);
}

// One decoded pixel as RGB. Four-channel files are Adobe CMYK (YCCK arrives
// here already turned into CMYK by libjpeg). Photoshop, which writes nearly
// all of them, stores the channels inverted (255 = no ink), and libjpeg's own
// writer marks its CMYK files as Adobe too, so every four-channel file is read
// that way: red = (1 - C) (1 - K) is the stored C times the stored K.
template <int kComponents>
void StoreRgb(const std::uint8_t* in, std::uint8_t* out) {
  if constexpr (kComponents == 3) {
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
  } else {
    static_assert(kComponents == 4, "decoded pixels are RGB or CMYK");
    out[0] = MultiplyScaled(in[0], in[3]);
    out[1] = MultiplyScaled(in[1], in[3]);
    out[2] = MultiplyScaled(in[2], in[3]);
  }
}

void MirrorRow(std::uint8_t* row, int width) {
  for (int left = 0, right = width - 1; left < right; ++left, --right) {
    std::swap_ranges(row + left * 3, row + left * 3 + 3, row + right * 3);
  }
}

// Where the decoded rows go before they reach the picture.
struct RowPlan {
  Orientation orientation;
  int components = 3;
  // Null when libjpeg writes straight into the picture's rows: RGB output that
  // keeps its rows as rows. Otherwise `batch_rows` rows of decoded pixels.
  std::uint8_t* staging = nullptr;
  std::size_t staging_stride = 0;
  int batch_rows = kRowsPerBatch;
};

// Copies `count` staged rows, the first being stored row `first`, to where the
// orientation shows them.
template <int kComponents>
void PlaceRows(const RowPlan& plan, int first, int count, int stored_width, int stored_height,
               Bitmap& picture) {
  const Orientation o = plan.orientation;
  if (o.transposed()) {
    // Column by column, so that each picture row gets `count` neighbouring
    // pixels per pass instead of one.
    for (int x = 0; x < stored_width; ++x) {
      std::uint8_t* out = picture.row(o.reversed_x() ? stored_width - 1 - x : x);
      const std::uint8_t* in = plan.staging + static_cast<std::size_t>(x) * kComponents;
      for (int r = 0; r < count; ++r, in += plan.staging_stride) {
        const int y = first + r;
        const int column = o.reversed_y() ? stored_height - 1 - y : y;
        StoreRgb<kComponents>(in, out + static_cast<std::size_t>(column) * 3);
      }
    }
    return;
  }
  for (int r = 0; r < count; ++r) {
    const int y = first + r;
    std::uint8_t* out = picture.row(o.reversed_y() ? stored_height - 1 - y : y);
    const std::uint8_t* in = plan.staging + static_cast<std::size_t>(r) * plan.staging_stride;
    for (int x = 0; x < stored_width; ++x, in += kComponents) {
      const int column = o.reversed_x() ? stored_width - 1 - x : x;
      StoreRgb<kComponents>(in, out + static_cast<std::size_t>(column) * 3);
    }
  }
}

// The stored rows a decoder fills, begin .. end - 1 of the picture's
// stored_height, its own first row being stored row first_row.
struct StripRows {
  int begin = 0, end = 0;
  int first_row = 0;
  int stored_height = 0;
};

// Decodes stored rows begin .. end - 1 into `picture`, which has the displayed
// size, telling `listener` of each batch of picture rows as it is done (rows
// that become picture columns are told of by the caller, once all are done);
// false with the reason in the session.
bool DecodeRows(DecodeSession& session, const RowPlan& plan, const StripRows& strip,
                Bitmap& picture, DecodeListener* listener) {
  if (setjmp(session.errors.jump)) return false;
  jpeg_decompress_struct& info = session.info;
  jpeg_start_decompress(&info);
  assert(static_cast<int>(info.output_components) == plan.components &&
         "the output colour space was set to RGB or CMYK before decoding");
  const int width = static_cast<int>(info.output_width);
  const int height = strip.stored_height;
  const int begin = strip.begin, end = strip.end;
  const Orientation o = plan.orientation;
  // The decoder's rows are stored rows from strip.first_row on. Those above
  // the strip are decoded only as far as the entropy code needs, or, where
  // the strip's data begins one row of blocks above it, in full (for the
  // rows below to see their neighbours).
  auto stored_row = [&] { return strip.first_row + static_cast<int>(info.output_scanline); };
  while (stored_row() < begin) {
    jpeg_skip_scanlines(&info, static_cast<JDIMENSION>(begin - stored_row()));
  }
  JSAMPROW rows[kMaxRowsPerBatch];
  while (stored_row() < end) {
    const int first = stored_row();
    const int count = std::min(plan.batch_rows, end - first);
    for (int r = 0; r < count; ++r) {
      rows[r] = plan.staging != nullptr
                    ? plan.staging + static_cast<std::size_t>(r) * plan.staging_stride
                    : picture.row(o.reversed_y() ? height - 1 - (first + r) : first + r);
    }
    for (int done = 0; done < count;) {
      const JDIMENSION read =
          jpeg_read_scanlines(&info, rows + done, static_cast<JDIMENSION>(count - done));
      assert(read > 0 && "the in-memory source never suspends");
      done += static_cast<int>(read);
    }
    if (plan.staging == nullptr) {
      if (o.reversed_x()) {
        for (int r = 0; r < count; ++r) MirrorRow(rows[r], width);
      }
    } else if (plan.components == 4) {
      PlaceRows<4>(plan, first, count, width, height, picture);
    } else {
      PlaceRows<3>(plan, first, count, width, height, picture);
    }
    if (listener != nullptr && !o.transposed()) {
      listener->RowsDone(o.reversed_y() ? height - first - count : first, count);
    }
  }
  // A strip above the last leaves the rest of the data to the strips below.
  if (end == height) {
    jpeg_finish_decompress(&info);
  } else {
    jpeg_abort_decompress(&info);
  }
  return true;
}

// The largest of libjpeg's scale numerators, over a denominator of 8: the
// decoder's scales run from 1/8 to 8/8 (larger ones enlarge, which a
// reduction never needs).
constexpr unsigned kFullScale = 8;

// Sets the smallest scale that gives the upright picture at least min_width x
// min_height, or the full scale when none does; false with the reason in the
// session.
bool ChooseScale(DecodeSession& session, bool transposed, int min_width, int min_height,
                 unsigned given_scale) {
  if (setjmp(session.errors.jump)) return false;
  jpeg_decompress_struct& info = session.info;
  info.scale_denom = kFullScale;
  if (given_scale != 0) {
    info.scale_num = given_scale;
    jpeg_calc_output_dimensions(&info);
    return true;
  }
  for (unsigned num = 1; num <= kFullScale; ++num) {
    info.scale_num = num;
    jpeg_calc_output_dimensions(&info);
    const auto width = static_cast<int>(transposed ? info.output_height : info.output_width);
    const auto height = static_cast<int>(transposed ? info.output_width : info.output_height);
    if (width >= min_width && height >= min_height) break;
  }
  return true;
}

// The bytes of a JPEG held in memory, read as a FileReader reads a file.
struct MemoryReader {
  bool ReadAt(std::int64_t offset, std::span<std::uint8_t> out) const {
    if (offset < 0 || static_cast<std::size_t>(offset) > bytes.size() ||
        bytes.size() - static_cast<std::size_t>(offset) < out.size()) {
      return false;
    }
    std::copy_n(bytes.begin() + offset, out.size(), out.begin());
    return true;
  }
  std::span<const std::uint8_t> bytes;
};

// Walks the marker segments up to the frame header and refuses a file whose
// frame claims a picture over the limit: before a file is read whole (the
// scan data may be huge), and before the decoder reads the tables, so that
// the answer is the same whatever they get wrong. Anything malformed is left
// to the decoder. `Reader` is a FileReader or a MemoryReader.
template <class Reader>
Status CheckClaimedJpegSize(const Reader& file) {
  std::uint8_t start[2];
  if (!file.ReadAt(0, start) || start[0] != 0xFF || start[1] != 0xD8) return Status::Ok();
  std::int64_t at = 2;
  for (int segments = 0; segments < 100000; ++segments) {
    std::uint8_t marker[4];
    if (!file.ReadAt(at, marker) || marker[0] != 0xFF) return Status::Ok();
    const std::uint8_t code = marker[1];
    if (code == 0xFF) {  // a fill byte before the marker
      ++at;
      continue;
    }
    if (code == 0x01 || (code >= 0xD0 && code <= 0xD9)) {  // markers without a length
      at += 2;
      continue;
    }
    if (code == 0xDA) return Status::Ok();  // scan data before any frame header
    // SOF0..SOF15 but DHT (C4), JPG (C8) and DAC (CC): precision, height, width.
    if (code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC) {
      std::uint8_t frame[5];
      if (!file.ReadAt(at + 4, frame)) return Status::Ok();
      const int height = frame[1] << 8 | frame[2];
      const int width = frame[3] << 8 | frame[4];
      if (width > 0 && height > 0 && !ImageSizeAllowed(width, height)) {
        return Failure{FailureKind::kTooLarge, "picture size over the limit"};
      }
      return Status::Ok();
    }
    at += 2 + (marker[2] << 8 | marker[3]);
  }
  return Status::Ok();
}

std::size_t ReadInput(const JpegInput& input, std::int64_t offset, std::span<std::uint8_t> out);

// How much of the file carries the picture: the entropy-coded data of its
// scans, counted up to `enough` bytes; comments, EXIF, ICC and any other
// segment carry no pixels and buy none. `complete` says whether the scans'
// data ends as a JPEG file ends (at the end-of-image marker, or at the end of
// the counting); a file that ends first is cut short.
struct ScanData {
  std::int64_t bytes = 0;
  bool complete = false;
};
ScanData ScanDataOf(const JpegInput& input, std::int64_t enough) {
  ScanData data;
  std::vector<std::uint8_t> chunk(kFileChunkBytes);
  std::int64_t at = 2;
  bool in_scan = false;
  for (int segments = 0; segments < 1000000 && data.bytes < enough; ++segments) {
    if (in_scan) {
      // Up to the next marker that is neither a stuffed byte nor a restart.
      bool marker_found = false;
      while (!marker_found) {
        const std::size_t got = ReadInput(input, at, chunk);
        if (got < 2) return data;
        std::size_t i = 0;
        while (i + 1 < got) {
          const void* next = std::memchr(chunk.data() + i, 0xFF, got - 1 - i);
          if (next == nullptr) {
            i = got - 1;
            break;
          }
          i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(next) - chunk.data());
          const std::uint8_t code = chunk[i + 1];
          if (code == 0x00 || (code >= 0xD0 && code <= 0xD7)) {
            i += 2;  // a stuffed zero or a restart marker: still the scan's data
          } else if (code == 0xFF) {
            i += 1;  // a fill byte before a marker
          } else {
            marker_found = true;
            break;
          }
        }
        data.bytes += static_cast<std::int64_t>(i);
        at += static_cast<std::int64_t>(i);
        if (data.bytes >= enough) {
          data.complete = true;
          return data;
        }
      }
      in_scan = false;
    }
    std::uint8_t marker[4];
    const std::size_t got = ReadInput(input, at, marker);
    if (got < 2 || marker[0] != 0xFF) return data;
    const std::uint8_t code = marker[1];
    if (code == 0xFF) {
      ++at;
      continue;
    }
    if (code == 0xD9) {
      data.complete = true;
      return data;
    }
    if (code == 0x01 || (code >= 0xD0 && code <= 0xD8)) {
      at += 2;
      continue;
    }
    if (got < sizeof marker) return data;
    at += 2 + (marker[2] << 8 | marker[3]);
    in_scan = code == 0xDA;
  }
  data.complete = true;  // enough, or more segments than any file has
  return data;
}

// Refuses a picture its scans' data cannot honestly hold; a file that ends
// before its scans do is cut short, whatever it claims.
Status CheckScanDataFor(const JpegInput& input, std::int64_t width, std::int64_t height) {
  if (InProportionToStoredBytes(width, height, 0)) return Status::Ok();
  const std::int64_t enough = width * height / kMaxPixelsPerStoredByte;
  const ScanData data = ScanDataOf(input, enough);
  if (InProportionToStoredBytes(width, height, data.bytes)) return Status::Ok();
  if (!data.complete) {
    return Failure{FailureKind::kNotAnImage, "the JPEG file ends before its picture is complete"};
  }
  return Failure{FailureKind::kTooLarge, "JPEG picture out of proportion to its scans' data"};
}

// Reads the headers and sets up the decoding of the upright picture at the
// smallest scale that gives at least min_width x min_height.
// A strip's own start: the headers its decoder reads (the file's, but for
// the picture's height), and where in the file its data begins; the scale
// is the whole picture's.
struct StripStart {
  std::vector<std::uint8_t> headers;
  std::int64_t data_at = 0;
  unsigned scale = 0;
};

Status PrepareDecoding(DecodeSession& session, const JpegInput& input, int min_width,
                       int min_height, RowPlan& plan, const StripStart* start = nullptr) {
  if (start != nullptr) {
    session.chunks.prefix = start->headers;
    session.chunks.next_offset = start->data_at;
  }
  if (Status claimed = input.file != nullptr ? CheckClaimedJpegSize(*input.file)
                                             : CheckClaimedJpegSize(MemoryReader{input.bytes});
      !claimed.ok()) {
    return claimed;
  }
  if (input.file != nullptr) {
    session.chunks.buffer.reset(new (std::nothrow) std::uint8_t[kFileChunkBytes]);
    if (!session.chunks.buffer) {
      return Failure{FailureKind::kOutOfMemory, "no memory for decoding the JPEG file"};
    }
  }
  if (!ReadHeaders(session, input)) {
    return session.failure();
  }
  jpeg_decompress_struct& info = session.info;
  // Checked from the frame header before anything is allocated for the
  // picture, so a small file claiming a huge picture costs nothing.
  if (!ImageSizeAllowed(info.image_width, info.image_height)) {
    return Failure{FailureKind::kTooLarge, "JPEG picture size outside the allowed range"};
  }
  if (start == nullptr) {
    if (Status budget = CheckScanDataFor(input, info.image_width, info.image_height);
        !budget.ok()) {
      return budget;
    }
  }
  const bool four_channels = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  // libjpeg expands greyscale to RGB itself, but has no CMYK to RGB conversion.
  info.out_color_space = four_channels ? JCS_CMYK : JCS_RGB;
  plan.orientation = OrientationOf(session.first_exif());
  plan.components = four_channels ? 4 : 3;
  if (!ChooseScale(session, plan.orientation.transposed(), min_width, min_height,
                   start != nullptr ? start->scale : 0)) {
    return session.failure();
  }
  return Status::Ok();
}

// One horizontal strip of the stored picture, begin .. end - 1, decoded by a
// decompressor of its own.
Status DecodeStrip(const JpegInput& input, int min_width, int min_height, const StripRows& rows,
                   const StripStart* start, Bitmap& picture, DecodeListener* listener) {
  DecodeSession session;
  RowPlan plan;
  if (Status prepared = PrepareDecoding(session, input, min_width, min_height, plan, start);
      !prepared.ok()) {
    return prepared;
  }
  std::unique_ptr<std::uint8_t[]> staging;
  if (plan.components == 4 || plan.orientation.transposed()) {
    plan.staging_stride = static_cast<std::size_t>(session.info.output_width) * plan.components;
    if (plan.orientation.transposed()) {
      plan.batch_rows = static_cast<int>(std::clamp<std::size_t>(
          kTurnedBatchBytes / plan.staging_stride, kRowsPerBatch, kMaxRowsPerBatch));
    }
    staging.reset(new (std::nothrow) std::uint8_t[plan.staging_stride * plan.batch_rows]);
    if (!staging) return Failure{FailureKind::kOutOfMemory, "no memory for decoding the JPEG file"};
    plan.staging = staging.get();
  }
  if (!DecodeRows(session, plan, rows, picture, listener)) {
    return session.failure();
  }
  return Status::Ok();
}

// Below this many pixels a picture decodes in one strip: a thread costs more
// than it saves.
constexpr std::int64_t kPixelsWorthStrips = std::int64_t{4} << 20;
constexpr int kMaxStrips = 3;

int UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

// Reads what there is at `offset`, from the file or from memory.
std::size_t ReadInput(const JpegInput& input, std::int64_t offset, std::span<std::uint8_t> out) {
  if (input.file != nullptr) return input.file->ReadUpTo(offset, out).value_or(0);
  if (offset < 0 || offset >= input.size()) return 0;
  const auto count = std::min(out.size(), static_cast<std::size_t>(input.size() - offset));
  std::copy_n(input.bytes.begin() + offset, count, out.begin());
  return count;
}

// Where the frame header and the first scan's data begin, from the marker
// segments before it; nullopt for anything unusual.
struct HeaderLayout {
  std::int64_t frame_at = 0;  // the frame header's marker
  std::int64_t scan_data_at = 0;
};
std::optional<HeaderLayout> LayoutOf(const JpegInput& input) {
  HeaderLayout layout;
  bool frame_seen = false;
  std::int64_t at = 2;
  for (int segments = 0; segments < 1000; ++segments) {
    std::uint8_t marker[4];
    if (ReadInput(input, at, marker) != sizeof marker || marker[0] != 0xFF) return std::nullopt;
    const std::uint8_t code = marker[1];
    const std::int64_t end = at + 2 + (marker[2] << 8 | marker[3]);
    if (code == 0xC0 || code == 0xC1) {  // a Huffman-coded frame, baseline or extended
      layout.frame_at = at;
      frame_seen = true;
    } else if (code == 0xDA) {
      if (!frame_seen) return std::nullopt;
      layout.scan_data_at = end;
      return layout;
    } else if (code < 0xC4 || (code >= 0xD0 && code <= 0xD9) || code == 0xFF) {
      return std::nullopt;  // another kind of frame, or no marker segment
    }
    at = end;
  }
  return std::nullopt;
}

// Where the data after each of the scan's first `count` restart markers
// begins; fewer when the scan ends before.
std::vector<std::int64_t> RestartPoints(const JpegInput& input, std::int64_t scan_data_at,
                                        std::size_t count) {
  std::vector<std::int64_t> points;
  std::vector<std::uint8_t> chunk(kFileChunkBytes);
  bool after_ff = false;
  for (std::int64_t at = scan_data_at; points.size() < count;) {
    const std::size_t got = ReadInput(input, at, chunk);
    if (got == 0) break;
    for (std::size_t i = 0; i < got; ++i) {
      const std::uint8_t byte = chunk[i];
      if (!after_ff) {
        if (byte != 0xFF) {
          const void* next = std::memchr(chunk.data() + i, 0xFF, got - i);
          if (next == nullptr) break;
          i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(next) - chunk.data());
        }
        after_ff = true;
        continue;
      }
      if (byte == 0xFF) continue;  // fill bytes before a marker
      after_ff = false;
      if (byte == 0x00) continue;                     // a stuffed 0xFF of the data
      if (byte < 0xD0 || byte > 0xD7) return points;  // the scan ends
      points.push_back(at + static_cast<std::int64_t>(i) + 1);
      if (points.size() == count) return points;
    }
    at += static_cast<std::int64_t>(got);
  }
  return points;
}

// A strip of its own: the stored rows it fills, and where its decoder starts
// (null: at the file's start, as the first strip does).
struct Strip {
  StripRows rows;
  std::optional<StripStart> start;
};

// The strips of a picture. A strip below the first needs no decoding of the
// rows above it where the data starts afresh at a restart marker there: its
// decoder reads the file's headers, with the height of the rows from one row
// of blocks above the strip (whose pixels its first rows need) to one row
// below it, then the data from the restart marker on. That needs a scan of
// all components together, restarting at the start of a row of blocks, with
// a marker of number 0 (as the decoder counts from 0 again). A photo without
// such markers is decoded in one strip: each strip would otherwise have to
// read its way through every row above it, which costs more processor time
// than the strips save on the clock.
std::vector<Strip> PlanStrips(const jpeg_decompress_struct& info, const JpegInput& input) {
  const int height = static_cast<int>(info.output_height);
  std::vector<Strip> strips{{StripRows{0, height, 0, height}, std::nullopt}};
  const int processors = std::min(kMaxStrips, UsableProcessors());
  if (processors < 2 || jpeg_has_multiple_scans(const_cast<j_decompress_ptr>(&info)) ||
      info.restart_interval == 0 || info.comps_in_scan != info.num_components ||
      info.num_components < 2 || std::int64_t{info.output_width} * height < kPixelsWorthStrips) {
    return strips;
  }
  const std::optional<HeaderLayout> layout = LayoutOf(input);
  if (!layout) return strips;
  const int block_height = info.max_v_samp_factor * DCTSIZE;  // stored pixels of a row of blocks
  const int block_width = info.max_h_samp_factor * DCTSIZE;
  const int image_height = static_cast<int>(info.image_height);
  const auto per_row = static_cast<std::int64_t>(
      (info.image_width + static_cast<unsigned>(block_width) - 1) / block_width);
  const int block_rows = (image_height + block_height - 1) / block_height;
  const int output_block_rows = info.max_v_samp_factor * static_cast<int>(info.min_DCT_scaled_size);
  const auto restart = static_cast<std::int64_t>(info.restart_interval);
  // Rows of blocks a strip may begin at: the row above it starts a restart
  // interval whose marker before it counts 8k (the first row's has none).
  auto interval_before = [&](int block_row) -> std::optional<std::int64_t> {
    const std::int64_t blocks = std::int64_t{block_row - 1} * per_row;
    if (blocks % restart != 0 || (blocks / restart) % 8 != 0) return std::nullopt;
    return blocks / restart;
  };
  std::vector<int> starts;
  for (int k = 1; k < processors; ++k) {
    const int ideal = block_rows * k / processors;
    for (int distance = 0; distance < block_rows; ++distance) {
      const int below = ideal + distance, above = ideal - distance;
      const int found = below < block_rows && interval_before(below) ? below
                        : above > 1 && interval_before(above)        ? above
                                                                     : 0;
      if (found == 0) continue;
      if (found > 1 && (starts.empty() || found > starts.back() + 1)) starts.push_back(found);
      break;
    }
  }
  if (starts.empty()) return strips;
  const std::int64_t last_interval = *interval_before(starts.back());
  const std::vector<std::int64_t> points =
      RestartPoints(input, layout->scan_data_at, static_cast<std::size_t>(last_interval));
  if (points.size() != static_cast<std::size_t>(last_interval)) return strips;
  std::vector<std::uint8_t> headers(static_cast<std::size_t>(layout->scan_data_at));
  if (ReadInput(input, 0, headers) != headers.size()) return strips;

  strips.clear();
  for (std::size_t k = 0; k <= starts.size(); ++k) {
    const int first = k == 0 ? 0 : starts[k - 1];
    const bool last = k == starts.size();
    const int after = last ? block_rows : starts[k];
    Strip strip;
    strip.rows.begin = first * output_block_rows;
    strip.rows.end = last ? height : after * output_block_rows;
    strip.rows.stored_height = height;
    if (k > 0) {
      const int top = first - 1;
      const int bottom_pixel = last ? image_height : (after + 1) * block_height;
      StripStart start;
      start.headers = headers;
      // The frame header: marker, length, precision, then the height.
      const auto rows = static_cast<unsigned>(bottom_pixel - top * block_height);
      start.headers[static_cast<std::size_t>(layout->frame_at) + 5] =
          static_cast<std::uint8_t>(rows >> 8);
      start.headers[static_cast<std::size_t>(layout->frame_at) + 6] =
          static_cast<std::uint8_t>(rows & 0xFF);
      const std::int64_t interval = *interval_before(first);
      start.data_at =
          interval == 0 ? layout->scan_data_at : points[static_cast<std::size_t>(interval - 1)];
      start.scale = info.scale_num;
      strip.rows.first_row = top * output_block_rows;
      strip.start = std::move(start);
    }
    strips.push_back(std::move(strip));
  }
  return strips;
}

}  // namespace

Result<Bitmap> DecodeJpegScaled(const JpegInput& input, int min_width, int min_height,
                                DecodeListener* listener) {
  DecodeSession session;
  RowPlan plan;
  if (Status prepared = PrepareDecoding(session, input, min_width, min_height, plan);
      !prepared.ok()) {
    return prepared.failure();
  }
  const int stored_width = static_cast<int>(session.info.output_width);
  const int stored_height = static_cast<int>(session.info.output_height);
  auto picture = plan.orientation.transposed() ? Bitmap::Uninitialized(stored_height, stored_width)
                                               : Bitmap::Uninitialized(stored_width, stored_height);
  if (!picture.ok()) return picture.failure();
  if (listener != nullptr) listener->PictureReady(picture.value());

  const std::vector<Strip> planned = PlanStrips(session.info, input);
  const std::size_t strips = planned.size();
  std::vector<Status> decoded(strips, Status::Ok());
  auto decode = [&](std::size_t k) {
    const Strip& strip = planned[k];
    decoded[k] = DecodeStrip(input, min_width, min_height, strip.rows,
                             strip.start ? &*strip.start : nullptr, picture.value(), listener);
  };
  {
    std::vector<std::jthread> helpers;
    std::vector<std::size_t> left_over;
    for (std::size_t k = 1; k < strips; ++k) {
      try {
        helpers.emplace_back(decode, k);
      } catch (const std::system_error&) {
        left_over.push_back(k);  // no thread to spare: decoded here after the first
      }
    }
    decode(0);
    for (std::size_t k : left_over) decode(k);
  }  // joined
  for (const Status& strip : decoded) {
    if (!strip.ok()) {
      if (listener != nullptr) listener->PictureFailed();
      return strip.failure();
    }
  }
  if (listener != nullptr && plan.orientation.transposed()) {
    listener->RowsDone(0, picture.value().height());
  }
  return picture;
}

namespace {

// JPEG files of pictures within the limit are far smaller than this.
constexpr std::int64_t kMaxJpegFileBytes = std::int64_t{1} << 30;

}  // namespace

Result<Bitmap> ReadJpegFileScaled(const FileLocation& path, int min_width, int min_height,
                                  DecodeListener* listener) {
  std::optional<Result<Bitmap>> decoded;
  const Status read = ReadFileThrough(path, [&](const FileReader& file) -> Status {
    if (Status claimed = CheckClaimedJpegSize(file); !claimed.ok()) return claimed;
    if (file.size() > kMaxJpegFileBytes) {
      return Failure{FailureKind::kTooLarge, "file larger than any picture within the limit"};
    }
    decoded =
        DecodeJpegScaled(JpegInput{.bytes = {}, .file = &file}, min_width, min_height, listener);
    return Status::Ok();
  });
  if (!read.ok()) return read.failure();
  return std::move(*decoded);
}

}  // namespace jpeg_decoding

Result<Bitmap> DecodeJpeg(std::span<const std::uint8_t> bytes) {
  return jpeg_decoding::DecodeJpegScaled(jpeg_decoding::JpegInput{.bytes = bytes},
                                         kMaxImageSide + 1, kMaxImageSide + 1);
}

Result<Bitmap> ReadJpegFile(const FileLocation& path) {
  return jpeg_decoding::ReadJpegFileScaled(path, kMaxImageSide + 1, kMaxImageSide + 1);
}

Result<Bitmap> ReadJpegFileAtLeast(const std::filesystem::path& path, int min_width,
                                   int min_height) {
  return jpeg_decoding::ReadJpegFileScaled(path, min_width, min_height);
}

}  // namespace pomurino
