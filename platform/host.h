// What the runtime needs from a desktop. Two hosts implement it: the Qt
// desktop (platform/qt) and the scripted host (platform/script) that tests
// and the batch command use. No window-system type crosses this header; texts
// are UTF-8 here, the runtime converts them from and to the program's cp932.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/failure.h"

namespace pomurino {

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

struct MessageBoxRequest {
  std::string caption, text;
  MessageButtons buttons = MessageButtons::kOk;
  MessageIcon icon = MessageIcon::kStop;
};

struct InputBoxRequest {
  std::string title, prompt, default_text;
  int max_length = 64;  // characters the edit field takes
};

struct FileType {
  std::string label;                  // as shown, e.g. "ビットマップ(*.BMP)"
  std::vector<std::string> patterns;  // e.g. "*.BMP"; matched regardless of case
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

// The paper the user was asked to insert. The job asks the printer for it
// where the printer has it; kPrinterDefault leaves the printer's own.
enum class Paper { kPrinterDefault, kPostcard, kB5, kA4 };

// The printer as the runtime drives it. Rectangles are in 0.1 mm from the
// top-left corner of the printable area. Every call but close reports a
// failure as kDeviceFailure (or kDeviceOutOfMemory, kOutOfMemory).
class PrinterPort {
 public:
  virtual ~PrinterPort() = default;
  virtual Status Open() = 0;  // the default printer with its default settings
  // A job on that paper, portrait, in colour.
  virtual Status StartDocument(const std::string& document_name, Paper paper) = 0;
  virtual Status StartPage() = 0;
  // The picture scaled without smoothing to exactly the rectangle; one that
  // reaches past the printable area is reduced to fit.
  virtual Status DrawPicture(const Bitmap& picture, Rect tenths_of_mm) = 0;
  virtual Status EndPage() = 0;
  // Hands the job over. One the printer refuses or aborts is a failure; one
  // cancelled by the user or the system is none, nor one left waiting in the
  // queue of a paused printer. After a failure the next call sends the same
  // document again.
  virtual Status EndDocument() = 0;
  virtual void Close() = 0;  // nothing happens when not open
  // After Open: the sheet a document on `paper` is laid out on when the
  // printer has no media of that paper, in words for the user ("A4 210 x 297
  // mm"); empty when it has it.
  virtual std::string SheetInsteadOf(Paper paper) {
    (void)paper;
    return {};
  }
  // The printer's own words on the last failure (its state message and
  // reasons), in UTF-8; empty when it gave none.
  virtual std::string LastProblem() const { return {}; }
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

  // Events. Poll returns what has arrived since the last call, without
  // waiting; Wait blocks until at least one event has arrived (it may return
  // at once when one is already queued) and never spins.
  virtual std::vector<HostEvent> PollEvents() = 0;
  virtual void WaitForEvent() = 0;

  // Modal dialogs owned by the main window. nullopt means cancelled or closed.
  virtual MessageAnswer ShowMessageBox(const MessageBoxRequest& request) = 0;
  virtual std::optional<std::string> ShowInputBox(const InputBoxRequest& request) = 0;
  virtual std::optional<std::string> ShowFileDialog(const FileDialogRequest& request) = 0;
  // true: the input method is on for the edit fields of later dialogs.
  virtual void SetInputMethodEnabled(bool enabled) = 0;

  virtual PrinterPort& Printer() = 0;

  // True when another instance of this executable runs; from then on this
  // process holds the lock until it ends.
  virtual bool IsAlreadyRunning() = 0;

  // The local date and time, for the program's clock texts.
  struct LocalTime {
    int year = 2004, month = 1, day = 5, hour = 10, minute = 15, second = 7;
  };
  virtual LocalTime Now() = 0;

  // Folders: the user's home (the dialogs' "C:\") and the private per-user
  // folder of the work file (created with mode 0700 and checked by the
  // runtime), with the folder used instead when that one fails the check
  // (empty: none).
  virtual std::filesystem::path HomeFolder() = 0;
  virtual std::filesystem::path PrivateFolder() = 0;
  virtual std::filesystem::path FallbackPrivateFolder() = 0;

  // The runtime's own report of an error it cannot hand to the program (before
  // the error handler exists, or inside it). The program ends afterwards.
  virtual void ReportFatalError(const std::string& text) = 0;
};

}  // namespace pomurino
