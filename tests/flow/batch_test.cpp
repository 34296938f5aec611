// The batch command run as a program, compared with the same commands run
// in-process on the scripted host.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "flow/batch_fixture.h"
#include "image/bmp_file.h"
#include "image/image_conversion.h"

namespace pomurino::testing {
namespace {

namespace fs = std::filesystem;

// The folders of runs in the private folder under `cache`.
std::vector<std::string> RunFolders(const fs::path& cache) {
  // A missing private folder goes into `ignored` and yields the end iterator, so a cache that was
  // never made reads as no run folders instead of throwing.
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(cache / "pomurino", ignored)) {
    if (entry.path().filename().string().starts_with("batch-")) {
      names.push_back(entry.path().filename());
    }
  }
  // Directory order is unspecified, and one caller compares the list with a fixed vector, so the
  // names are sorted here.
  std::sort(names.begin(), names.end());
  return names;
}

// Checks the set of files, the size of each page and the traces of the run: progress goes to
// standard error, and no "batch-" folder may remain in the cache.
TEST_F(BatchTest, AYearOfPagesWithTheMonthInTheirNames) {
  fs::create_directories(home_ / "out");
  const Outcome run = Batch("--year 2027 --months 1-12 --export 'out/{month}.bmp'");
  ASSERT_EQ(run.status, 0) << run.err;
  // The month is written with two digits, so month 3 gives "03.bmp" and month 12 gives "12.bmp".
  // Comparing the whole list below also catches an additional file, not just an absent one.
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
  EXPECT_TRUE(RunFolders(folder_ / "cache").empty()) << "the run's work folder is gone";
}

// One run over the end of a year makes the very pages that one run per year
// makes, saved and exported, from a photo it decodes once.
TEST_F(BatchTest, PagesFromToAcrossAYearAreThoseOfSeparateRuns) {
  fs::copy_file(fs::path(POMURINO_TESTDATA) / "jpeg/made/photo.jpg", home_ / "flower.jpg");
  for (const char* folder : {"one", "apart"}) fs::create_directories(home_ / folder);
  // The expected output fixes the order of work: month by month over the turn of the year, and
  // within a month the saved file before the exported one.
  const Outcome one = Batch(
      "--photo flower.jpg --from 2026-11 --to 2027-02 --save 'one/{year}-{month}.JPG' "
      "--export 'one/{year}-{month}.bmp'");
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.out,
            "one/2026-11.JPG\none/2026-11.bmp\none/2026-12.JPG\none/2026-12.bmp\n"
            "one/2027-01.JPG\none/2027-01.bmp\none/2027-02.JPG\none/2027-02.bmp\n");
  EXPECT_NE(one.err.find("page 4/4: 2027-02"), std::string::npos) << one.err;
  // The same four months are cut at the turn of the year, because --year names a single year: 11
  // and 12 of 2026, then 1 and 2 of 2027.
  for (const char* arguments : {"--year 2026 --months 11-12", "--year 2027 --months 1-2"}) {
    const Outcome apart =
        Batch(std::string("--photo flower.jpg ") + arguments +
              " --save 'apart/{year}-{month}.JPG' --export 'apart/{year}-{month}.bmp'");
    ASSERT_EQ(apart.status, 0) << arguments << ": " << apart.err;
  }
  const std::vector<std::string> names = FilesIn(home_ / "one");
  // Four months in two formats make 8 files. The count is checked first, so that two empty folders
  // cannot pass as equal.
  ASSERT_EQ(names.size(), 8u);
  EXPECT_EQ(FilesIn(home_ / "apart"), names);
  for (const std::string& name : names) {
    // The files are compared inside EXPECT_TRUE, so a difference names the file and does not print
    // the bytes of two pictures.
    EXPECT_TRUE(ReadAll(home_ / "one" / name) == ReadAll(home_ / "apart" / name)) << name;
  }
}

