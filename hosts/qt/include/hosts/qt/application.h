// The Qt application of the desktop program, opened on the user's display.
#pragma once

#include <QApplication>
#include <memory>

namespace pomurino {

// The application on the display Qt's platform plug-in finds. Without a
// display to open (no X display and no Wayland socket, or one that does not
// answer) it writes one line naming the cause and pointing to
// pomurino-batch on standard error and ends the process with exit code 1,
// in place of Qt's abort: nothing of the program has run by then.
// `argc` must outlive the application, as Qt keeps it.
std::unique_ptr<QApplication> OpenApplication(int& argc, char** argv);

}  // namespace pomurino
