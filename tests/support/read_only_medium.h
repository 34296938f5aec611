// A read-only medium for tests, as a write-protected card or stick is: a
// small file system mounted read-only over a folder of the test's own, in a
// mount namespace of the calling process's own, so that nothing outside the
// process sees it and it goes when the process ends. Needs root (or
// CAP_SYS_ADMIN); call it in a child process (support/in_child.h), which has
// one thread.
#pragma once

#include <sched.h>
#include <sys/mount.h>

#include <filesystem>

#include "support/in_child.h"
#include "support/temporary_folder.h"

namespace pomurino::testing {

// Mounts an empty read-only tmpfs over `folder`; false when this process may
// not.
inline bool MountReadOnlyMedium(const std::filesystem::path& folder) {
  // Private first, so that the mount is not passed on to the namespace the
  // process came from.
  return ::unshare(CLONE_NEWNS) == 0 &&
         ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         ::mount("pomurino-test", folder.c_str(), "tmpfs", MS_RDONLY | MS_NOSUID | MS_NODEV,
                 "size=64k") == 0;
}

// True when a child of this process can mount one.
inline bool ReadOnlyMediaCanBeMounted() {
  const TemporaryFolder folder;
  const std::optional<std::string> mounted =
      RunInChild([&] { return MountReadOnlyMedium(folder.path()) ? "yes" : "no"; });
  return mounted == "yes";
}

}  // namespace pomurino::testing