// Decodes the saved page from memory to prove that it is a real JPEG. A saved JPEG page measures
// 512 x 768, four fifths of the 640 x 960 of an exported one: 640 * 0.8 = 512 and 960 * 0.8 = 768.
TEST_F(BatchTest, PhotoAndCalendarSavedAsJpeg) {
  fs::copy_file(fs::path(POMURINO_TESTDATA) / "jpeg/made/photo.jpg", home_ / "flower.jpg");
  const Outcome run = Batch("--photo flower.jpg --year 2027 --month 5 --save page.JPG");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "page.JPG\n");
  const std::string bytes = ReadAll(home_ / "page.JPG");
  auto page = DecodeJpeg({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  ASSERT_TRUE(page.ok());
  EXPECT_EQ(page.value().width(), 512);
  EXPECT_EQ(page.value().height(), 768);
}

// Makes the same page twice, once by the program and once in-process through the menu entries, and
// compares the two pixel by pixel. Photo, year and month must agree on both sides.
TEST_F(BatchTest, ExportIsThePageTheWindowMakes) {
  const fs::path photo = home_ / "photo.bmp";
  // One quarter of the photo, 20 x 15 of its 40 x 30 pixels, has another colour. A photo that is
  // mirrored, turned or shifted on one of the two ways therefore gives different pixels.
  Bitmap picture = Bitmap::Filled(40, 30, Rgb{10, 200, 30}).value();
  picture.fill_box({0, 0, 20, 15}, Rgb{200, 10, 10}, DrawMode::kCopy);
  ASSERT_TRUE(WriteBmpFile(picture, photo).ok());
  const Outcome run = Batch("--photo photo.bmp --year 2019 --month 5 --export page.bmp");
  ASSERT_EQ(run.status, 0) << run.err;

  // Presses and replies are given before Run(), in the order the dialogs ask for them: the photo's
  // path after the first entry, then the year and the month after the second.
  PressEntry(MenuEntry::kLoadPhoto);
  host_.Answer(DialogReply::Text(photo.string()));
  PressEntry(MenuEntry::kMakeCalendar);
  host_.Answer(DialogReply::Text("2019"));
  host_.Answer(DialogReply::Text("5"));
  ASSERT_EQ(Run(), 0);
  const Bitmap exported = ReadBmpFile(home_ / "page.bmp").value();
  const Bitmap& page = *state().pageImage.image;
  // The sizes are asserted before the loop, because it walks the in-process page and reads the
  // exported one at the same coordinates.
  ASSERT_EQ(exported.width(), page.width());
  ASSERT_EQ(exported.height(), page.height());
  for (int y = 0; y < page.height(); ++y) {
    for (int x = 0; x < page.width(); ++x) ASSERT_EQ(exported.pixel(x, y), page.pixel(x, y));
  }
}

// The status tells two kinds of failure apart: 1 for a file that cannot be used, 2 for a year or
// month that is not accepted. Either way standard output stays empty, since it names written
// files.
TEST_F(BatchTest, FailuresPrintTheMessageAndWriteNothing) {
  struct Case {
    const char* why;
    const char* arguments;
    // Looked for as a part of standard error. Where the text ends in a newline, the message must
    // also end there.
    const char* message;
    int status;
  };
  const Case cases[] = {
      {"a missing photo", "--photo missing.bmp --year 2027 --month 1 --save x.BMP",
       "pomurino-batch: missing.bmp: not found\n", 1},
      {"a saved page that is no bitmap", "--load notes.txt --export x.bmp",
       "pomurino-batch: notes.txt: not a photo of the kinds read (JPEG, BMP, PNG, WebP, HEIC)\n", 1},
      {"a damaged JPEG photo", "--photo cut.jpg --export x.bmp",
       "pomurino-batch: cut.jpg: damaged or cut short\n", 1},
      {"a month the calendar does not take", "--year 2027 --month 15 --export x.bmp",
       "pomurino-batch: input error: the month must be a number from 1 to 12", 2},
      {"a year that is no number", "--year abcd --month 1 --save x.BMP",
       "pomurino-batch: input error: the year must be", 2},
      {"a year that overflows", "--year 1e39 --export x.bmp", "input error", 2},
  };
  std::ofstream(home_ / "notes.txt") << "not a picture";
  // The bytes FF D8 FF DB open a JPEG, so this file gets past the recognition that notes.txt fails
  // and is reported as damaged, not as an unknown kind. The space after \xDB ends the escape;
  // without it the "c" of "cut" would be read as a further hex digit.
  std::ofstream(home_ / "cut.jpg", std::ios::binary) << "\xFF\xD8\xFF\xDB cut short";
  for (const Case& c : cases) {
    const Outcome run = Batch(c.arguments);
    EXPECT_EQ(run.status, c.status) << c.why;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.why << ": " << run.err;
    EXPECT_EQ(run.out, "") << c.why << ": nothing written, nothing named";
    // The cases name their output x.BMP or x.bmp, which are two different files where names are
    // case-sensitive, so both are looked for.
    EXPECT_FALSE(fs::exists(home_ / "x.BMP")) << c.why;
    EXPECT_FALSE(fs::exists(home_ / "x.bmp")) << c.why;
  }
}

// A year of pages as one PDF for a print service: a page a month, in order,
// each on the full B5 sheet; with --raster each holds that month's page
// itself, pixel for pixel, as every PDF did before pages were drawn at a
// resolution.
TEST_F(BatchTest, AYearOfPagesAsOnePdf) {
  fs::create_directories(home_ / "out");
  // Exporting the bitmaps in the same run gives the reference for the pictures taken out of the
  // PDF further down.
  const Outcome run = Batch(
      "--year 2027 --months 1-12 --export 'out/{month}.bmp' --pdf year.pdf --paper B "
      "--raster");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("year.pdf\n"), std::string::npos) << run.out;

  const fs::path info = folder_ / "pdfinfo";
  // The page range makes pdfinfo print one size line per page; a last page past the end does no
  // harm. A thirteenth page would show in the page count.
  ASSERT_EQ(std::system(("pdfinfo -f 1 -l 99 '" + (home_ / "year.pdf").string() + "' >'" +
                         info.string() + "'")
                            .c_str()),
            0);
  const std::string text = ReadAll(info);
  EXPECT_NE(text.find("Pages:           12\n"), std::string::npos) << text;
  // pdfinfo right-aligns the page number in four columns, hence three spaces before 1 to 9 and two
  // before 10 to 12. The size follows from 72 points to 25.4 mm: 182 / 25.4 * 72 = 515.906 and 257
  // / 25.4 * 72 = 728.504.
  for (int page = 1; page <= 12; ++page) {
    // JIS B5, 182 x 257 mm, in points.
    const std::string size = "Page " + std::string(page < 10 ? "   " : "  ") +
                             std::to_string(page) + " size:  515.906 x 728.504 pts";
    EXPECT_NE(text.find(size), std::string::npos) << size << "\n" << text;
  }

  // pdfimages writes the embedded pictures in page order as image-000.ppm, image-001.ppm and so
  // on. The match with months below relies on each page holding a single picture.
  ASSERT_EQ(std::system(("pdfimages '" + (home_ / "year.pdf").string() + "' '" +
                         (folder_ / "image").string() + "'")
                            .c_str()),
            0);
  for (int month = 1; month <= 12; ++month) {
    SCOPED_TRACE(month);
    // The picture numbers have three digits and start at 0, one behind the month. Month 10 gives
    // "-00" + "9" and month 11 gives "-0" + "10", so the padding changes after 10, not after 9.
    const std::string number = (month <= 10 ? "-00" : "-0") + std::to_string(month - 1);
    const std::optional<Bitmap> printed = ReadPpm(folder_ / ("image" + number + ".ppm"));
    ASSERT_TRUE(printed.has_value());
    const std::string name = (month < 10 ? "0" : "") + std::to_string(month) + ".bmp";
    const Bitmap exported = ReadBmpFile(home_ / "out" / name).value();
    ASSERT_EQ(printed->width(), exported.width());
    ASSERT_EQ(printed->height(), exported.height());
    for (int y = 0; y < exported.height(); ++y) {
      for (int x = 0; x < exported.width(); ++x) {
        ASSERT_EQ(printed->pixel(x, y), exported.pixel(x, y)) << x << "," << y;
      }
    }
  }
}

