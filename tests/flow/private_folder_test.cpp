// The private folder of the work file: which folder the program uses for
// each state it may find, and what it leaves there; work files of an earlier
// run; a conversion whose old work file cannot go.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "flow/program_fixture.h"
#include "image/bmp_file.h"
#include "support/other_user.h"

namespace pomurino::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kTestData = POMURINO_TESTDATA;
constexpr const char* kWorkName = "work07";  // the fixture's clock says 10:15:07

mode_t ModeOf(const fs::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 ? status.st_mode : 0;
}

uid_t OwnerOf(const fs::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 ? status.st_uid : static_cast<uid_t>(-1);
}

bool IsEmptyFolder(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error) && fs::is_empty(path, error);
}

class PrivateFolderTest : public ProgramFlow {
 protected:
  void SetUp() override {
    ProgramFlow::SetUp();
    fs::create_directories(folder_ / "cache");
    fs::create_directories(folder_ / "runtime");
    ::chmod((folder_ / "runtime").c_str(), 0700);
    host_.SetPrivateFolder(preferred());
    host_.SetFallbackPrivateFolder(fallback());
    fs::copy_file(kTestData / "jpeg/made/photo.jpg", home_ / "flower.jpg");
  }
  fs::path preferred() const { return folder_ / "cache" / "pomurino"; }
  fs::path fallback() const { return folder_ / "runtime" / "pomurino"; }

  // Loads a JPEG photo, so that the work file is written, and notes where it
  // went and its mode while the program still runs.
  void LoadAJpegAndLookAtTheWorkFile() {
    PressEntry(MenuEntry::kLoadPhoto);
    host_.Answer(DialogReply::Text((home_ / "flower.jpg").string()));
    host_.Then([this] {
      for (const fs::path& candidate : {preferred(), fallback(), folder_ / "theirs"}) {
        if (fs::exists(candidate / kWorkName)) {
          work_folder_ = candidate;
          work_mode_ = ModeOf(candidate / kWorkName) & 07777;
        }
      }
    });
  }

  fs::path work_folder_;
  mode_t work_mode_ = 0;
};

// --- The states of the private folder -----------------------------------------------

struct FolderState {
  const char* name;
  bool made_by_other_user;  // planted by the second user, which needs root
  std::function<void(const fs::path& cache, const fs::path& theirs)> make;
  bool preferred_used;
  // What the folder's place holds after the run.
  std::function<void(const fs::path& place, const fs::path& theirs)> check_left;
};

void PrintTo(const FolderState& state, std::ostream* out) {
  *out << state.name;
}

const FolderState kFolderStates[] = {
    {"Missing", false, [](const fs::path&, const fs::path&) {}, true,
     [](const fs::path& place, const fs::path&) {
       EXPECT_EQ(ModeOf(place) & 07777, 0700u) << "made private";
       EXPECT_TRUE(IsEmptyFolder(place)) << "the work file goes at the end";
     }},
    {"OwnPrivate", false,
     [](const fs::path& cache, const fs::path&) { ::mkdir((cache / "pomurino").c_str(), 0700); },
     true,
     [](const fs::path& place, const fs::path&) {
       EXPECT_EQ(ModeOf(place) & 07777, 0700u);
       EXPECT_TRUE(IsEmptyFolder(place));
     }},
    {"OwnReadableByAll", false,
     [](const fs::path& cache, const fs::path&) {
       ::mkdir((cache / "pomurino").c_str(), 0700);
       ::chmod((cache / "pomurino").c_str(), 0755);
     },
     false,
     [](const fs::path& place, const fs::path&) {
       EXPECT_EQ(ModeOf(place) & 07777, 0755u) << "an existing folder is never changed";
       EXPECT_TRUE(IsEmptyFolder(place));
     }},
    {"WritableByAll", false,
     [](const fs::path& cache, const fs::path&) {
       ::mkdir((cache / "pomurino").c_str(), 0700);
       ::chmod((cache / "pomurino").c_str(), 0777);
     },
     false,
     [](const fs::path& place, const fs::path&) {
       EXPECT_EQ(ModeOf(place) & 07777, 0777u);
       EXPECT_TRUE(IsEmptyFolder(place));
     }},
    {"SymlinkToAnotherUsersFolder", true,
     [](const fs::path& cache, const fs::path& theirs) {
       ::mkdir(theirs.c_str(), 0700);
       ::chmod(theirs.c_str(), 0777);
       fs::create_directory_symlink(theirs, cache / "pomurino");
     },
     false,
     [](const fs::path& place, const fs::path& theirs) {
       EXPECT_TRUE(fs::is_symlink(place));
       EXPECT_TRUE(IsEmptyFolder(theirs)) << "nothing lands in the other user's folder";
     }},
    {"OwnedByAnotherUser", true,
     [](const fs::path& cache, const fs::path&) { ::mkdir((cache / "pomurino").c_str(), 0700); },
     false,
     [](const fs::path& place, const fs::path&) {
       EXPECT_NE(OwnerOf(place), ::geteuid());
       EXPECT_TRUE(IsEmptyFolder(place));
     }},
    {"AFileInstead", false,
     [](const fs::path& cache, const fs::path&) {
       std::ofstream(cache / "pomurino") << "not a folder";
     },
     false,
     [](const fs::path& place, const fs::path&) {
       EXPECT_TRUE(fs::is_regular_file(place));
       EXPECT_EQ(fs::file_size(place), 12u);
     }},
};

class FolderStateCase : public PrivateFolderTest,
                        public ::testing::WithParamInterface<FolderState> {};

