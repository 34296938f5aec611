// The batch command run as a program, compared with the same commands run
// in-process on the scripted host.
#include <sys/wait.h>

#include <fstream>
#include <iterator>

#include "platform/bmp_file.h"
#include "platform/image_conversion.h"
#include "tests/flow/program_fixture.h"

namespace pomurino::testing {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status;
  std::string out, err;
};

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class BatchTest : public ProgramFlow {
 protected:
  // Runs pomurino-batch in the test's folder with its own cache folder.
  Outcome Batch(const std::string& arguments) {
    const fs::path out = folder_ / "stdout", err = folder_ / "stderr";
    const std::string command = "cd '" + home_.string() + "' && XDG_CACHE_HOME='" +
                                (folder_ / "cache").string() + "' '" POMURINO_BATCH "' " +
                                arguments + " >'" + out.string() + "' 2>'" + err.string() + "'";
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadAll(out), ReadAll(err)};
  }
  std::vector<std::string> FilesIn(const fs::path& where) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(where))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(BatchTest, AYearOfPagesWithTheMonthInTheirNames) {
  fs::create_directories(home_ / "out");
  const Outcome run = Batch("--year 2027 --months 1-12 --export 'out/{month}.bmp'");
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> expected;
  for (int m = 1; m <= 12; ++m)
    expected.push_back((m < 10 ? "0" : "") + std::to_string(m) + ".bmp");
  EXPECT_EQ(FilesIn(home_ / "out"), expected);
  for (const std::string& name : expected) {
    auto page = ReadBmpFile(home_ / "out" / name);
    ASSERT_TRUE(page.ok()) << name;
    EXPECT_EQ(page.value().width(), 640);
    EXPECT_EQ(page.value().height(), 960);
  }
  EXPECT_NE(run.err.find("page 12/12"), std::string::npos) << "a progress line per page";
  EXPECT_TRUE(FilesIn(folder_ / "cache" / "pomurino").empty()) << "the run's work folder is gone";
}

TEST_F(BatchTest, PhotoAndCalendarSavedAsJpeg) {
  fs::copy_file(fs::path(POMURINO_TESTDATA) / "jpeg/pillow/flower.jpg", home_ / "flower.jpg");
  const Outcome run = Batch("--photo flower.jpg --year 2027 --month 5 --save page.JPG");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "page.JPG\n");
  const std::string bytes = ReadAll(home_ / "page.JPG");
  auto page = DecodeJpeg({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  ASSERT_TRUE(page.ok());
  EXPECT_EQ(page.value().width(), 512);
  EXPECT_EQ(page.value().height(), 768);
}

TEST_F(BatchTest, ExportIsThePageTheWindowMakes) {
  const fs::path photo = home_ / "photo.bmp";
  Bitmap picture = Bitmap::Filled(40, 30, Rgb{10, 200, 30}).value();
  picture.fill_box({0, 0, 20, 15}, Rgb{200, 10, 10}, DrawMode::kCopy);
  ASSERT_TRUE(WriteBmpFile(picture, photo).ok());
  const Outcome run = Batch("--photo photo.bmp --year 2019 --month 5 --export page.bmp");
  ASSERT_EQ(run.status, 0) << run.err;

  PressEntry(MenuEntry::kLoadPhoto);
  host_.Answer(DialogReply::Text(photo.string()));
  PressEntry(MenuEntry::kMakeCalendar);
  host_.Answer(DialogReply::Text("2019"));
  host_.Answer(DialogReply::Text("5"));
  ASSERT_EQ(Run(), 0);
  const Bitmap exported = ReadBmpFile(home_ / "page.bmp").value();
  const Bitmap& page = *state().pageImage.image;
  ASSERT_EQ(exported.width(), page.width());
  ASSERT_EQ(exported.height(), page.height());
  for (int y = 0; y < page.height(); ++y) {
    for (int x = 0; x < page.width(); ++x) ASSERT_EQ(exported.pixel(x, y), page.pixel(x, y));
  }
}

TEST_F(BatchTest, FailuresPrintTheMessageAndWriteNothing) {
  struct Case {
    const char* why;
    const char* arguments;
    const char* message;
  };
  const Case cases[] = {
      {"a missing photo", "--photo missing.bmp --year 2027 --month 1 --save x.BMP",
       "いきなり終了します！"},
      {"a month the calendar does not take", "--year 2027 --month 15 --export x.bmp", "入力エラー"},
      {"a saved page that is no bitmap", "--load notes.txt --export x.bmp",
       "プログラムを終了します"},
  };
  std::ofstream(home_ / "notes.txt") << "not a picture";
  for (const Case& c : cases) {
    const Outcome run = Batch(c.arguments);
    EXPECT_EQ(run.status, 1) << c.why;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.why << ": " << run.err;
    EXPECT_FALSE(fs::exists(home_ / "x.BMP")) << c.why;
    EXPECT_FALSE(fs::exists(home_ / "x.bmp")) << c.why;
  }
}

TEST_F(BatchTest, WrongArgumentsGiveTheUsage) {
  for (const char* arguments : {"--bogus", "--year", "--months 3-1", "--months 1-15",
                                "--months 1-3 --export x.bmp", "--save page.png"}) {
    const Outcome run = Batch(arguments);
    EXPECT_EQ(run.status, 2) << arguments;
    EXPECT_NE(run.err.find("usage: pomurino-batch"), std::string::npos) << arguments;
  }
  const Outcome help = Batch("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("{month}"), std::string::npos);
}

TEST_F(BatchTest, ConvertsASavedPage) {
  ASSERT_EQ(Batch("--year 2027 --month 2 --save saved.BMP").status, 0);
  const Outcome run = Batch("--load saved.BMP --export whole.bmp");
  ASSERT_EQ(run.status, 0) << run.err;
  const Bitmap whole = ReadBmpFile(home_ / "whole.bmp").value();
  EXPECT_EQ(whole.width(), 640);
  EXPECT_EQ(whole.height(), 960);
}

}  // namespace
}  // namespace pomurino::testing
