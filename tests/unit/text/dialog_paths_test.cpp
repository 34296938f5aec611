/*
 * Checks how Windows-style paths and filter strings in cp932 bytes become file system paths, a
 * start folder and file types for a file dialog. Each table row pairs one input with its expected
 * result, and the home folder is passed in as a fixed value.
 */
#include "text/dialog_paths.h"

#include <gtest/gtest.h>

#include "text/sjis.h"

namespace pomurino {
namespace {

using namespace pomurino::literals;

const std::filesystem::path kHome = "/home/user";

TEST(ProgramPathToFileSystem, DriveCIsTheHomeFolderAndBackslashesSeparate) {
  struct Case {
    const char* what;
    std::string path;
    std::filesystem::path expected;
  };
  const Case cases[] = {
      {"drive letter upper case", "C:\\cal.BMP", kHome / "cal.BMP"},
      {"drive letter lower case", "c:\\a\\b.JPG", kHome / "a/b.JPG"},
      {"an absolute path stays", "/tmp/x.BMP", "/tmp/x.BMP"},
      {"a relative path stays relative", "x.BMP", "x.BMP"},
      // 0x5C is the trail byte of ソ; it is no separator there.
      {"a trail byte 0x5C is no separator", u8"C:\\ソ.BMP"_sj, kHome / "ソ.BMP"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProgramPathToFileSystem(c.path, kHome), c.expected) << c.what;
  }
  EXPECT_EQ(ProgramPathToFileSystem("", kHome), std::nullopt) << "an empty path is no file";
}

TEST(ParseDialogStart, SplitsFolderAndOfferedName) {
  struct Case {
    std::string path;
    std::filesystem::path folder;
    std::string name;
  };
  // The name is what follows the last backslash, so `C:\` alone offers an empty name. A bare
  // `*.BMP` starts in the home folder, although ProgramPathToFileSystem leaves a relative path
  // relative.
  const Case cases[] = {
      {"C:\\*.JPG", kHome, "*.JPG"},
      {"C:\\", kHome, ""},
      {"C:\\photos\\*.BMP", kHome / "photos", "*.BMP"},
      {"*.BMP", kHome, "*.BMP"},
  };
  for (const Case& c : cases) {
    const DialogStart start = ParseDialogStart(c.path, kHome);
    EXPECT_EQ(start.folder, c.folder) << c.path;
    EXPECT_EQ(start.file_name, c.name) << c.path;
  }
}

TEST(ParseFileFilter, EachEntryHasThePatternInItsLastBrackets) {
  const std::vector<FileType> types =
      ParseFileFilter(u8"写真(*.JPG);ビットマップ(*.BMP);すべて;どれか(*.PNG  *.HEIC)"_sj);
  // Stops here on a wrong count, because the lines below index up to types[3]. The input is cp932
  // while the label is compared with a plain UTF-8 literal.
  ASSERT_EQ(types.size(), 4u);
  EXPECT_EQ(types[0].label, "写真(*.JPG)");
  EXPECT_EQ(types[0].patterns, std::vector<std::string>{"*.JPG"});
  EXPECT_EQ(types[1].patterns, std::vector<std::string>{"*.BMP"});
  EXPECT_EQ(types[2].patterns, std::vector<std::string>{"*"}) << "no brackets: every file";
  EXPECT_EQ(types[3].patterns, (std::vector<std::string>{"*.PNG", "*.HEIC"}))
      << "several patterns, apart by spaces";
}

}  // namespace
}  // namespace pomurino
