#include "system/plug_in.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <link.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "system/file_io.h"

namespace pomurino {
namespace {

namespace fs = std::filesystem;

Failure Missing(const char* file_name) {
  return Failure{FailureKind::kPartMissing, file_name};
}

Failure NotTrusted(const char* file_name) {
  return Failure{FailureKind::kPartNotTrusted, file_name};
}

fs::path ProgramFolder() {
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path() : program.parent_path();
}

// The program's own run path (DT_RUNPATH), with $ORIGIN put in: the build
// gives its tests one that leads to the plug-ins. Read from the program's
// dynamic section rather than asked of the loader, whose search path also
// holds LD_LIBRARY_PATH and the system's folders.
std::vector<fs::path> RunPathFolders(const fs::path& program_folder) {
  std::string run_path;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) -> int {
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          if (info->dlpi_phdr[i].p_type != PT_DYNAMIC) continue;
          const auto* entry =
              reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
          ElfW(Addr) strings = 0;
          const ElfW(Xword) none = ~ElfW(Xword){0};
          ElfW(Xword) offset = none;
          for (; entry->d_tag != DT_NULL; ++entry) {
            if (entry->d_tag == DT_STRTAB) strings = entry->d_un.d_ptr;
            if (entry->d_tag == DT_RUNPATH || (entry->d_tag == DT_RPATH && offset == none)) {
              offset = entry->d_un.d_val;
            }
          }
          // Most loaders relocate the dynamic section in place; some keep it
          // read-only, its addresses relative to the program's base.
          if (strings != 0 && strings < info->dlpi_addr) strings += info->dlpi_addr;
          if (strings != 0 && offset != none) {
            *static_cast<std::string*>(data) = reinterpret_cast<const char*>(strings + offset);
          }
        }
        return 1;  // the first object is the program itself
      },
      &run_path);
  std::vector<fs::path> folders;
  for (std::size_t start = 0; start < run_path.size();) {
    const std::size_t end = std::min(run_path.find(':', start), run_path.size());
    const std::string folder = run_path.substr(start, end - start);
    start = end + 1;
    // Only folders relative to the program: any other would be one that
    // names a place outside the program's own tree.
    for (const std::string_view origin : {"${ORIGIN}", "$ORIGIN"}) {
      if (folder.starts_with(origin)) {
        folders.push_back(
            fs::path(program_folder.string() + folder.substr(origin.size())).lexically_normal());
        break;
      }
    }
  }
  return folders;
}

// The folders to look in, first the one a missing plug-in belongs in.
std::vector<fs::path> PlugInFolders() {
  const fs::path program_folder = ProgramFolder();
  if (program_folder.empty()) return {POMURINO_INSTALLED_PLUG_IN_FOLDER};
  if (program_folder == POMURINO_INSTALLED_PROGRAM_FOLDER)
    return {POMURINO_INSTALLED_PLUG_IN_FOLDER};
  // Installed elsewhere (cmake --install --prefix): the same layout.
  const fs::path relocated =
      (program_folder / POMURINO_PLUG_IN_FOLDER_FROM_PROGRAM_FOLDER).lexically_normal();
  std::error_code error;
  if (fs::is_directory(relocated, error)) return {relocated};
  std::vector<fs::path> folders{program_folder};
  for (fs::path& folder : RunPathFolders(program_folder)) {
    if (folder != program_folder) folders.push_back(std::move(folder));
  }
  return folders;
}

bool BelongsToUserOrRoot(const struct stat& status) {
  return status.st_uid == 0 || status.st_uid == ::geteuid();
}

// The user's own group, as systems make one for each user (of the user's
// name, with nobody else in it): a umask of 002 then gives it every folder
// the user makes.
bool IsUsersPrivateGroup(gid_t group_id) {
  if (group_id != ::getegid()) return false;
  std::vector<char> buffer(16384);
  passwd user{};
  passwd* found_user = nullptr;
  struct group users_group {};
  struct group* found_group = nullptr;
  if (::getpwuid_r(::geteuid(), &user, buffer.data(), buffer.size() / 2, &found_user) != 0 ||
      !found_user ||
      ::getgrgid_r(group_id, &users_group, buffer.data() + buffer.size() / 2, buffer.size() / 2,
                   &found_group) != 0 ||
      !found_group) {
    return false;
  }
  if (std::string_view(users_group.gr_name) != user.pw_name) return false;
  for (char** member = users_group.gr_mem; member && *member; ++member) {
    if (std::string_view(*member) != user.pw_name) return false;
  }
  return true;
}

// Writable by nobody but its owner (and root's own group, which only
// administrators are in, or the user's own).
bool OnlyOwnerWrites(const struct stat& status) {
  if (status.st_mode & S_IWOTH) return false;
  return !(status.st_mode & S_IWGRP) || status.st_gid == 0 || IsUsersPrivateGroup(status.st_gid);
}

