// The batch command: calendar pages without a window. It builds the program
// state and runs the program's own commands through its menu on the scripted
// host, answering the dialogs from the command line, so a page made here is
// the page the window would make.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "days/day_choices.h"
#include "tools/holiday_list.h"
#include "tools/photo_frame.h"

namespace pomurino::batch {

// The command's name, as its messages begin.
inline constexpr const char* kProgram = "pomurino-batch";

// A month of a year, as --from and --to give it.
struct YearMonth {
  int year = 0, month = 0;  // 0..9999, 1..12
  friend auto operator<=>(const YearMonth&, const YearMonth&) = default;
};

struct Options {
  std::optional<std::string> load;          // a saved page, loaded first
  std::vector<std::string> photos;          // --photo: one loaded next, several one a page
  std::optional<std::string> photo_folder;  // --photos: its photos, one a page
  PhotoFit fit = PhotoFit::kStretch;        // --fit: how a photo fills the frame
  bool fit_given = false;
  std::optional<std::string> year;         // as typed in the year dialog
  std::optional<std::string> month;        // as typed in the month dialog
  std::vector<int> months;                 // --months: the months of the pages, in order
  std::optional<YearMonth> from, to;       // --from and --to: every month between
  std::optional<std::string> save;         // through the save command (512 x 768)
  std::optional<std::string> export_page;  // pageImage itself, 640 x 960 BMP
  std::optional<std::string> print;        // H, B or A: printed on the default printer
  std::optional<std::string> printer;      // --printer: a queue or ipp:// URI instead
  bool no_wait = false;                    // --no-wait: the job handed over once it prints
  bool paper_must_match = false;           // --paper-must-match: no other sheet instead
  std::optional<std::string> pdf;          // every page printed into this one PDF file
  std::optional<std::string> paper;        // H, B or A: the paper of the PDF's pages
  std::optional<int> dpi;                  // --dpi: the PDF's pages drawn at this resolution
  bool raster = false;                     // --raster: the PDF's pages as the 640 x 960 picture
  bool lossless = false;                   // --lossless: the PDF's photos deflated, not JPEG
  std::optional<double> bleed;             // --bleed: mm of white beyond the PDF's trim
  bool crop_marks = false;                 // --crop-marks: trim marks outside the bleed
  int holidays_from = 0, holidays_to = 0;  // --holidays Y or Y-Y; 0 when not given
  HolidayFormat holidays_format = HolidayFormat::kText;
  bool holidays_format_given = false;
  bool byte_order_mark = false;  // --bom: the CSV begins with one, for Excel
  std::optional<int> jobs;       // --jobs: photos read at once; the usable processors without
  // --week-start, --era, --rokuyo, --holiday-names; the days of the --dates
  // files are added when the run reads them.
  days::DayChoices day_choices;
  bool week_start_given = false;
  std::vector<std::string> dates_files;  // --dates, in the order given
  bool help = false;
  bool version = false;
};

// What the command line asks for, or why it cannot be run as given.
struct Parsed {
  std::optional<Options> options;
  std::string error;  // empty with no options: nothing to do
};

// Parses the arguments (without the program name) as getopt_long does:
// "--name=value" or "--name value", unique prefixes, "--" ends the options.
Parsed ParseArguments(const std::vector<std::string>& arguments);

// Runs the pages, or lists the holidays; returns the exit status (0 done, 1 a
// page failed).
int Run(const Options& options, std::ostream& out, std::ostream& err, bool err_is_terminal);

// Flushes standard output; false, told on `err`, when it could not be
// written (a full disk, a closed pipe).
bool WroteStandardOutput(std::ostream& out, std::ostream& err);

// The texts below are in the language of the messages locale.
std::string Usage();    // the synopsis and where to find the rest
std::string Help();     // what --help prints; the man page is made from it
std::string Version();  // what --version prints

// Why a file name given to the batch cannot be used, as the dialogs refuse
// it: a backslash or yen sign that would become a folder separator. Empty
// when it can.
std::string FileNameError(const std::string& name);

// The file system name of a name given: a leading "C:\" is the home folder,
// as in the dialogs.
std::string FileSystemName(const std::string& name, const std::filesystem::path& home);

// The file name for a month: "{month}" replaced by the two-digit month.
std::string NameForMonth(const std::string& pattern, int month);
// The same with "{year}" replaced by the year's text too.
std::string NameForPage(const std::string& pattern, const std::string& year, int month);

}  // namespace pomurino::batch
