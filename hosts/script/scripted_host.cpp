/*
 * Plays a desktop and a printer from memory, so that a program can run against prepared input and
 * be examined afterwards. Window events wait in a script: WaitForEvent moves the next one into the
 * ready list, and PollEvents empties that list to the program. The dialog methods turn a request
 * into a record, take a reply from the queue through NextReply and fit it to what the dialog could
 * return. The printer logs a call before deciding its result, and pages and drawings go to the
 * document started last.
 */
#include "hosts/script/scripted_host.h"

#include <algorithm>

namespace pomurino {

// --- RecordingPrinter ------------------------------------------------------------

Status RecordingPrinter::Record(const std::string& call) {
  calls_.push_back(call);
  // The observer runs before the failures are searched, so a failure it sets for this call's name
  // already applies to this call.
  if (observer_) observer_(call);
  // Spent entries stay in the list with a count of 0 and are passed over. After FailNext("draw",
  // 2) two draws fail and the third goes through.
  for (auto& [name, times] : failures_) {
    if (name == call && times > 0) {
      --times;
      return Failure{FailureKind::kDeviceFailure, "the printer refused"};
    }
  }
  return Status::Ok();
}

void RecordingPrinter::FailNext(const std::string& call, int times) {
  failures_.emplace_back(call, times);
}

Status RecordingPrinter::Open() {
  if (Status status = Record("open"); !status.ok()) return status;
  if (!available_) return Failure{FailureKind::kDeviceFailure, "no default printer"};
  open_ = true;
  return Status::Ok();
}

Status RecordingPrinter::StartDocument(const std::string& document_name, Paper paper) {
  if (Status status = Record("start-document"); !status.ok()) return status;
  if (!accepting_jobs_) return Failure{FailureKind::kDeviceFailure, "the printer refuses jobs"};
  documents_.push_back({document_name, paper, {}, false, 0});
  return Status::Ok();
}

Status RecordingPrinter::StartPage() {
  if (Status status = Record("start-page"); !status.ok()) return status;
  if (documents_.empty()) return Failure{FailureKind::kDeviceFailure, "no document"};
  documents_.back().pages.emplace_back();
  return Status::Ok();
}

Status RecordingPrinter::DrawPicture(const Bitmap& picture, Rect tenths_of_mm) {
  if (Status status = Record("draw"); !status.ok()) return status;
  if (documents_.empty() || documents_.back().pages.empty()) {
    return Failure{FailureKind::kDeviceFailure, "no page"};
  }
  // The record needs its own pixels, since the caller may draw on the picture again; a failed copy
  // is reported as the call's failure and records no drawing.
  auto copy = picture.Clone();
  if (!copy.ok()) return copy.failure();
  documents_.back().pages.back().drawings.push_back({tenths_of_mm, std::move(copy).value()});
  return Status::Ok();
}

Status RecordingPrinter::EndPage() {
  return Record("end-page");
}

Status RecordingPrinter::EndDocument() {
  if (Status status = Record("end-document"); !status.ok()) return status;
  if (documents_.empty()) return Failure{FailureKind::kDeviceFailure, "no document"};
  // An aborted document keeps its pages and stays last, so a repeated call acts on the same one.
  // With two aborts set, two calls fail, and the third marks it ended with aborted_jobs at 2.
  if (jobs_to_abort_ > 0) {
    --jobs_to_abort_;
    ++documents_.back().aborted_jobs;
    return Failure{FailureKind::kDeviceFailure, "the print job was aborted"};
  }
  documents_.back().ended = true;
  return Status::Ok();
}

void RecordingPrinter::Close() {
  calls_.push_back("close");
  if (observer_) observer_("close");
  open_ = false;
}

// --- ScriptedHost -------------------------------------------------------------------

ScriptedHost::ScriptedHost() {
  auto window = Bitmap::Filled(kWindowWidth, kWindowHeight, kBlack);
  if (window.ok()) window_ = std::move(window).value();
}

void ScriptedHost::MovePointer(int x, int y) {
  script_.push_back({{HostEvent::Kind::kPointerMoved, x, y}, {}});
}

void ScriptedHost::Press(int x, int y) {
  // The move and the press are separate script items, so the program gets them from two successive
  // waits.
  MovePointer(x, y);
  script_.push_back({{HostEvent::Kind::kLeftPressed, x, y}, {}});
}

void ScriptedHost::RequestClose() {
  script_.push_back({{HostEvent::Kind::kCloseRequested, 0, 0}, {}});
}

void ScriptedHost::Then(std::function<void()> check) {
  // A non-empty check is what marks an item as a checkpoint; the event beside it is then ignored.
  script_.push_back({{}, std::move(check)});
}

void ScriptedHost::Answer(DialogReply reply) {
  answers_.push_back([reply](const DialogRecord&) { return reply; });
}

void ScriptedHost::Answer(Responder responder) {
  answers_.push_back(std::move(responder));
}

void ScriptedHost::Present(const Bitmap& composite, Rect changed) {
  ++presents_;
  window_.copy_block(composite, changed, {changed.x, changed.y});
}

std::vector<HostEvent> ScriptedHost::PollEvents() {
  return std::exchange(ready_, {});
}

void ScriptedHost::WaitForEvent() {
  ++waits_;
  // Events already injected are delivered first, and the script does not advance for this wait.
  if (!ready_.empty()) return;
  while (!script_.empty() && script_.front().check) {
    // The item leaves the script before its check runs, so a check may append further items, and
    // one that throws is not run again.
    const std::function<void()> check = std::move(script_.front().check);
    script_.pop_front();
    check();
  }
  if (script_.empty()) {
    // A program that goes on waiting after the script's end gets a close request from each further
    // wait.
    ready_.push_back({HostEvent::Kind::kCloseRequested, 0, 0});
    return;
  }
  ready_.push_back(script_.front().event);
  script_.pop_front();
}

DialogReply ScriptedHost::NextReply(const DialogRecord& record, DialogReply fallback) {
  dialogs_.push_back(record);
  if (answers_.empty()) return fallback;
  // The responder is taken off the queue before it runs, so it can queue answers for later
  // dialogs.
  Responder responder = std::move(answers_.front());
  answers_.pop_front();
  return responder(dialogs_.back());
}

MessageAnswer ScriptedHost::ShowMessageBox(const MessageBoxRequest& request) {
  DialogRecord record;
  record.kind = DialogRecord::Kind::kMessageBox;
  record.title = request.caption;
  record.text = request.text;
  record.dialog = request.dialog;
  record.buttons = request.buttons;
  record.icon = request.icon;
  record.input_method_enabled = input_method_enabled_;
  const MessageAnswer closed =
      request.buttons == MessageButtons::kOk ? MessageAnswer::kOk : MessageAnswer::kCancel;
  std::optional<MessageAnswer> decided;
  // The policy runs before the dialog is recorded, so a box whose policy throws does not appear in
  // dialogs().
  if (message_box_policy_) decided = message_box_policy_(record);
  MessageAnswer answer = MessageAnswer::kCancel;
  if (decided) {
    dialogs_.push_back(record);
    answer = *decided;
  } else {
    answer = NextReply(record, DialogReply::Button(closed)).button;
  }
  // A button the box does not have counts as closing it.
  const bool offered =
      answer == MessageAnswer::kOk      ? request.buttons != MessageButtons::kRetryCancel
      : answer == MessageAnswer::kRetry ? request.buttons == MessageButtons::kRetryCancel
                                        : request.buttons != MessageButtons::kOk;
  // Retry given to an OK-only box becomes OK, and OK given to a retry box becomes Cancel.
  return offered ? answer : closed;
}

std::optional<std::string> ScriptedHost::ShowInputBox(const InputBoxRequest& request) {
  DialogRecord record;
  record.kind = DialogRecord::Kind::kInputBox;
  record.title = request.title;
  record.text = request.prompt;
  record.default_text = request.default_text;
  record.input_method_enabled = input_method_enabled_;
  std::optional<std::string> text = NextReply(record, DialogReply::Cancel()).text;
  // The edit field takes at most max_length characters.
  if (text && static_cast<int>(text->size()) > request.max_length) {
    // The size test counts bytes, which are never fewer than the characters, so longer text is
    // walked by its UTF-8 lead bytes. With a limit of 2, "aéb" has 4 bytes; the walk stops after 1
    // + 2 bytes and leaves "aé".
    std::size_t bytes = 0;
    int characters = 0;
    while (bytes < text->size() && characters < request.max_length) {
      const auto lead = static_cast<unsigned char>((*text)[bytes]);
      bytes += lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
      ++characters;
    }
    // A sequence cut off at the end of the text can carry the count past its size; the minimum
    // keeps resize from padding with zero bytes.
    text->resize(std::min(bytes, text->size()));
  }
  return text;
}

std::optional<std::string> ScriptedHost::ShowFileDialog(const FileDialogRequest& request) {
  DialogRecord record;
  record.kind = request.kind == FileDialogRequest::Kind::kOpen ? DialogRecord::Kind::kOpenFile
                                                               : DialogRecord::Kind::kSaveFile;
  record.title = request.title;
  record.default_text = request.file_name;
  record.file = request;
  record.input_method_enabled = input_method_enabled_;
  return NextReply(record, DialogReply::Cancel()).text;
}

void ScriptedHost::SetInputMethodEnabled(bool enabled) {
  input_method_enabled_ = enabled;
  // Calls that repeat the current setting are logged too.
  input_method_changes_.push_back(enabled);
}

}  // namespace pomurino
