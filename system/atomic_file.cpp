#include "system/atomic_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "system/file_io.h"

namespace pomurino {
namespace {

constexpr std::string_view kTemporaryPrefix = ".pom";
constexpr std::size_t kTemporaryRandomLetters = 6;
constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// A short name of fixed length, so that it fits wherever the target's name
// fits; hidden, and made with O_EXCL so that no existing file is reused.
std::string TemporaryName() {
  unsigned char random[kTemporaryRandomLetters] = {};
  if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    const auto seed = static_cast<unsigned>(::getpid()) ^ static_cast<unsigned>(::time(nullptr));
    for (std::size_t i = 0; i < sizeof random; ++i)
      random[i] = static_cast<unsigned char>(seed >> i);
  }
  std::string name(kTemporaryPrefix);
  for (unsigned char byte : random) name += kLetters[byte % (sizeof kLetters - 1)];
  return name;
}

// The named temporary files being written, for RemoveUnfinishedTemporaryFiles;
// shared by every save of the process, as the signals that need it are.
struct UnfinishedFiles {
  std::mutex mutex;
  std::vector<std::pair<int, std::string>> files;  // a duplicate of the folder, the name
};
UnfinishedFiles& Unfinished() {
  static UnfinishedFiles unfinished;
  return unfinished;
}

// Notes a named temporary file while it lives.
class UnfinishedFile {
 public:
  UnfinishedFile(int folder, const std::string& name)
      : folder_(::fcntl(folder, F_DUPFD_CLOEXEC, 0)), name_(name) {
    if (folder_ < 0) return;
    std::lock_guard lock(Unfinished().mutex);
    Unfinished().files.emplace_back(folder_, name_);
  }
  ~UnfinishedFile() {
    if (folder_ < 0) return;
    {
      std::lock_guard lock(Unfinished().mutex);
      std::erase(Unfinished().files, std::pair{folder_, name_});
    }
    ::close(folder_);
  }
  UnfinishedFile(const UnfinishedFile&) = delete;
  UnfinishedFile& operator=(const UnfinishedFile&) = delete;

