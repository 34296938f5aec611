// Writing a file so that a failure never leaves a truncated file or destroys
// the one that was there: the content goes to a new file with a unique name in
// the target's folder, which is renamed over the target when complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

#include "system/failure.h"
#include "system/file_io.h"

namespace pomurino {

// Appends bytes to the file being written.
class FileSink {
 public:
  explicit FileSink(int fd) : fd_(fd) {}
  Status Write(std::span<const std::uint8_t> bytes);
  // Writes at `offset` from the file's start, leaving the append position
  // alone: for content made out of order.
  Status WriteAt(std::int64_t offset, std::span<const std::uint8_t> bytes);

 private:
  int fd_;
};

// Creates the temporary file (kCannotCreate when the folder is missing or not
// writable, when `target` is a folder or an existing file the user may not
// write, as a read-only file is refused), lets `produce` fill it, then renames
// it to `target` (kWriteFailed when a write or the rename fails). On any
// failure the temporary file is removed and `target` is untouched. The new
// file gets the usual permissions (0666 less the umask), or the permission
// bits of the file it replaces without set-user-ID, set-group-ID and sticky.
// A symbolic link as the target is replaced by the new file; the file it
// pointed to stays as it was (its bits are the ones taken over). A path
// longer than the system takes is kBadArgument.
// kDurable also flushes the content to the disk before the rename, so that a
// crash of the machine leaves the old file or the new one; scratch files,
// rewritten at the next run anyway, skip that wait, and the file they replace
// is removed just before the rename.
// `before_rename`, if given, has the last word once the content is complete
// (and flushed): a failure from it is returned and leaves `target` as it was.
enum class Durability { kDurable, kScratch };
Status WriteFileAtomically(const FileLocation& target,
                           const std::function<Status(FileSink&)>& produce,
                           Durability durability = Durability::kDurable,
                           const std::function<Status()>& before_rename = {});

}  // namespace pomurino
