// One running instance per executable: an advisory lock on a file named after
// the executable, released by the kernel when the process ends in any way.
#pragma once

#include <filesystem>
#include <string>

#include "system/private_folder.h"

namespace pomurino {

class InstanceLock {
 public:
  InstanceLock() = default;
  ~InstanceLock();
  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // Takes the lock for `executable_name` in the checked `folder` (see
  // OpenLockFolder). False when another process holds it; a lock file that
  // cannot be made counts as free, since refusing to start would be worse
  // than a second window.
  bool TryAcquire(const CheckedFolder& folder, const std::string& executable_name);
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The folder for the lock, LockFolderPath(), made if need be; nullopt when
// it fails the private folder check. One place for every start of the user's,
// whatever else their environments say: $XDG_RUNTIME_DIR or $XDG_CACHE_HOME
// set for one start and not for another would otherwise give two locks.
std::optional<CheckedFolder> OpenLockFolder();

// The base name of the running executable, without folder and extension.
std::string ExecutableBaseName();

}  // namespace pomurino
