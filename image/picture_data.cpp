#include "picture_data.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace pomurino {
namespace {

using Bytes = std::span<const std::uint8_t>;

std::uint64_t BigEndian(Bytes bytes, std::size_t at, std::size_t size) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < size; ++i) value = value << 8 | bytes[at + i];
  return value;
}

std::uint32_t LittleEndian32(Bytes bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 |
         std::uint32_t{bytes[at + 2]} << 16 | std::uint32_t{bytes[at + 3]} << 24;
}

bool NameIs(Bytes bytes, std::size_t at, std::string_view name) {
  return bytes.size() >= at + 4 && std::memcmp(bytes.data() + at, name.data(), 4) == 0;
}

// The chunks after the signature: length, type, data, CRC; IEND ends them.
PictureData PngData(Bytes file) {
  PictureData data;
  std::size_t at = 8;
  while (true) {
    if (file.size() < at + 12) return {data.bytes, false};
    const std::uint64_t length = BigEndian(file, at, 4);
    if (length > file.size() - at - 12) return {data.bytes, false};
    if (NameIs(file, at + 4, "IDAT")) data.bytes += static_cast<std::int64_t>(length);
    if (NameIs(file, at + 4, "IEND")) return data;
    at += 12 + static_cast<std::size_t>(length);
  }
}

// RIFF chunks after "RIFF", size, "WEBP": four-letter name, little-endian
// size, data padded to an even length. The picture is the VP8 or VP8L chunk
// and the alpha plane.
PictureData WebpData(Bytes file) {
  PictureData data;
  if (file.size() < 12) return {0, false};
  const std::uint64_t riff_end = std::uint64_t{LittleEndian32(file, 4)} + 8;
  data.complete = riff_end <= file.size();
  const std::size_t end = static_cast<std::size_t>(std::min<std::uint64_t>(riff_end, file.size()));
  for (std::size_t at = 12; at + 8 <= end;) {
    const std::uint64_t size = LittleEndian32(file, at + 4);
    if (size > end - at - 8) {
      data.complete = false;
      size_t rest = end - at - 8;
      if (NameIs(file, at, "VP8 ") || NameIs(file, at, "VP8L")) {
        data.bytes += static_cast<std::int64_t>(rest);
      }
      return data;
    }
    if (NameIs(file, at, "VP8 ") || NameIs(file, at, "VP8L") || NameIs(file, at, "ALPH") ||
        NameIs(file, at, "ANMF")) {
      data.bytes += static_cast<std::int64_t>(size);
    }
    at += 8 + static_cast<std::size_t>(size + (size & 1));
  }
  return data;
}

// An ISO base media file box: where its content begins and ends.
struct Box {
  std::size_t content = 0;
  std::size_t end = 0;
  bool whole = true;  // false when the file ends before the box does
};

std::optional<Box> BoxAt(Bytes file, std::size_t at, std::size_t limit) {
  if (limit < at + 8) return std::nullopt;
  std::uint64_t size = BigEndian(file, at, 4);
  std::size_t header = 8;
  if (size == 1) {
    if (limit < at + 16) return std::nullopt;
    size = BigEndian(file, at + 8, 8);
    header = 16;
  } else if (size == 0) {
    size = limit - at;
  }
  if (size < header) return std::nullopt;
  Box box{at + header, 0, true};
  if (size > limit - at) {
    box.end = limit;
    box.whole = false;
  } else {
    box.end = at + static_cast<std::size_t>(size);
  }
  return box;
}

// The children of a box from `from` to `end`, by name; `found` takes the first
// of each name asked for.
void FindChildren(Bytes file, std::size_t from, std::size_t end,
                  std::initializer_list<std::pair<std::string_view, std::optional<Box>*>> wanted) {
  for (std::size_t at = from; at < end;) {
    const std::optional<Box> box = BoxAt(file, at, end);
    if (!box) return;
    for (const auto& [name, found] : wanted) {
      if (!*found && NameIs(file, at + 4, name)) *found = box;
    }
    at = box->end;
  }
}

