/*
 * Works out the program's folders from the environment as paths only, creating and checking
 * nothing.
 */
#include "system/folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace pomurino {

std::filesystem::path DefaultHomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
  return "/";
}

std::filesystem::path DefaultPrivateFolder() {
  // A relative value is passed over, as it would depend on the working directory.
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache && cache[0] == '/') {
    return std::filesystem::path(cache) / "pomurino";
  }
  return DefaultHomeFolder() / ".cache" / "pomurino";
}

// Leaves XDG_CACHE_HOME aside, so differing cache settings under one home still give the same
// path.
std::filesystem::path LockFolderPath() {
  return DefaultHomeFolder() / ".cache" / "pomurino";
}

std::filesystem::path UserRuntimeFolder() {
  const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
  if (runtime_dir && runtime_dir[0] == '/') return runtime_dir;
  return {};
}

std::filesystem::path FallbackPrivateFolderPath() {
  const std::filesystem::path runtime = UserRuntimeFolder();
  // Empty stays empty: appending to it would give a relative "pomurino".
  return runtime.empty() ? runtime : runtime / "pomurino";
}

}  // namespace pomurino
