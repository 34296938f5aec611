#include "system/instance_lock.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>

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
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  return true;
}

namespace {

std::filesystem::path RuntimeFolder() {
  const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
  if (runtime_dir && runtime_dir[0] == '/') return runtime_dir;
  return {};
}

}  // namespace

std::optional<CheckedFolder> OpenLockFolder() {
  if (const std::filesystem::path runtime = RuntimeFolder(); !runtime.empty()) {
    if (FolderOrProblem checked = OpenCheckedFolder(runtime, false); checked.folder) {
      return std::move(checked.folder);
    }
  }
  std::string ignored;
  return OpenPrivateFolder(DefaultPrivateFolder(), FallbackPrivateFolderPath(), ignored);
}

std::filesystem::path FallbackPrivateFolderPath() {
  const std::filesystem::path runtime = RuntimeFolder();
  return runtime.empty() ? runtime : runtime / "pomurino";
}

std::string ExecutableBaseName() {
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return "pomurino";
  return exe.stem().string();
}

std::filesystem::path DefaultHomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
  return "/";
}

std::filesystem::path DefaultPrivateFolder() {
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache && cache[0] == '/') {
    return std::filesystem::path(cache) / "pomurino";
  }
  return DefaultHomeFolder() / ".cache" / "pomurino";
}

}  // namespace pomurino
