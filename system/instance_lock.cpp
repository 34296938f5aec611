/*
 * Holds the instance lock as one open descriptor with flock() on it, so closing the descriptor
 * gives the lock up. OpenLockFolder supplies the folder and ExecutableBaseName a name, which
 * TryAcquire turns into the lock file's name. The file stays on disk afterwards; its presence
 * alone means nothing.
 */
#include "system/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <utility>

#include "system/folders.h"

namespace pomurino {

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

bool InstanceLock::TryAcquire(const CheckedFolder& folder, const std::string& executable_name) {
  const std::string name = "pomurino-instance-" + executable_name + ".lock";
  const int fd =
      ::openat(folder.fd(), name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return true;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  // The new lock is taken before the old descriptor goes, so a refused try leaves a held lock as
  // it was.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  return true;
}

std::optional<CheckedFolder> OpenLockFolder() {
  FolderOrProblem checked = OpenCheckedFolder(LockFolderPath(), true);
  return std::move(checked.folder);
}

std::string ExecutableBaseName() {
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return "pomurino";
  return exe.stem().string();
}

}  // namespace pomurino
