// The runtime's modal dialogs: message boxes, the input box, the file dialogs.
#include "runtime/runtime.h"
#include "runtime_internal.h"
#include "text/dialog_paths.h"
#include "text/file_names.h"

namespace pomurino {

using namespace runtime_detail;

// --- Dialogs -----------------------------------------------------------------

int Runtime::MessageBox(Dialog dialog, const std::string& caption, const std::string& text,
                        int buttons, int icon) {
  return Step([&] {
    // The button and icon values here are placeholders; both switches below replace them or raise,
    // so an unknown code fails before a dialog appears.
    MessageBoxRequest request{Utf8(caption), Utf8(text), MessageButtons::kOk, MessageIcon::kStop,
                              dialog};
    switch (buttons) {
      case kButtonsOk:
        request.buttons = MessageButtons::kOk;
        break;
      case kButtonsOkCancel:
        request.buttons = MessageButtons::kOkCancel;
        break;
      case kButtonsRetryCancel:
        request.buttons = MessageButtons::kRetryCancel;
        break;
      default:
        Raise(error_code::kBadArgument);
    }
    switch (icon) {
      case kIconStop:
        request.icon = MessageIcon::kStop;
        break;
      case kIconInformation:
        request.icon = MessageIcon::kInformation;
        break;
      default:
        Raise(error_code::kBadArgument);
    }
    // The dialog is modal, so what was drawn so far has to be on screen before it blocks.
    ShowWindowChanges();
    switch (host_.ShowMessageBox(request)) {
      case MessageAnswer::kOk:
        return kAnswerOk;
      case MessageAnswer::kRetry:
        return kAnswerRetry;
      case MessageAnswer::kCancel:
        break;
    }
    // Every answer other than OK and Retry counts as a cancel.
    return kAnswerCancel;
  });
}

std::string Runtime::InputBox(const std::string& title, const std::string& prompt,
                              const std::string& default_text) {
  return Step([&] {
    InputBoxRequest request{Utf8(title), Utf8(prompt), Utf8(default_text), 64};
    ShowWindowChanges();
    const std::optional<std::string> answer = host_.ShowInputBox(request);
    // Cancelling is not an error: the program receives a fixed text in place of the input.
    if (!answer) return kCancelText;
    // Characters without a cp932 form cannot be typed on the original system;
    // they become '?' rather than failing the dialog.
    if (auto text = Utf8ToCp932(*answer)) return *text;
    std::string text;
    // Converts one UTF-8 character at a time, taking its length from the lead byte. For "a"
    // followed by a four-byte emoji, i goes 0, 1, 5 and the result is "a?", with one question mark
    // for the whole character. A stray continuation byte counts as length 1, so the loop always
    // advances, and substr shortens a sequence cut off at the end.
    for (std::size_t i = 0; i < answer->size();) {
      std::size_t length = 1;
      const auto lead = static_cast<unsigned char>((*answer)[i]);
      if (lead >= 0xF0)
        length = 4;
      else if (lead >= 0xE0)
        length = 3;
      else if (lead >= 0xC0)
        length = 2;
      auto one = Utf8ToCp932(answer->substr(i, length));
      text += one ? *one : std::string("?");
      i += length;
    }
    return text;
  });
}

// Builds the request for both file dialogs. The default path is split into a start folder and a
// file name, with the host's home folder given to the parser as well.
FileDialogRequest Runtime::ParseFileDialog(FileDialogRequest::Kind kind, const std::string& title,
                                           const std::string& default_path,
                                           const std::string& filter, int flag) {
  FileDialogRequest request;
  request.kind = kind;
  request.title = Utf8(title);
  request.file_types = ParseFileFilter(filter);
  DialogStart start = ParseDialogStart(default_path, host_.HomeFolder());
  request.start_folder = std::move(start.folder);
  request.file_name = std::move(start.file_name);
  // The same flag has a different meaning for each kind: 1 lets an open dialog accept a missing
  // file, while 0 makes a save dialog ask before overwriting. The field of the other kind keeps
  // its default.
  if (kind == FileDialogRequest::Kind::kOpen) {
    request.allow_missing_file = flag == 1;
  } else {
    request.confirm_overwrite = flag == 0;
  }
  return request;
}

std::string Runtime::OpenFileDialog(const std::string& title, const std::string& default_path,
                                    const std::string& filter, int flag) {
  return Step([&] {
    ShowWindowChanges();
    const auto answer = host_.ShowFileDialog(
        ParseFileDialog(FileDialogRequest::Kind::kOpen, title, default_path, filter, flag));
    if (!answer) return kCancelText;
    auto path = FileSystemNameToProgram(*answer);
    // A name the program's encoding cannot hold raises an error; replacing characters with '?' as
    // InputBox does would give a path to a different file.
    if (!path) Raise(error_code::kBadArgument);
    return *path;
  });
}

// Follows the same path as OpenFileDialog, but with the save kind, so the flag controls the
// overwrite question. It returns the chosen path and writes nothing itself.
std::string Runtime::SaveFileDialog(const std::string& title, const std::string& default_path,
                                    const std::string& filter, int flag) {
  return Step([&] {
    ShowWindowChanges();
    const auto answer = host_.ShowFileDialog(
        ParseFileDialog(FileDialogRequest::Kind::kSave, title, default_path, filter, flag));
    if (!answer) return kCancelText;
    auto path = FileSystemNameToProgram(*answer);
    if (!path) Raise(error_code::kBadArgument);
    return *path;
  });
}

}  // namespace pomurino