// Items that hold no pixels: EXIF, XMP (a MIME item) and links.
std::vector<std::uint32_t> ItemsWithoutPixels(Bytes file, const Box& iinf) {
  std::vector<std::uint32_t> items;
  if (iinf.end < iinf.content + 4) return items;
  const unsigned version = file[iinf.content];
  const std::size_t entries = iinf.content + 4 + (version == 0 ? 2 : 4);
  for (std::size_t at = entries; at < iinf.end;) {
    const std::optional<Box> infe = BoxAt(file, at, iinf.end);
    if (!infe) break;
    const std::size_t c = infe->content;
    if (NameIs(file, at + 4, "infe") && infe->end >= c + 4) {
      const unsigned infe_version = file[c];
      const std::size_t id_size = infe_version >= 3 ? 4 : 2;
      const std::size_t type_at = c + 4 + id_size + 2;
      if (infe_version >= 2 && infe->end >= type_at + 4 &&
          (NameIs(file, type_at, "Exif") || NameIs(file, type_at, "mime") ||
           NameIs(file, type_at, "uri "))) {
        items.push_back(static_cast<std::uint32_t>(BigEndian(file, c + 4, id_size)));
      }
    }
    at = infe->end;
  }
  return items;
}

// Where an item's data lies in the file, and whether it holds pixels.
using ExtentVisitor = std::function<void(std::uint64_t start, std::uint64_t length, bool pixels)>;

// The extents of the items, less those holding no pixels; nullopt when the
// box cannot be read to its end. `visit` hears of every extent in the file.
std::optional<PictureData> ItemData(Bytes file, const Box& iloc, const Box* idat,
                                    const std::vector<std::uint32_t>& without_pixels,
                                    const ExtentVisitor& visit = {}) {
  std::size_t at = iloc.content;
  const auto take = [&](std::size_t size) -> std::optional<std::uint64_t> {
    if (size == 0) return 0;
    if (iloc.end < at + size) return std::nullopt;
    const std::uint64_t value = BigEndian(file, at, size);
    at += size;
    return value;
  };
  const auto version = take(1);
  if (!version || !take(3)) return std::nullopt;
  const auto sizes = take(1), more_sizes = take(1);
  if (!sizes || !more_sizes) return std::nullopt;
  const std::size_t offset_size = *sizes >> 4, length_size = *sizes & 15;
  const std::size_t base_size = *more_sizes >> 4;
  const std::size_t index_size = *version >= 1 ? (*more_sizes & 15) : 0;
  const auto count = take(*version < 2 ? 2 : 4);
  if (!count) return std::nullopt;
  PictureData data;
  for (std::uint64_t item = 0; item < *count; ++item) {
    const auto id = take(*version < 2 ? 2 : 4);
    std::uint64_t method = 0;
    if (*version >= 1) {
      const auto construction = take(2);
      if (!construction) return std::nullopt;
      method = *construction & 15;
    }
    const auto reference = take(2), base = take(base_size), extents = take(2);
    if (!id || !reference || !base || !extents) return std::nullopt;
    const bool counted =
        std::find(without_pixels.begin(), without_pixels.end(), *id) == without_pixels.end();
    for (std::uint64_t e = 0; e < *extents; ++e) {
      const auto index = take(index_size), offset = take(offset_size), length = take(length_size);
      if (!index || !offset || !length) return std::nullopt;
      if (method == 0 && visit) visit(*base + *offset, *length, counted);
      if (!counted || method == 2) continue;
      const std::uint64_t space =
          method == 1 ? (idat ? idat->end - idat->content : 0) : file.size();
      const std::uint64_t start = *base + *offset;
      if (start > space) {
        data.complete = false;
        continue;
      }
      const std::uint64_t wanted = *length == 0 ? space - start : *length;
      if (wanted > space - start) data.complete = false;
      data.bytes += static_cast<std::int64_t>(std::min(wanted, space - start));
    }
  }
  return data;
}