// A refused command line must end with status 2 and the usage on standard error, while asking for
// help is a success and puts its text on standard output.
TEST_F(BatchTest, WrongArgumentsGiveTheUsage) {
  // Some lines lack a partner, such as --pdf without --paper; some combine options that exclude
  // each other; some hold a value out of range or badly written. "--months 1-3 --export x.bmp"
  // would give three pages one name. "--dpi 3e2" is refused although it equals 300, and 71 lies
  // just under the 72 that the photo test prints with.
  for (const char* arguments : {"--bogus",
                                "--year",
                                "--months 3-1",
                                "--months 1-15",
                                "--months 1-3 --export x.bmp",
                                "--save page.png",
                                "--print X",
                                "--pdf x.pdf",
                                "--paper A",
                                "--pdf x.pdf --paper C",
                                "--print A --pdf x.pdf --paper A",
                                "--dpi 300 --export x.bmp",
                                "--raster --export x.bmp",
                                "--pdf x.pdf --paper A --dpi 71",
                                "--pdf x.pdf --paper A --dpi 1201",
                                "--pdf x.pdf --paper A --dpi 3e2",
                                "--pdf x.pdf --paper A --dpi 300 --raster",
                                "--bleed 3 --export x.bmp",
                                "--crop-marks --export x.bmp",
                                "--pdf x.pdf --paper A --bleed 21",
                                "--pdf x.pdf --paper A --bleed -1",
                                "--pdf x.pdf --paper A --bleed 3mm"}) {
    const Outcome run = Batch(arguments);
    EXPECT_EQ(run.status, 2) << arguments;
    EXPECT_NE(run.err.find("Usage: pomurino-batch"), std::string::npos) << arguments;
  }
  const Outcome help = Batch("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("{month}"), std::string::npos);
}

// The cases share one home folder that is not emptied between them, and the accepted ones each
// write a name of their own. The listing at the end can therefore show that just those six wrote a
// page.
TEST_F(BatchTest, ReadsOptionsAsGetoptLongDoes) {
  struct Case {
    const char* why;
    const char* arguments;
    int status;
    // An empty string is found at position 0 of whatever was printed, so accepted cases pass this
    // check even with progress lines on standard error.
    const char* err;      // a part of what goes to standard error ("" for none)
    const char* written;  // a file the run leaves in its folder (nullptr for none)
  };
  // "--ye" fits --year alone, while "--mo" fits both --month and --months and is refused.
  // "--month" is itself the beginning of "--months", yet it is taken, because an exact name wins
  // over a prefix.
  const Case cases[] = {
      {"a value after \"=\"", "--year=2027 --month=2 --export=a.bmp", 0, "", "a.bmp"},
      {"a value as the next argument", "--year 2027 --month 2 --export b.bmp", 0, "", "b.bmp"},
      {"only the first \"=\" separates", "--year=2027 --month=2 --export=c=d.bmp", 0, "",
       "c=d.bmp"},
      {"a unique prefix names its option", "--ye=2027 --month=2 --exp=e.bmp", 0, "", "e.bmp"},
      {"\"--\" after the options", "--year 2027 --month 2 --export f.bmp --", 0, "", "f.bmp"},
      {"\"--\" makes the rest arguments", "-- --year 2027 --export g.bmp", 2,
       "unexpected argument '--year'", nullptr},
      {"an argument that is no option", "--year 2027 page.bmp", 2, "unexpected argument 'page.bmp'",
       nullptr},
      {"an unknown option", "--bogus --export h.bmp", 2, "unknown or ambiguous option '--bogus'",
       nullptr},
      {"an unknown short option", "-x", 2, "unknown or ambiguous option '-x'", nullptr},
      {"a prefix of two options", "--mo 3 --export i.bmp", 2, "unknown or ambiguous option '--mo'",
       nullptr},
      {"a missing value at the end", "--export", 2, "option '--export' needs a value", nullptr},
      {"a value for a switch", "--help=yes", 2, "option '--help' takes no value", nullptr},
      {"an option given twice", "--year 2026 --year=2027 --export j.bmp", 2,
       "option '--year' given twice", nullptr},
      {"nothing to do", "", 2, "Usage: pomurino-batch [OPTION]...", nullptr},
      {"nothing to do but \"--\"", "--", 2, "Usage: pomurino-batch [OPTION]...", nullptr},
      {"--from without --to", "--from 2027-01 --export 'k{month}.bmp'", 2,
       "--from and --to go together", nullptr},
      {"--to before --from", "--from 2027-03 --to 2027-01 --export 'k{month}.bmp'", 2,
       "--to comes before --from", nullptr},
      {"a month 13 in --to", "--from 2027-01 --to 2027-13 --export 'k{month}.bmp'", 2,
       "--from and --to take YYYY-MM", nullptr},
      {"no dash in --from", "--from 202701 --to 2027-02 --export 'k{month}.bmp'", 2,
       "--from and --to take YYYY-MM", nullptr},
      {"--from with --year", "--from 2027-01 --to 2027-02 --year 2027 --export 'k{month}.bmp'", 2,
       "exclude --year, --month and --months", nullptr},
      {"several years without {year}", "--from 2026-12 --to 2027-01 --export 'k{month}.bmp'", 2,
       "file names need {year}", nullptr},
      {"several months without {month}", "--from 2027-01 --to 2027-02 --export 'k{year}.bmp'", 2,
       "file names need {month}", nullptr},
      {"one month of --from and --to", "--from 2027-05 --to 2027-05 --export 'l{year}.bmp'", 0, "",
       "l2027.bmp"},
  };
  for (const Case& c : cases) {
    const Outcome run = Batch(c.arguments);
    EXPECT_EQ(run.status, c.status) << c.why << ": " << run.err;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << c.why << ": " << run.err;
    // Status 2 marks a refused command line here, so these cases must also show the usage and name
    // no file.
    if (c.status == 2) {
      EXPECT_EQ(run.out, "") << c.why;
      EXPECT_NE(run.err.find("Usage: pomurino-batch"), std::string::npos) << c.why;
    }
    if (c.written) {
      EXPECT_TRUE(fs::exists(home_ / c.written)) << c.why;
    }
  }
  EXPECT_EQ(FilesIn(home_),
            std::vector<std::string>({"a.bmp", "b.bmp", "c=d.bmp", "e.bmp", "f.bmp", "l2027.bmp"}))
      << "no refused command line makes a page";
}

// The macro is a string literal joined to its neighbours when compiled, so the test follows the
// build's version without being edited.
TEST_F(BatchTest, VersionIsTheProjectsVersion) {
  const Outcome run = Batch("--version");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "pomurino-batch " POMURINO_VERSION "\n");
  EXPECT_EQ(run.err, "");
}

