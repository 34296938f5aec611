// A desktop without a display, for tests and the batch command.
//
// Implements every Host operation deterministically:
//  [x] window: title, position, outer and screen size (settable), the shown
//      composite kept as a picture
//  [x] events: a script of pointer moves, presses and a close request; one
//      scripted event is released each time the program waits, and the close
//      request follows when the script is used up
//  [x] dialogs: answers taken in order from a queue; every dialog recorded
//  [x] printer: records documents, pages and drawings; failures can be set,
//      among them a queue refusing jobs and aborted jobs; or another printer
//  [x] single-instance answer, clock, home and private folders settable
//  [ ] nothing is shown on a screen
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runtime/host.h"
#include "system/private_folder.h"

namespace pomurino {

struct DialogRecord {
  enum class Kind { kMessageBox, kInputBox, kOpenFile, kSaveFile };
  Kind kind = Kind::kMessageBox;
  std::string title;         // caption of a message box, title otherwise
  std::string text;          // message text or input prompt
  std::string default_text;  // input default, or the file-name field
  MessageButtons buttons = MessageButtons::kOk;
  MessageIcon icon = MessageIcon::kStop;
  Dialog dialog = Dialog::kUnnamed;  // a message box's name
  FileDialogRequest file;            // for file dialogs
  bool input_method_enabled = true;
};

// The answer to one dialog: text for input and file dialogs (nullopt cancels),
// a button for message boxes.
struct DialogReply {
  std::optional<std::string> text;
  MessageAnswer button = MessageAnswer::kCancel;

  static DialogReply Text(std::string value) { return {std::move(value), MessageAnswer::kOk}; }
  static DialogReply Cancel() { return {std::nullopt, MessageAnswer::kCancel}; }
  static DialogReply Button(MessageAnswer answer) { return {std::nullopt, answer}; }
};

class RecordingPrinter : public PrinterPort {
 public:
  struct Drawing {
    Rect tenths_of_mm;
    Bitmap picture;
  };
  struct Page {
    std::vector<Drawing> drawings;
  };
  struct Document {
    std::string name;
    Paper paper = Paper::kPrinterDefault;
    std::vector<Page> pages;
    bool ended = false;    // handed over and printed
    int aborted_jobs = 0;  // times the print system aborted it
  };

  Status Open() override;
  Status StartDocument(const std::string& document_name, Paper paper) override;
  Status StartPage() override;
  Status DrawPicture(const Bitmap& picture, Rect tenths_of_mm) override;
  Status EndPage() override;
  Status EndDocument() override;
  void Close() override;
  std::string LastProblem() const override { return problem_; }

  // Calls in order: "open", "start-document", "start-page", "draw",
  // "end-page", "end-document", "close".
  const std::vector<std::string>& calls() const { return calls_; }
  const std::vector<Document>& documents() const { return documents_; }
  bool is_open() const { return open_; }

  // The next `times` calls of that name fail with a device failure.
  void FailNext(const std::string& call, int times = 1);
  // No default printer: every Open fails until changed.
  void SetAvailable(bool available) { available_ = available; }
  // A queue that refuses jobs: every StartDocument fails until changed.
  void SetAcceptingJobs(bool accepting) { accepting_jobs_ = accepting; }
  // The print system aborts the next `times` jobs once they are handed over:
  // EndDocument fails, and the next EndDocument sends the document again.
  void AbortNextJobs(int times) { jobs_to_abort_ = times; }
  // What the printer says of itself after a failure (LastProblem).
  void SetProblem(std::string problem) { problem_ = std::move(problem); }
  // Called with the name of every call as it happens, before it is answered.
  void SetObserver(std::function<void(const std::string& call)> observer) {
    observer_ = std::move(observer);
  }

 private:
  Status Record(const std::string& call);

  std::vector<std::string> calls_;
  std::vector<Document> documents_;
  std::vector<std::pair<std::string, int>> failures_;
  bool available_ = true;
  bool accepting_jobs_ = true;
  int jobs_to_abort_ = 0;
  std::string problem_;
  bool open_ = false;
  std::function<void(const std::string&)> observer_;
};

class ScriptedHost : public Host {
 public:
  ScriptedHost();

  // --- The script of window events --------------------------------------------
  void MovePointer(int x, int y);
  // A move to (x, y) followed by a press there.
  void Press(int x, int y);
  void RequestClose();
  // Runs `check` when the script reaches this point, that is when the program
  // has handled everything before it and waits; for looking at the window
  // between two user actions.
  void Then(std::function<void()> check);
  // An event the program sees at its next step, without waiting for it; for
  // presses made while a command runs (call it from a dialog answer).
  void InjectNow(HostEvent event) { ready_.push_back(event); }
  bool script_done() const { return script_.empty(); }

  // --- Dialog answers, in order of the dialogs ---------------------------------
  using Responder = std::function<DialogReply(const DialogRecord&)>;
  void Answer(DialogReply reply);
  void Answer(Responder responder);
  // With no answer queued: message boxes answer as if closed (Cancel, or OK
  // for an OK-only box), the other dialogs are cancelled.
  // Consulted first for every message box; an answer it gives is used instead
  // of the queue. It may also end the program (throw ProgramEnd).
  using MessageBoxPolicy = std::function<std::optional<MessageAnswer>(const DialogRecord&)>;
  void SetMessageBoxPolicy(MessageBoxPolicy policy) { message_box_policy_ = std::move(policy); }
  const std::vector<DialogRecord>& dialogs() const { return dialogs_; }