// The folder itself and every folder above it, walked up by "..", so that
// the folders checked are the ones the descriptor is in, whatever path led
// there.
bool FolderChainSafe(int folder) {
  struct stat status {};
  if (::fstat(folder, &status) != 0) return false;
  if (!BelongsToUserOrRoot(status) || !OnlyOwnerWrites(status)) return false;
  ScopedFd current(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
  if (current.get() < 0) return false;
  for (;;) {
    ScopedFd parent(::openat(current.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat above {};
    if (parent.get() < 0 || ::fstat(parent.get(), &above) != 0) return false;
    if (above.st_dev == status.st_dev && above.st_ino == status.st_ino) return true;  // the root
    // In a sticky folder only the owner of an entry (or root) may move it:
    // the folder below belongs to the user or root, checked one step before.
    const bool sticky = (above.st_mode & S_ISVTX) != 0;
    if (!BelongsToUserOrRoot(above) || (!OnlyOwnerWrites(above) && !sticky)) return false;
    status = above;
    current = std::move(parent);
  }
}

enum class Found { kAbsent, kNotTrusted, kLoaded, kDoesNotLoad };

std::string DescriptorPath(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

std::vector<std::string> LoadedNames() {
  std::vector<std::string> names;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) -> int {
        if (info->dlpi_name)
          static_cast<std::vector<std::string>*>(data)->push_back(info->dlpi_name);
        return 0;
      },
      &names);
  return names;
}

// Loads the checked plug-in `file` by its descriptor. Once opened, a plug-in
// stays mapped until the program ends (RTLD_NODELETE): the libraries under it
// keep their state from one use to the next, and a leak report at the end
// still names the code that allocated.
//
// The loader knows an object by the name it was first opened as, and takes
// an object of that name without looking at the file. So a plug-in is loaded
// under the path of a descriptor kept open for as long as it stays mapped
// (the name then never leads to another file), and opened again under that
// same name once the descriptor is found to be this very file.
void* Load(ScopedFd file, const struct stat& status) {
  constexpr int kMode = RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE;
  constexpr std::string_view kPrefix = "/proc/self/fd/";
  const std::vector<std::string> names = LoadedNames();
  for (const std::string& name : names) {
    if (!name.starts_with(kPrefix)) continue;
    struct stat loaded {};
    if (::stat(name.c_str(), &loaded) == 0 && loaded.st_dev == status.st_dev &&
        loaded.st_ino == status.st_ino) {
      return ::dlopen(name.c_str(), kMode);
    }
  }
  // A descriptor whose path names no object yet.
  std::vector<ScopedFd> taken;
  const auto named = [&names](int fd) {
    return std::find(names.begin(), names.end(), DescriptorPath(fd)) != names.end();
  };
  while (file.get() >= 0 && named(file.get())) {
    ScopedFd other(::fcntl(file.get(), F_DUPFD_CLOEXEC, file.get() + 1));
    taken.push_back(std::move(file));
    file = std::move(other);
  }
  if (file.get() < 0) return nullptr;
  void* handle = ::dlopen(DescriptorPath(file.get()).c_str(), kMode);
  if (handle) (void)file.release();  // kept with the plug-in's name
  return handle;
}

Found OpenIn(const fs::path& folder_path, const char* file_name, void*& handle) {
  ScopedFd folder(::open(folder_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return Found::kAbsent;
  ScopedFd file(::openat(folder.get(), file_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) return errno == ENOENT ? Found::kAbsent : Found::kNotTrusted;
  struct stat status {};
  if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
      !BelongsToUserOrRoot(status) || !OnlyOwnerWrites(status) || !FolderChainSafe(folder.get())) {
    return Found::kNotTrusted;
  }
  handle = Load(std::move(file), status);
  return handle ? Found::kLoaded : Found::kDoesNotLoad;
}

}  // namespace

void PlugIn::Closer::operator()(void* handle) const {
  dlclose(handle);
}

Result<PlugIn> PlugIn::Open(const char* file_name) {
  for (const fs::path& folder : PlugInFolders()) {
    void* handle = nullptr;
    switch (OpenIn(folder, file_name, handle)) {
      case Found::kLoaded:
        return PlugIn(handle, file_name);
      case Found::kNotTrusted:
        // Refused where it was found: one further on would hide that.
        return NotTrusted(file_name);
      case Found::kAbsent:
      case Found::kDoesNotLoad:
        break;
    }
  }
  return Missing(file_name);
}

std::string PlugIn::Folder() {
  return PlugInFolders().front().string();
}

Result<const void*> PlugIn::Entry(int interface_version) const {
  void* address = dlsym(handle_.get(), kPlugInEntry);
  if (!address) return Missing(file_name_);
  const void* offered = reinterpret_cast<PlugInEntry>(address)(interface_version);
  if (!offered) return Missing(file_name_);
  return offered;
}

}  // namespace pomurino