// The second argument of Batch replaces the default English environment. Help, errors and progress
// change language with it, but the file names on standard output do not, so scripts can read them
// under either locale.
TEST_F(BatchTest, SpeaksJapaneseUnderAJapaneseLocale) {
  const Outcome help = Batch("--help", kJapanese);
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("使用法: pomurino-batch [オプション]..."), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("このヘルプを表示して終了する"), std::string::npos) << help.out;

  const Outcome wrong = Batch("--bogus", kJapanese);
  EXPECT_EQ(wrong.status, 2);
  EXPECT_NE(wrong.err.find("不明か、あいまいなオプション '--bogus'"), std::string::npos)
      << wrong.err;

  const Outcome pages = Batch("--year 2027 --months 1-2 --export '{month}.bmp'", kJapanese);
  ASSERT_EQ(pages.status, 0) << pages.err;
  EXPECT_NE(pages.err.find("ページ 2/2: 2 月"), std::string::npos) << pages.err;
  EXPECT_EQ(pages.out, "01.bmp\n02.bmp\n") << "the names written stay as they are";

  // The same words stay English in an English session.
  EXPECT_NE(Batch("--year 2027 --months 1-2 --export '{month}.bmp'").err.find("page 2/2: month 2"),
            std::string::npos);
}

// The manual pages are help2man's reading of the help: every option of the
// help is in both, each in its language.
TEST_F(BatchTest, ManualPagesListEveryOptionOfTheHelp) {
  // Collects the option names from the help text itself, so an option added to the help is looked
  // for in both manuals without a change here.
  const std::string help = Batch("--help").out;
  std::vector<std::string> options;
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t dashes = line.find("--");
    // An option line is indented by two spaces and has its "--" by column 6, which is where it
    // stands in "  -x, --name" after a short option. A "--" further right belongs to a description
    // and is left out.
    if (line.rfind("  ", 0) == 0 && dashes != std::string::npos && dashes <= 6) {
      // The name stops at "=" or a space. If it runs to the end of the line, `end` is npos and
      // substr cuts the oversized length to what is there.
      const std::size_t end = line.find_first_of("= ", dashes);
      options.push_back(line.substr(dashes, end - dashes));
    }
  }
  // Guards the loops below: if the layout of the help changed and nothing were collected, they
  // would pass without checking an option.
  ASSERT_GE(options.size(), 9u) << help;

  struct Page {
    const char* path;
    const char* options_heading;
    const char* name_line;
  };
  const Page pages[] = {
      {"man1/pomurino-batch.1.gz", ".SH OPTIONS",
       "pomurino-batch \\- make calendar pages without a window"},
      {"ja/man1/pomurino-batch.1.gz", ".SH オプション",
       "pomurino-batch \\- ウィンドウなしでカレンダーのページを作る"},
  };
  for (const Page& page : pages) {
    const fs::path path = fs::path(POMURINO_BATCH_MANUALS) / page.path;
    const std::string manual = Gunzipped(path);
    EXPECT_NE(manual.find(page.options_heading), std::string::npos) << page.path;
    EXPECT_NE(manual.find(page.name_line), std::string::npos) << page.path;
    for (std::string option : options) {
      // The manual writes a dash as "\-", so "--crop-marks" becomes "\-\-crop\-marks". Stepping by
      // 2 passes the backslash and the dash just written; stepping by 1 would find the same dash
      // again without end. The loop variable is a copy, so the second manual starts from the plain
      // names.
      for (std::size_t at = 0; (at = option.find('-', at)) != std::string::npos; at += 2)
        option.replace(at, 1, "\\-");
      // The font marks on both sides make this a match of the whole name, so "--months" in the
      // manual does not count for "--month".
      EXPECT_NE(manual.find("\\fB" + option + "\\fR"), std::string::npos)
          << page.path << " lacks " << option;
    }
  }
}

