// What the runtime needs from a desktop: the seam between the core and a
// host. Two hosts implement it: the Qt desktop (hosts/qt) and the scripted
// host (hosts/script) that tests and the batch command use. No window-system
// type crosses this header. Texts shown or typed (titles, messages, input,
// file-type labels, the offered file name) are UTF-8 here, and the runtime
// converts them from and to the program's cp932; paths (the folders, the
// file a dialog returns) are the file system's bytes, which need not be text.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image/bitmap.h"
#include "printing/printer_port.h"
#include "runtime/dialog.h"
#include "system/failure.h"
#include "system/local_time.h"
#include "text/file_type.h"

namespace pomurino {

// The program's name: the caption of its own messages (a file that cannot be
// read) and of a host's report when the window has no title yet.
inline constexpr std::u8string_view kProgramCaption = u8"ポムリノ";

// The drawing area of the main window, in the program's pixels.
inline constexpr int kWindowWidth = 640;
inline constexpr int kWindowHeight = 432;

struct HostEvent {
  enum class Kind {
    kNone,            // something the runtime does not care about (other buttons, keys)
    kPointerMoved,    // the pointer moved over the drawing area to (x, y)
    kLeftPressed,     // the left button went down on the drawing area at (x, y)
    kCloseRequested,  // the window's close box
  };
  Kind kind = Kind::kNone;
  int x = 0, y = 0;
};

struct Size {
  int width = 0, height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

enum class MessageButtons { kOk, kOkCancel, kRetryCancel };
enum class MessageIcon { kStop, kInformation };
enum class MessageAnswer { kOk, kCancel, kRetry };

// What a close request does while a long operation runs (see
// Host::RunLongOperation).
enum class OnClose {
  // The program ends at once, the operation cut short: what it writes is the
  // program's own and written under no name until whole (the work file), or
  // nothing is written (a photo decoded, a page printed).
  kEndAtOnce,
  // The operation ends first, and the program at the runtime's next step: it
  // writes a file the user keeps (a save), which is never left half made,
  // also where the file system cannot hide it until it is whole.
  kFinishFirst,
};

struct MessageBoxRequest {
  std::string caption, text;
  MessageButtons buttons = MessageButtons::kOk;
  MessageIcon icon = MessageIcon::kStop;
  Dialog dialog = Dialog::kUnnamed;  // which of the program's dialogs this is
};

struct InputBoxRequest {
  std::string title, prompt, default_text;
  int max_length = 64;  // characters the edit field takes
};

struct FileDialogRequest {
  enum class Kind { kOpen, kSave };
  Kind kind = Kind::kOpen;
  std::string title;
  std::filesystem::path start_folder;
  std::string file_name;             // the initial text of the file-name field
  std::vector<FileType> file_types;  // the first is selected
  // Open: a name of a file that does not exist is let through when its folder
  // exists. Save: the dialog asks before an existing file is replaced.
  bool allow_missing_file = false;
  bool confirm_overwrite = false;
};

class Host {
 public:
  virtual ~Host() = default;

  // Window.
  virtual void SetTitle(const std::string& title) = 0;
  virtual Size ScreenSize() = 0;
  virtual Size OuterWindowSize() = 0;  // frame and caption included
  virtual void MoveWindow(Point outer_top_left) = 0;
  // Shows the composite of drawing and text grid; `changed` is the block that
  // differs from what was shown before.
  virtual void Present(const Bitmap& composite, Rect changed) = 0;
  // False for a host whose window nobody sees (the batch command's), asked
  // once, as the runtime starts: the window then has no pixels, what is drawn
  // into it is dropped, and nothing is composed or presented.
  virtual bool ShowsWindow() { return true; }

  // Events. Poll returns what has arrived since the last call, without
  // waiting; Wait blocks until at least one event has arrived (it may return
  // at once when one is already queued) and never spins.
  virtual std::vector<HostEvent> PollEvents() = 0;
  virtual void WaitForEvent() = 0;

  // Runs `operation`, one of the runtime's long ones (decoding a photo,
  // writing or converting a file, printing), to its end, and passes on what
  // it throws. A host with a window runs it off the thread that serves the
  // window, which keeps answering meanwhile: it repaints, shows that the
  // program is busy, and queues pointer events and a close request for
  // PollEvents as ever, which the runtime takes after the operation, in
  // their order; `on_close` says whether a close request may end the
  // program before that. `operation` touches neither the host nor its
  // window. The default runs it in place.
  virtual void RunLongOperation(const std::function<void()>& operation, OnClose on_close) {
    (void)on_close;
    operation();
  }

  // Modal dialogs owned by the main window. nullopt means cancelled or closed.
  virtual MessageAnswer ShowMessageBox(const MessageBoxRequest& request) = 0;
  virtual std::optional<std::string> ShowInputBox(const InputBoxRequest& request) = 0;
  // The file chosen, as a path in the file system's bytes.
  virtual std::optional<std::string> ShowFileDialog(const FileDialogRequest& request) = 0;
  // true: the input method is on for the edit fields of later dialogs.
  virtual void SetInputMethodEnabled(bool enabled) = 0;

  virtual PrinterPort& Printer() = 0;

  // True when another instance of this executable runs; from then on this
  // process holds the lock until it ends.
  virtual bool IsAlreadyRunning() = 0;
  // Whether this instance holds the single-instance lock (after
  // IsAlreadyRunning said no): without it another instance may be running
  // unseen, whose files must stay.
  virtual bool HoldsInstanceLock() { return true; }

  // The local date and time, for the program's clock texts.
  using LocalTime = pomurino::LocalTime;
  virtual LocalTime Now() = 0;

  // Folders: the user's home (the dialogs' "C:\") and the private per-user
  // folder of the work file (created with mode 0700 and checked by the
  // runtime), with the folder used instead when that one fails the check
  // (empty: none).
  virtual std::filesystem::path HomeFolder() = 0;
  virtual std::filesystem::path PrivateFolder() = 0;
  virtual std::filesystem::path FallbackPrivateFolder() = 0;
  // The private folder already opened (and checked) by whoever set the host
  // up, at PrivateFolder(): used through this descriptor, never opened again
  // by its name, whatever happens to the name meanwhile. -1 when there is
  // none, and the runtime opens PrivateFolder() itself.
  virtual int PrivateFolderDescriptor() { return -1; }
  // The checked private folder where the runtime remembers what it found at
  // start (the font fontconfig named), so that the next start need not ask
  // again; -1 when nothing is remembered. The descriptor stays the host's.
  virtual int StartUpMemoryDescriptor() { return -1; }

  // The runtime's own report of an error it cannot hand to the program (before
  // the error handler exists, or inside it). The program ends afterwards.
  virtual void ReportFatalError(const std::string& text) = 0;
};

}  // namespace pomurino