// The image items' data, found through the item location box; where that
// box cannot be read, the media data boxes whole.
PictureData HeifData(Bytes file) {
  std::optional<Box> meta;
  bool whole = true;
  std::int64_t media_bytes = 0;
  for (std::size_t at = 0; at < file.size();) {
    const std::optional<Box> box = BoxAt(file, at, file.size());
    if (!box) {
      whole = false;
      break;
    }
    whole = whole && box->whole;
    if (NameIs(file, at + 4, "meta") && !meta) meta = box;
    if (NameIs(file, at + 4, "mdat")) {
      media_bytes += static_cast<std::int64_t>(box->end - box->content);
    }
    at = box->end;
  }
  if (meta && meta->end >= meta->content + 4) {
    std::optional<Box> iloc, iinf, idat;
    FindChildren(file, meta->content + 4, meta->end,
                 {{"iloc", &iloc}, {"iinf", &iinf}, {"idat", &idat}});
    if (iloc) {
      const std::vector<std::uint32_t> without =
          iinf ? ItemsWithoutPixels(file, *iinf) : std::vector<std::uint32_t>{};
      if (std::optional<PictureData> items =
              ItemData(file, *iloc, idat ? &*idat : nullptr, without)) {
        items->complete = items->complete && whole;
        return *items;
      }
    }
  }
  return {media_bytes, whole};
}

// Reads the ranges of a file a reader uses into a zeroed buffer of the
// file's size, at their places.
class RangeLoader {
 public:
  RangeLoader(const FileReader& file, std::uint8_t* into) : file_(file), into_(into) {}
  std::int64_t size() const { return file_.size(); }
  // Reads [offset, offset + length) as far as the file goes; false when the
  // file cannot be read.
  bool Load(std::uint64_t offset, std::uint64_t length) {
    const auto size = static_cast<std::uint64_t>(file_.size());
    if (offset >= size) return true;
    length = std::min(length, size - offset);
    const auto got = file_.ReadUpTo(static_cast<std::int64_t>(offset),
                                    {into_ + offset, static_cast<std::size_t>(length)});
    return got.has_value();
  }
  Bytes loaded() const { return {into_, static_cast<std::size_t>(file_.size())}; }

 private:
  const FileReader& file_;
  std::uint8_t* into_;
};

// PNG: every chunk's length and type, and the whole of the critical chunks,
// transparency and EXIF; the CRC of a chunk left out is left out with it.
bool LoadPng(RangeLoader& file) {
  if (!file.Load(0, 8)) return false;
  const Bytes bytes = file.loaded();
  for (std::uint64_t at = 8; at + 8 <= bytes.size();) {
    if (!file.Load(at, 8)) return false;
    const std::uint64_t length = BigEndian(bytes, static_cast<std::size_t>(at), 4);
    const auto type = static_cast<std::size_t>(at + 4);
    const bool critical = (bytes[type] & 0x20) == 0;
    const bool used = critical || NameIs(bytes, type, "tRNS") ||
                      (NameIs(bytes, type, "eXIf") && length <= kLargestExifBytes);
    if (used && !file.Load(at + 8, length + 4)) return false;
    if (NameIs(bytes, type, "IEND")) break;
    at += 12 + length;
  }
  return true;
}

// WebP: every chunk's header, and the picture's, its layout's and EXIF's data.
bool LoadWebp(RangeLoader& file) {
  if (!file.Load(0, 12)) return false;
  const Bytes bytes = file.loaded();
  for (std::uint64_t at = 12; at + 8 <= bytes.size();) {
    if (!file.Load(at, 8)) return false;
    const std::uint64_t size = LittleEndian32(bytes, static_cast<std::size_t>(at + 4));
    const auto name = static_cast<std::size_t>(at);
    const bool used = NameIs(bytes, name, "VP8 ") || NameIs(bytes, name, "VP8L") ||
                      NameIs(bytes, name, "VP8X") || NameIs(bytes, name, "ALPH") ||
                      NameIs(bytes, name, "ANIM") || NameIs(bytes, name, "ANMF") ||
                      (NameIs(bytes, name, "EXIF") && size <= kLargestExifBytes);
    if (used && !file.Load(at + 8, size)) return false;
    at += 8 + size + (size & 1);
  }
  return true;
}

