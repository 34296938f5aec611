// Faults from outside the program while its commands read and write files: a
// full disk, a file that goes away between the dialog and the read, a file
// that cannot be read. A chosen file that cannot be read or saved is named
// with the reason and the menu goes on; every other fault ends in the
// program's error handler with the notice for its error. Either way every file that was there
// before is as it was, with nothing half-written beside it.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>

#include "flow/program_fixture.h"
#include "image/bmp_file.h"
#include "support/in_child.h"
#include "support/other_user.h"

namespace pomurino::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kTestData = POMURINO_TESTDATA;

struct Notice {
  std::string caption, text;
  friend bool operator==(const Notice&, const Notice&) = default;
};
std::ostream& operator<<(std::ostream& out, const Notice& notice) {
  return out << notice.caption << ": " << notice.text;
}

const Notice kGeneralNotice{"ポムリノでエラー発生", "プログラムを終了します"};
const char* const kMissing = "見つかりません";
const char* const kNotAPicture = "読める種類（JPEG、BMP、PNG、WebP、HEIC）の写真ではありません";
const char* const kNotPermitted = "読み取りが許可されていません";
const char* const kDiskFull = "ディスクがいっぱいで保存できません";

// A full disk without root or a mount: past RLIMIT_FSIZE, write() fails with
// EFBIG once SIGXFSZ is ignored, as it fails with ENOSPC on a full disk; the
// limit binds root too. 64 KB holds the photo file read but no page or work
// file written.
constexpr rlim_t kFullDiskBytes = 64 * 1024;

// Everything under a folder: for each file its mode and bytes (or size and
// modification time when it cannot be read), for each folder its mode.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> entries;
  if (!fs::exists(folder)) return entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    struct stat status {};
    ::lstat(entry.path().c_str(), &status);
    std::ostringstream what;
    what << std::oct << status.st_mode << std::dec << " ";
    if (S_ISREG(status.st_mode)) {
      std::ifstream in(entry.path(), std::ios::binary);
      if (in) {
        what << std::string(std::istreambuf_iterator<char>(in), {});
      } else {
        what << status.st_size << " " << status.st_mtim.tv_sec << "." << status.st_mtim.tv_nsec;
      }
    }
    entries[fs::relative(entry.path(), folder).string()] = what.str();
  }
  return entries;
}

struct Outcome {
  int exit_code = -1;
  std::vector<Notice> dialogs;
  bool menu_came_back = false;
};

class FaultTest : public ProgramFlow {
 public:
  // For the table of faults below.
  const fs::path& home() const { return home_; }
  fs::path Existing(const std::string& name, const std::string& bytes) {
    std::ofstream(home_ / name, std::ios::binary) << bytes;
    return home_ / name;
  }
  fs::path ExistingBitmap(const std::string& name) {
    EXPECT_TRUE(WriteBmpFile(Bitmap::Filled(8, 8, Rgb{255, 0, 0}).value(), home_ / name).ok());
    return home_ / name;
  }
  fs::path ExistingJpeg(const std::string& name) {
    fs::copy_file(jpeg_fixture_, home_ / name);
    return home_ / name;
  }
  void Open(MenuEntry entry, const fs::path& path) {
    PressEntry(entry);
    host_.Answer(DialogReply::Text(path.string()));
    chosen_ = path;
  }
  const fs::path& chosen() const { return chosen_; }
  // The file is gone by the time the dialog hands its name to the program.
  void OpenVanishing(MenuEntry entry, const fs::path& path) {
    PressEntry(entry);
    host_.Answer([path](const DialogRecord&) {
      fs::remove(path);
      return DialogReply::Text(path.string());
    });
    chosen_ = path;
  }
  void Save(const std::string& format, const fs::path& path) {
    PressEntry(MenuEntry::kSaveCalendar);
    host_.Answer(DialogReply::Text(format));
    host_.Answer(DialogReply::Text(path.string()));
    chosen_ = path;
  }

