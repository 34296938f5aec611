/*
 * Works out why a write already failed, by probing the target's folder and name afterwards. The
 * checks run in a fixed order and the first that matches decides the answer, so a later one may
 * rely on the folder being open. They look at the state now, not at the moment of failure.
 */
#include "system/write_problem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "system/atomic_file.h"

namespace pomurino {
namespace {

WriteProblem ProblemOfOpening(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return WriteProblem::kNoPermission;
    case ENAMETOOLONG:
      return WriteProblem::kNameTooLong;
    default:
      return WriteProblem::kFolderMissing;
  }
}

}  // namespace

WriteProblem WriteProblemAt(const FileLocation& target, const Failure& failure) {
  if (failure.kind == FailureKind::kBadArgument) return WriteProblem::kNameTooLong;
  const std::string name = target.path.filename().string();
  ScopedFd folder(::openat(target.folder,
                           target.path.has_parent_path() ? target.path.parent_path().c_str() : ".",
                           O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return ProblemOfOpening(errno);
  // A path ending in a slash, such as "photos/", has an empty filename; its parent "photos" was
  // opened above, so a missing one is reported first.
  if (name.empty()) return WriteProblem::kTargetIsFolder;
  // A result of -1 (no limit, or an error) skips the check. The size is in UTF-8 bytes: with a
  // limit of 255, 86 kana of three bytes make 258 and are too long.
  const long longest_name = ::fpathconf(folder.get(), _PC_NAME_MAX);
  if (longest_name > 0 && name.size() > static_cast<std::size_t>(longest_name)) {
    return WriteProblem::kNameTooLong;
  }
  struct stat existing {};
  const bool exists = ::fstatat(folder.get(), name.c_str(), &existing, 0) == 0;
  if (exists && S_ISDIR(existing.st_mode)) return WriteProblem::kTargetIsFolder;
  if (exists && (S_ISFIFO(existing.st_mode) || S_ISCHR(existing.st_mode)) &&
      StreamOfTheUsers(folder.get(), name).get() < 0) {
    return WriteProblem::kPlantedStream;
  }
  struct statvfs medium {};
  if (::fstatvfs(folder.get(), &medium) == 0 && (medium.f_flag & ST_RDONLY) != 0) {
    return WriteProblem::kReadOnlyMedium;
  }
  if (::faccessat(folder.get(), ".", W_OK | X_OK, AT_EACCESS) != 0) {
    return errno == EROFS ? WriteProblem::kReadOnlyMedium : WriteProblem::kNoPermission;
  }
  // The sticky bit lets only a file's owner (or the folder's) rename over it,
  // whatever the file's own bits allow.
  struct stat named {
  }, folder_status{};
  // Looks at a symbolic link itself, since a rename replaces the link and not what it points to.
  if (::fstatat(folder.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      ::fstat(folder.get(), &folder_status) == 0 && (folder_status.st_mode & S_ISVTX) != 0 &&
      named.st_uid != ::geteuid() && folder_status.st_uid != ::geteuid() && ::geteuid() != 0) {
    return WriteProblem::kOthersFile;
  }
  // Root passes the access check even on a 0444 file, so the write bits are tested separately.
  if (exists && ((existing.st_mode & 0222) == 0 ||
                 ::faccessat(folder.get(), name.c_str(), W_OK, AT_EACCESS) != 0)) {
    return WriteProblem::kNoPermission;
  }
  return failure.kind == FailureKind::kWriteFailed ? WriteProblem::kDiskFull
                                                   : WriteProblem::kCannotCreate;
}

}  // namespace pomurino