// A page saved by one run can be loaded by a later one, and its export has the full 640 x 960 of a
// page exported directly.
TEST_F(BatchTest, ConvertsASavedPage) {
  ASSERT_EQ(Batch("--year 2027 --month 2 --save saved.BMP").status, 0);
  const Outcome run = Batch("--load saved.BMP --export whole.bmp");
  ASSERT_EQ(run.status, 0) << run.err;
  const Bitmap whole = ReadBmpFile(home_ / "whole.bmp").value();
  EXPECT_EQ(whole.width(), 640);
  EXPECT_EQ(whole.height(), 960);
}

// --- Names as the dialogs take them -------------------------------------------------

struct BatchName {
  const char* why;
  const char* arguments;
  int status;
  std::vector<std::string> written;  // in the home folder, also printed in this order
};

TEST_F(BatchTest, NamesFollowTheDialogsRulesForEveryOption) {
  // A yen sign or a backslash inside a name is refused with status 2, while a drive before the
  // name is dropped and the file belongs to the home folder. The single quotes keep the shell from
  // taking the backslashes. "cal.jpg" becomes "cal.jpg.JPG" because the lower-case ending does not
  // count as the extension of a saved page.
  const BatchName cases[] = {
      {"yen sign in --photo", "--photo 'a¥b.bmp' --export x.bmp", 2, {}},
      {"yen sign in --load", "--load 'a¥b.BMP' --export x.bmp", 2, {}},
      {"yen sign in --save", "--save 'x¥y.BMP'", 2, {}},
      {"yen sign in --export", "--export 'x¥y.bmp'", 2, {}},
      {"backslash in --photo", "--photo 'a\\b.bmp' --export x.bmp", 2, {}},
      {"backslash in --load", "--load 'a\\b.BMP' --export x.bmp", 2, {}},
      {"backslash in --save", "--save 'x\\y.BMP'", 2, {}},
      {"backslash in --export", "--export 'x\\y.bmp'", 2, {}},
      {"drive in --photo",
       "--photo 'C:\\photo.bmp' --export 'C:\\from-photo.bmp'",
       0,
       {"from-photo.bmp"}},
      {"drive in --load",
       "--load 'C:\\saved.BMP' --export 'C:\\from-load.bmp'",
       0,
       {"from-load.bmp"}},
      {"drive in --save", "--save 'C:\\cal.BMP'", 0, {"cal.BMP"}},
      {"drive in --save, extension added", "--save 'c:\\cal.jpg'", 0, {"cal.jpg.JPG"}},
      {"drive in --export", "--export 'C:\\cal.bmp'", 0, {"cal.bmp"}},
  };
  // The runs start in a folder other than home. If both were the same, a name resolved against the
  // current folder would look right too.
  const fs::path elsewhere = folder_ / "elsewhere";
  fs::create_directories(elsewhere);
  ASSERT_TRUE(WriteBmpFile(Bitmap::Filled(8, 8, Rgb{1, 2, 3}).value(), home_ / "photo.bmp").ok());
  ASSERT_TRUE(WriteBmpFile(Bitmap::Filled(64, 96, Rgb{4, 5, 6}).value(), home_ / "saved.BMP").ok());
  for (const BatchName& c : cases) {
    const Outcome run = Batch(c.arguments, kEnglish, elsewhere);
    EXPECT_EQ(run.status, c.status) << c.why << ": " << run.err;
    // Standard output must hold the full paths in the home folder, one a line, and stay empty for
    // a refused case, whose list is empty.
    std::string printed;
    for (const std::string& name : c.written) {
      EXPECT_TRUE(fs::is_regular_file(home_ / name)) << c.why << ": " << name;
      printed += (home_ / name).string() + "\n";
    }
    EXPECT_EQ(run.out, printed) << c.why << ": the names printed are the files written";
    if (c.status == 2) {
      EXPECT_NE(run.err.find("separate folders"), std::string::npos) << c.why;
    }
    EXPECT_TRUE(FilesIn(elsewhere).empty()) << c.why << ": nothing lands elsewhere";
    // Removes the case's files, so that a later case cannot pass on what an earlier one left. The
    // two input pictures stay for the cases that read them.
    for (const std::string& name : c.written) fs::remove(home_ / name);
  }
}

