// The days a page marks, in the batch's PDF: the era heading, the holidays'
// names, the family's labels and 六曜 are text in the document, as pdftotext
// (poppler-utils) reads it.
#include "flow/batch_fixture.h"

namespace pomurino::testing {
namespace {

class DaysPdfTest : public BatchTest {
 protected:
  // The text of the PDF the options make, page by page as pdftotext gives it.
  std::string TextOf(const std::string& options) {
    fs::remove(home_ / "days.pdf");
    const Outcome run = Batch(options + " --pdf days.pdf --paper A");
    EXPECT_EQ(run.status, 0) << run.err;
    const fs::path out = folder_ / "text";
    const std::string line =
        "LC_ALL=C pdftotext '" + (home_ / "days.pdf").string() + "' '" + out.string() + "'";
    EXPECT_EQ(std::system(line.c_str()), 0) << line;
    return ReadAll(out);
  }
  void WriteFile(const std::string& name, const std::string& bytes) {
    std::ofstream(home_ / name, std::ios::binary) << bytes;
  }
};

TEST_F(DaysPdfTest, TheHeadingGivesTheEraYears) {
  struct Case {
    const char* year_month;
    const char* heading;
  };
  const Case cases[] = {
      {"--year 2027 --month 5", "２０２７年（令和９年）５月"},
      {"--year 1989 --month 1", "１９８９年（昭和６４年・平成元年）１月"},
      {"--year 2019 --month 4", "２０１９年（平成３１年）４月"},
      {"--year 2019 --month 5", "２０１９年（令和元年）５月"},
      {"--year 1912 --month 8", "１９１２年（大正元年）８月"},
      {"--year 1926 --month 12", "１９２６年（大正１５年・昭和元年）１２月"},
      {"--year 1989 --month 2", "１９８９年（平成元年）２月"},
      {"--year 1873 --month 1", "１８７３年（明治６年）１月"},
      {"--year 1872 --month 12", "１８７２年１２月"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.heading);
    EXPECT_NE(TextOf(std::string(c.year_month) + " --era").find(c.heading), std::string::npos);
  }
}

TEST_F(DaysPdfTest, LabelsAndHolidayNamesAreTextInTheirCells) {
  WriteFile("family.csv",
            "\xEF\xBB\xBF"
            "06-01,健太,2017\r\n06-10,結婚,2002,周年\r\n"
            "2027-05-20,引っ越し\r\n05-05,初節句\r\n");
  WriteFile("family.ics",
            "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nDTSTART;VALUE=DATE:19500512\r\n"
            "RRULE:FREQ=YEARLY\r\nSUMMARY:祖母\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
  const std::string text =
      TextOf("--year 2027 --months 5-6 --dates family.csv --dates family.ics --holiday-names");
  // A label alone has ten cells, one beside another label's nine: holidays
  // in a row are shortened, the last of them not; two labels on a day share.
  for (const char* expected :
       {"健太 10歳", "引っ越し", "祖母", "憲法記…", "みどり…", "こ… 初…"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected;
  }
  // Too long for its cell: the count's word is cut, not run on.
  EXPECT_NE(text.find("結婚 25…"), std::string::npos);
  EXPECT_EQ(text.find("結婚 25周年"), std::string::npos);
}

TEST_F(DaysPdfTest, EveryDayHasItsRokuyoAsText) {
  // Each 六曜 has one of these characters, and no other text on the page does.
  const std::string text = TextOf("--year 2033 --month 12 --rokuyo");
  int count = 0;
  for (const char* second : {"安", "口", "勝", "引", "負", "滅"}) {
    for (std::size_t at = text.find(second); at != std::string::npos;
         at = text.find(second, at + 1)) {
      ++count;
    }
  }
  EXPECT_EQ(count, 31);
}

}  // namespace
}  // namespace pomurino::testing
