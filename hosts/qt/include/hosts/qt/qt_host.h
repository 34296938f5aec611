// The desktop host: the program on a Qt 6 Widgets desktop.
//
// Host operations:
//  [x] window: title, screen size, outer size with the frame, move by the
//      frame's corner; the composite shown 1:1, or scaled by a whole factor
//      without smoothing on dense screens
//  [x] events: pointer moves and left presses over the drawing area, the
//      close box; waiting sleeps in Qt's event loop
//  [x] long operations off the window's thread, the window answering and
//      the busy cursor shown meanwhile; a close request then ends the
//      program at once
//  [x] dialogs: input box, message box, open and save file dialogs, modal to
//      the main window, in Japanese; input method off or on for their fields
//  [x] single-instance lock; a second start brings the running window to the
//      front; local clock, home and private folders
//  [x] fatal reports: a critical message box and standard error
//  [x] printer: the CUPS default destination, through the printing plug-in
//      (printing_plugin/loader/plugged_printers.h)
//  [ ] the outer size counts the frame only once the window manager has
//      reported it; the first answer after showing may lack it
//  [ ] on Qt's Wayland platform the compositor places windows, so moving the
//      window does nothing there (under XWayland it moves)
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "hosts/qt/dialogs.h"
#include "hosts/qt/raise_requests.h"
#include "printing_plugin/loader/plugged_printers.h"
#include "runtime/host.h"
#include "system/instance_lock.h"

namespace pomurino {

class MainWindow;

class QtHost final : public Host {
 public:
  // Needs a QApplication that outlives the host. The window is made here and
  // shown by ShowWindow.
  QtHost();
  ~QtHost() override;
  QtHost(const QtHost&) = delete;
  QtHost& operator=(const QtHost&) = delete;

  // Shows the window at the primary screen's top-left; the program then
  // places it itself. A second start shows nothing: it asks the running
  // instance to bring its window to the front, and the program then ends.
  void ShowWindow();

  void SetTitle(const std::string& title) override;
  Size ScreenSize() override;
  Size OuterWindowSize() override;
  void MoveWindow(Point outer_top_left) override;
  void Present(const Bitmap& composite, Rect changed) override;

  std::vector<HostEvent> PollEvents() override;
  void WaitForEvent() override;
  // On a thread of its own, while the window's events are served and the
  // busy cursor shows; returns once it ended, sleeping until then. A close
  // request meanwhile ends the process at once, with exit code 0, when
  // `on_close` allows it.
  void RunLongOperation(const std::function<void()>& operation, OnClose on_close) override;

  MessageAnswer ShowMessageBox(const MessageBoxRequest& request) override;
  std::optional<std::string> ShowInputBox(const InputBoxRequest& request) override;
  std::optional<std::string> ShowFileDialog(const FileDialogRequest& request) override;
  void SetInputMethodEnabled(bool enabled) override;

  PrinterPort& Printer() override { return printer_; }
  bool IsAlreadyRunning() override;
  bool HoldsInstanceLock() override { return instance_lock_.held(); }
  LocalTime Now() override;
  std::filesystem::path HomeFolder() override;
  std::filesystem::path PrivateFolder() override;
  std::filesystem::path FallbackPrivateFolder() override;
  int StartUpMemoryDescriptor() override;
  void ReportFatalError(const std::string& text) override;

 private:
  std::vector<HostEvent> events_;  // filled by the window, emptied by PollEvents
  std::chrono::steady_clock::time_point last_processed_{};
  std::unique_ptr<MainWindow> window_;
  DialogSettings dialog_settings_;
  InstanceLock instance_lock_;
  std::optional<bool> already_running_;  // asked once: a second start asks to raise once
  RaiseRequests raise_requests_;
  PluggedCupsPrinter printer_;
  std::optional<CheckedFolder> start_up_memory_;  // opened when first asked for
};

}  // namespace pomurino