TEST_P(FolderStateCase, UsesOnlyASafeFolderAndLeavesTheOtherAsItWas) {
  const FolderState& state = GetParam();
  const fs::path theirs = folder_ / "theirs";
  if (state.made_by_other_user) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can make a second user";
    // The test's folder goes to the second user, who plants its folder.
    RunUnprivileged(folder_, [&] { state.make(folder_ / "cache", theirs); });
  } else {
    state.make(folder_ / "cache", theirs);
  }

  LoadAJpegAndLookAtTheWorkFile();
  PressEntry(MenuEntry::kExit);  // the end that removes the work file
  ASSERT_EQ(Run(), 0);

  EXPECT_TRUE(host_.fatal_reports().empty());
  EXPECT_EQ(work_folder_, state.preferred_used ? preferred() : fallback());
  EXPECT_EQ(work_mode_, 0600u);
  state.check_left(preferred(), theirs);
  if (!state.preferred_used) {
    EXPECT_EQ(ModeOf(fallback()) & 07777, 0700u);
    EXPECT_TRUE(IsEmptyFolder(fallback()));
  }
}

INSTANTIATE_TEST_SUITE_P(States, FolderStateCase, ::testing::ValuesIn(kFolderStates),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PrivateFolderTest, WithoutASafeFolderStartUpStopsNamingTheFolder) {
  std::ofstream(preferred()) << "not a folder";
  host_.SetFallbackPrivateFolder({});
  LoadAJpegAndLookAtTheWorkFile();
  EXPECT_NE(Run(), 0);
  ASSERT_EQ(host_.fatal_reports().size(), 1u);
  const std::string& report = host_.fatal_reports().front();
  EXPECT_NE(report.find(preferred().string()), std::string::npos) << report;
  EXPECT_NE(report.find("フォルダではありません"), std::string::npos) << report;
  EXPECT_TRUE(host_.dialogs().empty()) << "the menu never ran";
}

// --- Work files of an earlier run ---------------------------------------------------

struct LeftFiles {
  const char* name;
  bool another_instance_runs;
  std::vector<std::string> left;
  bool holds_lock = true;  // false: the lock could be neither taken nor found taken
};

void PrintTo(const LeftFiles& c, std::ostream* out) {
  *out << c.name;
}

class LeftFilesCase : public PrivateFolderTest, public ::testing::WithParamInterface<LeftFiles> {};

TEST_P(LeftFilesCase, WorkFilesGoAtStartWhileTheLockIsHeld) {
  const LeftFiles& c = GetParam();
  ::mkdir(preferred().c_str(), 0700);
  for (const char* name : {"work00", "work59", "work7", "workAB", "work123", "notes.txt"}) {
    std::ofstream(preferred() / name) << "left";
  }
  host_.SetAlreadyRunning(c.another_instance_runs);
  host_.SetHoldsInstanceLock(c.holds_lock);
  std::vector<std::string> seen;
  host_.Then([&] {
    for (const auto& entry : fs::directory_iterator(preferred()))
      seen.push_back(entry.path().filename());
    std::sort(seen.begin(), seen.end());
  });
  Run();
  if (c.another_instance_runs || !c.holds_lock) {
    std::vector<std::string> all;
    for (const auto& entry : fs::directory_iterator(preferred()))
      all.push_back(entry.path().filename());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, c.left) << "the running instance's files are not touched";
  } else {
    EXPECT_EQ(seen, c.left);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LeftFilesCase,
    ::testing::Values(
        LeftFiles{"FirstInstance", false, {"notes.txt", "work123", "work7", "workAB"}},
        LeftFiles{"SecondInstance",
                  true,
                  {"notes.txt", "work00", "work123", "work59", "work7", "workAB"}},
        // Another instance may be running unseen.
        LeftFiles{"WithoutTheLock",
                  false,
                  {"notes.txt", "work00", "work123", "work59", "work7", "workAB"},
                  false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- A conversion whose old work file cannot be removed --------------------------------

TEST_F(PrivateFolderTest, AnOldWorkFileThatCannotGoIsNeverReadAsThePhoto) {
  // Root may remove any file: the case runs as the unprivileged user, for
  // whom a folder without write permission keeps its files.
  RunUnprivileged(folder_, [&] {
    ::mkdir(preferred().c_str(), 0700);
    const Bitmap red = Bitmap::Filled(8, 8, Rgb{255, 0, 0}).value();
    ASSERT_TRUE(WriteBmpFile(red, preferred() / kWorkName).ok());
    ::chmod(preferred().c_str(), 0500);

    // The photo command: the work file cannot be replaced, which is an error.
    LoadAJpegAndLookAtTheWorkFile();
    Run();
    ASSERT_FALSE(host_.dialogs().empty());
    EXPECT_EQ(host_.dialogs().back().title, "ポムリノでエラー発生");
    EXPECT_EQ(state().pageImage.image->pixel(100, 100), kWhite) << "the old picture is not shown";

    // The conversion itself: it fails, and so does the read after it.
    ScriptedHost host;
    PrepareHost(host);
    host.SetPrivateFolder(preferred());
    Runtime rt(host);
    int code = 0;
    rt.SetErrorHandler([&] { code = rt.ErrorCode(); });
    const std::string work = rt.PrivateFolder() + "/" + kWorkName;
    EXPECT_EQ(rt.JPEG2BMP((home_ / "flower.jpg").string(), work), 1);
    Picture picture;
    rt.CreateBitmapObject(picture);
    try {
      rt.LoadBitmapFile(picture, work);
    } catch (const ProgramEnd&) {
    }
    EXPECT_EQ(code, 63) << "read as a missing file, not as the old picture";
    EXPECT_FALSE(picture.image);
    ::chmod(preferred().c_str(), 0700);
  });
}

}  // namespace
}  // namespace pomurino::testing