 protected:
  // Runs the script to its end; with `full_disk` in a child process that
  // carries the file-size limit, so that this process never does.
  Outcome RunScript(bool full_disk) {
    host_.Then([this] { menu_came_back_ = true; });
    if (!full_disk) return Finish(Run());
    const std::optional<std::string> report = RunInChild([this] {
      std::signal(SIGXFSZ, SIG_IGN);
      rlimit limit{};
      ::getrlimit(RLIMIT_FSIZE, &limit);
      limit.rlim_cur = kFullDiskBytes;
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
      const Outcome outcome = Finish(Run());
      // Exit code, whether the menu came back, then caption and text of each
      // dialog, every field ended by a NUL.
      std::string message =
          std::to_string(outcome.exit_code) + '\0' + (outcome.menu_came_back ? "1" : "0") + '\0';
      for (const Notice& d : outcome.dialogs) message += d.caption + '\0' + d.text + '\0';
      return message;
    });
    const std::string message = report.value_or(std::string());
    std::vector<std::string> fields;
    for (std::size_t start = 0, end; (end = message.find('\0', start)) != std::string::npos;
         start = end + 1) {
      fields.push_back(message.substr(start, end - start));
    }
    Outcome outcome;
    if (fields.size() < 2) return outcome;
    outcome.exit_code = std::stoi(fields[0]);
    outcome.menu_came_back = fields[1] == "1";
    for (std::size_t i = 2; i + 1 < fields.size(); i += 2) {
      outcome.dialogs.push_back({fields[i], fields[i + 1]});
    }
    return outcome;
  }

  void SetUp() override {
    ProgramFlow::SetUp();
    // A copy in the test's own folder, which a case run as the other user
    // is given with the rest: the clone it comes from need not be readable
    // by anyone else.
    jpeg_fixture_ = folder_ / "flower.jpg";
    fs::copy_file(kTestData / "jpeg/made/photo.jpg", jpeg_fixture_);
  }

  bool menu_came_back_ = false;
  fs::path chosen_;
  fs::path jpeg_fixture_;

 private:
  Outcome Finish(int exit_code) {
    Outcome outcome{exit_code, {}, menu_came_back_};
    for (const DialogRecord& d : host_.dialogs()) outcome.dialogs.push_back({d.title, d.text});
    return outcome;
  }
};

struct Fault {
  const char* name;
  bool full_disk;
  bool needs_permission_bits;  // root reads every file whatever its mode
  // Makes the files and scripts the commands; returns the file it makes go away, if any.
  std::function<fs::path(FaultTest&)> prepare;
  // The handler's notice, for faults that end the program; or the reason
  // given with the chosen file's name, for files that cannot be read.
  Notice notice;
  const char* reason = nullptr;
};

// The name alone, also in the test names ctest lists.
void PrintTo(const Fault& fault, std::ostream* out) {
  *out << fault.name;
}

class FaultCase : public FaultTest, public ::testing::WithParamInterface<Fault> {
 protected:
  void CheckFault(const Fault& fault);
};

TEST_P(FaultCase, NoticeLeavesTheFilesAsTheyWere) {
  const Fault& fault = GetParam();
  if (fault.needs_permission_bits && ::geteuid() == 0) {
    // Root reads mode 000: the case runs as the unprivileged user.
    RunUnprivileged(folder_, [&] { CheckFault(fault); });
    return;
  }
  CheckFault(fault);
}

void FaultCase::CheckFault(const Fault& fault) {
  const fs::path vanishing = fault.prepare(*this);
  auto expected = Snapshot(home_);
  if (!vanishing.empty()) expected.erase(fs::relative(vanishing, home_).string());

  const Outcome outcome = RunScript(fault.full_disk);

  EXPECT_EQ(outcome.exit_code, 0);
  ASSERT_FALSE(outcome.dialogs.empty());
  if (fault.reason) {
    EXPECT_EQ(outcome.dialogs.back(),
              (Notice{"ポムリノ", chosen().string() + "\n" + fault.reason}));
    EXPECT_TRUE(outcome.menu_came_back) << "the menu goes on";
  } else {
    EXPECT_EQ(outcome.dialogs.back(), fault.notice);
    EXPECT_FALSE(outcome.menu_came_back) << "the program ends after the notice";
  }
  EXPECT_EQ(Snapshot(home_), expected);
  EXPECT_TRUE(Snapshot(folder_ / "private").empty())
      << "no work file and no temporary file is left behind";
}

