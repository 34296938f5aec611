// Reading whole files and owning file descriptors, shared by the readers and
// the writers of pictures.
#pragma once

#include <fcntl.h>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "system/failure.h"

namespace pomurino {

// Where a file is: a path, taken relative to an open folder when one is given
// (else, like any path, relative to the current folder). Files of a checked
// private folder are reached through the folder's descriptor, so that they
// stay in the folder that was checked whatever happens to its name.
struct FileLocation {
  template <class PathLike>
  requires std::constructible_from<std::filesystem::path, const PathLike&> FileLocation(
      const PathLike& file)
      : path(file) {}  // NOLINT: implicit on purpose
  FileLocation(int folder_fd, std::filesystem::path name)
      : folder(folder_fd), path(std::move(name)) {}
  bool in_folder() const { return folder != AT_FDCWD; }
  friend bool operator==(const FileLocation&, const FileLocation&) = default;
  int folder = AT_FDCWD;
  std::filesystem::path path;
};

// Closes its descriptor when it goes.
class ScopedFd {
 public:
  explicit ScopedFd(int fd) : fd_(fd) {}
  ~ScopedFd();
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  ScopedFd(ScopedFd&& other) noexcept : fd_(other.release()) {}
  ScopedFd& operator=(ScopedFd&& other) noexcept;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// The bytes of a file, in a buffer that is not cleared first.
class FileBytes {
 public:
  FileBytes() = default;
  FileBytes(std::unique_ptr<std::uint8_t[]> data, std::size_t size)
      : data_(std::move(data)), size_(size) {}
  std::span<const std::uint8_t> bytes() const { return {data_.get(), size_}; }
  void Release() {
    data_.reset();
    size_ = 0;
  }

 private:
  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t size_ = 0;
};

// What tells one version of a file from another: the same identity means the
// same content, as long as nobody rewrites a file in place within a second
// without changing its size (the program never does).
struct FileIdentity {
  std::uint64_t device = 0, inode = 0;
  std::int64_t size = 0, modified_seconds = 0, modified_nanoseconds = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
std::optional<FileIdentity> IdentityOf(const FileLocation& file);

// The whole content of a regular file, read with read(): a mapping would fault
// if the file were cut short while it is decoded. A file that shrinks while it
// is read gives what was there. kFileNotFound when it cannot be opened or is a
// folder, kNotAnImage for devices and pipes, kTooLarge over `max_bytes`,
// kOutOfMemory. `check_header`, when given, looks at the open file (through
// ReadAt) before the rest is read, so that a file whose header claims a
// picture over the limit is refused before it costs memory.
class FileReader {
 public:
  FileReader(int fd, std::int64_t size) : fd_(fd), size_(size) {}
  std::int64_t size() const { return size_; }
  // Fills `out` from `offset`; false when the file has fewer bytes there.
  bool ReadAt(std::int64_t offset, std::span<std::uint8_t> out) const;
  // Reads what there is of `out`'s size from `offset`, up to the size the
  // file had when opened: the count, 0 at that end, nullopt when the file
  // cannot be read.
  std::optional<std::size_t> ReadUpTo(std::int64_t offset, std::span<std::uint8_t> out) const;

 private:
  int fd_;
  std::int64_t size_;
};
// True when `path` is a regular file whose first bytes are `signature`; for
// telling a damaged file of a format from a file of another kind.
bool FileBeginsWith(const FileLocation& file, std::span<const std::uint8_t> signature);

// Opens a regular file (with ReadWholeFile's failures for a missing file, a
// folder or a device) and lets `use` read it through ReadAt.
Status ReadFileThrough(const FileLocation& file,
                       const std::function<Status(const FileReader& file)>& use);

using HeaderCheck = std::function<Status(const FileReader& file)>;
Result<FileBytes> ReadWholeFile(const FileLocation& file, std::int64_t max_bytes,
                                const HeaderCheck& check_header = {});

}  // namespace pomurino
