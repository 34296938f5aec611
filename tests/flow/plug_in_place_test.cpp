// Where the programs take their plug-ins from: a library planted under a
// plug-in's name where someone else could have put it is never loaded, and
// says why; an install made anywhere (cmake --install --prefix) finds its own
// plug-ins; a plug-in that is not installed is named as such, with its folder
// (and for HEIC the package that brings it), never as a photo it cannot read
// or as a printer's fault.
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "flow/batch_fixture.h"
#include "support/other_user.h"
#include "support/photo_files.h"

namespace pomurino::testing {
namespace {

const fs::path kPlanted = POMURINO_PLANTED_FOLDER;
constexpr const char* kPlugInFiles[] = {"libpomurino_photos.so", "libpomurino_printing.so"};
constexpr const char* kNotLoaded = "is not loaded, as other users could change it";

struct PlantedCase {
  const char* name;
  mode_t parent_mode;  // of the folder that holds the program's folder
  mode_t folder_mode;
  bool of_another_user;  // the planted files belong to the other user
  mode_t file_mode;
  bool loaded;
};

const PlantedCase kPlantedCases[] = {
    // Another user plants both beside the user's copy of the program in a
    // shared sticky folder.
    {"AnotherUsersInASharedFolder", 0755, 01777, true, 0755, false},
    // The user's own, but anyone may add to the folder.
    {"TheUsersOwnInASharedFolder", 0755, 01777, false, 0755, false},
    {"TheUsersOwnInAFolderOthersMayWrite", 0755, 0777, false, 0755, false},
    {"TheUsersOwnButOthersMayWriteIt", 0755, 0755, false, 0777, false},
    {"AnotherUsersInTheUsersFolder", 0755, 0755, true, 0755, false},
    // Anyone could move the user's folder away and put another in its place.
    {"TheUsersOwnInAFolderInAFolderOthersMayWrite", 0777, 0755, false, 0755, false},
    // The controls: the same libraries, where only the user could have put
    // them, are loaded (and mark that they ran); in a sticky folder nobody
    // else may move the user's folder.
    {"TheUsersOwnInTheUsersFolder", 0755, 0755, false, 0755, true},
    {"TheUsersOwnInTheUsersFolderInASharedFolder", 01777, 0755, false, 0755, true},
};

void PrintTo(const PlantedCase& c, std::ostream* out) {
  *out << c.name;
}

class PlantedPlugIn : public BatchTest, public ::testing::WithParamInterface<PlantedCase> {};

TEST_P(PlantedPlugIn, RunsOnlyWhereNobodyElseCouldHavePutIt) {
  const PlantedCase& c = GetParam();
  std::optional<OtherUser> other;
  if (c.of_another_user) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can make files of another user";
    other = TheOtherUser();
    ASSERT_TRUE(other);
  }
  // The folder's way in is open to the other user, as /tmp is.
  fs::permissions(folder_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const fs::path parent = folder_ / "parent", place = parent / "place";
  fs::create_directories(place);
  ::chmod(parent.c_str(), c.parent_mode);
  ::chmod(place.c_str(), c.folder_mode);
  fs::copy_file(POMURINO_BATCH, place / "pomurino-batch");
  // The build tree may be closed to the other user: the libraries wait in
  // the test's folder.
  const fs::path stock = folder_ / "stock";
  fs::create_directory(stock);
  for (const char* file : kPlugInFiles) fs::copy_file(kPlanted / file, stock / file);
  const auto plant = [&] {
    for (const char* file : kPlugInFiles) {
      fs::copy_file(stock / file, place / file);
      ::chmod((place / file).c_str(), c.file_mode);
    }
  };
  if (other && (c.folder_mode & S_IWOTH)) {
    RunAsOtherUser(*other, plant);
  } else {
    plant();
    if (other) {
      for (const char* file : kPlugInFiles) {
        ASSERT_EQ(::lchown((place / file).c_str(), other->uid, other->gid), 0);
      }
    }
  }
  ASSERT_TRUE(testutil::WritePng(testutil::SmoothGradient(64, 48), home_ / "photo.png"));
  const fs::path mark = folder_ / "mark";
  const std::string language =
      std::string(kEnglish) + " POMURINO_PLANTED_MARK='" + mark.string() + "'";
  const Outcome photo = Batch("--photo photo.png --year 2027 --month 1 --save page.BMP",
                              language.c_str(), {}, place / "pomurino-batch");
  const Outcome pdf = Batch("--year 2027 --month 1 --pdf page.pdf --paper A", language.c_str(), {},
                            place / "pomurino-batch");
  // Neither is the real plug-in: loaded or not, neither run makes its page.
  EXPECT_EQ(photo.status, 1) << photo.err;
  EXPECT_EQ(pdf.status, 1) << pdf.err;
  EXPECT_EQ(fs::exists(mark), c.loaded) << ReadAll(mark);
  if (!c.loaded) {
    for (const auto& [run, file] : {std::pair{&photo, kPlugInFiles[0]}, {&pdf, kPlugInFiles[1]}}) {
      EXPECT_NE(run->err.find(kNotLoaded), std::string::npos) << run->err;
      EXPECT_NE(run->err.find(file), std::string::npos) << run->err;
      EXPECT_NE(run->err.find(place.string()), std::string::npos) << run->err;
    }
  }
  EXPECT_EQ(pdf.err.find("printer"), std::string::npos) << pdf.err;
}

INSTANTIATE_TEST_SUITE_P(Places, PlantedPlugIn, ::testing::ValuesIn(kPlantedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A user whose umask lets their own group write (002, as systems that give
// each user a group of their own have it) runs the program and the plug-ins
// they copied into a folder of theirs.
TEST_F(BatchTest, PlugInsInAFolderOfTheUsersOwnGroupAreLoaded) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can be another user";
  const std::optional<OtherUser> user = TheOtherUser();
  ASSERT_TRUE(user);
  const group* own = ::getgrgid(user->gid);
  ASSERT_TRUE(own && std::string(own->gr_name) == kOtherUserName)
      << "the user has a group of its own";
  fs::permissions(folder_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const fs::path stock = folder_ / "stock";
  fs::create_directory(stock);
  fs::copy_file(POMURINO_BATCH, stock / "pomurino-batch");
  for (const char* file : kPlugInFiles) {
    fs::copy_file(fs::path(POMURINO_BATCH).parent_path() / file, stock / file);
  }
  ASSERT_TRUE(testutil::WritePng(testutil::SmoothGradient(64, 48), stock / "photo.png"));
  const fs::path place = folder_ / "place";
  fs::create_directory(place);
  ASSERT_EQ(::chown(place.c_str(), user->uid, user->gid), 0);
  ::chmod(place.c_str(), 0775);
  RunAsOtherUser(*user, [&] {
    ::umask(002);
    for (const auto& entry : fs::directory_iterator(stock)) {
      fs::copy_file(entry.path(), place / entry.path().filename());
    }
    const std::string run = "cd '" + place.string() + "' && " + kEnglish + " HOME='" +
                            place.string() + "' XDG_CACHE_HOME='" + place.string() +
                            "/cache' ./pomurino-batch --photo photo.png --year 2027 --month 1 "
                            "--save page.BMP --pdf page.pdf --paper A";
    EXPECT_EQ(std::system(run.c_str()), 0);
    EXPECT_TRUE(fs::exists(place / "page.BMP"));
    EXPECT_EQ(ReadAll(place / "page.pdf").substr(0, 5), "%PDF-");
  });
}

// The build's programs installed into a fresh folder, as a user may install
// them anywhere.
class RelocatedInstall : public BatchTest {
 protected:
  void SetUp() override {
    BatchTest::SetUp();
    prefix_ = folder_ / "prefix";
    const std::string install =
        "env -u DESTDIR cmake --install '" POMURINO_BUILD_TREE "' --prefix '" + prefix_.string() +
        "' >'" + (folder_ / "install.log").string() + "' 2>&1";
    ASSERT_EQ(std::system(install.c_str()), 0) << ReadAll(folder_ / "install.log");
    for (const auto& entry : fs::recursive_directory_iterator(prefix_)) {
      if (entry.path().filename() == "libpomurino_photos.so")
        plug_ins_ = entry.path().parent_path();
    }
    ASSERT_FALSE(plug_ins_.empty()) << "no plug-in installed";
    batch_ = prefix_ / "bin/pomurino-batch";
    ASSERT_TRUE(testutil::WritePng(testutil::SmoothGradient(64, 48), home_ / "photo.png"));
    ASSERT_TRUE(testutil::EncodeHeic(home_ / "photo.png", home_ / "photo.heic"));
  }

  Outcome Run(const std::string& arguments, const char* language = kEnglish) {
    return Batch(arguments + " --year 2027 --month 1", language, {}, batch_);
  }

  // The line a run says a part is missing in, which names the part's file in
  // its folder.
  void ExpectMissing(const Outcome& run, const std::string& words, const char* file) {
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find(words), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(plug_ins_.string() + " "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(file), std::string::npos) << run.err;
  }

  fs::path prefix_, plug_ins_, batch_;
};

TEST_F(RelocatedInstall, ReadsPhotosAndWritesAPdfWithItsOwnPlugIns) {
  for (const char* photo : {"photo.png", "photo.heic"}) {
    const Outcome page = Run(std::string("--photo ") + photo + " --save page.BMP");
    EXPECT_EQ(page.status, 0) << photo << ": " << page.err;
  }
  const Outcome pdf = Run("--pdf page.pdf --paper A");
  ASSERT_EQ(pdf.status, 0) << pdf.err;
  EXPECT_EQ(ReadAll(home_ / "page.pdf").substr(0, 5), "%PDF-");
  // PNG and WebP need nothing of libheif's.
  const std::string dynamic = "readelf -d '" + (plug_ins_ / "libpomurino_photos.so").string() +
                              "' >'" + (folder_ / "dynamic").string() + "'";
  ASSERT_EQ(std::system(dynamic.c_str()), 0);
  const std::string needed = ReadAll(folder_ / "dynamic");
  EXPECT_NE(needed.find("libpng"), std::string::npos) << needed;
  EXPECT_EQ(needed.find("heif"), std::string::npos) << needed;
}

TEST_F(RelocatedInstall, WithoutTheHeifPlugInOnlyHeicPhotosAreRefusedNamingThePackage) {
  fs::remove(plug_ins_ / "libpomurino_heif.so");
  EXPECT_EQ(Run("--photo photo.png --save page.BMP").status, 0);
  const Outcome heic = Run("--photo photo.heic --save page.BMP");
  ExpectMissing(heic, "HEIC support is not installed (package pomurino-heif",
                "libpomurino_heif.so");
  EXPECT_EQ(heic.err.find("cannot read"), std::string::npos) << heic.err;
  const Outcome japanese = Run("--photo photo.heic --save page.BMP", kJapanese);
  ExpectMissing(japanese, "HEIC を読む機能がインストールされていません（パッケージ pomurino-heif",
                "libpomurino_heif.so");
}

TEST_F(RelocatedInstall, AMissingPlugInIsNamedAsMissing) {
  fs::remove(plug_ins_ / "libpomurino_photos.so");
  fs::remove(plug_ins_ / "libpomurino_printing.so");
  ExpectMissing(Run("--photo photo.png --save page.BMP"),
                "the PNG and WebP readers are not installed", "libpomurino_photos.so");
  // Printing's notice is the window's own, in the batch's words.
  for (const auto& [language, words] :
       {std::pair{kEnglish, "printing is not installed"},
        std::pair{kJapanese, "印刷の部品がインストールされていません"}}) {
    const Outcome pdf = Run("--pdf page.pdf --paper A", language);
    ExpectMissing(pdf, words, "libpomurino_printing.so");
    EXPECT_EQ(pdf.err.find("printer"), std::string::npos) << pdf.err;
    EXPECT_EQ(pdf.err.find("プリンタ"), std::string::npos) << pdf.err;
    EXPECT_FALSE(fs::exists(home_ / "page.pdf"));
  }
  // A HEIC photo is still read: its plug-in is there.
  EXPECT_EQ(Run("--photo photo.heic --save page.BMP").status, 0);
}

}  // namespace
}  // namespace pomurino::testing
