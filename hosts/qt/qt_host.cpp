#include "hosts/qt/qt_host.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <thread>
#include <utility>

#include "hosts/qt/main_window.h"
#include "system/folders.h"
#include "system/local_time.h"

namespace pomurino {

QtHost::QtHost() : window_(std::make_unique<MainWindow>(events_)) {}

QtHost::~QtHost() = default;

void QtHost::ShowWindow() {
  if (IsAlreadyRunning()) return;
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    window_->move(screen->availableGeometry().topLeft());
  }
  window_->show();
}

void QtHost::SetTitle(const std::string& title) {
  window_->setWindowTitle(QString::fromStdString(title));
}

Size QtHost::ScreenSize() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return {};
  const QSize size = screen->size();
  return {size.width(), size.height()};
}

Size QtHost::OuterWindowSize() {
  const QSize size = window_->frameGeometry().size();
  return {size.width(), size.height()};
}

void QtHost::MoveWindow(Point outer_top_left) {
  // For a window, move() places the frame's corner, caption included.
  window_->move(outer_top_left.x, outer_top_left.y);
}

void QtHost::Present(const Bitmap& composite, Rect changed) {
  window_->ShowComposite(composite, changed);
}

std::vector<HostEvent> QtHost::PollEvents() {
  // The runtime asks between any two of its steps, which take microseconds;
  // a pass of the window system's queue costs more than most steps. Taking
  // the queue once a millisecond is still far quicker than any hand, and
  // keeps a menu redraw of dozens of steps from paying for dozens of passes.
  constexpr auto kPollInterval = std::chrono::milliseconds(1);
  const auto now = std::chrono::steady_clock::now();
  if (now - last_processed_ >= kPollInterval) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    last_processed_ = now;
  }
  return std::exchange(events_, {});
}

void QtHost::WaitForEvent() {
  // The program first waits with its first screen drawn: the window's icon
  // comes then, behind that frame.
  window_->TakeIconSoon();
  // Qt wakes up for events the runtime does not care about (exposures, focus,
  // timers of other widgets); only one of ours ends the wait.
  while (events_.empty()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  last_processed_ = std::chrono::steady_clock::now();
}

namespace {

// The busy cursor over the program's windows for a scope, and the window's
// close requests told to `on_close` meanwhile.
class Busy {
 public:
  Busy(MainWindow& window, std::function<void()> on_close) : window_(window) {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    window_.WhileBusy(std::move(on_close));
  }
  ~Busy() {
    window_.WhileBusy({});
    QGuiApplication::restoreOverrideCursor();
  }
  Busy(const Busy&) = delete;
  Busy& operator=(const Busy&) = delete;

 private:
  MainWindow& window_;
};

// The program's end on a close request while an operation that may be cut
// short still runs: it cannot be stopped half way (a decoder runs to its
// end), and it works on the runtime's objects, so nothing is unwound; the
// process ends here, with the runtime's exit code for a close. Such an
// operation writes only the program's own work file, under no name until
// it is whole (system/atomic_file.h), or nothing at all; a print not yet
// handed over is dropped by the print system with its connection.
[[noreturn]] void EndWhileBusy() {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace

void QtHost::RunLongOperation(const std::function<void()>& operation, OnClose on_close) {
  QEventLoop loop;
  std::atomic<bool> done = false;
  std::exception_ptr failure;
  const Busy busy(*window_, [&loop, on_close] {
    if (on_close == OnClose::kEndAtOnce) loop.quit();
  });
  // The operation's end is posted to this thread's loop, which sleeps until
  // then in the window system's wait, serving the window's events; a close
  // request ends the wait too.
  std::thread worker([&] {
    try {
      operation();
    } catch (...) {
      failure = std::current_exception();
    }
    done = true;
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec();
  if (!done) EndWhileBusy();
  worker.join();
  last_processed_ = std::chrono::steady_clock::now();
  if (failure) std::rethrow_exception(failure);
}

MessageAnswer QtHost::ShowMessageBox(const MessageBoxRequest& request) {
  return RunMessageBox(window_.get(), request);
}

std::optional<std::string> QtHost::ShowInputBox(const InputBoxRequest& request) {
  return RunInputBox(window_.get(), request, dialog_settings_);
}

std::optional<std::string> QtHost::ShowFileDialog(const FileDialogRequest& request) {
  return RunFileDialog(window_.get(), request, dialog_settings_);
}

void QtHost::SetInputMethodEnabled(bool enabled) {
  dialog_settings_.input_method_enabled = enabled;
}

bool QtHost::IsAlreadyRunning() {
  if (already_running_) return *already_running_;
  // No safe folder for the lock: no lock, and no raise requests either.
  const std::optional<CheckedFolder> folder = OpenLockFolder();
  if (!folder) return *(already_running_ = false);
  const std::string name = ExecutableBaseName();
  const std::filesystem::path socket = RaiseSocketPath(folder->path(), name);
  already_running_ = !instance_lock_.TryAcquire(*folder, name);
  if (*already_running_) {
    AskToRaise(socket);
  } else {
    raise_requests_.Listen(socket, [this] { window_->BringToFront(); });
  }
  return *already_running_;
}

Host::LocalTime QtHost::Now() {
  return LocalTimeNow();
}

std::filesystem::path QtHost::HomeFolder() {
  return DefaultHomeFolder();
}

std::filesystem::path QtHost::PrivateFolder() {
  return DefaultPrivateFolder();
}

std::filesystem::path QtHost::FallbackPrivateFolder() {
  return FallbackPrivateFolderPath();
}

// The private folder, as the runtime opens it for the work file.
int QtHost::StartUpMemoryDescriptor() {
  if (!start_up_memory_) {
    std::string problem;
    start_up_memory_ = OpenPrivateFolder(PrivateFolder(), FallbackPrivateFolder(), problem);
  }
  return start_up_memory_ ? start_up_memory_->fd() : -1;
}

void QtHost::ReportFatalError(const std::string& text) {
  std::cerr << text << '\n';
  std::string caption = window_->windowTitle().toStdString();
  if (caption.empty()) caption.assign(kProgramCaption.begin(), kProgramCaption.end());
  RunMessageBox(window_.get(), {caption, text, MessageButtons::kOk, MessageIcon::kStop});
}

}  // namespace pomurino
