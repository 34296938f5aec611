// The runtime's work files: the picture a conversion or a save into the
// private folder last wrote, kept in memory so that the read of that very
// file next (or its encoding) need not decode it again; the save's bitmap
// file written behind the program; and the handles of replaced work files,
// closed apart from the command. Private to the runtime; every failure comes
// back as a value for the runtime to raise.
#pragma once

#include <optional>
#include <thread>

#include "image/bitmap.h"
#include "image/bmp_file.h"
#include "system/failure.h"
#include "system/file_io.h"

namespace pomurino {

class WorkFiles {
 public:
  // In memory, the work files are never written: each keeps the picture it
  // would hold, and reads of it take that picture.
  explicit WorkFiles(bool in_memory = false) : in_memory_(in_memory) {}
  bool in_memory() const { return in_memory_; }
  // A work file still being written is finished; a failure there has nobody
  // left to tell.
  ~WorkFiles();
  WorkFiles(const WorkFiles&) = delete;
  WorkFiles& operator=(const WorkFiles&) = delete;

  // The picture of `file`: the one kept for it when the file is still the one
  // written, else the file read. A file whose conversion failed is not read.
  Result<Bitmap> Read(const FileLocation& file);
  // Keeps the picture a conversion just wrote into `bmp`.
  void Keep(const FileLocation& bmp, Bitmap picture);
  // Gives the kept picture up (before another conversion writes).
  void Forget() { last_conversion_.reset(); }
  // The conversion into `bmp` failed while an older file of that name may
  // still be there: the next read of it fails instead of showing the older
  // picture. Written clears that again.
  void ConversionFailed(const FileLocation& bmp) { failed_conversion_ = bmp; }
  void Written(const FileLocation& file);

  // Writes a work file behind the program, from a copy of the picture that
  // the next read or encoding takes; without memory for the copy, written
  // here and now. In memory, the picture is lent instead of copied: the
  // caller keeps it unchanged and in place until it calls Unlend or Adopt.
  Status Start(const Bitmap& bitmap, const FileLocation& target);
  // The lent picture is about to change (or move): the work file takes a copy
  // of it first.
  Status Unlend(const Bitmap& bitmap);
  // The lent picture is given up: the work file takes its pixels, uncopied.
  void Adopt(Bitmap& bitmap);
  // Waits for the work file being written behind, if any; its failure, with
  // the picture kept for it given up.
  Status Finish();
  // The picture being written behind into `bmp`, if that is what is written.
  const Bitmap* BeingWritten(const FileLocation& bmp) const;
  // The picture kept for `bmp` while the file is still the one written.
  const Bitmap* KeptFor(const FileLocation& bmp) const;

  // A handle on a work file about to be replaced, or none when there is no
  // such file (or one too small to be worth it), for CloseApart once it is
  // replaced.
  static ScopedFd HoldReplaced(const FileLocation& scratch_file);
  // Closes the handle, if any, on a thread of its own (see releases_).
  void CloseApart(ScopedFd& file);

 private:
  // The picture the last JPEG2BMP (or save into the private folder) wrote.
  struct ConvertedPicture {
    FileLocation file;
    FileIdentity identity;
    Bitmap picture;
    const Bitmap* lent = nullptr;  // the program's picture, in place of `picture`
    const Bitmap& pixels() const { return lent ? *lent : picture; }
  };
  bool Lends(const Bitmap& bitmap) const {
    return last_conversion_ && last_conversion_->lent == &bitmap;
  }
  const bool in_memory_;
  std::optional<ConvertedPicture> last_conversion_;
  // The work file a save is writing from last_conversion_'s picture (which
  // stays until it is settled), and the handle on the file it replaces.
  std::optional<BmpWriteBehind> write_;
  ScopedFd replaced_{-1};
  std::optional<FileLocation> failed_conversion_;
  // Closes the last handle of a work file that a save replaced: a photo's
  // work file is tens of MB, and giving its pages back to the system would
  // otherwise make the first save after a photo slower than the others.
  // Two, so that a save right after another does not wait for the release
  // that one started; the one before is long done and joins at once.
  std::jthread releases_[2];
};

}  // namespace pomurino
