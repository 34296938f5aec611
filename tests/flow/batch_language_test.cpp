// The batch's messages in one language: Japanese under a Japanese locale,
// English under any other, whoever made the message (the command, the
// program's notices, the photo readers, the runtime). Each names the file and
// the reason; the reasons are those of the window's notices.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "flow/batch_fixture.h"
#include "image/image_conversion.h"
#include "support/other_user.h"

namespace pomurino::testing {
namespace {

const fs::path kTestData = POMURINO_TESTDATA;

// The environment of a language as a desktop sets it, with the catalogue
// and the locale the build made (en_US need not be installed: the messages
// are English either way).
std::string Language(const char* lang, const fs::path& locpath, const fs::path& localedir) {
  return "env -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG=" + std::string(lang) + " LOCPATH='" +
         locpath.string() + "' POMURINO_LOCALEDIR='" + localedir.string() + "'";
}

struct Place {
  const char* name;
  bool needs_permission_bits;  // root reads and writes whatever the mode
  const char* arguments;
  std::function<void(const fs::path& home)> prepare;
  int status;
  // The message, after "pomurino-batch: ", in each language.
  const char* english;
  const char* japanese;
  const char* shell_prefix = "";  // limits for the run
};

void PrintTo(const Place& place, std::ostream* out) {
  *out << place.name;
}

// The letters of a message but the file names in it: English has no other
// letters than ASCII, Japanese has Japanese ones and no English words.
bool InLanguage(std::string line, const std::vector<std::string>& names, bool japanese) {
  for (const std::string& name : names) {
    for (std::size_t at; (at = line.find(name)) != std::string::npos;) line.erase(at, name.size());
  }
  const bool non_ascii =
      std::any_of(line.begin(), line.end(), [](char c) { return (c & 0x80) != 0; });
  if (!japanese) return !non_ascii;
  // A run of four lower-case letters is an English word.
  int run = 0;
  for (char c : line) {
    run = (c >= 'a' && c <= 'z') ? run + 1 : 0;
    if (run >= 4) return false;
  }
  return non_ascii;
}

class BatchLanguage : public BatchTest, public ::testing::WithParamInterface<Place> {
 protected:
  fs::path batch_ = POMURINO_BATCH;
  fs::path localedir_ = POMURINO_BATCH_LOCALEDIR;
  fs::path locpath_ = POMURINO_BATCH_LOCPATH;

