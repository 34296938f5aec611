// Runs the real main routine on the scripted host, in a temporary home and
// private folder of its own, and keeps the state for the checks afterwards.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/main_routine.h"
#include "app/menu_layout.h"
#include "hosts/script/scripted_host.h"
#include "state/program_state.h"
#include "support/temporary_folder.h"
#include "text/file_names.h"
#include "text/sjis.h"
#include "text/text_grid.h"
#include "tools/scripted_session.h"

namespace pomurino::testing {

class ProgramFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = temporary_.path();
    home_ = folder_ / "home";
    std::filesystem::create_directories(home_);
    PrepareHost(host_);
    host_.SetNow({2004, 1, 5, 10, 15, 7});
  }
  // Runs the program until it ends (the script's end closes the window).
  int Run() { return session_.Run(); }

  // Sets up a host of a table case's own like the fixture's.
  void PrepareHost(ScriptedHost& host) const {
    host.SetHomeFolder(home_);
    host.SetPrivateFolder(folder_ / "private");
  }

  // A session of a table case's own, in the fixture's folders.
  std::unique_ptr<ScriptedSession> FreshSession() const {
    auto session = std::make_unique<ScriptedSession>();
    PrepareHost(session->host());
    return session;
  }

  void PressEntry(MenuEntry entry) { session_.Press(entry); }

  // The dialogs shown, by title, in order.
  std::vector<std::string> DialogTitles() const {
    std::vector<std::string> titles;
    for (const DialogRecord& d : host_.dialogs()) titles.push_back(d.title);
    return titles;
  }

  Rgb WindowPixel(int x, int y) const { return host_.window().pixel(x, y); }
  std::string WorkFile() { return Cp932ToUtf8Lossy(session_.state().workFilePath); }
  std::string GridRow(int row) {
    return Cp932ToUtf8Lossy(session_.runtime().WindowTextGrid().RowText(row));
  }
  ProgramState& state() { return session_.state(); }

  TemporaryFolder temporary_;
  ScriptedSession session_;
  ScriptedHost& host_ = session_.host();
  std::filesystem::path folder_, home_;
};

}  // namespace pomurino::testing