const Fault kFaults[] = {
    {"BitmapSaveOnAFullDisk",
     true,
     false,
     [](FaultTest& t) {
       t.Save("1", t.Existing("page.BMP", "the page saved last week"));
       return fs::path();
     },
     {},
     kDiskFull},
    {"JpegSaveOnAFullDisk",
     true,
     false,
     [](FaultTest& t) {
       t.Save("2", t.Existing("page.JPG", "the page saved last week"));
       return fs::path();
     },
     {},
     kDiskFull},
    // The photo is read, but the work file cannot be written: no fault of the
    // photo.
    {"JpegPhotoOnAFullDisk", true, false,
     [](FaultTest& t) {
       t.Open(MenuEntry::kLoadPhoto, t.ExistingJpeg("flower.JPG"));
       return fs::path();
     },
     kGeneralNotice},
    {"SaveOntoAFolder",
     false,
     false,
     [](FaultTest& t) {
       fs::create_directory(t.home() / "page.BMP");
       t.Existing("page.BMP/inside.txt", "kept");
       t.Save("1", t.home() / "page.BMP");
       return fs::path();
     },
     {},
     "同じ名前のフォルダーがあるので保存できません"},
    {"BitmapPhotoVanishes",
     false,
     false,
     [](FaultTest& t) {
       const fs::path photo = t.ExistingBitmap("photo.BMP");
       t.OpenVanishing(MenuEntry::kLoadPhoto, photo);
       return photo;
     },
     {},
     kMissing},
    {"JpegPhotoVanishes",
     false,
     false,
     [](FaultTest& t) {
       const fs::path photo = t.ExistingJpeg("photo.JPG");
       t.OpenVanishing(MenuEntry::kLoadPhoto, photo);
       return photo;
     },
     {},
     kMissing},
    {"BitmapPageVanishes",
     false,
     false,
     [](FaultTest& t) {
       const fs::path page = t.ExistingBitmap("page.BMP");
       t.OpenVanishing(MenuEntry::kLoadCalendar, page);
       return page;
     },
     {},
     kMissing},
    {"JpegPageVanishes",
     false,
     false,
     [](FaultTest& t) {
       const fs::path page = t.ExistingJpeg("page.JPG");
       t.OpenVanishing(MenuEntry::kLoadCalendar, page);
       return page;
     },
     {},
     kMissing},
    {"UnreadableBitmapPhoto",
     false,
     true,
     [](FaultTest& t) {
       const fs::path photo = t.ExistingBitmap("photo.BMP");
       fs::permissions(photo, fs::perms::none);
       t.Open(MenuEntry::kLoadPhoto, photo);
       return fs::path();
     },
     {},
     kNotPermitted},
    {"UnreadableJpegPhoto",
     false,
     true,
     [](FaultTest& t) {
       const fs::path photo = t.ExistingJpeg("photo.JPG");
       fs::permissions(photo, fs::perms::none);
       t.Open(MenuEntry::kLoadPhoto, photo);
       return fs::path();
     },
     {},
     kNotPermitted},
    {"FolderAsBitmapPhoto",
     false,
     false,
     [](FaultTest& t) {
       fs::create_directory(t.home() / "album.BMP");
       t.Open(MenuEntry::kLoadPhoto, t.home() / "album.BMP");
       return fs::path();
     },
     {},
     kNotAPicture},
    {"FolderAsJpegPage",
     false,
     false,
     [](FaultTest& t) {
       fs::create_directory(t.home() / "album.JPG");
       t.Open(MenuEntry::kLoadCalendar, t.home() / "album.JPG");
       return fs::path();
     },
     {},
     kNotAPicture},
    // A pipe opened for reading would wait for a writer that never comes; it is
    // no picture.
    {"PipeAsBitmapPhoto",
     false,
     false,
     [](FaultTest& t) {
       ::mkfifo((t.home() / "photo.BMP").c_str(), 0644);
       t.Open(MenuEntry::kLoadPhoto, t.home() / "photo.BMP");
       return fs::path();
     },
     {},
     kNotAPicture},
    {"PipeAsJpegPhoto",
     false,
     false,
     [](FaultTest& t) {
       ::mkfifo((t.home() / "photo.JPG").c_str(), 0644);
       t.Open(MenuEntry::kLoadPhoto, t.home() / "photo.JPG");
       return fs::path();
     },
     {},
     kNotAPicture},
};

INSTANTIATE_TEST_SUITE_P(Faults, FaultCase, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<Fault>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace pomurino::testing
