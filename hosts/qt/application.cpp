#include "hosts/qt/application.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace pomurino {
namespace {

constexpr const char* kWithoutAWindow = "; pomurino-batch makes the pages without a window";

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The socket a Wayland client connects to: WAYLAND_DISPLAY, a path or a name
// in XDG_RUNTIME_DIR, "wayland-0" when unset.
bool HasWaylandSocket() {
  std::string socket = Variable("WAYLAND_DISPLAY");
  if (socket.empty()) socket = "wayland-0";
  if (socket.front() != '/') {
    const std::string runtime = Variable("XDG_RUNTIME_DIR");
    if (runtime.empty()) return false;
    socket = runtime + "/" + socket;
  }
  struct stat status {};
  return stat(socket.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

[[noreturn]] void EndWithoutDisplay(const std::string& cause) {
  const std::string line = "pomurino: " + cause + kWithoutAWindow + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  // Qt is half made; nothing of the program's own has run or been written.
  std::_Exit(1);
}

std::string DisplayNames() {
  const std::string x = Variable("DISPLAY"), wayland = Variable("WAYLAND_DISPLAY");
  return "DISPLAY " + (x.empty() ? std::string("unset") : "\"" + x + "\"") + ", WAYLAND_DISPLAY " +
         (wayland.empty() ? std::string("unset") : "\"" + wayland + "\"");
}

// While the platform plug-in starts: its complaints about the display it
// cannot reach are the cause the one line names; Qt's fatal message after
// them is replaced by that line. Every other message is written as Qt would.
void PlatformStartMessages(QtMsgType type, const QMessageLogContext& context,
                           const QString& message) {
  if (type == QtFatalMsg) {
    EndWithoutDisplay("cannot open a window on the display (" + DisplayNames() + ")");
  }
  const QString category = QString::fromUtf8(context.category ? context.category : "");
  if (category.startsWith(QStringLiteral("qt.qpa."))) return;
  const QByteArray line = qFormatLogMessage(type, context, message).toLocal8Bit() + '\n';
  std::fputs(line.constData(), stderr);
}

}  // namespace

std::unique_ptr<QApplication> OpenApplication(int& argc, char** argv) {
  // A platform the user named is the user's choice (offscreen, vnc): Qt says
  // itself what fails there.
  const bool platform_named = !Variable("QT_QPA_PLATFORM").empty();
  if (!platform_named && Variable("DISPLAY").empty() && !HasWaylandSocket()) {
    EndWithoutDisplay("no display to open a window on (no X display or Wayland socket; " +
                      DisplayNames() + ")");
  }
  const QtMessageHandler previous = qInstallMessageHandler(PlatformStartMessages);
  auto application = std::make_unique<QApplication>(argc, argv);
  qInstallMessageHandler(previous);
  return application;
}

}  // namespace pomurino
