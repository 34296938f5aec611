/*
 * Connects a running program to its host window: it collects input events, runs the program's
 * registered handlers and turns failures into numbered runtime errors. TakeHostEvents only records
 * what happened; BetweenSteps acts on that record, ending the program on a close request or
 * running the event handler for a pending press. RunErrorHandler does the same for errors, and
 * reports the error as fatal when no handler can take it. Programs end by a thrown ProgramEnd, so
 * every exit unwinds the stack. The handler flags, the pending press and the unseen-events mark
 * are shared state that links these methods.
 */
#include "runtime/runtime.h"

#include "runtime_internal.h"
#include "text/font.h"
#include "text/text_grid.h"
#include "work_files.h"

namespace pomurino {

using namespace runtime_detail;

namespace {

// Keeps a flag set for the lifetime of a scope, also when it is left by an
// exception.
class FlagScope {
 public:
  explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
  // Sets false instead of restoring the earlier value, so two scopes on one flag must not nest:
  // the inner one would clear it too early. The callers test the flag before they open a scope.
  ~FlagScope() { flag_ = false; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& flag_;
};

}  // namespace

Runtime::Runtime(Host& host, RuntimeOptions options)
    : host_(host),
      text_grid_(std::make_unique<TextGrid>()),
      saves_(options.saves),
      photo_ahead_(options.photo_ahead),
      pictures_(options.pictures),
      work_files_(std::make_unique<WorkFiles>(options.work_files_in_memory)) {
  for (int i = 0; i < 16; ++i) window_palette_[i] = kPictureColours[i];
  // A window nobody sees (the batch command's) is never read: it gets no
  // pixels, and what is drawn into it costs nothing. Its run loads the font
  // when it first draws a text, after a photo step has freed the photo.
  if (!host_.ShowsWindow()) return;
  (void)font();
  // Allocation failure here throws std::bad_alloc, not a numbered error, because no program
  // statement is running yet that a handler could answer for.
  auto drawing = Bitmap::Filled(kWindowWidth, kWindowHeight, kWindowBackground);
  if (!drawing.ok()) throw std::bad_alloc();
  window_drawing_ = std::move(drawing).value();
  auto composite = Bitmap::Filled(kWindowWidth, kWindowHeight, kWindowBackground);
  if (!composite.ok()) throw std::bad_alloc();
  window_composite_ = std::move(composite).value();
  host_.Present(window_composite_, window_composite_.bounds());
}

// The work files' own destructor finishes a work file still being written.
Runtime::~Runtime() = default;

// Loads the font on first use and keeps it for later calls. A failed load is reported and ends the
// program with exit code 1; it does not go through Raise.
Font& Runtime::font() {
  if (font_) return *font_;
  auto font = Font::Load(host_.StartUpMemoryDescriptor());
  if (!font.ok()) {
    host_.ReportFatalError(font.failure().message);
    throw ProgramEnd{1};
  }
  font_ = std::move(font).value();
  return *font_;
}

// The cases have no break: they rely on Raise(code) never returning, otherwise control would run
// on into the next case.
void Runtime::Raise(const Failure& failure) {
  switch (failure.kind) {
    case FailureKind::kFileNotFound:
      Raise(error_code::kFileNotFound);
    case FailureKind::kNotAnImage:
    case FailureKind::kUnsupportedKind:
      Raise(error_code::kNotABitmap);
    case FailureKind::kTooLarge:
    case FailureKind::kOutOfMemory:
      Raise(error_code::kOutOfMemory);
    case FailureKind::kCannotCreate:
      Raise(error_code::kCannotCreateFile);
    case FailureKind::kWriteFailed:
      Raise(error_code::kWriteFailed);
    case FailureKind::kBadArgument:
      Raise(error_code::kBadArgument);
    case FailureKind::kDeviceFailure:
      Raise(error_code::kDeviceFailure);
    case FailureKind::kPartMissing:  // only printing raises them: the photos' are refusals
    case FailureKind::kPartNotTrusted:
      // Thrown directly so that the failure itself travels with the code; the other cases pass on
      // the number alone.
      throw RuntimeError{error_code::kDeviceFailure, failure};
    case FailureKind::kDeviceOutOfMemory:
      Raise(error_code::kPrintOutOfMemory);
    case FailureKind::kOverflow:
      Raise(error_code::kOverflow);
  }
  // Reached only by a kind that matches no case above.
  Raise(error_code::kDeviceFailure);
}

void Runtime::RaiseIfFailed(const Status& status) {
  if (!status.ok()) Raise(status.failure());
}

// --- Steps and events --------------------------------------------------------

void Runtime::TakeHostEvents() {
  for (const HostEvent& event : host_.PollEvents()) {
    switch (event.kind) {
      case HostEvent::Kind::kPointerMoved:
        pointer_ = {event.x, event.y};
        unseen_events_ = true;
        break;
      case HostEvent::Kind::kLeftPressed:
        last_press_ = {event.x, event.y};
        // A press made while event mode is off updates the position but is not queued for later.
        // Presses at (10,20) and (30,40) taken in one poll leave (30,40) and a single pending
        // handler run.
        if (event_mode_on_) press_pending_ = true;
        unseen_events_ = true;
        break;
      case HostEvent::Kind::kCloseRequested:
        close_requested_ = true;
        break;
      case HostEvent::Kind::kNone:
        break;
    }
  }
}

// A close request wins over a pending press. A press that arrives while either handler runs stays
// pending until a later call finds both flags clear.
void Runtime::BetweenSteps() {
  TakeHostEvents();
  if (close_requested_) {
    ShowWindowChanges();
    throw ProgramEnd{0};
  }
  if (press_pending_ && event_mode_on_ && event_handler_ && !in_event_handler_ &&
      !in_error_handler_) {
    // Cleared before the handler starts, so that a press taken during its run is kept and not
    // wiped afterwards.
    press_pending_ = false;
    // Lets the next WaitForEvents return at once, so a waiting loop can look at what the handler
    // changed.
    unseen_events_ = true;
    FlagScope running(in_event_handler_);
    // A copy, so that the handler may register another one.
    const std::function<void()> handler = event_handler_;
    handler();
  }
}

// An error raised inside the error handler is fatal, which prevents endless recursion. The retry
// argument is written only when the handler returns normally.
void Runtime::RunErrorHandler(int code, bool& retry) {
  if (!error_handler_ || in_error_handler_) {
    ReportFatal(code);
    throw ProgramEnd{0};
  }
  error_code_ = code;
  // A request left over from a handler that was left by an exception must not count for this
  // error.
  retry_requested_ = false;
  {
    FlagScope running(in_error_handler_);
    const std::function<void()> handler = error_handler_;
    handler();
  }
  part_failure_.reset();
  retry = retry_requested_;
  retry_requested_ = false;
}

void Runtime::ReportFatal(int code) {
  const RuntimeErrorWords* words = FindRuntimeError(code);
  // A code without an entry uses the general words twice, before and after the number.
  const std::u8string_view what = words ? words->text : kRuntimeErrorWords;
  ShowWindowChanges();
  host_.ReportFatalError(std::string(kRuntimeErrorWords.begin(), kRuntimeErrorWords.end()) + " " +
                         std::to_string(code) + ": " + std::string(what.begin(), what.end()));
}

void Runtime::WaitForEvents() {
  Step([&] {
    ShowWindowChanges();
    // Events already taken by an earlier poll no longer wake the host, so without this mark the
    // program could sleep through them. Any number of them gives one immediate return.
    if (unseen_events_) {
      unseen_events_ = false;
      return;
    }
    host_.WaitForEvent();
  });
}

// --- Mouse and events ----------------------------------------------------------

float Runtime::MousePosition(int axis) {
  return Step([&] {
    // Reading the pointer starts a new look at the user: what was drawn
    // before is shown first.
    ShowWindowChanges();
    if (axis == 0) return static_cast<float>(pointer_.x);
    if (axis == 1) return static_cast<float>(pointer_.y);
    Raise(error_code::kBadArgument);
  });
}

// Queries 4 and 5 give the x and y of the latest press, which is recorded even with event mode
// off.
float Runtime::MouseButtonInfo(int button, int query) {
  return Step([&] {
    ShowWindowChanges();
    if (button != 0) Raise(error_code::kBadArgument);
    if (query == 4) return static_cast<float>(last_press_.x);
    if (query == 5) return static_cast<float>(last_press_.y);
    Raise(error_code::kBadArgument);
  });
}

void Runtime::SetEventHandler(int event, std::function<void()> handler) {
  Step([&] {
    if (event != 2) Raise(error_code::kBadArgument);
    // An empty handler switches the calls off, since BetweenSteps tests it before running.
    event_handler_ = std::move(handler);
  });
}

void Runtime::SetEventMode(int mode) {
  Step([&] {
    if (mode != 0 && mode != 1) Raise(error_code::kBadArgument);
    event_mode_on_ = mode == 1;
    if (!event_mode_on_) press_pending_ = false;
  });
}

// --- Control -----------------------------------------------------------------

void Runtime::SetErrorHandler(std::function<void()> handler) {
  Step([&] { error_handler_ = std::move(handler); });
}

int Runtime::ErrorCode() {
  return Step([&] { return error_code_; });
}

void Runtime::RetryFailedStatement() {
  Step([&] {
    if (!in_error_handler_) Raise(error_code::kBadArgument);
    // Only leaves a note: the rest of the handler still runs, and RunErrorHandler passes the
    // request on after it returns.
    retry_requested_ = true;
  });
}

// Shows the last drawing first, since nothing after the throw would.
void Runtime::EndProgram(int exit_code) {
  ShowWindowChanges();
  throw ProgramEnd{exit_code};
}

}  // namespace pomurino
