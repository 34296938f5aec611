// A save that fails keeps the page the person made: the notice names the
// file and the reason, the menu comes back with the page, its preview and the
// file that was there as they were, and the next save of the page elsewhere
// gives the page.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>

#include "flow/program_fixture.h"
#include "image/bmp_file.h"
#include "support/in_child.h"
#include "support/other_user.h"
#include "support/read_only_medium.h"
#include "support/same_pixels.h"

namespace pomurino::testing {
namespace {

namespace fs = std::filesystem;

constexpr Rgb kRed{255, 0, 0};
// Past RLIMIT_FSIZE a write fails with EFBIG once SIGXFSZ is ignored, as one
// fails with ENOSPC on a full disk; 64 KB takes no page.
constexpr rlim_t kFullDiskBytes = 64 * 1024;

// The page's preview in the window: 256 x 384 at (290, 30).
bool SamePreview(const Bitmap& a, const Bitmap& b) {
  for (int y = 30; y < 30 + 384; ++y) {
    for (int x = 290; x < 290 + 256; ++x) {
      if (a.pixel(x, y) != b.pixel(x, y)) return false;
    }
  }
  return true;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class FailedSave;

struct SavePlace {
  const char* name;
  const char* format;  // "1" bitmap, "2" JPEG
  bool full_disk;
  bool needs_permission_bits;  // root writes anywhere
  // Makes the place; returns the name typed into the save dialog.
  std::function<fs::path(FailedSave&)> prepare;
  const char* reason;
  // The file the notice names, when it is not the typed name.
  const char* shown_extension = "";
  // The typed name's folder is a file system mounted read-only, in a mount
  // namespace of the run's own.
  bool read_only_medium = false;
};

void PrintTo(const SavePlace& place, std::ostream* out) {
  *out << place.name;
}

// What a run shows: the notices, whether the page and its preview stayed as
// they were before the save, and whether the menu came back.
struct Seen {
  int exit_code = -1;
  std::string caption, text;
  bool page_kept = false, preview_kept = false, menu_came_back = false;
};

class FailedSave : public ProgramFlow, public ::testing::WithParamInterface<SavePlace> {
 public:
  const fs::path& home() const { return home_; }
  // The typed name's folder goes away while the save dialog is open.
  bool vanish_folder = false;

 protected:
  void Check(const SavePlace& place);
  Seen RunAndSee(const SavePlace& place, const fs::path& typed);
};

Seen FailedSave::RunAndSee(const SavePlace& place, const fs::path& typed) {
  const fs::path photo = home_ / "photo.BMP";
  EXPECT_TRUE(WriteBmpFile(Bitmap::Filled(40, 30, kRed).value(), photo).ok());
  PressEntry(MenuEntry::kLoadPhoto);
  host_.Answer(DialogReply::Text(photo.string()));
  auto page = std::make_shared<Bitmap>();
  auto preview = std::make_shared<Bitmap>();
  host_.Then([this, page, preview] {
    *page = state().pageImage.image->Clone().value();
    *preview = host_.window().Clone().value();
  });
  PressEntry(MenuEntry::kSaveCalendar);
  host_.Answer(DialogReply::Text(place.format));
  host_.Answer([this, typed](const DialogRecord&) {
    if (vanish_folder) fs::remove_all(typed.parent_path());
    return DialogReply::Text(typed.string());
  });
  Seen seen;
  host_.Then([this, page, preview, &seen] {
    seen.menu_came_back = true;
    seen.page_kept = SamePixels(*state().pageImage.image, *page);
    seen.preview_kept = SamePreview(host_.window(), *preview);
  });
  const auto finish = [&](int code) {
    seen.exit_code = code;
    if (!host_.dialogs().empty()) {
      seen.caption = host_.dialogs().back().title;
      seen.text = host_.dialogs().back().text;
    }
  };
  if (!place.full_disk && !place.read_only_medium) {
    finish(Run());
    return seen;
  }
  const std::optional<std::string> report = RunInChild([&] {
    if (place.read_only_medium) {
      if (!MountReadOnlyMedium(typed.parent_path())) ::_exit(2);
    } else {
      std::signal(SIGXFSZ, SIG_IGN);
      rlimit limit{};
      ::getrlimit(RLIMIT_FSIZE, &limit);
      limit.rlim_cur = kFullDiskBytes;
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
    }
    finish(Run());
    return std::to_string(seen.exit_code) + '\0' + seen.caption + '\0' + seen.text + '\0' +
           (seen.page_kept ? '1' : '0') + (seen.preview_kept ? '1' : '0') +
           (seen.menu_came_back ? '1' : '0');
  });
  const std::string message = report.value_or("");
  const std::size_t first = message.find('\0'), second = message.find('\0', first + 1),
                    third = message.find('\0', second + 1);
  if (third == std::string::npos || message.size() != third + 4) return seen;
  seen.exit_code = std::stoi(message.substr(0, first));
  seen.caption = message.substr(first + 1, second - first - 1);
  seen.text = message.substr(second + 1, third - second - 1);
  seen.page_kept = message[third + 1] == '1';
  seen.preview_kept = message[third + 2] == '1';
  seen.menu_came_back = message[third + 3] == '1';
  return seen;
}

void FailedSave::Check(const SavePlace& place) {
  const fs::path typed = place.prepare(*this);
  std::error_code no_file;
  const bool there = fs::is_regular_file(typed, no_file);
  const std::string before = there ? ReadAll(typed) : "";
  const Seen seen = RunAndSee(place, typed);
  EXPECT_EQ(seen.exit_code, 0);
  EXPECT_EQ(seen.caption, "ポムリノ");
  EXPECT_EQ(seen.text, typed.string() + place.shown_extension + "\n" + place.reason);
  EXPECT_TRUE(seen.menu_came_back) << "the program goes on";
  EXPECT_TRUE(seen.page_kept) << "the page is as it was";
  EXPECT_TRUE(seen.preview_kept) << "the window is as it was";
  if (there) {
    EXPECT_EQ(ReadAll(typed), before) << "the file that was there is as it was";
  }
  for (const auto& entry : fs::directory_iterator(home_)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".pom"))
        << "a temporary file is left: " << entry.path();
  }
}

TEST_P(FailedSave, KeepsThePageAndTellsWhy) {
  const SavePlace& place = GetParam();
  if (place.read_only_medium && !ReadOnlyMediaCanBeMounted()) {
    GTEST_SKIP() << "no mount namespace with a read-only file system can be made here";
  }
  if (place.needs_permission_bits && ::geteuid() == 0) {
    RunUnprivileged(folder_, [&] { Check(place); });
    return;
  }
  Check(place);
}

fs::path OnAReadOnlyMedium(FailedSave& t, const char* name) {
  fs::create_directory(t.home() / "stick");
  return t.home() / "stick" / name;
}

fs::path ReadOnlyFolder(FailedSave& t, const char* name) {
  const fs::path folder = t.home() / "locked";
  fs::create_directory(folder);
  std::ofstream(folder / name) << "the page saved last week";
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  return folder / name;
}

const SavePlace kPlaces[] = {
    {"BitmapIntoAReadOnlyFolder", "1", false, true,
     [](FailedSave& t) { return ReadOnlyFolder(t, "page.BMP"); },
     "書き込みが許可されていないので保存できません"},
    {"JpegIntoAReadOnlyFolder", "2", false, true,
     [](FailedSave& t) { return ReadOnlyFolder(t, "page.JPG"); },
     "書き込みが許可されていないので保存できません"},
    {"BitmapOverAReadOnlyFile", "1", false, false,
     [](FailedSave& t) {
       std::ofstream(t.home() / "page.BMP") << "kept";
       fs::permissions(t.home() / "page.BMP", fs::perms::owner_read);
       return t.home() / "page.BMP";
     },
     "書き込みが許可されていないので保存できません"},
    {"BitmapOnAFullDisk", "1", true, false, [](FailedSave& t) { return t.home() / "page.BMP"; },
     "ディスクがいっぱいで保存できません"},
    {"JpegOnAFullDisk", "2", true, false, [](FailedSave& t) { return t.home() / "page.JPG"; },
     "ディスクがいっぱいで保存できません"},
    {"BitmapIntoAVanishedFolder", "1", false, false,
     [](FailedSave& t) {
       fs::create_directory(t.home() / "usb");
       t.vanish_folder = true;
       return t.home() / "usb" / "page";
     },
     "保存先のフォルダーがありません", ".BMP"},
    {"JpegIntoAMissingFolder", "2", false, false,
     [](FailedSave& t) { return t.home() / "no such folder" / "page"; },
     "保存先のフォルダーがありません", ".JPG"},
    {"BitmapWithANameTooLong", "1", false, false,
     [](FailedSave& t) { return t.home() / (std::string(300, 'a') + ".BMP"); },
     "名前が長すぎて保存できません"},
    {"JpegWithANameTooLong", "2", false, false,
     [](FailedSave& t) { return t.home() / (std::string(300, 'a') + ".JPG"); },
     "名前が長すぎて保存できません"},
    {"BitmapOntoAFolder", "1", false, false,
     [](FailedSave& t) {
       fs::create_directory(t.home() / "page.BMP");
       return t.home() / "page.BMP";
     },
     "同じ名前のフォルダーがあるので保存できません"},
    {"BitmapOntoAReadOnlyMedium", "1", false, false,
     [](FailedSave& t) { return OnAReadOnlyMedium(t, "page.BMP"); },
     "読み取り専用のメディアなので保存できません", "", true},
    {"JpegOntoAReadOnlyMedium", "2", false, false,
     [](FailedSave& t) { return OnAReadOnlyMedium(t, "page"); },
     "読み取り専用のメディアなので保存できません", ".JPG", true},
};

INSTANTIATE_TEST_SUITE_P(Places, FailedSave, ::testing::ValuesIn(kPlaces),
                         [](const ::testing::TestParamInfo<SavePlace>& info) {
                           return std::string(info.param.name);
                         });

// After a failed save the page is there to save again: the next save, to a
// place that takes it, writes the page with the photo on it.
TEST_F(ProgramFlow, TheNextSaveAfterAFailedOneWritesThePage) {
  const fs::path photo = home_ / "photo.BMP";
  ASSERT_TRUE(WriteBmpFile(Bitmap::Filled(40, 30, kRed).value(), photo).ok());
  PressEntry(MenuEntry::kLoadPhoto);
  host_.Answer(DialogReply::Text(photo.string()));
  for (const fs::path& target : {home_ / "no such folder" / "page.BMP", home_ / "page.BMP"}) {
    PressEntry(MenuEntry::kSaveCalendar);
    host_.Answer(DialogReply::Text("1"));
    host_.Answer(DialogReply::Text(target.string()));
    if (!fs::exists(target.parent_path())) host_.Answer(DialogReply::Button(MessageAnswer::kOk));
  }
  EXPECT_EQ(Run(), 0);
  auto saved = ReadBmpFile(home_ / "page.BMP");
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(saved.value().pixel(256, 100), kRed) << "the photo is on the saved page";
}

}  // namespace
}  // namespace pomurino::testing
