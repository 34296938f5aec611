// The desktop program: Qt with its Japanese texts, the desktop host, then the
// program itself, whose exit code is the process's.
#include <QApplication>
#include <QTranslator>
#include <iostream>
#include <memory>

#include "app/main_routine.h"
#include "hosts/qt/application.h"
#include "hosts/qt/qt_host.h"
#include "hosts/qt/translation.h"

int main(int argc, char* argv[]) {
  // A dense screen gets a whole factor, so that each program pixel stays a
  // square block of screen pixels. Only takes effect before the application.
  QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::Round);
  const std::unique_ptr<QApplication> application = pomurino::OpenApplication(argc, argv);
  // Lets Wayland desktops match the window with the installed entry and icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("io.github.pomurino.Pomurino"));

  QTranslator japanese;
  if (!pomurino::InstallQtJapanese(japanese)) {
    std::cerr << "pomurino: Qt's Japanese catalogue is missing; its dialogs stay English\n";
  }

  pomurino::QtHost host;
  host.ShowWindow();
  return pomurino::RunProgram(host);
}
