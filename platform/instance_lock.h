// One running instance per executable: an advisory lock on a file named after
// the executable, released by the kernel when the process ends in any way.
#pragma once

#include <filesystem>
#include <string>

namespace pomurino {

class InstanceLock {
 public:
  InstanceLock() = default;
  ~InstanceLock();
  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // Takes the lock for `executable_name` in `folder`. False when another
  // process holds it; a lock that cannot be made at all (no folder) counts as
  // free, since refusing to start would be worse than a second window.
  bool TryAcquire(const std::filesystem::path& folder, const std::string& executable_name);
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The folder for the lock: $XDG_RUNTIME_DIR, else the private folder.
std::filesystem::path InstanceLockFolder(const std::filesystem::path& private_folder);

// The base name of the running executable, without folder and extension.
std::string ExecutableBaseName();

// The per-user private folder: $XDG_CACHE_HOME/pomurino, else
// ~/.cache/pomurino (not created here).
std::filesystem::path DefaultPrivateFolder();
std::filesystem::path DefaultHomeFolder();

}  // namespace pomurino
