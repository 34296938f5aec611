#include "system/atomic_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "system/file_io.h"

namespace pomurino {
namespace {

// A short name of fixed length, so that it fits wherever the target's name
// fits; hidden, and made with O_EXCL so that no existing file is reused.
std::string TemporaryName() {
  constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char random[6] = {};
  if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    const auto seed = static_cast<unsigned>(::getpid()) ^ static_cast<unsigned>(::time(nullptr));
    for (std::size_t i = 0; i < sizeof random; ++i)
      random[i] = static_cast<unsigned char>(seed >> i);
  }
  std::string name = ".pom";
  for (unsigned char byte : random) name += kLetters[byte % (sizeof kLetters - 1)];
  return name;
}

// Windows refuses to replace a read-only file; here that is a file without
// any write permission, or one this user may not write.
bool MayReplace(int folder, const char* name, const struct stat& existing) {
  return (existing.st_mode & 0222) != 0 && ::faccessat(folder, name, W_OK, AT_EACCESS) == 0;
}

}  // namespace

Status FileSink::Write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return Failure{FailureKind::kWriteFailed, "writing the file failed"};
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return Status::Ok();
}

Status FileSink::WriteAt(std::int64_t offset, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::pwrite(fd_, bytes.data(), bytes.size(), offset);
    if (written < 0) {
      if (errno == EINTR) continue;
      return Failure{FailureKind::kWriteFailed, "writing the file failed"};
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
    offset += written;
  }
  return Status::Ok();
}

Status WriteFileAtomically(const FileLocation& target,
                           const std::function<Status(FileSink&)>& produce, Durability durability,
                           const std::function<Status()>& before_rename) {
  if (target.path.native().size() >= PATH_MAX) {
    return Failure{FailureKind::kBadArgument, "the path is longer than the system takes"};
  }
  const std::string name = target.path.filename().string();
  if (name.empty()) return Failure{FailureKind::kCannotCreate, "the target names no file"};
  ScopedFd opened_folder(-1);
  int folder = target.folder;
  if (target.path.has_parent_path()) {
    opened_folder = ScopedFd(::openat(target.folder, target.path.parent_path().c_str(),
                                      O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (opened_folder.get() < 0) return Failure{FailureKind::kCannotCreate, "no such folder"};
    folder = opened_folder.get();
  }

  struct stat existing {};
  const bool replacing = ::fstatat(folder, name.c_str(), &existing, 0) == 0;
  if (replacing && S_ISDIR(existing.st_mode)) {
    return Failure{FailureKind::kCannotCreate, "the target is a folder"};
  }
  if (replacing && !MayReplace(folder, name.c_str(), existing)) {
    return Failure{FailureKind::kCannotCreate, "the file is read-only"};
  }
  // Files of a private folder (the only ones reached through a folder's
  // descriptor) are the user's alone.
  const mode_t new_mode = target.in_folder() ? 0600 : 0666;
  const mode_t mode = replacing ? existing.st_mode & 0777 : new_mode;

  std::string temporary;
  ScopedFd fd(-1);
  for (int attempt = 0; attempt < 100 && fd.get() < 0; ++attempt) {
    temporary = TemporaryName();
    fd = ScopedFd(
        ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (fd.get() < 0 && errno != EEXIST) break;
  }
  if (fd.get() < 0) return Failure{FailureKind::kCannotCreate, "the file cannot be created"};

  Status status = Status::Ok();
  {
    FileSink sink(fd.get());
    status = produce(sink);
  }
  // A new file keeps the mode the umask gave it; a replacement takes the old
  // file's bits exactly.
  if (status.ok() && replacing && ::fchmod(fd.get(), mode) != 0) {
    status = Failure{FailureKind::kWriteFailed, "setting the file's permissions failed"};
  }
  if (status.ok() && durability == Durability::kDurable && ::fsync(fd.get()) != 0) {
    status = Failure{FailureKind::kWriteFailed, "writing the file failed"};
  }
  if (::close(fd.release()) != 0 && status.ok()) {
    status = Failure{FailureKind::kWriteFailed, "writing the file failed"};
  }
  if (status.ok() && before_rename) status = before_rename();
  // Renamed over an older file, a new one has its data sent to the disk at
  // once by ext4 (auto_da_alloc), so that a crash leaves either file whole.
  // Scratch files need no such care, and a photo's is tens of megabytes: the
  // older one goes first, and the new one reaches the disk when the system
  // gets round to it, or never if it is replaced before.
  if (status.ok() && replacing && durability == Durability::kScratch &&
      ::unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT) {
    status = Failure{FailureKind::kWriteFailed, "the file cannot be replaced"};
  }
  if (status.ok() && ::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
    status = Failure{FailureKind::kWriteFailed, "the file cannot be replaced"};
  }
  if (!status.ok()) ::unlinkat(folder, temporary.c_str(), 0);
  return status;
}

}  // namespace pomurino
