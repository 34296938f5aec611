// Names the file system holds whatever their letters: a home folder, a
// private folder, a photo and saved pages with letters cp932 has no form for.
// The same story with plain names must give the same pages, files and
// messages.
#include <fstream>
#include <iterator>

#include "flow/program_fixture.h"
#include "image/bmp_file.h"
#include "support/same_pixels.h"
#include "text/file_names.h"

namespace pomurino::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kTestData = POMURINO_TESTDATA;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct Names {
  std::string home, cache, photo, page;
};

struct Story {
  std::vector<std::string> dialog_titles;
  std::string question;  // the text before a longer name is replaced
  std::string saved_bitmap, saved_jpeg;
  std::optional<Bitmap> page_after_loading_the_bitmap, page_after_loading_the_jpeg;
  std::vector<std::string> fatal_reports;
};

// Start, photo, calendar, save as bitmap, load it, save it again over the
// first (asked), save as JPEG, load that.
Story RunStory(const fs::path& base, const Names& names) {
  const fs::path home = base / names.home;
  fs::create_directories(home);
  fs::copy_file(kTestData / "jpeg/made/photo.jpg", home / names.photo);
  ScriptedHost host;
  host.SetNow({2004, 1, 5, 10, 15, 7});
  host.SetHomeFolder(home);
  host.SetPrivateFolder(home / names.cache / "pomurino");
  Story story;
  std::optional<ProgramState*> state;
  auto press = [&](MenuEntry entry) {
    const Point p = MenuEntryCentre(entry);
    host.Press(p.x, p.y);
  };
  press(MenuEntry::kLoadPhoto);
  host.Answer(DialogReply::Text((home / names.photo).string()));
  press(MenuEntry::kMakeCalendar);
  host.Answer(DialogReply::Text("2027"));
  host.Answer(DialogReply::Text("5"));
  press(MenuEntry::kSaveCalendar);
  host.Answer(DialogReply::Text("1"));
  host.Answer(DialogReply::Text((home / names.page).string()));
  press(MenuEntry::kLoadCalendar);
  host.Answer(DialogReply::Text((home / (names.page + ".BMP")).string()));
  host.Then(
      [&] { story.page_after_loading_the_bitmap = (*state)->pageImage.image->Clone().value(); });
  press(MenuEntry::kSaveCalendar);
  host.Answer(DialogReply::Text("1"));
  host.Answer(DialogReply::Text((home / names.page).string()));
  host.Answer([&](const DialogRecord& question) {
    story.question = question.text;
    return DialogReply::Button(MessageAnswer::kOk);
  });
  press(MenuEntry::kSaveCalendar);
  host.Answer(DialogReply::Text("2"));
  host.Answer(DialogReply::Text((home / names.page).string()));
  press(MenuEntry::kLoadCalendar);
  host.Answer(DialogReply::Text((home / (names.page + ".JPG")).string()));
  host.Then(
      [&] { story.page_after_loading_the_jpeg = (*state)->pageImage.image->Clone().value(); });
  press(MenuEntry::kExit);

  Runtime runtime(host);
  ProgramState program(runtime);
  state = &program;
  EXPECT_EQ(RunMainRoutine(program), 0);
  for (const DialogRecord& d : host.dialogs()) story.dialog_titles.push_back(d.title);
  story.saved_bitmap = ReadAll(home / (names.page + ".BMP"));
  story.saved_jpeg = ReadAll(home / (names.page + ".JPG"));
  story.fatal_reports = host.fatal_reports();
  EXPECT_TRUE(fs::is_empty(home / names.cache / "pomurino")) << "the work file went at the end";
  return story;
}

TEST(FileNames, LettersWithoutACp932FormWorkLikeAnyOther) {
  TemporaryFolder folder;
  const Names plain{"home", ".cache", "photo.jpg", "page"};
  const Names letters{"Zoë Müller 😀 𠮷", ".cache é", "Zürich é ü 😀 𠮷.jpg", "café ü 😀 𠮷"};
  const Story expected = RunStory(folder / "plain", plain);
  const Story story = RunStory(folder / "letters", letters);

  ASSERT_TRUE(expected.fatal_reports.empty());
  EXPECT_TRUE(story.fatal_reports.empty()) << story.fatal_reports.front();
  EXPECT_EQ(story.dialog_titles, expected.dialog_titles) << "no error on the way";
  ASSERT_FALSE(story.saved_bitmap.empty());
  EXPECT_EQ(story.saved_bitmap, expected.saved_bitmap);
  EXPECT_EQ(story.saved_jpeg, expected.saved_jpeg);
  ASSERT_TRUE(story.page_after_loading_the_bitmap && expected.page_after_loading_the_bitmap);
  EXPECT_TRUE(
      SamePixels(*story.page_after_loading_the_bitmap, *expected.page_after_loading_the_bitmap));
  ASSERT_TRUE(story.page_after_loading_the_jpeg && expected.page_after_loading_the_jpeg);
  EXPECT_TRUE(
      SamePixels(*story.page_after_loading_the_jpeg, *expected.page_after_loading_the_jpeg));
  const std::string home = (folder / "letters" / letters.home).string();
  EXPECT_EQ(story.question, home + "/café ü 😀 𠮷.BMP はもうあります。置き換えてもいいですか？");
}

// The escape is exact: every name comes back byte for byte, also names that
// are no UTF-8 and names with characters of cp932's user-defined area, while
// the naming rules see the same last bytes.
TEST(FileNames, EveryNameComesBackByteForByte) {
  const std::string names[] = {"plain.BMP",
                               "写真.JPG",
                               "café.jpg",
                               "😀",
                               "𠮷野家",
                               "\xff\xfe raw.bmp",
                               "\xee\x80\x80 user-defined",
                               "～−‾",
                               "a/b/c"};
  for (const std::string& name : names) {
    const std::optional<std::string> program = FileSystemNameToProgram(name);
    ASSERT_TRUE(program) << name;
    EXPECT_EQ(ProgramNameToFileSystem(*program), name);
    const std::string tail = name.substr(name.size() - std::min<std::size_t>(4, name.size()));
    if (tail.size() == 4 && tail[0] == '.') {
      EXPECT_EQ(program->substr(program->size() - 4), tail) << "the extension tests see " << name;
    }
  }
  for (const char* separator : {"a\\b", "x¥y.BMP"}) {
    EXPECT_FALSE(FileSystemNameToProgram(separator)) << separator;
  }
}

}  // namespace
}  // namespace pomurino::testing