// HEIF: every top-level box whole but the free ones and the media data, and
// of the media data the items' extents: those of pictures, and EXIF no
// larger than any camera writes. Where the item locations cannot be read,
// the media data whole.
bool LoadHeif(RangeLoader& file) {
  const Bytes bytes = file.loaded();
  std::optional<Box> meta;
  std::vector<Box> media;
  for (std::uint64_t at = 0; at + 8 <= bytes.size();) {
    if (!file.Load(at, 16)) return false;
    const std::optional<Box> box = BoxAt(bytes, static_cast<std::size_t>(at), bytes.size());
    if (!box) break;
    const auto name = static_cast<std::size_t>(at + 4);
    if (NameIs(bytes, name, "mdat")) {
      media.push_back(*box);
    } else if (!NameIs(bytes, name, "free") && !NameIs(bytes, name, "skip")) {
      if (!file.Load(box->content, box->end - box->content)) return false;
      if (NameIs(bytes, name, "meta") && !meta) meta = box;
    }
    at = box->end;
  }
  std::optional<Box> iloc, iinf, idat;
  if (meta && meta->end >= meta->content + 4) {
    FindChildren(bytes, meta->content + 4, meta->end,
                 {{"iloc", &iloc}, {"iinf", &iinf}, {"idat", &idat}});
  }
  bool loaded = true;
  const auto load_extent = [&](std::uint64_t start, std::uint64_t length, bool pixels) {
    if (length == 0) length = bytes.size() > start ? bytes.size() - start : 0;
    if (pixels || length <= kLargestExifBytes) loaded = file.Load(start, length) && loaded;
  };
  if (iloc && ItemData(bytes, *iloc, idat ? &*idat : nullptr,
                       iinf ? ItemsWithoutPixels(bytes, *iinf) : std::vector<std::uint32_t>{},
                       load_extent)) {
    return loaded;
  }
  for (const Box& box : media) {
    if (!file.Load(box.content, box.end - box.content)) return false;
  }
  return true;
}

}  // namespace

SparseFile::~SparseFile() {
  if (data_ != nullptr) ::munmap(data_, std::max<std::size_t>(size_, 1));
}

SparseFile::SparseFile(SparseFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

SparseFile& SparseFile::operator=(SparseFile&& other) noexcept {
  if (this != &other) {
    SparseFile gone(std::move(*this));
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

Result<SparseFile> ReadSparsely(const FileReader& file, PhotoKind kind) {
  SparseFile sparse;
  const auto size = static_cast<std::size_t>(file.size());
  void* mapped = ::mmap(nullptr, std::max<std::size_t>(size, 1), PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapped == MAP_FAILED) return Failure{FailureKind::kOutOfMemory, "no memory for the file"};
  sparse.data_ = static_cast<std::uint8_t*>(mapped);
  sparse.size_ = size;
  RangeLoader loader(file, sparse.data_);
  const bool read = kind == PhotoKind::kPng    ? LoadPng(loader)
                    : kind == PhotoKind::kWebp ? LoadWebp(loader)
                    : kind == PhotoKind::kHeif ? LoadHeif(loader)
                                               : loader.Load(0, size);
  if (!read) return Failure{FailureKind::kFileNotFound, "the file cannot be read"};
  return sparse;
}

PictureData PictureDataOf(PhotoKind kind, std::span<const std::uint8_t> file) {
  switch (kind) {
    case PhotoKind::kPng:
      return PngData(file);
    case PhotoKind::kWebp:
      return WebpData(file);
    case PhotoKind::kHeif:
      return HeifData(file);
    default:
      return {static_cast<std::int64_t>(file.size()), true};
  }
}

}  // namespace pomurino