// --- The run's own folder ---------------------------------------------------------------

class BatchSignal : public BatchTest, public ::testing::WithParamInterface<int> {};

// Stops a run in the middle of its pages, sends it the signal and checks two things: its work
// folder is removed, and the process still ends by that very signal, not with an ordinary exit
// status.
TEST_P(BatchSignal, TheRunFolderGoesWhenTheRunIsEndedBySignal) {
  const int signal = GetParam();
  // Long names fill a small pipe nobody reads, so the run waits in the middle.
  fs::path deep = "deep";
  // Each folder name has 200 characters, within the usual limit of 255 for one name. A printed
  // path has 4 + 14 * 201 + 7 = 2825 characters and a newline, so one fits into a pipe of 4096
  // bytes and two do not.
  for (int i = 0; i < 14; ++i) deep /= std::string(200, 'a' + i);
  fs::create_directories(home_ / deep);
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
  // The strings are built before the fork because argv and envp point into them; the child then
  // has no need to allocate memory before it becomes the batch command.
  const std::string names = (deep / "{month}.bmp").string();
  const std::string cache = "XDG_CACHE_HOME=" + (folder_ / "cache").string();
  const std::string home = "HOME=" + home_.string();
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(ends[1], STDOUT_FILENO);
    // Progress lines are dropped, so that the pipe for the names is the one place where the run
    // can get stuck.
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDERR_FILENO);
    ::close(ends[0]);
    // _exit leaves without running the test program's exit handlers or writing out its buffered
    // output a second time from the child.
    if (::chdir(home_.c_str()) != 0) ::_exit(127);
    char* const argv[] = {const_cast<char*>(POMURINO_BATCH), const_cast<char*>("--months"),
                          const_cast<char*>("1-14"),         const_cast<char*>("--export"),
                          const_cast<char*>(names.c_str()),  nullptr};
    // The environment is exactly these two variables, which keep the run's cache and home inside
    // the test's folders.
    char* const envp[] = {const_cast<char*>(cache.c_str()), const_cast<char*>(home.c_str()),
                          nullptr};
    ::execve(POMURINO_BATCH, argv, envp);
    ::_exit(127);
  }
  ::close(ends[1]);
  // Waits for the first names: the run is inside its pages then, and cannot
  // get past them while nobody reads.
  int queued = 0;
  // Polls for up to 1000 * 5 ms = 5 seconds and stops at the first bytes. FIONREAD counts them
  // without reading, so the pipe stays full.
  for (int i = 0; i < 1000 && queued == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ::ioctl(ends[0], FIONREAD, &queued);
  }
  EXPECT_GT(queued, 0) << "the run printed nothing";
  // Without this check, the empty list at the end could also mean that the folder had never been
  // made.
  EXPECT_EQ(RunFolders(folder_ / "cache").size(), 1u) << "the run's folder while it runs";
  ::kill(child, signal);
  // The reading end stays open until the child has been waited for. Closing it earlier could end
  // the run with SIGPIPE from its own write instead of the signal under test.
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(ends[0]);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal)
      << "ends as the signal ends it, status " << status;
  EXPECT_TRUE(RunFolders(folder_ / "cache").empty()) << "the run's folder is gone";
}

