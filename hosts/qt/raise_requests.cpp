#include "hosts/qt/raise_requests.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <utility>

namespace pomurino {
namespace {

constexpr int kWaitMilliseconds = 1000;

// A folder only this user can enter and write: ours, no symbolic link, no
// access for group or others.
bool IsPrivateFolder(const std::filesystem::path& folder) {
  struct stat status {};
  return ::lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
         status.st_uid == ::geteuid() && (status.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

// The socket's address; nullopt for a path longer than an address holds.
std::optional<sockaddr_un> AddressOf(const std::filesystem::path& socket) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& path = socket.native();
  if (path.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

ScopedFd StreamSocket(int flags) {
  return ScopedFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | flags, 0));
}

}  // namespace

std::filesystem::path RaiseSocketPath(const std::filesystem::path& folder,
                                      const std::string& executable_name) {
  if (!IsPrivateFolder(folder)) return {};
  return folder / ("pomurino-instance-" + executable_name + ".raise");
}

bool RaiseRequests::Listen(const std::filesystem::path& socket, std::function<void()> raise) {
  if (socket.empty()) return false;
  const std::optional<sockaddr_un> address = AddressOf(socket);
  ScopedFd server = StreamSocket(SOCK_NONBLOCK);
  if (!address || server.get() < 0) return false;
  // Left by an instance that died; the lock says none is running.
  ::unlink(socket.c_str());
  if (::bind(server.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
      ::chmod(socket.c_str(), S_IRUSR | S_IWUSR) != 0 || ::listen(server.get(), 8) != 0) {
    return false;
  }
  raise_ = std::move(raise);
  server_ = std::move(server);
  notifier_ = std::make_unique<QSocketNotifier>(server_.get(), QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] {
    // The request is the connection itself; nothing it might send is read.
    for (int connection; (connection = ::accept4(server_.get(), nullptr, nullptr,
                                                 SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0;) {
      ::close(connection);
      raise_();
    }
  });
  return true;
}

bool AskToRaise(const std::filesystem::path& socket) {
  if (socket.empty()) return false;
  const std::optional<sockaddr_un> address = AddressOf(socket);
  const ScopedFd connection = StreamSocket(0);
  if (!address || connection.get() < 0) return false;
  // A full queue of requests is waited on, for a while only.
  const timeval wait{kWaitMilliseconds / 1000, kWaitMilliseconds % 1000 * 1000};
  if (::setsockopt(connection.get(), SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait) != 0) {
    return false;
  }
  return ::connect(connection.get(), reinterpret_cast<const sockaddr*>(&*address),
                   sizeof *address) == 0;
}

}  // namespace pomurino
