// The batch command's folder of its own inside the private folder, for this
// run's work file, so that runs started in the same second never share one.
// The run holds a lock on its folder while it lives; a folder whose lock is
// free belongs to a run that died, and the next run removes it. The folder
// also goes when the run is ended by SIGINT, SIGTERM, SIGHUP or SIGPIPE.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "system/private_folder.h"

namespace pomurino::batch {

class RunFolder {
 public:
  // Removes the folders of dead runs, then makes this run's; nullopt when
  // none can be had, with `problem` naming the private folder and why it is
  // unsafe when that is the reason (else it stays empty).
  static std::optional<RunFolder> Make(std::string& problem);
  ~RunFolder();
  RunFolder(RunFolder&&) noexcept = default;
  RunFolder& operator=(RunFolder&&) = delete;
  RunFolder(const RunFolder&) = delete;

  const std::filesystem::path& path() const { return folder_.path(); }
  // The folder as it was made and locked: used through its descriptor, never
  // opened again by its name.
  const CheckedFolder& folder() const { return folder_; }
  // The private folder the run's folder is in, checked.
  const CheckedFolder& private_folder() const { return parent_; }
  // Removes the folder now; it is gone for good (for the signal watcher).
  void Remove();

 private:
  RunFolder(CheckedFolder parent, std::string name, CheckedFolder folder)
      : parent_(std::move(parent)), name_(std::move(name)), folder_(std::move(folder)) {}

  CheckedFolder parent_;
  std::string name_;
  CheckedFolder folder_;  // its descriptor holds the lock
  bool removed_ = false;
};

// While it lives, SIGINT, SIGTERM, SIGHUP and SIGPIPE are taken by a thread of
// its own, which removes the run folder and then ends the process by the same
// signal. Made before any other thread, so that every thread blocks them.
class SignalCleanup {
 public:
  explicit SignalCleanup(RunFolder& folder);
  ~SignalCleanup();
  SignalCleanup(const SignalCleanup&) = delete;
  SignalCleanup& operator=(const SignalCleanup&) = delete;

 private:
  void Watch();

  RunFolder& folder_;
  int signal_fd_ = -1;
  int stop_fd_ = -1;
  std::thread watcher_;
};

}  // namespace pomurino::batch