// sigabbrev_np gives "INT" for SIGINT, so the test names show the signal instead of an index.
INSTANTIATE_TEST_SUITE_P(Signals, BatchSignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGPIPE),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

TEST_F(BatchTest, FoldersOfDeadRunsGoAndThoseOfLiveRunsStay) {
  const fs::path private_folder = folder_ / "cache" / "pomurino";
  // The mode is set in a separate step, as create_directories leaves it to the umask.
  fs::create_directories(private_folder);
  ::chmod(private_folder.c_str(), 0700);
  for (const char* name : {"batch-dead0001", "batch-live0001"}) {
    ::mkdir((private_folder / name).c_str(), 0700);
    // A file inside each folder means that removing a dead run's folder has to empty it first.
    std::ofstream(private_folder / name / "work07") << "a work file";
  }
  // A live run holds the lock of its folder.
  const int live = ::open((private_folder / "batch-live0001").c_str(), O_RDONLY | O_DIRECTORY);
  // flock belongs to the open descriptor, so the folder counts as in use until `live` is closed,
  // which must come after the run. LOCK_NB makes a lock held elsewhere fail the test instead of
  // blocking it.
  ASSERT_EQ(::flock(live, LOCK_EX | LOCK_NB), 0);
  const Outcome run = Batch("--year 2027 --month 5 --export page.bmp");
  ::close(live);
  ASSERT_EQ(run.status, 0) << run.err;
  // The dead run's folder and the new run's own are both gone; the locked one is left, with its
  // work file.
  EXPECT_EQ(RunFolders(folder_ / "cache"), std::vector<std::string>{"batch-live0001"});
  EXPECT_TRUE(fs::exists(private_folder / "batch-live0001" / "work07"));
}