  void Check(const Place& place) {
    place.prepare(home_);
    for (const bool japanese : {false, true}) {
      SCOPED_TRACE(japanese ? "ja_JP.UTF-8" : "en_US.UTF-8");
      const std::string language =
          place.shell_prefix +
          Language(japanese ? "ja_JP.UTF-8" : "en_US.UTF-8", locpath_, localedir_);
      const Outcome run = Batch(place.arguments, language.c_str(), {}, batch_);
      EXPECT_EQ(run.status, place.status);
      const std::string expected =
          std::string("pomurino-batch: ") + (japanese ? place.japanese : place.english) + "\n";
      EXPECT_NE(run.err.find(expected), std::string::npos) << run.err;
      // The names given, and every file there is.
      std::vector<std::string> names;
      std::istringstream given(place.arguments);
      for (std::string word; given >> word;) names.push_back(word);
      for (const auto& entry : fs::recursive_directory_iterator(home_)) {
        names.push_back(entry.path().string());
        names.push_back(fs::relative(entry.path(), home_).string());
      }
      // Longest first, so a folder's name does not cut its files' names.
      std::sort(names.begin(), names.end(),
                [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
      names.insert(names.end(), {"pomurino-batch", "BMP", "JPG", "JPEG", "PDF"});
      std::size_t start = 0;
      for (std::size_t end; (end = run.err.find('\n', start)) != std::string::npos;
           start = end + 1) {
        const std::string line = run.err.substr(start, end - start);
        EXPECT_TRUE(InLanguage(line, names, japanese)) << "a message in another language: " << line;
      }
    }
  }
};

TEST_P(BatchLanguage, EveryMessageInTheUsersLanguage) {
  const Place& place = GetParam();
  if (place.needs_permission_bits && ::geteuid() == 0) {
    // The other user gets copies of its own of the command and its
    // catalogue: the build tree need not be open to it.
    const fs::path own = folder_ / "batch";
    fs::create_directories(own);
    fs::copy_file(batch_, own / "pomurino-batch");
    fs::copy(localedir_, own / "locale", fs::copy_options::recursive);
    fs::copy(locpath_, own / "locale-data", fs::copy_options::recursive);
    batch_ = own / "pomurino-batch";
    localedir_ = own / "locale";
    locpath_ = own / "locale-data";
    RunUnprivileged(folder_, [&] { Check(place); });
    return;
  }
  Check(place);
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

const Place kPlaces[] = {
    {"MissingPhoto", false, "--photo missing.bmp --export x.bmp", [](const fs::path&) {}, 1,
     "missing.bmp: not found", "missing.bmp: 見つかりません"},
    {"PhotoOfMode000", true, "--photo secret.JPG --export x.bmp",
     [](const fs::path& home) {
       // Made here: the other user need not be able to read the test data.
       ASSERT_TRUE(
           WriteJpegFile(Bitmap::Filled(16, 16, Rgb{1, 2, 3}).value(), home / "secret.JPG", 90, 1)
               .ok());
       fs::permissions(home / "secret.JPG", fs::perms::none);
     },
     1, "secret.JPG: reading it is not permitted", "secret.JPG: 読み取りが許可されていません"},
    {"TextAsPhoto", false, "--photo notes.txt --fit crop --export x.bmp",
     [](const fs::path& home) { WriteFile(home / "notes.txt", "milk, eggs\n"); }, 1,
     "notes.txt: not a photo of the kinds read (JPEG, BMP, PNG, WebP, HEIC)",
     "notes.txt: 読める種類（JPEG、BMP、PNG、WebP、HEIC）の写真ではありません"},
    {"DamagedJpegCropped", false, "--photo cut.jpg --fit crop --export x.bmp",
     [](const fs::path& home) { WriteFile(home / "cut.jpg", "\xFF\xD8\xFF\xDB cut short"); }, 1,
     "cut.jpg: damaged or cut short", "cut.jpg: 壊れているか途中で切れていて読めません"},
    {"TwelveBitJpeg", false, "--photo deep.jpg --export x.bmp",
     [](const fs::path& home) {
       fs::copy_file(kTestData / "jpeg/libjpeg-turbo/monkey12.jpg", home / "deep.jpg");
     },
     1, "deep.jpg: a kind of photo this program cannot read",
     "deep.jpg: このプログラムでは読めない種類の写真です"},
    {"SaveIntoAReadOnlyFolder", true, "--save locked/page.BMP",
     [](const fs::path& home) {
       fs::create_directory(home / "locked");
       fs::permissions(home / "locked", fs::perms::owner_read | fs::perms::owner_exec);
     },
     1, "locked/page.BMP: cannot save: writing there is not permitted",
     "locked/page.BMP: 書き込みが許可されていないので保存できません"},
    {"SaveOnAFullDisk", false, "--save page.BMP", [](const fs::path&) {}, 1,
     "page.BMP: cannot save: the disk is full", "page.BMP: ディスクがいっぱいで保存できません",
     "trap '' XFSZ; ulimit -f 64; "},
    {"ExportIntoAMissingFolder", false, "--export gone/x.bmp", [](const fs::path&) {}, 1,
     "gone/x.bmp: cannot save: no such folder", "gone/x.bmp: 保存先のフォルダーがありません"},
    {"PdfIntoAMissingFolder", false, "--pdf gone/x.pdf --paper A", [](const fs::path&) {}, 1,
     "gone/x.pdf: cannot save: no such folder", "gone/x.pdf: 保存先のフォルダーがありません"},
    {"PhotosOfAMissingFolder", false, "--photos gone --months 1-2 --export '{month}.bmp'",
     [](const fs::path&) {}, 1, "gone: no such folder", "gone: フォルダーがありません"},
    {"MonthOutOfRange", false, "--year 2027 --month 15 --export x.bmp", [](const fs::path&) {}, 2,
     "input error: the month must be a number from 1 to 12 (13 and 14 are January and February "
     "of the next year)",
     "入力エラー: 月は１から１２までの数字を入力してね（１３、１４は翌年の１月、２月）"},
    {"TwoPhotosForThreeMonths", false,
     "--photos photos --year 2027 --months 1-3 --export '{month}.bmp'",
     [](const fs::path& home) {
       fs::create_directory(home / "photos");
       for (const char* name : {"a.bmp", "b.bmp"}) {
         ASSERT_TRUE(
             WriteBmpFile(Bitmap::Filled(8, 8, Rgb{9, 9, 9}).value(), home / "photos" / name).ok());
       }
     },
     0, "warning: 2 photos for 3 pages; shown again: a.bmp",
     "警告: 写真 2 枚で 3 ページです。もう一度使う写真: a.bmp"},
};

INSTANTIATE_TEST_SUITE_P(Places, BatchLanguage, ::testing::ValuesIn(kPlaces),
                         [](const ::testing::TestParamInfo<Place>& info) {
                           return std::string(info.param.name);
                         });

// A batch command run where it was built, or copied with its catalogue
// folder beside it, speaks the user's language without being told where the
// catalogue is; a catalogue in a folder others can write is not taken.
class BatchCatalogue : public BatchTest {
 protected:
  // --help and a failure under ja_JP.UTF-8, with no POMURINO_LOCALEDIR.
  Outcome Help(const fs::path& batch) {
    const std::string japanese =
        "env -u LANGUAGE -u LC_ALL -u LC_MESSAGES -u POMURINO_LOCALEDIR "
        "LANG=ja_JP.UTF-8 LOCPATH='" +
        locpath_.string() + "'";
    return Batch("--help", japanese.c_str(), {}, batch);
  }
  Outcome Failure(const fs::path& batch) {
    const std::string japanese =
        "env -u LANGUAGE -u LC_ALL -u LC_MESSAGES -u POMURINO_LOCALEDIR "
        "LANG=ja_JP.UTF-8 LOCPATH='" +
        locpath_.string() + "'";
    return Batch("--photo missing.jpg --save out.bmp", japanese.c_str(), {}, batch);
  }
  // The batch copied into `folder`, made with `mode`, with a Japanese
  // catalogue of its own beside it whose usage line says `usage`.
  fs::path CopyInto(const fs::path& folder, fs::perms mode, const std::string& usage) {
    const fs::path messages = folder / "locale" / "ja" / "LC_MESSAGES";
    fs::create_directories(messages);
    fs::copy_file(POMURINO_BATCH, folder / "pomurino-batch");
    {
      std::ofstream po(folder / "ja.po");
      po << "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n"
         << "msgid \"Usage: %s [OPTION]...\\n\"\nmsgstr \"" << usage << " %s\\n\"\n";
    }
    const std::string make = "msgfmt -o '" + (messages / "pomurino-batch.mo").string() + "' '" +
                             (folder / "ja.po").string() + "'";
    EXPECT_EQ(std::system(make.c_str()), 0) << make;
    for (const fs::path& made : {folder, folder / "locale"}) fs::permissions(made, mode);
    return folder / "pomurino-batch";
  }
  fs::path locpath_ = POMURINO_BATCH_LOCPATH;
};

TEST_F(BatchCatalogue, RunFromTheBuildSpeaksJapanese) {
  const Outcome help = Help(POMURINO_BATCH);
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("使用法: pomurino-batch"), std::string::npos) << help.out;
  const Outcome failure = Failure(POMURINO_BATCH);
  EXPECT_EQ(failure.status, 1);
  EXPECT_EQ(failure.err, "pomurino-batch: missing.jpg: 見つかりません\n");
}

TEST_F(BatchCatalogue, TakesTheCatalogueBesideACopyOnlyFromAFolderOfTheUsers) {
  using fs::perms;
  const perms own = perms::owner_all | perms::group_read | perms::group_exec | perms::others_read |
                    perms::others_exec;
  const Outcome copied = Help(CopyInto(home_ / "own", own, "OWN-CATALOGUE"));
  EXPECT_NE(copied.out.find("OWN-CATALOGUE pomurino-batch"), std::string::npos) << copied.out;
  const Outcome shared = Help(CopyInto(home_ / "shared", perms::all, "SHARED-CATALOGUE"));
  EXPECT_EQ(shared.status, 0);
  EXPECT_EQ(shared.out.find("SHARED-CATALOGUE"), std::string::npos) << shared.out;
  for (const char* made : {"shared", "shared/locale"}) fs::permissions(home_ / made, own);
}

}  // namespace
}  // namespace pomurino::testing
