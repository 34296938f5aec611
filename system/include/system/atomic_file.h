// Writing a file so that a failure never leaves a truncated file or destroys
// the one that was there: the content goes to a new file with a unique name in
// the target's folder, which is renamed over the target when complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "system/failure.h"
#include "system/file_io.h"

namespace pomurino {

// Appends bytes to the file being written.
class FileSink {
 public:
  explicit FileSink(int fd) : fd_(fd) {}
  // Collects the content in `memory`, for a target that can only be written
  // in order (a pipe).
  explicit FileSink(std::vector<std::uint8_t>& memory) : memory_(&memory) {}
  Status Write(std::span<const std::uint8_t> bytes);
  // Writes at `offset` from the file's start, leaving the append position
  // alone: for content made out of order.
  Status WriteAt(std::int64_t offset, std::span<const std::uint8_t> bytes);

 private:
  int fd_ = -1;
  std::vector<std::uint8_t>* memory_ = nullptr;
};

// Creates the temporary file (kCannotCreate when the folder is missing or not
// writable, when `target` is a folder or an existing file the user may not
// write, as a read-only file is refused), lets `produce` fill it, then renames
// it to `target` (kWriteFailed when a write or the rename fails). On any
// failure the temporary file is removed and `target` is untouched.
// The temporary file has no name until it is complete where the file system
// allows (O_TMPFILE), so that a save cut short leaves nothing behind; elsewhere
// it has a hidden name made with O_EXCL, removed on failure and by
// RemoveUnfinishedTemporaryFiles; no other file of the folder is ever removed,
// whatever its name.
// The new file gets the usual permissions (0666 less the umask), or, when it
// replaces a regular file of the user's own, that file's permission bits
// without set-user-ID, set-group-ID and sticky. A file of another user and a
// symbolic link get the usual permissions: their bits were chosen by someone
// else. A symbolic link to a file is replaced by the new file; the file it
// pointed to stays as it was. A target that is, or leads to, a pipe or a
// character device (a terminal, /dev/null) is written into directly, since it
// cannot be replaced, when StreamOfTheUsers takes it, and is kCannotCreate
// otherwise (a pipe nobody reads too, not waited for); any other target that
// is no regular file (a folder, a socket, a disk) is kCannotCreate and stays as it is. A path
// longer than the system takes is kBadArgument. kDurable also flushes the content to the disk
// before the rename, so that a crash of the machine leaves the old file or the new one; scratch
// files, rewritten at the next run anyway, skip that wait, and the file they replace is removed
// just before the rename. `before_rename`, if given, has the last word once the content is complete
// (and flushed): a failure from it is returned and leaves `target` as it was.
// What `name` in `folder` leads to when it is a pipe or a character device
// this user may write into as a save: one of the user's own (or the
// system's, as /dev/null), named in a folder nobody else can write, and
// ending (through a symbolic link) in such a folder. Anywhere else a pipe or
// device under the name may be another user's, planted to take the page.
// An O_PATH descriptor of it, or -1.
ScopedFd StreamOfTheUsers(int folder, const std::string& name);

enum class Durability { kDurable, kScratch };
Status WriteFileAtomically(const FileLocation& target,
                           const std::function<Status(FileSink&)>& produce,
                           Durability durability = Durability::kDurable,
                           const std::function<Status()>& before_rename = {});

// Saves that reach the disk together: each file is made and filled at once,
// as WriteFileAtomically does (with the same checks and failures), but kept
// without a name; Settle flushes them all, then gives each its name in the
// order they were written, then flushes the folders that hold the names. A
// long run of saves so pays for one flush of the file system's journal
// instead of one a file, and keeps the promise of every save: a crash leaves
// each target as it was or complete (a file waiting for its name has none),
// and all are on the disk once Settle has returned.
// Each file held keeps two descriptors open until it is settled.
class SaveGroup {
 public:
  SaveGroup();
  // Files not settled are given up; their targets stay as they were.
  ~SaveGroup();
  SaveGroup(const SaveGroup&) = delete;
  SaveGroup& operator=(const SaveGroup&) = delete;
  // The files held move with the group (to be settled elsewhere, on another
  // thread); the group moved from holds none.
  SaveGroup(SaveGroup&& other) noexcept;
  SaveGroup& operator=(SaveGroup&& other) noexcept;

  // WriteFileAtomically's work up to the name; `before_rename` has its last
  // word before the file is held. A target that is a pipe or a device is
  // written into at once, and holds nothing.
  Status Write(const FileLocation& target, const std::function<Status(FileSink&)>& produce,
               const std::function<Status()>& before_rename = {});
  std::size_t held() const { return held_.size(); }

  // How a settling went: the first `named` files held have their names on
  // the disk; on a failure, the file after them (the failed one) and the
  // rest were given up.
  struct Settled {
    std::size_t named = 0;
    Status status;
  };
  Settled Settle();

 private:
  struct Held;
  std::vector<std::unique_ptr<Held>> held_;
};

// Removes the named temporary files of the saves under way, for a process
// that a signal is about to end. Safe from any thread but a signal handler.
void RemoveUnfinishedTemporaryFiles();

}  // namespace pomurino
