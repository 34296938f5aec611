#include "work_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <system_error>
#include <utility>

namespace pomurino {

WorkFiles::~WorkFiles() {
  if (write_) (void)write_->Finish();
}

Result<Bitmap> WorkFiles::Read(const FileLocation& file) {
  if (failed_conversion_ == file) {
    return Failure{FailureKind::kFileNotFound, "the conversion to this file failed"};
  }
  std::optional<ConvertedPicture> converted = std::exchange(last_conversion_, std::nullopt);
  if (converted && converted->file == file &&
      (in_memory_ || IdentityOf(file) == converted->identity)) {
    if (converted->lent) return converted->lent->Clone();  // the lender keeps its own
    return std::move(converted->picture);
  }
  converted.reset();  // freed before a large file is read
  return ReadBmpFile(file);
}

void WorkFiles::Keep(const FileLocation& bmp, Bitmap picture) {
  Written(bmp);
  if (in_memory_) {
    last_conversion_ = ConvertedPicture{bmp, FileIdentity{}, std::move(picture)};
  } else if (auto identity = IdentityOf(bmp)) {
    last_conversion_ = ConvertedPicture{bmp, *identity, std::move(picture)};
  }
}

void WorkFiles::Written(const FileLocation& file) {
  if (failed_conversion_ == file) failed_conversion_.reset();
}

Status WorkFiles::Start(const Bitmap& bitmap, const FileLocation& target) {
  // A work file in the private folder is scratch, written to be read or
  // encoded next: from a copy of the picture, which that read or encoding
  // takes, and behind the program, on a thread of its own, until the next
  // command that touches files.
  last_conversion_.reset();
  if (in_memory_) {
    // Nothing reads the picture behind the program: a page saved and then
    // freed (the common case) is never copied.
    last_conversion_ = ConvertedPicture{target, FileIdentity{}, Bitmap(), &bitmap};
    Written(target);
    return Status::Ok();
  }
  ScopedFd replaced = HoldReplaced(target);
  auto copy = bitmap.Clone();
  if (!copy.ok()) {  // no memory for a copy: written here and now
    Status written = WriteBmpFile(bitmap, target, Durability::kScratch);
    if (written.ok()) CloseApart(replaced);
    return written;
  }
  last_conversion_ = ConvertedPicture{target, FileIdentity{}, std::move(copy).value()};
  const Bitmap& kept = last_conversion_->picture;
  write_.emplace(kept, target);
  write_->RowsDone(0, kept.height());
  replaced_ = std::move(replaced);
  return Status::Ok();
}

Status WorkFiles::Unlend(const Bitmap& bitmap) {
  if (!Lends(bitmap)) return Status::Ok();
  auto copy = bitmap.Clone();
  if (!copy.ok()) {
    last_conversion_.reset();
    return copy.failure();
  }
  last_conversion_->picture = std::move(copy).value();
  last_conversion_->lent = nullptr;
  return Status::Ok();
}

void WorkFiles::Adopt(Bitmap& bitmap) {
  if (!Lends(bitmap)) return;
  last_conversion_->picture = std::move(bitmap);
  last_conversion_->lent = nullptr;
}

Status WorkFiles::Finish() {
  if (!write_) return Status::Ok();
  Status written = write_->Finish();
  write_.reset();
  CloseApart(replaced_);
  std::optional<FileIdentity> identity;
  if (written.ok()) identity = IdentityOf(last_conversion_->file);
  if (!identity) {
    last_conversion_.reset();
    return written.ok() ? Failure{FailureKind::kWriteFailed, "the work file went at once"}
                        : written;
  }
  last_conversion_->identity = *identity;
  return Status::Ok();
}

const Bitmap* WorkFiles::BeingWritten(const FileLocation& bmp) const {
  return write_ && last_conversion_ && last_conversion_->file == bmp ? &last_conversion_->pixels()
                                                                     : nullptr;
}

const Bitmap* WorkFiles::KeptFor(const FileLocation& bmp) const {
  const bool kept = last_conversion_ && last_conversion_->file == bmp &&
                    (in_memory_ || IdentityOf(bmp) == last_conversion_->identity);
  return kept ? &last_conversion_->pixels() : nullptr;
}

ScopedFd WorkFiles::HoldReplaced(const FileLocation& scratch_file) {
  // Held open, the file being replaced keeps its pages through the rename;
  // they go back to the system when this handle closes, beside the command.
  // Only a photo's file is worth a thread: a page's pages go back at once.
  constexpr off_t kWorthHolding = off_t{8} << 20;
  ScopedFd file(::openat(scratch_file.folder, scratch_file.path.c_str(),
                         O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  struct stat status {};
  if (file.get() >= 0 && (::fstat(file.get(), &status) != 0 || status.st_size < kWorthHolding)) {
    return ScopedFd(-1);
  }
  return file;
}

void WorkFiles::CloseApart(ScopedFd& file) {
  if (file.get() < 0) return;
  const int fd = file.release();
  try {
    // The older release is waited for (and joined) as it is replaced.
    std::swap(releases_[0], releases_[1]);
    releases_[0] = std::jthread([fd] { ScopedFd closing(fd); });
  } catch (const std::system_error&) {
    ScopedFd closing(fd);  // no thread to spare: closed here
  }
}

}  // namespace pomurino
