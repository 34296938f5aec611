// Times the program's own commands in-process on the scripted host, run the
// way the menu runs them: a press on the entry, the dialogs answered at once,
// the clock stopped when the program waits for the next event. Beside each,
// the library's own work on the same data in the same process, as its floor.
// Prints raw figures, one per line ("name value"), for bench/run to reduce.
//
//   pomurino_bench photo PHOTO FOLDER
//     One fresh program: LoadPhoto of PHOTO, a calendar, saves and a load.
//     load MS          LoadPhoto: conversion, work file, read, stretch, preview
//     before KB        peak resident size once the menu stands
//     after KB         peak resident size after the LoadPhoto
//     decoded BYTES    width x height x 3 of the photo
//     save MS          SaveCalendar as JPEG into FOLDER, the first after the photo
//     again MS         the same save once more
//     bmp_save MS      SaveCalendar as BMP
//     page_load MS     LoadCalendar of the JPEG page just saved
//     encode MS        the saved 512 x 768 picture encoded as JPEG in memory
//     write MS         a plain write of the JPEG's bytes into a new file
//     write_fsync MS   the same, flushed to the disk
//     bmp_write_fsync MS  a plain write of the BMP page's bytes, flushed
//     decode_page MS   the JPEG page decoded from memory
//   pomurino_bench calendar FOLDER REPETITIONS
//     calendar MS      MakeCalendar through DrawCalendar, a different month each time
//   pomurino_bench measure COMMAND [ARGUMENT]...
//     Runs the command as a process of its own, its output thrown away:
//     wall MS, cpu MS (user + system), rss KB (its peak resident size).
//     status N         its exit status (128 + the signal when a signal ended it)
//     Exits non-zero when the command does.
//   pomurino_bench measure-any COMMAND [ARGUMENT]...
//     The same, exiting zero whatever the command's status.
//   pomurino_bench hostile FOLDER
//     Writes the hostile files (tests/support/hostile_files.h) into FOLDER and
//     prints their names, one a line.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/main_routine.h"
#include "app/menu_layout.h"
#include "hosts/script/scripted_host.h"
#include "image/bmp_file.h"
#include "image/image_conversion.h"
#include "state/program_state.h"
#include "support/hostile_files.h"
#include "tools/scripted_session.h"

extern char** environ;

namespace pomurino {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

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
    host.Then([start, done = std::move(done)] { done(MillisecondsSince(*start)); });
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

std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The milliseconds of a plain write of `bytes` into a new file, optionally
// flushed to the disk: what any program pays to store them.
std::optional<double> PlainWrite(const fs::path& path, const std::vector<std::uint8_t>& bytes,
                                 bool flush) {
  const Clock::time_point start = Clock::now();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::nullopt;
  bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  if (flush) ok = ok && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  const double ms = MillisecondsSince(start);
  if (!ok) return std::nullopt;
  return ms;
}

// The library's work on the pages the commands wrote, in this process.
bool Floors(const fs::path& folder, Figures& figures) {
  auto page = ReadBmpFile(folder / "page.bmp");
  if (!page.ok()) return false;
  Clock::time_point start = Clock::now();
  auto jpeg = EncodeJpeg(page.value(), 75, 4);
  figures.emplace_back("encode", MillisecondsSince(start));
  if (!jpeg.ok()) return false;
  const auto write = PlainWrite(folder / "plain.jpg", jpeg.value(), false);
  const auto write_fsync = PlainWrite(folder / "plain-fsync.jpg", jpeg.value(), true);
  const auto bmp_write_fsync =
      PlainWrite(folder / "plain-fsync.bmp", ReadBytes(folder / "page-saved.BMP"), true);
  if (!write || !write_fsync || !bmp_write_fsync) return false;
  figures.emplace_back("write", *write);
  figures.emplace_back("write_fsync", *write_fsync);
  figures.emplace_back("bmp_write_fsync", *bmp_write_fsync);
  const std::vector<std::uint8_t> saved = ReadBytes(folder / "page.JPG");
  start = Clock::now();
  const bool decoded = DecodeJpeg(saved).ok();
  figures.emplace_back("decode_page", MillisecondsSince(start));
  return decoded;
}

int Photo(const std::string& photo, const fs::path& folder) {
  Session session(folder);
  Figures figures;
  long before = 0;
  session.Then([&] { before = PeakResidentKb(); });
  session.Timed(MenuEntry::kLoadPhoto, {photo}, [&](double ms) {
    figures.emplace_back("before", before);
    figures.emplace_back("after", PeakResidentKb());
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
  session.Timed(MenuEntry::kSaveCalendar, {"1", (folder / "page-saved.BMP").string()},
                [&figures](double ms) { figures.emplace_back("bmp_save", ms); });
  session.Timed(MenuEntry::kLoadCalendar, {(folder / "page.JPG").string()},
                [&figures](double ms) { figures.emplace_back("page_load", ms); });
  if (!session.Run() || !copied || !Floors(folder, figures)) return 1;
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

// Writes the hostile files into `folder`, one name a line on standard output.
int WriteHostileFiles(const fs::path& folder) {
  for (const testing::HostileFile& file : testing::HostileFiles()) {
    std::ofstream out(folder / file.name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.bytes.data()),
              static_cast<std::streamsize>(file.bytes.size()));
    if (!out) return 1;
    std::cout << file.name << "\n";
  }
  return 0;
}

// Runs the command and prints its figures and exit status; fails only when
// the command cannot be run, or, unless `any_status`, when it fails.
int Measure(std::vector<std::string> command, bool any_status) {
  std::vector<char*> argv;
  for (std::string& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const Clock::time_point start = Clock::now();
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    std::cerr << "pomurino_bench: cannot run " << command[0] << "\n";
    return 1;
  }
  int status = 0;
  rusage usage{};
  if (::wait4(child, &status, 0, &usage) != child) return 1;
  const double wall = MillisecondsSince(start);
  auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  std::cout << "wall " << wall << "\ncpu " << ms(usage.ru_utime) + ms(usage.ru_stime) << "\nrss "
            << usage.ru_maxrss << "\nstatus "
            << (WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)) << "\n";
  return any_status || (WIFEXITED(status) && WEXITSTATUS(status) == 0) ? 0 : 1;
}

}  // namespace
}  // namespace pomurino

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "photo") return pomurino::Photo(args[1], args[2]);
  if (args.size() == 3 && args[0] == "calendar") {
    return pomurino::Calendar(args[1], std::stoi(args[2]));
  }
  if (args.size() == 2 && args[0] == "hostile") return pomurino::WriteHostileFiles(args[1]);
  if (args.size() >= 2 && (args[0] == "measure" || args[0] == "measure-any")) {
    return pomurino::Measure({args.begin() + 1, args.end()}, args[0] == "measure-any");
  }
  std::cerr << "usage: pomurino_bench photo PHOTO FOLDER\n"
               "       pomurino_bench calendar FOLDER REPETITIONS\n"
               "       pomurino_bench hostile FOLDER\n"
               "       pomurino_bench measure COMMAND [ARGUMENT]...\n"
               "       pomurino_bench measure-any COMMAND [ARGUMENT]...\n";
  return 2;
}
