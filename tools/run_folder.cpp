#include "run_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <vector>

#include "system/atomic_file.h"
#include "system/folders.h"
#include "system/private_folder.h"

namespace pomurino::batch {
namespace {

constexpr std::string_view kPrefix = "batch-";

std::string RandomSuffix() {
  constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char random[8] = {};
  if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    for (std::size_t i = 0; i < sizeof random; ++i) {
      random[i] = static_cast<unsigned char>(::getpid() >> i ^ ::time(nullptr) >> (3 * i));
    }
  }
  std::string suffix;
  for (unsigned char byte : random) suffix += kLetters[byte % (sizeof kLetters - 1)];
  return suffix;
}

std::vector<std::string> RunFolderNames(const CheckedFolder& parent) {
  std::vector<std::string> names;
  const int fd = ::openat(parent.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return names;
  DIR* entries = ::fdopendir(fd);
  if (!entries) {
    ::close(fd);
    return names;
  }
  while (const dirent* entry = ::readdir(entries)) {
    const std::string_view name = entry->d_name;
    if (name.starts_with(kPrefix)) names.emplace_back(name);
  }
  ::closedir(entries);
  return names;
}

// A run folder whose lock nobody holds belongs to a run that is gone.
void RemoveFoldersOfDeadRuns(const CheckedFolder& parent) {
  for (const std::string& name : RunFolderNames(parent)) {
    FolderOrProblem folder = OpenCheckedFolderAt(parent, name, false);
    if (!folder.folder) continue;
    if (::flock(folder.folder->fd(), LOCK_EX | LOCK_NB) != 0) continue;  // its run lives
    RemoveFolderAt(parent.fd(), name);
  }
}

bool SameFile(int fd, int parent_fd, const std::string& name) {
  struct stat opened {
  }, named{};
  return ::fstat(fd, &opened) == 0 &&
         ::fstatat(parent_fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

sigset_t CleanupSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&set, signal);
  return set;
}

}  // namespace

std::optional<RunFolder> RunFolder::Make(std::string& problem) {
  std::optional<CheckedFolder> parent =
      OpenPrivateFolder(DefaultPrivateFolder(), FallbackPrivateFolderPath(), problem);
  if (!parent) return std::nullopt;
  RemoveFoldersOfDeadRuns(*parent);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = std::string(kPrefix) + RandomSuffix();
    if (::mkdirat(parent->fd(), name.c_str(), 0700) != 0) continue;
    FolderOrProblem folder = OpenCheckedFolderAt(*parent, name, false);
    // Another run that cleans up may take the folder before it is locked:
    // only a locked folder that still has its name is this run's.
    if (!folder.folder || ::flock(folder.folder->fd(), LOCK_EX | LOCK_NB) != 0 ||
        !SameFile(folder.folder->fd(), parent->fd(), name)) {
      continue;
    }
    return RunFolder(std::move(*parent), name, std::move(*folder.folder));
  }
  return std::nullopt;
}

RunFolder::~RunFolder() {
  Remove();
}

void RunFolder::Remove() {
  if (removed_ || folder_.fd() < 0) return;
  removed_ = true;
  // A file the program makes while the folder is being emptied keeps it; the
  // next pass takes that one too.
  for (int pass = 0; pass < 10 && !RemoveFolderAt(parent_.fd(), name_); ++pass) {
    if (!SameFile(folder_.fd(), parent_.fd(), name_)) break;
  }
}

SignalCleanup::SignalCleanup(RunFolder& folder) : folder_(folder) {
  const sigset_t signals = CleanupSignals();
  ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal_fd_ = ::signalfd(-1, &signals, SFD_CLOEXEC);
  stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
  watcher_ = std::thread([this] { Watch(); });
}

SignalCleanup::~SignalCleanup() {
  const std::uint64_t one = 1;
  if (::write(stop_fd_, &one, sizeof one) != sizeof one) {
    // Without the wake-up the watcher would never end; ending the process
    // from here is all that is left.
    std::_Exit(1);
  }
  watcher_.join();
  ::close(signal_fd_);
  ::close(stop_fd_);
  // A signal that came meanwhile (a SIGPIPE of a write to a closed pipe)
  // takes its usual effect now, after the folder is gone.
  const sigset_t signals = CleanupSignals();
  folder_.Remove();
  ::pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
}

void SignalCleanup::Watch() {
  pollfd waits[2] = {{signal_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
  for (;;) {
    if (::poll(waits, 2, -1) < 0) continue;  // EINTR
    if (waits[1].revents != 0) return;
    signalfd_siginfo info{};
    if (waits[0].revents == 0 ||
        ::read(signal_fd_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) {
      continue;
    }
    folder_.Remove();
    RemoveUnfinishedTemporaryFiles();
    // Ends the process as the signal would have: its default action, taken
    // in this thread, the one that does not block it.
    const int signal = static_cast<int>(info.ssi_signo);
    std::signal(signal, SIG_DFL);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
    ::raise(signal);
    std::_Exit(128 + signal);  // not reached
  }
}

}  // namespace pomurino::batch
