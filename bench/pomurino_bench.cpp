// Times the program's own commands in-process on the scripted host, run the
// way the menu runs them: a press on the entry, the dialogs answered at once,
// the clock stopped when the program waits for the next event. Prints raw
// figures, one per line, for bench/run to reduce.
//
//   pomurino_bench photo PHOTO FOLDER
//     One fresh program: LoadPhoto of PHOTO, a calendar, SaveCalendar as JPEG.
//     load MS        LoadPhoto: conversion, work file, read, stretch, preview
//     before KB      peak resident size once the menu stands
//     after KB       peak resident size after the LoadPhoto
//     growth KB      the difference
//     decoded BYTES  width x height x 3 of the photo
//     save MS        SaveCalendar into FOLDER: stretch, work file, encoding; the
//                    work file it replaces is the photo's
//     again MS       the same save once more, over a work file of the page's size
//     and leaves FOLDER/page.bmp, the 512 x 768 bitmap the save encoded.
//   pomurino_bench calendar FOLDER REPETITIONS
//     calendar MS    MakeCalendar through DrawCalendar, a different month each time
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/main_routine.h"
#include "app/menu_layout.h"
#include "platform/script/scripted_host.h"
#include "state/program_state.h"
#include "tools/scripted_session.h"

namespace pomurino {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

long PeakResidentKb() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

class Session {
 public:
  explicit Session(const fs::path& folder) {
    ScriptedHost& host = session_.host();
    host.SetHomeFolder(folder);
    host.SetPrivateFolder(folder / "private");
    // Any message box means a command failed, and the figures with it.
    host.SetMessageBoxPolicy([](const DialogRecord& box) -> std::optional<MessageAnswer> {
      std::cerr << "pomurino_bench: " << box.title << ": " << box.text << "\n";
      throw ProgramEnd{1};
    });
  }

  // One use of a menu entry with its dialog answers; `done` gets the
  // milliseconds from the press until the program waits again. The pointer is
  // on the entry before the clock starts, so the hover redraw is not counted.
  void Timed(MenuEntry entry, const std::vector<std::string>& answers,
             std::function<void(double)> done) {
    ScriptedHost& host = session_.host();
    session_.PointAt(entry);
    auto start = std::make_shared<Clock::time_point>();
    host.Then([start] { *start = Clock::now(); });
    session_.Press(entry);
    for (const std::string& answer : answers) host.Answer(DialogReply::Text(answer));
    host.Then([start, done = std::move(done)] {
      done(std::chrono::duration<double, std::milli>(Clock::now() - *start).count());
    });
  }
  void Then(std::function<void()> check) { session_.host().Then(std::move(check)); }

  bool Run() { return session_.Run() == 0 && session_.host().script_done(); }
  ProgramState& state() { return session_.state(); }

 private:
  ScriptedSession session_;
};

using Figures = std::vector<std::pair<std::string, double>>;

void Print(const Figures& figures) {
  for (const auto& [name, value] : figures) std::cout << name << " " << value << "\n";
}

int Photo(const std::string& photo, const fs::path& folder) {
  Session session(folder);
  Figures figures;
  long before = 0;
  session.Then([&] { before = PeakResidentKb(); });
  session.Timed(MenuEntry::kLoadPhoto, {photo}, [&](double ms) {
    const long after = PeakResidentKb();
    figures.emplace_back("before", before);
    figures.emplace_back("after", after);
    figures.emplace_back("growth", after - before);
    figures.emplace_back("load", ms);
    const FileState& files = session.state().files;
    figures.emplace_back("decoded", static_cast<double>(files.photoWidth) * files.photoHeight * 3);
  });
  // A page as the user saves it: the photo and a month under it.
  session.Timed(MenuEntry::kMakeCalendar, {"2027", "1"}, [](double) {});
  for (const char* name : {"save", "again"}) {
    session.Timed(MenuEntry::kSaveCalendar, {"2", (folder / "page.JPG").string()},
                  [&figures, name](double ms) { figures.emplace_back(name, ms); });
  }
  bool copied = false;
  session.Then([&] {
    std::error_code error;
    copied = fs::copy_file(session.state().workFilePath, folder / "page.bmp",
                           fs::copy_options::overwrite_existing, error);
  });
  if (!session.Run() || !copied) return 1;
  Print(figures);
  return 0;
}

int Calendar(const fs::path& folder, int repetitions) {
  Session session(folder);
  Figures figures;
  for (int i = 0; i < repetitions; ++i) {
    session.Timed(MenuEntry::kMakeCalendar, {"2027", std::to_string(i % 12 + 1)},
                  [&](double ms) { figures.emplace_back("calendar", ms); });
  }
  if (!session.Run()) return 1;
  Print(figures);
  return 0;
}

}  // namespace
}  // namespace pomurino

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "photo") return pomurino::Photo(args[1], args[2]);
  if (args.size() == 3 && args[0] == "calendar") {
    return pomurino::Calendar(args[1], std::stoi(args[2]));
  }
  std::cerr << "usage: pomurino_bench photo PHOTO FOLDER\n"
               "       pomurino_bench calendar FOLDER REPETITIONS\n";
  return 2;
}
