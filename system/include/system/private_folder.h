// Folders that only this user can reach: the private folder of the work file,
// the batch command's run folders inside it, the folder of the instance lock.
// A folder is used through the descriptor it was checked on, so that files are
// made in the very folder that was checked, whatever happens to its name.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "system/file_io.h"

namespace pomurino {

// Why a folder cannot serve as a private folder.
enum class FolderProblem {
  kCannotMake,    // missing and cannot be made
  kCannotOpen,    // exists but cannot be opened
  kSymbolicLink,  // a symbolic link, wherever it points
  kNotAFolder,    // a file or something else
  kOtherOwner,    // belongs to another user
  kOpenToOthers,  // the group or other users have access
};
// The problem as the user reads it (UTF-8, Japanese).
const char* FolderProblemText(FolderProblem problem);

// An open, checked private folder.
class CheckedFolder {
 public:
  CheckedFolder(ScopedFd fd, std::filesystem::path path)
      : fd_(std::move(fd)), path_(std::move(path)) {}
  CheckedFolder(CheckedFolder&&) noexcept = default;
  CheckedFolder& operator=(CheckedFolder&&) noexcept = default;
  int fd() const { return fd_.get(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  ScopedFd fd_;
  std::filesystem::path path_;
};

struct FolderOrProblem {
  std::optional<CheckedFolder> folder;
  FolderProblem problem = FolderProblem::kCannotMake;
};

// Opens `path` without following a symbolic link and checks it: a folder,
// owned by this user, with no access for group or others. With `create`, a
// missing folder is made first with mode 0700 whatever the umask (its missing
// parents too, 0700 less the umask); an existing one is never changed.
FolderOrProblem OpenCheckedFolder(const std::filesystem::path& path, bool create);

// Checks a folder already open as `fd` (which stays the caller's) as
// OpenCheckedFolder does, and gives it a descriptor of its own.
FolderOrProblem CheckOpenedFolder(int fd, std::filesystem::path path);

// The same for a folder `name` directly inside the checked `parent`.
FolderOrProblem OpenCheckedFolderAt(const CheckedFolder& parent, const std::string& name,
                                    bool create);

// The first of `preferred` and `fallback` (when not empty) that passes the
// check; else nullopt and `message` names the preferred folder and its problem.
std::optional<CheckedFolder> OpenPrivateFolder(const std::filesystem::path& preferred,
                                               const std::filesystem::path& fallback,
                                               std::string& message);

// Removes every file of the checked folder, then the folder itself (by its
// path in `parent`). False when something stays.
bool RemoveFolderAt(int parent_fd, const std::string& name);

}  // namespace pomurino
