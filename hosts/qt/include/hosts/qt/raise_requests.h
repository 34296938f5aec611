// A second start of the program asks the running one to bring its window to
// the front, through a local socket beside the single-instance lock. The
// socket lives in the user's own private folder (checked: a real folder the
// user owns, closed to everyone else), so no other user's program can send
// the request or receive it.
#pragma once

#include <QSocketNotifier>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "system/file_io.h"

namespace pomurino {

// The socket for `executable_name` in `folder`; empty when the folder is not
// private to this user, and no request is then sent or taken.
std::filesystem::path RaiseSocketPath(const std::filesystem::path& folder,
                                      const std::string& executable_name);

// The running instance's side: listens while it lives and calls `raise` for
// each request. Call only while holding the single-instance lock, which makes
// a socket file left by a dead instance safe to replace.
class RaiseRequests {
 public:
  RaiseRequests() = default;
  RaiseRequests(const RaiseRequests&) = delete;
  RaiseRequests& operator=(const RaiseRequests&) = delete;

  bool Listen(const std::filesystem::path& socket, std::function<void()> raise);

 private:
  std::function<void()> raise_;
  ScopedFd server_{-1};
  std::unique_ptr<QSocketNotifier> notifier_;  // watches server_, so goes first
};

// The second start's side: sends the request; waits at most a second for
// the running instance to take it. False when nobody listens.
bool AskToRaise(const std::filesystem::path& socket);

}  // namespace pomurino
