/*
 * Opens files by folder descriptor and path, confirms on the open descriptor that they are regular
 * files, and reads them with pread or read. ReadFileThrough and ReadWholeFile share the opening
 * and checking helpers, then hand a FileReader to the caller's callback. That reader only borrows
 * the descriptor, which closes when the function returns, so a callback must not keep it. Since
 * pread leaves the file position alone, ReadWholeFile still starts at byte 0 after a header check.
 */
#include "system/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

namespace pomurino {

ScopedFd::~ScopedFd() {
  if (fd_ >= 0) ::close(fd_);
}

ScopedFd& ScopedFd::operator=(ScopedFd&& other) noexcept {
  // Without this test a self-move would close the descriptor and then keep its stale number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

std::optional<FileIdentity> IdentityOf(const FileLocation& file) {
  struct stat status {};
  // Flag 0 follows a symbolic link, so the identity is that of the file it leads to.
  if (::fstatat(file.folder, file.path.c_str(), &status, 0) != 0 || !S_ISREG(status.st_mode))
    return std::nullopt;
  return FileIdentity{
      static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
      static_cast<std::int64_t>(status.st_size), static_cast<std::int64_t>(status.st_mtim.tv_sec),
      static_cast<std::int64_t>(status.st_mtim.tv_nsec)};
}

bool FileReader::ReadAt(std::int64_t offset, std::span<std::uint8_t> out) const {
  // Subtracting keeps the test free of overflow, which offset plus length could cause. With size_
  // 10 and offset 8, two bytes pass and three fail; an empty `out` passes even at offset 10.
  if (offset < 0 || offset > size_ || static_cast<std::int64_t>(out.size()) > size_ - offset) {
    return false;
  }
  std::size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = ::pread(fd_, out.data() + got, out.size() - got,
                              static_cast<off_t>(offset + static_cast<std::int64_t>(got)));
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file was cut short after its size was taken; retrying would loop forever.
    // `out` may be partly filled by then.
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<std::size_t> FileReader::ReadUpTo(std::int64_t offset,
                                                std::span<std::uint8_t> out) const {
  if (offset < 0) return std::nullopt;
  if (offset >= size_) return 0;
  // With size_ 100 and offset 90, a 16-byte `out` is cut to 10.
  out = out.first(std::min<std::size_t>(out.size(), static_cast<std::size_t>(size_ - offset)));
  for (;;) {
    const ssize_t n = ::pread(fd_, out.data(), out.size(), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    // One pread may give fewer bytes than asked, so a short count does not prove the end was
    // reached.
    return static_cast<std::size_t>(n);
  }
}

bool FileBeginsWith(const FileLocation& file, std::span<const std::uint8_t> signature) {
  // O_NONBLOCK: a FIFO must not stall the question.
  ScopedFd fd(
      ::openat(file.folder, file.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat status {};
  if (fd.get() < 0 || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  std::uint8_t start[16];
  // Signatures over 16 bytes never match; an empty one matches any regular file that opens.
  if (signature.size() > sizeof start) return false;
  const std::span<std::uint8_t> head(start, signature.size());
  return FileReader(fd.get(), status.st_size).ReadAt(0, head) &&
         std::equal(head.begin(), head.end(), signature.begin());
}

namespace {

// O_NONBLOCK keeps a FIFO from stalling the open; it changes nothing for files.
int OpenForReading(const FileLocation& file) {
  return ::openat(file.folder, file.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
}

// The file opened is a regular one; its size and kind in `status`.
Status CheckRegularFile(const ScopedFd& fd, struct stat& status) {
  if (fd.get() < 0) return Failure{FailureKind::kFileNotFound, "the file cannot be opened"};
  if (::fstat(fd.get(), &status) != 0) {
    return Failure{FailureKind::kFileNotFound, "the file cannot be opened"};
  }
  // A folder opens read-only without error, so it has to be caught here.
  if (S_ISDIR(status.st_mode)) return Failure{FailureKind::kFileNotFound, "the path is a folder"};
  if (!S_ISREG(status.st_mode)) return Failure{FailureKind::kNotAnImage, "not a regular file"};
  return Status::Ok();
}

}  // namespace

Status ReadFileThrough(const FileLocation& file,
                       const std::function<Status(const FileReader& file)>& use) {
  const ScopedFd fd(OpenForReading(file));
  struct stat status {};
  if (Status opened = CheckRegularFile(fd, status); !opened.ok()) return opened;
  return use(FileReader(fd.get(), status.st_size));
}

Result<FileBytes> ReadWholeFile(const FileLocation& file, std::int64_t max_bytes,
                                const HeaderCheck& check_header) {
  const ScopedFd fd(OpenForReading(file));
  struct stat status {};
  if (Status opened = CheckRegularFile(fd, status); !opened.ok()) return opened.failure();
  if (check_header) {
    // Runs before the size test, so a header failure is reported ahead of kTooLarge.
    if (Status header = check_header(FileReader(fd.get(), status.st_size)); !header.ok()) {
      return header.failure();
    }
  }
  if (status.st_size > max_bytes) {
    return Failure{FailureKind::kTooLarge, "file larger than any picture within the limit"};
  }
  const auto size = static_cast<std::size_t>(status.st_size);
  // The minimum of one byte gives an empty file a real buffer too, and nothrow turns a failed
  // allocation into null.
  std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow)
                                             std::uint8_t[std::max<std::size_t>(size, 1)]);
  if (!buffer) return Failure{FailureKind::kOutOfMemory, "no memory for the file"};
  std::size_t got = 0;
  // Stops at the size measured earlier, so a file that grows meanwhile cannot overrun the buffer.
  while (got < size) {
    const ssize_t n = ::read(fd.get(), buffer.get() + got, size - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Failure{FailureKind::kFileNotFound, "the file cannot be read"};
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  // Passes `got`, not `size`: after an early end the bytes beyond it are uninitialised.
  return FileBytes(std::move(buffer), got);
}

}  // namespace pomurino
