// Where the batch's pages and lists go: the months asked for, standard
// output for "-", a read-only medium refused with its reason, every write to standard output
// checked, the CSV with a byte-order mark for Excel, and pages that would go nowhere refused.
#include "flow/batch_fixture.h"
#include "image/bmp_file.h"
#include "support/read_only_medium.h"

namespace pomurino::testing {
namespace {

// Checks which months are written, where the pages and lists end up, and which arguments are
// refused. Tests that need only the captured output use the fixture's Batch; those that need a
// real file, pipe or device behind standard output use BatchInto, which hands the redirection to
// the shell. BatchInto runs in home_, so relative names in the arguments land there, and it keeps
// its error text in a file in folder_ that Err reads. Each run overwrites that file, so Err must
// be read before the next one.
class BatchOutputTest : public BatchTest {
 protected:
  // Runs the batch with its standard output sent where `redirection` says.
  int BatchInto(const std::string& arguments, const std::string& redirection) {
    const std::string command = std::string(kEnglish) + " HOME='" + home_.string() +
                                "' XDG_CACHE_HOME='" + (folder_ / "cache").string() + "' '" +
                                POMURINO_BATCH "' " + arguments + " " + redirection + " 2>'" +
                                (folder_ / "stderr").string() + "'";
    const int raw = std::system(("cd '" + home_.string() + "' && " + command).c_str());
    // A shell that did not exit normally gives -1, which matches no status a test expects.
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  std::string Err() { return ReadAll(folder_ / "stderr"); }
};

TEST_F(BatchOutputTest, MonthsAsOneARunOrAList) {
  struct Case {
    const char* months;
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {"3", {"p03.bmp"}},
      {"1,4,7", {"p01.bmp", "p04.bmp", "p07.bmp"}},
      {"1-3,10", {"p01.bmp", "p02.bmp", "p03.bmp", "p10.bmp"}},
      {"12-14", {"p12.bmp", "p13.bmp", "p14.bmp"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.months);
    // Each case starts with an empty folder, since the whole list of files is compared and a page
    // left by the case before would fail it.
    fs::remove_all(home_ / "out");
    fs::create_directory(home_ / "out");
    const Outcome run =
        Batch(std::string("--year 2027 --months ") + c.months + " --export 'out/p{month}.bmp'");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(FilesIn(home_ / "out"), c.files);
  }
  // In turn: below and above the range, a run backwards, an empty item inside and at the end, no
  // number, and a run with two dashes.
  for (const char* wrong : {"0", "15", "3-1", "1,,2", "1,", "a", "1-3-5"}) {
    SCOPED_TRACE(wrong);
    const Outcome run =
        Batch(std::string("--year 2027 --months '") + wrong + "' --export 'p{month}.bmp'");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("--months takes months from 1 to 14"), std::string::npos) << run.err;
  }
}

// A long run's pages are settled in groups behind the pages being made:
// every page saved and exported is there when the run ends, each name printed
// once, in the order of the pages, the save's before the export's, also for
// a group left over at the end.
TEST_F(BatchOutputTest, ALongRunPrintsEveryNameInOrderWithItsFileInPlace) {
  fs::create_directory(home_ / "out");
  const Outcome run = Batch(
      "--from 2000-01 --to 2002-11 --save 'out/{year}-{month}.JPG' --export "
      "'out/{year}-{month}.bmp'");
  ASSERT_EQ(run.status, 0) << run.err;
  std::string expected;
  std::vector<std::string> files;
  for (int page = 0; page < 35; ++page) {
    const std::string name = std::to_string(2000 + page / 12) + "-" + (page % 12 < 9 ? "0" : "") +
                             std::to_string(page % 12 + 1);
    expected += "out/" + name + ".JPG\nout/" + name + ".bmp\n";
    files.push_back(name + ".JPG");
    files.push_back(name + ".bmp");
  }
  std::sort(files.begin(), files.end());
  EXPECT_EQ(run.out, expected);
  EXPECT_EQ(FilesIn(home_ / "out"), files);
  auto last = ReadBmpFile(home_ / "out" / "2002-11.bmp");
  ASSERT_TRUE(last.ok());
  EXPECT_EQ(last.value().width(), 640);
}

TEST_F(BatchOutputTest, PagesThatWouldGoNowhereAreWrongArguments) {
  // No a.bmp is made here, yet status 2 is expected: the refusal has to come from the arguments,
  // before the photo is missed.
  for (const char* arguments :
       {"--year 2027 --month 1", "--year 2027 --months 1-12", "--photo a.bmp"}) {
    SCOPED_TRACE(arguments);
    const Outcome run = Batch(arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("the pages would go nowhere"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Usage: pomurino-batch"), std::string::npos) << run.err;
    EXPECT_TRUE(FilesIn(home_).empty());
  }
}

// A full disk behind standard output (/dev/full) or a reader that has gone
// is a failure with its message, whatever was written.
TEST_F(BatchOutputTest, AFailedWriteToStandardOutputIsAFailure) {
  // With --export page.bmp the page goes to a file, but the run must still fail, because the
  // command also reports on standard output.
  for (const char* arguments :
       {"--holidays 2027", "--holidays 2027 --holidays-format ics", "--help", "--version",
        "--year 2027 --month 1 --export page.bmp", "--year 2027 --month 1 --export -",
        "--year 2027 --months 1-2 --pdf - --paper A"}) {
    SCOPED_TRACE(arguments);
    EXPECT_EQ(BatchInto(arguments, ">/dev/full"), 1);
    EXPECT_NE(Err().find("pomurino-batch: writing to standard output failed\n"), std::string::npos)
        << Err();
  }
}

TEST_F(BatchOutputTest, DashWritesThePageOrTheDocumentToStandardOutput) {
  const fs::path out = folder_ / "piped";
  // Through a pipe, as a reader of standard output takes it.
  ASSERT_EQ(BatchInto("--year 2027 --month 5 --export -", "| cat >'" + out.string() + "'"), 0)
      << Err();
  ASSERT_EQ(BatchInto("--year 2027 --month 5 --export exported.bmp", ">/dev/null"), 0) << Err();
  EXPECT_TRUE(ReadAll(out) == ReadAll(home_ / "exported.bmp")) << "the same page, nothing else";

  ASSERT_EQ(BatchInto("--year 2027 --months 5-6 --pdf - --paper A", ">'" + out.string() + "'"), 0)
      << Err();
  const std::string pdf = ReadAll(out);
  EXPECT_TRUE(pdf.starts_with("%PDF-")) << "the document alone, no file names";
  EXPECT_NE(pdf.find("%%EOF"), std::string::npos);

  // The saved page, as a JPEG, the bytes the same save into a file writes.
  ASSERT_EQ(BatchInto("--year 2027 --month 5 --save -", "| cat >'" + out.string() + "'"), 0)
      << Err();
  ASSERT_EQ(BatchInto("--year 2027 --month 5 --save saved.JPG", ">/dev/null"), 0) << Err();
  EXPECT_TRUE(ReadAll(out) == ReadAll(home_ / "saved.JPG")) << "the same page, nothing else";
  EXPECT_EQ(FilesIn(home_), (std::vector<std::string>{"exported.bmp", "saved.JPG"}))
      << "nothing left behind";
  EXPECT_EQ(BatchInto("--year 2027 --month 5 --save -", ">/dev/full"), 1);
  EXPECT_NE(Err().find("pomurino-batch: writing to standard output failed\n"), std::string::npos)
      << Err();
}

// A write-protected card: every way of writing a page names the file and
// says why, in the user's language, and leaves nothing on it.
TEST_F(BatchOutputTest, WritesOntoAReadOnlyMediumNameTheFileAndTheReason) {
  if (!ReadOnlyMediaCanBeMounted()) GTEST_SKIP() << "no read-only file system can be mounted";
  fs::create_directory(home_ / "card");
  struct Case {
    const char* arguments;
    const char* file;
  };
  const Case cases[] = {
      {"--save card/page.BMP", "card/page.BMP"},
      {"--save card/page.jpeg", "card/page.jpeg.JPG"},
      {"--export card/page.bmp", "card/page.bmp"},
      {"--pdf card/pages.pdf --paper A", "card/pages.pdf"},
  };
  struct Language {
    const char* environment;
    const char* reason;
  };
  const Language languages[] = {{kEnglish, "cannot save: the medium is read-only"},
                                {kJapanese, "読み取り専用のメディアなので保存できません"}};
  // The batch runs in a mount namespace of its own, the card mounted there.
  const std::string mounted =
      "unshare --mount sh -c 'mount --make-rprivate / && "
      "mount -t tmpfs -o ro,size=64k pomurino-test card && exec \"$@\"' sh ";
  for (const Case& c : cases) {
    for (const Language& language : languages) {
      SCOPED_TRACE(std::string(c.arguments) + " " + language.environment);
      const Outcome run = Batch("--year 2027 --month 1 " + std::string(c.arguments),
                                (mounted + language.environment).c_str());
      EXPECT_EQ(run.status, 1);
      EXPECT_NE(run.err.find(std::string(c.file) + ": " + language.reason), std::string::npos)
          << run.err;
      EXPECT_TRUE(run.out.empty()) << "no name of a file not written: " << run.out;
      EXPECT_TRUE(FilesIn(home_ / "card").empty());
    }
  }
}

TEST_F(BatchOutputTest, TheCsvTakesAByteOrderMarkOnlyWhenAsked) {
  const Outcome plain = Batch("--holidays 2027 --holidays-format csv");
  const Outcome marked = Batch("--holidays 2027 --holidays-format csv --bom");
  ASSERT_EQ(plain.status, 0);
  ASSERT_EQ(marked.status, 0);
  EXPECT_TRUE(plain.out.starts_with("date,weekday,name,follows_from\r\n")) << "as it was";
  // The mark is the three UTF-8 bytes EF BB BF at the very start; everything after them must equal
  // the unmarked output.
  EXPECT_EQ(marked.out, "\xEF\xBB\xBF" + plain.out);
  // --bom is refused with the default text format, with ics, and with no holiday list at all.
  for (const char* wrong : {"--holidays 2027 --bom", "--holidays 2027 --holidays-format ics --bom",
                            "--year 2027 --month 1 --export p.bmp --bom"}) {
    SCOPED_TRACE(wrong);
    const Outcome run = Batch(wrong);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("--bom needs --holidays-format csv"), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace pomurino::testing