 private:
  int folder_;
  std::string name_;
};

// Windows refuses to replace a read-only file; here that is a file without
// any write permission, or one this user may not write.
bool MayReplace(int folder, const char* name, const struct stat& existing) {
  return (existing.st_mode & 0222) != 0 && ::faccessat(folder, name, W_OK, AT_EACCESS) == 0;
}

// A file without a name in `folder` (O_TMPFILE), which an interrupted save
// leaves nowhere; -1 where the file system has no such files.
int OpenNamelessFile(int folder, mode_t mode) {
  return ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
}

// Gives the nameless file `fd` a temporary name in `folder`.
bool LinkNamelessFile(int fd, int folder, const std::string& name) {
  if (::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0) return true;
  // Without CAP_DAC_READ_SEARCH, through /proc.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// Writes straight into the pipe or device `stream` (an O_PATH descriptor of
// what the target leads to, checked by StreamOfTheUsers), which cannot be
// replaced. Opened again through that descriptor, so the file written into is
// the one checked, whatever the name leads to meanwhile.
Status WriteIntoStream(const ScopedFd& stream, const std::function<Status(FileSink&)>& produce,
                       const std::function<Status()>& before_rename) {
  // Not waiting for a reader of a pipe that has none, which may never come;
  // the writes then wait as usual.
  const std::string self = "/proc/self/fd/" + std::to_string(stream.get());
  ScopedFd fd(::open(self.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return Failure{FailureKind::kCannotCreate, "the file cannot be opened"};
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  // Made whole in memory first, since parts of some files are written out
  // of order; a page is a few megabytes at most.
  std::vector<std::uint8_t> content;
  FileSink memory(content);
  Status status = produce(memory);
  if (status.ok()) status = FileSink(fd.get()).Write(content);
  if (::close(fd.release()) != 0 && status.ok()) {
    status = Failure{FailureKind::kWriteFailed, "writing the file failed"};
  }
  if (status.ok() && before_rename) status = before_rename();
  return status;
}

bool OthersMayWriteFolder(const struct stat& folder) {
  const uid_t user = ::geteuid();
  return (folder.st_mode & (S_ISVTX | S_IWGRP | S_IWOTH)) != 0 ||
         (folder.st_uid != user && folder.st_uid != 0);
}

}  // namespace

ScopedFd StreamOfTheUsers(int folder, const std::string& name) {
  struct stat folder_status {
  }, named{}, reached{};
  if (::fstat(folder, &folder_status) != 0 || OthersMayWriteFolder(folder_status) ||
      ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
    return ScopedFd(-1);
  }
  // O_PATH opens neither a pipe's end nor a device: nothing happens to it.
  ScopedFd stream(::openat(folder, name.c_str(), O_PATH | O_CLOEXEC));
  const uid_t user = ::geteuid();
  if (stream.get() < 0 || ::fstat(stream.get(), &reached) != 0 ||
      !(S_ISFIFO(reached.st_mode) || S_ISCHR(reached.st_mode)) ||
      (reached.st_uid != user && reached.st_uid != 0)) {
    return ScopedFd(-1);
  }
  if (S_ISLNK(named.st_mode)) {
    // The folder the link ends in must be as closed as the link's own.
    char reached_path[PATH_MAX];
    const std::string self = "/proc/self/fd/" + std::to_string(stream.get());
    const ssize_t length = ::readlink(self.c_str(), reached_path, sizeof reached_path - 1);
    if (length <= 0) return ScopedFd(-1);
    const std::filesystem::path path(std::string(reached_path, static_cast<std::size_t>(length)));
    // A pipe of the user's own processes ("pipe:[...]", as /dev/stdout leads
    // to) has no folder anybody could plant it in.
    struct stat reached_folder {};
    if (path.is_absolute() && (::stat(path.parent_path().c_str(), &reached_folder) != 0 ||
                               OthersMayWriteFolder(reached_folder))) {
      return ScopedFd(-1);
    }
  }
  return stream;
}

Status FileSink::Write(std::span<const std::uint8_t> bytes) {
  if (memory_ != nullptr) {
    memory_->insert(memory_->end(), bytes.begin(), bytes.end());
    return Status::Ok();
  }
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return Failure{FailureKind::kWriteFailed, "writing the file failed"};
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return Status::Ok();
}

Status FileSink::WriteAt(std::int64_t offset, std::span<const std::uint8_t> bytes) {
  if (memory_ != nullptr) {
    const auto end = static_cast<std::size_t>(offset) + bytes.size();
    if (memory_->size() < end) memory_->resize(end);
    std::copy(bytes.begin(), bytes.end(), memory_->begin() + offset);
    return Status::Ok();
  }
  while (!bytes.empty()) {
    const ssize_t written = ::pwrite(fd_, bytes.data(), bytes.size(), offset);
    if (written < 0) {
      if (errno == EINTR) continue;
      return Failure{FailureKind::kWriteFailed, "writing the file failed"};
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
    offset += written;
  }
  return Status::Ok();
}

void RemoveUnfinishedTemporaryFiles() {
  std::lock_guard lock(Unfinished().mutex);
  for (const auto& [folder, name] : Unfinished().files) ::unlinkat(folder, name.c_str(), 0);
  Unfinished().files.clear();
}

namespace {

// A save whose content is complete, waiting for its name.
struct PendingSave {
  ScopedFd fd{-1};        // the content being written
  ScopedFd folder{-1};    // the target's folder, while the save needs it
  std::string name;       // the target's name in the folder
  std::string temporary;  // its temporary name, if it has one yet
  bool nameless = false;
  std::unique_ptr<UnfinishedFile> unfinished;
};

// What a save's preparation gave: the file to fill, or the save already done
// (a pipe or a device written into) or refused.
struct Prepared {
  std::optional<PendingSave> save;
  Status status;
  bool replacing = false;
  bool keeps_mode = false;
  mode_t mode = 0;
};

// Checks the target, makes the temporary file, and fills it; `save` is
// empty when there is nothing more to do (`status` says how it went).
Prepared PrepareAndFill(const FileLocation& target, const std::function<Status(FileSink&)>& produce,
                        const std::function<Status()>& before_rename) {
  Prepared prepared;
  if (target.path.native().size() >= PATH_MAX) {
    prepared.status =
        Failure{FailureKind::kBadArgument, "the path is longer than the system takes"};
    return prepared;
  }
  const std::string name = target.path.filename().string();
  if (name.empty()) {
    prepared.status = Failure{FailureKind::kCannotCreate, "the target names no file"};
    return prepared;
  }
  // The folder is held open for as long as the save may wait for its name.
  ScopedFd folder(target.path.has_parent_path()
                      ? ::openat(target.folder, target.path.parent_path().c_str(),
                                 O_PATH | O_DIRECTORY | O_CLOEXEC)
                  : target.in_folder() ? ::fcntl(target.folder, F_DUPFD_CLOEXEC, 0)
                                       : ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) {
    prepared.status = Failure{FailureKind::kCannotCreate, "no such folder"};
    return prepared;
  }

  // What the name is (a symbolic link itself), and what it leads to.
  struct stat named {};
  const bool replacing = ::fstatat(folder.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0;
  struct stat reached = named;
  const bool reaches = replacing && (!S_ISLNK(named.st_mode) ||
                                     ::fstatat(folder.get(), name.c_str(), &reached, 0) == 0);
  if (reaches && !S_ISREG(reached.st_mode)) {
    // Pipes and devices such as the terminal take the content as it comes;
    // folders, sockets and disks are never written over.
    if (S_ISFIFO(reached.st_mode) || S_ISCHR(reached.st_mode)) {
      const ScopedFd stream = StreamOfTheUsers(folder.get(), name);
      prepared.status = stream.get() >= 0 ? WriteIntoStream(stream, produce, before_rename)
                                          : Failure{FailureKind::kCannotCreate,
                                                    "a pipe or device the user did not make"};
    } else if (S_ISDIR(reached.st_mode)) {
      prepared.status = Failure{FailureKind::kCannotCreate, "the target is a folder"};
    } else {
      prepared.status = Failure{FailureKind::kCannotCreate, "the target is not a file"};
    }
    return prepared;
  }
  if (reaches && !MayReplace(folder.get(), name.c_str(), reached)) {
    prepared.status = Failure{FailureKind::kCannotCreate, "the file is read-only"};
    return prepared;
  }
  // A file of the user's own keeps its permission bits. One of another user,
  // or a symbolic link (whose file may be anyone's), is replaced by a file of
  // the usual mode: the bits of a file someone else chose could let them read
  // the new one.
  prepared.replacing = replacing;
  prepared.keeps_mode = replacing && S_ISREG(named.st_mode) && named.st_uid == ::geteuid();
  // Files of a private folder (the only ones reached through a folder's
  // descriptor) are the user's alone.
  prepared.mode = prepared.keeps_mode ? named.st_mode & 0777 : target.in_folder() ? 0600 : 0666;

  // Nameless until complete where the file system can, so that a save cut
  // short leaves nothing; otherwise a temporary name, removed on failure or
  // by the signal watcher. Nothing else in the folder is ever removed: a name
  // like ours may be the user's own file.
  PendingSave save;
  save.name = name;
  save.fd = ScopedFd(OpenNamelessFile(folder.get(), prepared.mode));
  save.nameless = save.fd.get() >= 0;
  for (int attempt = 0; attempt < 100 && save.fd.get() < 0; ++attempt) {
    save.temporary = TemporaryName();
    save.fd = ScopedFd(::openat(folder.get(), save.temporary.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, prepared.mode));
    if (save.fd.get() < 0 && errno != EEXIST) break;
  }
  if (save.fd.get() < 0) {
    prepared.status = Failure{FailureKind::kCannotCreate, "the file cannot be created"};
    return prepared;
  }
  if (!save.nameless)
    save.unfinished = std::make_unique<UnfinishedFile>(folder.get(), save.temporary);
  save.folder = std::move(folder);

  {
    FileSink sink(save.fd.get());
    prepared.status = produce(sink);
  }
  // A new file keeps the mode the umask gave it; a replacement takes the old
  // file's bits exactly.
  if (prepared.status.ok() && prepared.keeps_mode && ::fchmod(save.fd.get(), prepared.mode) != 0) {
    prepared.status = Failure{FailureKind::kWriteFailed, "setting the file's permissions failed"};
  }
  if (prepared.status.ok()) {
    prepared.save = std::move(save);
  } else if (!save.temporary.empty()) {
    ::unlinkat(save.folder.get(), save.temporary.c_str(), 0);
  }
  return prepared;
}

// Gives the complete content of `save` its name, replacing what was there
// (`replacing`), after `before_rename` has had its last word.
Status NameSave(PendingSave& save, bool replacing, Durability durability,
                const std::function<Status()>& before_rename) {
  const int folder = save.folder.get();
  Status status = Status::Ok();
  // Named before the last word, which sees the complete file beside the old.
  // A new file takes its own name at once.
  bool named_already = false;
  if (save.nameless && !replacing && !before_rename) {
    named_already = LinkNamelessFile(save.fd.get(), folder, save.name);
    if (!named_already && errno != EEXIST) {
      status = Failure{FailureKind::kCannotCreate, "the file cannot be created"};
    }
  }
  if (status.ok() && save.nameless && !named_already) {
    bool linked = false;
    for (int attempt = 0; attempt < 100 && !linked; ++attempt) {
      save.temporary = TemporaryName();
      linked = LinkNamelessFile(save.fd.get(), folder, save.temporary);
      if (!linked && errno != EEXIST) break;
    }
    if (linked) {
      save.unfinished = std::make_unique<UnfinishedFile>(folder, save.temporary);
    } else {
      save.temporary.clear();
      status = Failure{FailureKind::kWriteFailed, "the file cannot be replaced"};
    }
  }
  if (status.ok() && before_rename) status = before_rename();
  if (::close(save.fd.release()) != 0 && status.ok()) {
    status = Failure{FailureKind::kWriteFailed, "writing the file failed"};
  }
  if (named_already) {
    if (!status.ok()) ::unlinkat(folder, save.name.c_str(), 0);  // it was not there before
    return status;
  }
  // Renamed over an older file, a new one has its data sent to the disk at
  // once by ext4 (auto_da_alloc), so that a crash leaves either file whole.
  // Scratch files need no such care, and a photo's is tens of megabytes: the
  // older one goes first, and the new one reaches the disk when the system
  // gets round to it, or never if it is replaced before.
  if (status.ok() && replacing && durability == Durability::kScratch &&
      ::unlinkat(folder, save.name.c_str(), 0) != 0 && errno != ENOENT) {
    status = Failure{FailureKind::kWriteFailed, "the file cannot be replaced"};
  }
  if (status.ok() && ::renameat(folder, save.temporary.c_str(), folder, save.name.c_str()) != 0) {
    status = Failure{FailureKind::kWriteFailed, "the file cannot be replaced"};
  }
  if (!status.ok() && !save.temporary.empty()) ::unlinkat(folder, save.temporary.c_str(), 0);
  save.temporary.clear();  // renamed, or gone
  return status;
}

}  // namespace

Status WriteFileAtomically(const FileLocation& target,
                           const std::function<Status(FileSink&)>& produce, Durability durability,
                           const std::function<Status()>& before_rename) {
  Prepared prepared = PrepareAndFill(target, produce, before_rename);
  if (!prepared.save) return prepared.status;
  PendingSave& save = *prepared.save;
  if (durability == Durability::kDurable && ::fsync(save.fd.get()) != 0) {
    if (!save.temporary.empty()) ::unlinkat(save.folder.get(), save.temporary.c_str(), 0);
    return Failure{FailureKind::kWriteFailed, "writing the file failed"};
  }
  return NameSave(save, prepared.replacing, durability, before_rename);
}

// A file waiting for its name; one given up takes its temporary name, if it
// has one, with it.
struct SaveGroup::Held {
  ~Held() {
    if (!save.temporary.empty()) ::unlinkat(save.folder.get(), save.temporary.c_str(), 0);
  }
  PendingSave save;
};

SaveGroup::SaveGroup() = default;
SaveGroup::~SaveGroup() = default;
SaveGroup::SaveGroup(SaveGroup&& other) noexcept : held_(std::exchange(other.held_, {})) {}
SaveGroup& SaveGroup::operator=(SaveGroup&& other) noexcept {
  held_ = std::exchange(other.held_, {});
  return *this;
}

Status SaveGroup::Write(const FileLocation& target, const std::function<Status(FileSink&)>& produce,
                        const std::function<Status()>& before_rename) {
  Prepared prepared = PrepareAndFill(target, produce, before_rename);
  if (!prepared.save) return prepared.status;
  // The content is complete: the last word is had now, before the file waits.
  if (before_rename) {
    if (Status last_word = before_rename(); !last_word.ok()) {
      if (!prepared.save->temporary.empty()) {
        ::unlinkat(prepared.save->folder.get(), prepared.save->temporary.c_str(), 0);
      }
      return last_word;
    }
  }
  auto held = std::make_unique<Held>();
  held->save = std::move(*prepared.save);
  prepared.save->temporary.clear();
  held_.push_back(std::move(held));
  return Status::Ok();
}

SaveGroup::Settled SaveGroup::Settle() {
  Settled settled;
  std::vector<std::unique_ptr<Held>> held = std::move(held_);
  held_.clear();
  // Every file's content reaches the disk before any of them has its name;
  // the first flush commits the file system's journal for the rest, which
  // then cost little.
  for (const auto& file : held) {
    if (::fsync(file->save.fd.get()) != 0) {
      settled.status = Failure{FailureKind::kWriteFailed, "writing the file failed"};
      break;
    }
  }
  std::vector<std::pair<dev_t, ino_t>> folders_named;
  auto sync_folder = [&](int folder) {
    struct stat status {};
    if (::fstat(folder, &status) != 0) return false;
    const std::pair key{status.st_dev, status.st_ino};
    if (std::find(folders_named.begin(), folders_named.end(), key) != folders_named.end()) {
      return true;
    }
    folders_named.push_back(key);
    const ScopedFd readable(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return readable.get() >= 0 && ::fsync(readable.get()) == 0;
  };
  for (const auto& file : held) {
    if (!settled.status.ok()) break;
    PendingSave& save = file->save;
    struct stat there {};
    const bool replacing =
        ::fstatat(save.folder.get(), save.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0;
    settled.status = NameSave(save, replacing, Durability::kDurable, {});
    if (!settled.status.ok()) break;
    ++settled.named;
  }
  // The names themselves reach the disk before the group is done.
  for (std::size_t i = 0; i < settled.named; ++i) {
    if (!sync_folder(held[i]->save.folder.get())) {
      settled.named = i;
      settled.status = Failure{FailureKind::kWriteFailed, "writing the file failed"};
      break;
    }
  }
  return settled;
}

}  // namespace pomurino
