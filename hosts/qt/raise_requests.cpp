#include "hosts/qt/raise_requests.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QLocalSocket>
#include <utility>

namespace pomurino {
namespace {

constexpr int kWaitMilliseconds = 1000;

QString SocketName(const std::filesystem::path& socket) {
  return QFile::decodeName(QByteArray::fromStdString(socket.string()));
}

// A folder only this user can enter and write: ours, no symbolic link, no
// access for group or others.
bool IsPrivateFolder(const std::filesystem::path& folder) {
  struct stat status {};
  return ::lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
         status.st_uid == ::geteuid() && (status.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

}  // namespace

std::filesystem::path RaiseSocketPath(const std::filesystem::path& folder,
                                      const std::string& executable_name) {
  if (!IsPrivateFolder(folder)) return {};
  return folder / ("pomurino-instance-" + executable_name + ".raise");
}

bool RaiseRequests::Listen(const std::filesystem::path& socket, std::function<void()> raise) {
  if (socket.empty()) return false;
  raise_ = std::move(raise);
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  // Left by an instance that died; the lock says none is running.
  QLocalServer::removeServer(SocketName(socket));
  if (!server_.listen(SocketName(socket))) return false;
  QObject::connect(&server_, &QLocalServer::newConnection, &server_, [this] {
    while (QLocalSocket* connection = server_.nextPendingConnection()) {
      // The request is the connection itself; nothing it might send is read.
      connection->disconnectFromServer();
      connection->deleteLater();
      raise_();
    }
  });
  return true;
}

bool AskToRaise(const std::filesystem::path& socket) {
  if (socket.empty()) return false;
  QLocalSocket connection;
  connection.connectToServer(SocketName(socket));
  if (!connection.waitForConnected(kWaitMilliseconds)) return false;
  connection.disconnectFromServer();
  return true;
}

}  // namespace pomurino