// The names written are one a line whatever they hold, and a standard output
// that takes nothing is a failure, told on standard error.
TEST_F(BatchTest, WrittenNamesAreOneALineAndTheirWriteIsChecked) {
  // The shell runs the printf inside the double quotes, so the name really holds a newline and a
  // tab.
  const Outcome run =
      Batch("--year 2027 --months 1-2 --save \"$(printf 'two\\nlines\\t{month}.BMP')\"");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::exists(home_ / "two\nlines\t01.BMP"));
  // Control characters are printed as a backslash and three octal digits: newline, 10, as \012 and
  // tab, 9, as \011. In "\01101.BMP" the escape ends after \011, and "01" is the month.
  EXPECT_EQ(run.out, "two\\012lines\\01101.BMP\ntwo\\012lines\\01102.BMP\n");

  // Writes to /dev/full fail as on a full disk. One step prints the name of a file it made, the
  // other has its result on standard output alone, and both must report the failure.
  for (const char* step : {"--year 2027 --month 1 --save page.BMP", "--holidays 2027"}) {
    SCOPED_TRACE(step);
    const fs::path err = folder_ / "full.err";
    // The command line is put together here because standard output has to go to /dev/full.
    const std::string command = "cd '" + home_.string() + "' && " + kEnglish + " HOME='" +
                                home_.string() + "' XDG_CACHE_HOME='" +
                                (folder_ / "cache").string() + "' '" POMURINO_BATCH "' " + step +
                                " >/dev/full 2>'" + err.string() + "'";
    // std::system returns a wait status, not the exit code, so it is taken apart with the W
    // macros.
    const int raw = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << raw;
    EXPECT_NE(ReadAll(err).find("pomurino-batch: writing to standard output failed"),
              std::string::npos)
        << ReadAll(err);
  }
}

}  // namespace
}  // namespace pomurino::testing
