/*
 * Opens a folder first and judges it afterwards through the descriptor, so a name swapped in
 * between cannot change the verdict. Opening by name runs through OpenAndCheck, which makes the
 * folder if asked, opens it and hands the descriptor to Check; CheckOpenedFolder joins at Check
 * with a duplicate. When opening fails, ProblemOfUnopened looks at the name just to find the
 * reason.
 */
#include "system/private_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace pomurino {
namespace {

// O_NOFOLLOW covers the last part of a path: a link at the folder's own name is refused, links
// among its parents are followed.
constexpr int kOpenFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Why a folder that would not open is unusable, from what lies at its name.
FolderProblem ProblemOfUnopened(int parent_fd, const char* name) {
  struct stat status {};
  // Looks at a link itself. If followed, a link to a folder would count as a folder and be
  // reported as kCannotOpen.
  if (::fstatat(parent_fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? FolderProblem::kCannotMake : FolderProblem::kCannotOpen;
  }
  if (S_ISLNK(status.st_mode)) return FolderProblem::kSymbolicLink;
  if (!S_ISDIR(status.st_mode)) return FolderProblem::kNotAFolder;
  return FolderProblem::kCannotOpen;
}

FolderOrProblem Check(ScopedFd fd, std::filesystem::path path) {
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) return {std::nullopt, FolderProblem::kCannotOpen};
  if (!S_ISDIR(status.st_mode)) return {std::nullopt, FolderProblem::kNotAFolder};
  if (status.st_uid != ::geteuid()) return {std::nullopt, FolderProblem::kOtherOwner};
  // Group and other bits: 0700 passes, while 0750 leaves 050 and is refused. The owner's bits are
  // not looked at.
  if ((status.st_mode & 077) != 0) return {std::nullopt, FolderProblem::kOpenToOthers};
  return {CheckedFolder(std::move(fd), std::move(path)), {}};
}

FolderOrProblem OpenAndCheck(int parent_fd, const char* name, std::filesystem::path path,
                             bool create) {
  // An existing folder is checked as it is.
  const bool made = create && ::mkdirat(parent_fd, name, 0700) == 0;
  ScopedFd fd(::openat(parent_fd, name, kOpenFolderFlags));
  if (fd.get() < 0) return {std::nullopt, ProblemOfUnopened(parent_fd, name)};
  // One made here is exactly 0700, whatever the umask took away; what was
  // opened may be another's folder put in its place, which the check refuses.
  struct stat status {};
  if (made && ::fstat(fd.get(), &status) == 0 && S_ISDIR(status.st_mode) &&
      status.st_uid == ::geteuid()) {
    ::fchmod(fd.get(), 0700);
  }
  return Check(std::move(fd), std::move(path));
}

// Makes the missing folders above `path` with mode 0700, as the private
// folders themselves: a folder the program makes is never open to others,
// and never closed to its owner by a umask such as 0277.
void MakeMissingParents(const std::filesystem::path& path) {
  std::filesystem::path above;
  // For /home/u/.cache/pomurino this tries /, /home, /home/u and /home/u/.cache; the last name is
  // left to OpenAndCheck.
  for (const std::filesystem::path& part : path.parent_path()) {
    above /= part;
    if (::mkdir(above.c_str(), 0700) != 0) {
      // Gives up without a report: the open that follows in OpenAndCheck finds the problem.
      if (errno != EEXIST) return;
      continue;
    }
    ScopedFd made(::open(above.c_str(), kOpenFolderFlags));
    struct stat status {};
    if (made.get() >= 0 && ::fstat(made.get(), &status) == 0 && S_ISDIR(status.st_mode) &&
        status.st_uid == ::geteuid()) {
      ::fchmod(made.get(), 0700);
    }
  }
}

}  // namespace

const char* FolderProblemText(FolderProblem problem) {
  switch (problem) {
    case FolderProblem::kCannotMake:
      return "作れません";
    case FolderProblem::kCannotOpen:
      return "開けません";
    case FolderProblem::kSymbolicLink:
      return "シンボリックリンクです";
    case FolderProblem::kNotAFolder:
      return "フォルダではありません";
    case FolderProblem::kOtherOwner:
      return "ほかのユーザーのものです";
    case FolderProblem::kOpenToOthers:
      return "ほかのユーザーも使えるようになっています";
  }
  return "使えません";
}

FolderOrProblem OpenCheckedFolder(const std::filesystem::path& path, bool create) {
  if (create && path.has_parent_path()) MakeMissingParents(path);
  return OpenAndCheck(AT_FDCWD, path.c_str(), path, create);
}

FolderOrProblem CheckOpenedFolder(int fd, std::filesystem::path path) {
  // A descriptor of its own, so that closing the result leaves the caller's `fd` open.
  ScopedFd own(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (own.get() < 0) return {std::nullopt, FolderProblem::kCannotOpen};
  return Check(std::move(own), std::move(path));
}

FolderOrProblem OpenCheckedFolderAt(const CheckedFolder& parent, const std::string& name,
                                    bool create) {
  return OpenAndCheck(parent.fd(), name.c_str(), parent.path() / name, create);
}

std::optional<CheckedFolder> OpenPrivateFolder(const std::filesystem::path& preferred,
                                               const std::filesystem::path& fallback,
                                               std::string& message) {
  FolderOrProblem first = OpenCheckedFolder(preferred, true);
  if (first.folder) return std::move(first.folder);
  // Set even when the fallback is then returned, so a filled `message` does not mean failure.
  message =
      "作業用のフォルダ " + preferred.string() + " は" + FolderProblemText(first.problem) + "。";
  if (!fallback.empty()) {
    FolderOrProblem second = OpenCheckedFolder(fallback, true);
    if (second.folder) return std::move(second.folder);
    message += "代わりの " + fallback.string() + " も" + FolderProblemText(second.problem) + "。";
  }
  return std::nullopt;
}

// Not recursive: a subfolder survives unlinkat() without AT_REMOVEDIR. Failures inside the loop
// need no check, since a folder with anything left in it makes the last call fail.
bool RemoveFolderAt(int parent_fd, const std::string& name) {
  const int fd = ::openat(parent_fd, name.c_str(), kOpenFolderFlags);
  if (fd < 0) return false;
  // The stream owns the descriptor from here.
  if (DIR* entries = ::fdopendir(fd)) {
    while (const dirent* entry = ::readdir(entries)) {
      const std::string_view entry_name = entry->d_name;
      if (entry_name == "." || entry_name == "..") continue;
      ::unlinkat(fd, entry->d_name, 0);
    }
    ::closedir(entries);
  } else {
    ::close(fd);
  }
  return ::unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR) == 0;
}

}  // namespace pomurino
