// Why a file could not be written where a person asked, in the terms the
// person can act on: found by looking at the place once the write failed.
#pragma once

#include "system/failure.h"
#include "system/file_io.h"

namespace pomurino {

enum class WriteProblem {
  kNoPermission,    // the folder, or the file there, may not be written by this user
  kReadOnlyMedium,  // the folder is on a medium mounted read-only (a locked card)
  kDiskFull,        // a write failed with the place otherwise fit: no room left
  kNameTooLong,     // the name, or the whole path, is longer than the system takes
  kFolderMissing,   // the folder the file would go in does not exist
  kTargetIsFolder,  // a folder of that name is there
  kOthersFile,      // in a sticky folder, another user's file holds the name
  kPlantedStream,   // a pipe or device not the user's own, or in a folder others can write
  kCannotCreate,    // none of the above: the file cannot be made there
};

// The reason `target` could not be written, given the writer's failure (a
// kCannotCreate, kWriteFailed or kBadArgument one). The place is looked at
// again, so the reason is that of the place as it is now; a write that failed
// in a place that is fit otherwise ran out of room.
WriteProblem WriteProblemAt(const FileLocation& target, const Failure& failure);

}  // namespace pomurino