  // --- Settings ----------------------------------------------------------------
  void SetScreenSize(Size size) { screen_ = size; }
  void SetOuterWindowSize(Size size) { outer_ = size; }
  void SetNow(LocalTime now) { now_ = now; }
  void SetAlreadyRunning(bool running) { already_running_ = running; }
  // A start that could not take the lock (nor tell that another has it).
  void SetHoldsInstanceLock(bool holds) { holds_lock_ = holds; }
  void SetHomeFolder(std::filesystem::path folder) { home_ = std::move(folder); }
  void SetPrivateFolder(std::filesystem::path folder) { private_ = std::move(folder); }
  // A folder already open, used through its descriptor; it outlives the host.
  void SetPrivateFolder(const CheckedFolder& folder) {
    private_ = folder.path();
    private_fd_ = folder.fd();
  }
  void SetFallbackPrivateFolder(std::filesystem::path folder) { fallback_ = std::move(folder); }
  // A window nobody sees: the runtime presents nothing, and window() stays
  // as it was.
  void SetWindowUnseen() { window_seen_ = false; }
  // Where the runtime remembers the font; it outlives the host. None: the
  // font is asked of fontconfig at every start.
  void SetStartUpMemory(const CheckedFolder& folder) { memory_fd_ = folder.fd(); }

  // --- What the program did -------------------------------------------------------
  const Bitmap& window() const { return window_; }
  const std::string& title() const { return title_; }
  Point window_position() const { return position_; }
  bool input_method_enabled() const { return input_method_enabled_; }
  const std::vector<bool>& input_method_changes() const { return input_method_changes_; }
  const std::vector<std::string>& fatal_reports() const { return fatal_reports_; }
  int waits() const { return waits_; }
  // How often the window was presented.
  int presents() const { return presents_; }
  RecordingPrinter& recording_printer() { return printer_; }
  // Prints on `printer` instead of the recording printer; it must outlive
  // the host's use.
  void UsePrinter(PrinterPort& printer) { other_printer_ = &printer; }

  // --- Host ------------------------------------------------------------------------
  void SetTitle(const std::string& title) override { title_ = title; }
  Size ScreenSize() override { return screen_; }
  Size OuterWindowSize() override { return outer_; }
  void MoveWindow(Point outer_top_left) override { position_ = outer_top_left; }
  void Present(const Bitmap& composite, Rect changed) override;
  bool ShowsWindow() override { return window_seen_; }
  std::vector<HostEvent> PollEvents() override;
  void WaitForEvent() override;
  MessageAnswer ShowMessageBox(const MessageBoxRequest& request) override;
  std::optional<std::string> ShowInputBox(const InputBoxRequest& request) override;
  std::optional<std::string> ShowFileDialog(const FileDialogRequest& request) override;
  void SetInputMethodEnabled(bool enabled) override;
  PrinterPort& Printer() override { return other_printer_ ? *other_printer_ : printer_; }
  bool IsAlreadyRunning() override { return already_running_; }
  bool HoldsInstanceLock() override { return holds_lock_; }
  LocalTime Now() override { return now_; }
  std::filesystem::path HomeFolder() override { return home_; }
  std::filesystem::path PrivateFolder() override { return private_; }
  int PrivateFolderDescriptor() override { return private_fd_; }
  int StartUpMemoryDescriptor() override { return memory_fd_; }
  std::filesystem::path FallbackPrivateFolder() override { return fallback_; }
  void ReportFatalError(const std::string& text) override { fatal_reports_.push_back(text); }

 private:
  DialogReply NextReply(const DialogRecord& record, DialogReply fallback);

  struct ScriptItem {
    HostEvent event;
    std::function<void()> check;  // set for checkpoints instead of an event
  };
  std::deque<ScriptItem> script_;
  std::vector<HostEvent> ready_;
  std::deque<Responder> answers_;
  MessageBoxPolicy message_box_policy_;
  std::vector<DialogRecord> dialogs_;
  RecordingPrinter printer_;
  PrinterPort* other_printer_ = nullptr;
  Bitmap window_;
  std::string title_;
  Point position_{0, 0};
  Size screen_{1024, 768};
  Size outer_{kWindowWidth + 10, kWindowHeight + 34};
  LocalTime now_{};
  bool already_running_ = false;
  bool holds_lock_ = true;
  bool input_method_enabled_ = true;
  std::vector<bool> input_method_changes_;
  std::filesystem::path home_ = "/nonexistent-home";
  std::filesystem::path private_ = "/nonexistent-private";
  int private_fd_ = -1;
  int memory_fd_ = -1;
  bool window_seen_ = true;
  std::filesystem::path fallback_;
  std::vector<std::string> fatal_reports_;
  int waits_ = 0;
  int presents_ = 0;
};

}  // namespace pomurino
