// The modal dialogs of the desktop host. Each one is owned by `owner` (the
// main window), blocks it while open, and speaks Japanese.
#pragma once

#include <optional>
#include <string>

#include "runtime/host.h"

class QWidget;

namespace pomurino {

// Settings that last from one dialog to the next.
struct DialogSettings {
  bool input_method_enabled = true;  // for the dialogs' edit fields
};

MessageAnswer RunMessageBox(QWidget* owner, const MessageBoxRequest& request);
std::optional<std::string> RunInputBox(QWidget* owner, const InputBoxRequest& request,
                                       const DialogSettings& settings);
std::optional<std::string> RunFileDialog(QWidget* owner, const FileDialogRequest& request,
                                         const DialogSettings& settings);

}  // namespace pomurino
