// What a run of the batch command loads before its first page: the printing
// libraries only for a run that prints or writes a PDF, and the font from
// the private folder's memory while nothing fontconfig's answer depended on
// has changed.
#include <unistd.h>

#include <functional>
#include <string_view>

#include "flow/batch_fixture.h"

namespace pomurino::testing {
namespace {

// The plug-in itself shows under the descriptor it was loaded by; the
// libraries it needs show that it was.
constexpr const char* kPrintingLibraries[] = {"libcups.so", "libcairo.so", "libqpdf.so",
                                              "liblcms2.so"};

// The libraries the dynamic loader mapped, as LD_DEBUG=files tells them.
bool Mapped(std::string_view loader_log, std::string_view library) {
  constexpr std::string_view kFile = "file=";
  for (std::size_t at = loader_log.find(kFile); at != std::string_view::npos;
       at = loader_log.find(kFile, at + 1)) {
    const std::string_view name = loader_log.substr(at + kFile.size());
    if (name.substr(0, name.find_first_of(" \n")).find(library) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

using BatchStartUp = BatchTest;

TEST_F(BatchStartUp, OnlyARunThatPrintsOrWritesAPdfMapsThePrintingLibraries) {
  const std::string loader = std::string(kEnglish) + " LD_DEBUG=files";
  const Outcome saved = Batch("--year 2027 --month 1 --save page.BMP", loader.c_str());
  ASSERT_EQ(saved.status, 0) << saved.err;
  const Outcome pdf = Batch("--year 2027 --month 1 --pdf page.pdf --paper A", loader.c_str());
  ASSERT_EQ(pdf.status, 0) << pdf.err;
  for (const char* library : kPrintingLibraries) {
    EXPECT_FALSE(Mapped(saved.err, library)) << library << " mapped by a run that only saves";
    EXPECT_TRUE(Mapped(pdf.err, library)) << library << " not mapped by a run writing a PDF";
  }
  EXPECT_EQ(ReadAll(home_ / "page.pdf").substr(0, 5), "%PDF-");
}

TEST_F(BatchStartUp, WithoutItsPlugInTheBatchStillSavesAndFailsToPrintWithAReason) {
  const fs::path alone = folder_ / "alone";
  fs::create_directories(alone);
  fs::copy_file(POMURINO_BATCH, alone / "pomurino-batch");
  const Outcome saved =
      Batch("--year 2027 --month 1 --save page.BMP", kEnglish, {}, alone / "pomurino-batch");
  EXPECT_EQ(saved.status, 0) << saved.err;
  EXPECT_TRUE(fs::exists(home_ / "page.BMP"));
  const Outcome pdf = Batch("--year 2027 --month 1 --pdf page.pdf --paper A", kEnglish, {},
                            alone / "pomurino-batch");
  EXPECT_EQ(pdf.status, 1);
  EXPECT_NE(pdf.err.find("not installed"), std::string::npos) << pdf.err;
  EXPECT_FALSE(fs::exists(home_ / "page.pdf"));
}

// fontconfig tells what it parses under FC_DEBUG=1024.
constexpr const char* kConfigurationTold = "Loading config file";

struct MemoryCase {
  const char* name;
  // What changes between the run that remembers and the next one.
  std::function<void(const fs::path& home, const fs::path& record)> change;
  const char* environment;  // of the next run
  bool asks_again;
  // The record after the next run is the first run's again: fontconfig's
  // answer in the same surroundings.
  bool same_record;
};

// The remembered font file's line of the record: "font IDENTITY\tPATH".
std::pair<std::size_t, std::size_t> FontPathIn(const std::string& record) {
  const std::size_t tab = record.find('\t', record.find("\nfont "));
  return {tab + 1, record.find('\n', tab) - tab - 1};
}

// The record naming a copy of the remembered font, its identity kept: a
// font, but not the file whose identity was remembered.
void NameACopyOfTheFont(const fs::path& home, const fs::path& record) {
  std::string text = ReadAll(record);
  const auto [at, length] = FontPathIn(text);
  fs::copy_file(text.substr(at, length), home / "copy.ttf");
  text.replace(at, length, (home / "copy.ttf").string());
  std::ofstream(record, std::ios::trunc) << text;
}

const MemoryCase kMemoryCases[] = {
    {"nothing changed", [](const fs::path&, const fs::path&) {}, "", false, true},
    {"the user's configuration made",
     [](const fs::path& home, const fs::path&) {
       fs::create_directories(home / ".config/fontconfig");
       std::ofstream(home / ".config/fontconfig/fonts.conf") << "<fontconfig></fontconfig>\n";
     },
     "", true, false},
    {"a font folder of the user's made",
     [](const fs::path& home, const fs::path&) { fs::create_directories(home / ".fonts"); }, "",
     true, false},
    {"the configuration's place in the environment changed",
     [](const fs::path&, const fs::path&) {}, "XDG_CONFIG_HOME=/nonexistent", true, false},
    {"the record names another file than fontconfig's", NameACopyOfTheFont, "", true, true},
    {"the record garbled",
     [](const fs::path&, const fs::path& record) {
       std::ofstream(record, std::ios::trunc) << "pomurino font memory 1\nface x\n";
     },
     "", true, true},
    {"the record another user's",
     [](const fs::path&, const fs::path& record) {
       ASSERT_EQ(::chown(record.c_str(), 65534, 65534), 0);
     },
     "", true, true},
};

TEST_F(BatchStartUp, TheFontIsRememberedUntilWhatFontconfigReadChanges) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving the record to another user needs root";
  const fs::path record = folder_ / "cache/pomurino/font";
  for (const MemoryCase& test : kMemoryCases) {
    SCOPED_TRACE(test.name);
    fs::remove_all(folder_ / "cache");
    fs::remove_all(home_);
    fs::create_directories(home_);
    const std::string told = std::string(kEnglish) + " FC_DEBUG=1024";
    const Outcome first = Batch("--year 2027 --month 1 --save first.BMP", told.c_str());
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.out.find(kConfigurationTold), std::string::npos);
    ASSERT_TRUE(fs::is_regular_file(record));
    const std::string remembered = ReadAll(record);

    test.change(home_, record);
    const std::string next_environment = told + " " + test.environment;
    const Outcome next = Batch("--year 2027 --month 1 --save next.BMP", next_environment.c_str());
    ASSERT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(next.out.find(kConfigurationTold) != std::string::npos, test.asks_again);
    // Whichever way the font was found, it is fontconfig's: the same page.
    EXPECT_EQ(ReadAll(home_ / "first.BMP"), ReadAll(home_ / "next.BMP"));
    // A record that was not taken is replaced by fontconfig's answer.
    struct stat status {};
    ASSERT_EQ(::stat(record.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, ::geteuid());
    if (test.same_record) {
      EXPECT_EQ(ReadAll(record), remembered);
    }
  }
}

}  // namespace
}  // namespace pomurino::testing
