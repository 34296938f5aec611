/*
 * Replaces a file in one step: the content goes to a temporary file beside the target, which is
 * renamed over it only after every earlier step has succeeded. The caller's `produce` writes
 * through a FileSink; the first failure is kept, later steps are skipped and the temporary file is
 * removed.
 */
#include "platform/atomic_file.h"

#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace pomurino {
namespace {

// An existing target's permissions carry over; a new file gets the usual ones, for example 0644
// under a umask of 022.
mode_t NewFileMode(const std::filesystem::path& target) {
  struct stat existing {};
  if (::stat(target.c_str(), &existing) == 0) return existing.st_mode & 07777;
  // umask can only be read by setting it; the program has one thread.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

Status FileSink::Write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return Failure{FailureKind::kWriteFailed, "writing the file failed"};
    }
    // A write may take fewer bytes than asked, so the loop continues with the rest.
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return Status::Ok();
}

Status WriteFileAtomically(const std::filesystem::path& target,
                           const std::function<Status(FileSink&)>& produce, Durability durability) {
  const std::filesystem::path folder =
      target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  if (target.filename().empty()) {
    return Failure{FailureKind::kCannotCreate, "the target names no file"};
  }
  // In the target's own folder, because a rename cannot cross file systems.
  std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  ScopedFd fd(::mkostemp(name.data(), O_CLOEXEC));
  if (fd.get() < 0) return Failure{FailureKind::kCannotCreate, "the file cannot be created"};
  const std::string temporary(name.data());

  Status status = Status::Ok();
  {
    FileSink sink(fd.get());
    status = produce(sink);
  }
  // mkostemp creates the file for its owner alone, so the final permissions are set before the
  // rename.
  if (status.ok() && ::fchmod(fd.get(), NewFileMode(target)) != 0) {
    status = Failure{FailureKind::kWriteFailed, "setting the file's permissions failed"};
  }
  if (status.ok() && durability == Durability::kDurable && ::fsync(fd.get()) != 0) {
    status = Failure{FailureKind::kWriteFailed, "writing the file failed"};
  }
  // Closing can report a late write error; an earlier failure takes precedence.
  if (::close(fd.release()) != 0 && status.ok()) {
    status = Failure{FailureKind::kWriteFailed, "writing the file failed"};
  }
  if (status.ok() && ::rename(temporary.c_str(), target.c_str()) != 0) {
    status = Failure{FailureKind::kWriteFailed, "the file cannot be replaced"};
  }
  if (!status.ok()) ::unlink(temporary.c_str());
  return status;
}

}  // namespace pomurino
