#include "tools/batch.h"

#include <getopt.h>

#include <charconv>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <ostream>

#include "app/main_routine.h"
#include "app/menu_layout.h"
#include "files/files.h"
#include "platform/bmp_file.h"
#include "platform/file_names.h"
#include "platform/instance_lock.h"
#include "platform/local_time.h"
#include "platform/pdf_file_printer.h"
#include "platform/print_job.h"
#include "platform/script/scripted_host.h"
#include "platform/sjis.h"
#include "print/printing.h"
#include "state/program_state.h"
#include "tools/messages.h"
#include "tools/photo_plan.h"
#include "tools/run_folder.h"
#include "tools/scripted_session.h"

namespace pomurino::batch {
namespace {

constexpr const char* kMonthField = "{month}";
constexpr const char* kYearField = "{year}";

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A file name with the drive the dialogs know ("C:\\", the home folder) split
// off.
struct DriveAndName {
  bool home = false;
  std::string rest;
};
DriveAndName SplitDrive(const std::string& name) {
  if (name.size() >= 3 && (name[0] == 'C' || name[0] == 'c') && name[1] == ':' && name[2] == '\\') {
    return {true, name.substr(3)};
  }
  return {false, name};
}

std::optional<int> ParseInt(const std::string& text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

class Progress {
 public:
  Progress(std::ostream& err, bool terminal, int pages)
      : err_(err), terminal_(terminal), pages_(pages) {}
  void PageDone(int page, const std::string& what) {
    if (pages_ <= 1) return;
    if (terminal_) {
      const int width = 30;
      const int filled = page * width / pages_;
      err_ << "\r[" << std::string(static_cast<std::size_t>(filled), '#')
           << std::string(static_cast<std::size_t>(width - filled), ' ') << "] " << page << "/"
           << pages_ << " " << what << std::flush;
      if (page == pages_) err_ << "\n";
    } else {
      err_ << Fill(Tr("page %s/%s: %s"), {std::to_string(page), std::to_string(pages_), what})
           << "\n";
    }
  }

 private:
  std::ostream& err_;
  bool terminal_;
  int pages_;
};

}  // namespace

std::string FileNameError(const std::string& name) {
  if (FileSystemNameToProgram(SplitDrive(name).rest)) return {};
  return Fill(Tr("\"%s\": a backslash or yen sign would separate folders in the program's "
                 "paths (only C:\\ at the start, for the home folder, is read that way)"),
              {name});
}

std::string FileSystemName(const std::string& name, const std::filesystem::path& home) {
  const DriveAndName split = SplitDrive(name);
  return split.home ? (home / split.rest).string() : split.rest;
}

namespace {

// `pattern` with every `field` replaced by `value`; a value that contains the
// field is not looked at again.
std::string Replaced(std::string text, const std::string& field, const std::string& value) {
  for (std::size_t at = text.find(field); at != std::string::npos;
       at = text.find(field, at + value.size())) {
    text.replace(at, field.size(), value);
  }
  return text;
}

std::string TwoDigits(int month) {
  return (month < 10 ? "0" : "") + std::to_string(month);
}

// Four digits, so that the names of pages sort by date.
std::string FourDigits(int year) {
  std::string digits = std::to_string(year);
  return std::string(digits.size() < 4 ? 4 - digits.size() : 0, '0') + digits;
}

}  // namespace

std::string NameForMonth(const std::string& pattern, int month) {
  return Replaced(pattern, kMonthField, TwoDigits(month));
}

std::string NameForPage(const std::string& pattern, const std::string& year, int month) {
  return NameForMonth(Replaced(pattern, kYearField, year), month);
}

namespace {

constexpr const char* kProgram = "pomurino-batch";

// The NAME line of the manual; the build asks the catalogue for it.
[[maybe_unused]] constexpr const char* kManualName = N_("make calendar pages without a window");

// How an option puts its value into Options: nullopt when taken, otherwise
// why the value is refused (translated).
using Store = std::optional<std::string> (*)(Options&, const std::string& value);

struct OptionEntry {
  const char* name;        // the long name, without "--"
  char short_name;         // '\0' for none
  const char* value_name;  // shown in the help; nullptr for an option without a value
  const char* help;        // its line in the help, marked for translation
  Store store;
  bool repeatable = false;  // may be given more than once
};

template <std::optional<std::string> Options::*field>
std::optional<std::string> StoreText(Options& options, const std::string& value) {
  options.*field = value;
  return std::nullopt;
}

template <bool Options::*field>
std::optional<std::string> StoreSwitch(Options& options, const std::string&) {
  options.*field = true;
  return std::nullopt;
}

// H, B or A: the paper letters of the window's print entries.
template <std::optional<std::string> Options::*field>
std::optional<std::string> StorePaper(Options& options, const std::string& value) {
  if (value != "H" && value != "B" && value != "A")
    return Tr("--print and --paper take H (postcard), B (B5) or A (A4)");
  options.*field = value;
  return std::nullopt;
}

template <std::vector<std::string> Options::*field>
std::optional<std::string> StoreAppended(Options& options, const std::string& value) {
  (options.*field).push_back(value);
  return std::nullopt;
}

std::optional<std::string> StoreFit(Options& options, const std::string& value) {
  if (value == "stretch") {
    options.fit = PhotoFit::kStretch;
  } else if (value == "crop") {
    options.fit = PhotoFit::kCrop;
  } else if (value == "fit") {
    options.fit = PhotoFit::kFit;
  } else {
    return Tr("--fit takes stretch, crop or fit");
  }
  options.fit_given = true;
  return std::nullopt;
}

// The years the holiday law covers here: from the Act's first year to the
// last of the equinox formula.
constexpr int kFirstHolidayYear = 1948;
constexpr int kLastHolidayYear = 2150;

std::optional<std::string> StoreHolidays(Options& options, const std::string& value) {
  const std::size_t dash = value.find('-');
  const auto first = ParseInt(value.substr(0, dash));
  const auto last = dash == std::string::npos ? first : ParseInt(value.substr(dash + 1));
  if (!first || !last || *first < kFirstHolidayYear || *last > kLastHolidayYear || *first > *last) {
    return Fill(Tr("--holidays takes a year or two years Y-Y from %s to %s"),
                {std::to_string(kFirstHolidayYear), std::to_string(kLastHolidayYear)});
  }
  options.holidays_from = *first;
  options.holidays_to = *last;
  return std::nullopt;
}

std::optional<std::string> StoreHolidaysFormat(Options& options, const std::string& value) {
  if (value == "text") {
    options.holidays_format = HolidayFormat::kText;
  } else if (value == "csv") {
    options.holidays_format = HolidayFormat::kCsv;
  } else if (value == "ics") {
    options.holidays_format = HolidayFormat::kIcs;
  } else {
    return Tr("--holidays-format takes text, csv or ics");
  }
  options.holidays_format_given = true;
  return std::nullopt;
}

std::optional<std::string> StoreMonths(Options& options, const std::string& value) {
  const std::size_t dash = value.find('-');
  const auto first = dash == std::string::npos ? std::nullopt : ParseInt(value.substr(0, dash));
  const auto last = dash == std::string::npos ? std::nullopt : ParseInt(value.substr(dash + 1));
  if (!first || !last || *first < 1 || *last > 14 || *first > *last)
    return Tr("--months takes A-B with 1 <= A <= B <= 14");
  options.first_month = *first;
  options.last_month = *last;
  return std::nullopt;
}

// "YYYY-MM": a year from 0 to 9999 and a month from 1 to 12, in digits.
template <std::optional<YearMonth> Options::*field>
std::optional<std::string> StoreYearMonth(Options& options, const std::string& value) {
  const std::size_t dash = value.find('-');
  const bool digits =
      dash != std::string::npos && value.find_first_not_of("0123456789-") == std::string::npos;
  const int year = digits ? ParseInt(value.substr(0, dash)).value_or(-1) : -1;
  const int month = digits ? ParseInt(value.substr(dash + 1)).value_or(-1) : -1;
  if (year < 0 || year > 9999 || month < 1 || month > 12)
    return Tr("--from and --to take YYYY-MM: a year from 0 to 9999, a month from 1 to 12");
  options.*field = YearMonth{year, month};
  return std::nullopt;
}

// Every option of the command, in the order the help lists them. The steps
// run in their own order whatever the order on the command line.
// Translators: the value names (FILE, Y, ...) appear in the help lines too.
const OptionEntry kOptions[] = {
    {"load", '\0', N_("FILE"),
     N_("load a saved page (a bitmap, or JPEG when the name ends in JPG or jpg)"),
     StoreText<&Options::load>},
    {"photo", '\0', N_("FILE"),
     N_("load a photo into the top half (JPEG names as for --load); given more than once, "
        "one a page in turn"),
     StoreAppended<&Options::photos>, true},
    {"photos", '\0', N_("DIR"),
     N_("one photo a page from the folder's JPG and BMP files in name order, over again "
        "when they run out"),
     StoreText<&Options::photo_folder>},
    {"fit", '\0', N_("stretch|crop|fit"),
     N_("fill the 580 x 420 frame as the window does (stretch, the default), cut to cover "
        "it (crop), or whole inside it with white bands (fit)"),
     StoreFit},
    {"year", '\0', N_("Y"), N_("the year, as typed in the year dialog (default: this year)"),
     StoreText<&Options::year>},
    {"month", '\0', N_("M"), N_("the month, as typed in the month dialog (default: this month)"),
     StoreText<&Options::month>},
    {"months", '\0', N_("A-B"), N_("one page for each month from A to B (1 to 14)"), StoreMonths},
    {"from", '\0', N_("YYYY-MM"), N_("with --to: one page for each month from this one"),
     StoreYearMonth<&Options::from>},
    {"to", '\0', N_("YYYY-MM"),
     N_("to this one, across years (the year as --year, the month as --month)"),
     StoreYearMonth<&Options::to>},
    {"save", '\0', N_("FILE"),
     N_("save the page at 512 x 768: BMP for .BMP or .bmp, JPEG for .JPG, .jpg or .jpeg"),
     StoreText<&Options::save>},
    {"export", '\0', N_("FILE"), N_("write the page itself, 640 x 960, as a bitmap file"),
     StoreText<&Options::export_page>},
    {"print", '\0', N_("H|B|A"),
     N_("print the page on the default printer as the window does, on a postcard (H), "
        "B5 (B) or A4 (A)"),
     StorePaper<&Options::print>},
    {"printer", '\0', N_("NAME"),
     N_("print on this printer instead of the default: a queue's name, or an IPP printer's "
        "address such as ipp://host/ipp/print"),
     StoreText<&Options::printer>},
    {"pdf", '\0', N_("FILE"),
     N_("write the document the printer would get into FILE, on the full sheet of --paper"),
     StoreText<&Options::pdf>},
    {"paper", '\0', N_("H|B|A"), N_("the paper of --pdf's pages"), StorePaper<&Options::paper>},
    {"holidays", '\0', N_("Y[-Y]"),
     N_("list the national holidays of the years instead of making pages"), StoreHolidays},
    {"holidays-format", '\0', N_("text|csv|ics"),
     N_("the list as lines (text, the default), CSV, or iCalendar (ics)"), StoreHolidaysFormat},
    {"help", 'h', nullptr, N_("show this help and exit"), StoreSwitch<&Options::help>},
    {"version", '\0', nullptr, N_("show the version and exit"), StoreSwitch<&Options::version>},
};
constexpr int kOptionCount = static_cast<int>(std::size(kOptions));

// getopt_long reports an option by this value; short options by their letter.
int OptionCode(int index) {
  const char letter = kOptions[index].short_name;
  return letter != '\0' ? letter : 256 + index;
}

std::optional<int> OptionIndex(int code) {
  for (int i = 0; i < kOptionCount; ++i) {
    if (OptionCode(i) == code) return i;
  }
  return std::nullopt;
}

std::string Spelling(const OptionEntry& entry) {
  return std::string("--") + entry.name;
}

// Terminal columns of a UTF-8 text, taking the characters the translations
// bring (kana and kanji) as two columns wide.
std::size_t Columns(const std::string& text) {
  std::size_t columns = 0;
  for (const char byte : text) {
    const auto bits = static_cast<unsigned char>(byte);
    if ((bits & 0xC0) == 0x80) continue;  // a continuation byte
    columns += bits >= 0xE0 ? 2 : 1;      // a lead byte of three or four bytes
  }
  return columns;
}

// "  -h, --help" or "      --load=FILE", as GNU programs list them (and as
// help2man reads them).
std::string OptionColumn(const OptionEntry& entry) {
  std::string column = entry.short_name != '\0' ? std::string("  -") + entry.short_name + ", "
                                                : std::string("      ");
  column += Spelling(entry);
  if (entry.value_name) column += std::string("=") + Tr(entry.value_name);
  return column;
}

// Refuses what getopt_long accepts but the command cannot run.
std::optional<std::string> Contradiction(const Options& options) {
  if (options.holidays_from != 0) {
    const bool pages = options.load || !options.photos.empty() || options.photo_folder ||
                       options.fit_given || options.year || options.month ||
                       options.first_month != 0 || options.save || options.export_page ||
                       options.print || options.pdf || options.paper;
    if (pages) return Tr("--holidays makes no pages: give it alone or with --holidays-format");
  } else if (options.holidays_format_given) {
    return Tr("--holidays-format needs --holidays");
  }
  if (options.photo_folder && !options.photos.empty())
    return Tr("--photo and --photos exclude each other");
  if (options.fit_given && options.photos.empty() && !options.photo_folder)
    return Tr("--fit needs --photo or --photos");
  if (options.first_month != 0 && options.month)
    return Tr("--month and --months exclude each other");
  if (options.pdf.has_value() != options.paper.has_value())
    return Tr("--pdf and --paper go together");
  if (options.pdf && options.print) return Tr("--print and --pdf exclude each other");
  if (options.printer && !options.print) return Tr("--printer needs --print");
  if (options.printer && options.printer->empty()) return Tr("--printer needs a printer's name");
  if (options.from.has_value() != options.to.has_value()) return Tr("--from and --to go together");
  if (options.from && (options.year || options.month || options.first_month != 0))
    return Tr("--from and --to exclude --year, --month and --months");
  if (options.from && *options.to < *options.from) return Tr("--to comes before --from");
  const bool several = (options.first_month != 0 && options.last_month > options.first_month) ||
                       (options.from && *options.to != *options.from);
  const bool years = options.from && options.to->year != options.from->year;
  for (const auto* name : {&options.save, &options.export_page}) {
    if (*name && several && name->value().find(kMonthField) == std::string::npos)
      return Tr("with several months, file names need {month}");
    if (*name && years && name->value().find(kYearField) == std::string::npos)
      return Tr("with pages in several years, file names need {year}");
  }
  // Every name follows the dialogs' rules, whoever reads the file.
  std::vector<std::string> names = options.photos;
  for (const auto* name :
       {&options.photo_folder, &options.load, &options.save, &options.export_page, &options.pdf}) {
    if (*name) names.push_back(**name);
  }
  for (const std::string& name : names) {
    if (std::string error = FileNameError(name); !error.empty()) return error;
  }
  for (const auto* text : {&options.year, &options.month}) {
    if (*text && !Utf8ToCp932(**text)) {
      return Fill(Tr("\"%s\" has characters the program cannot keep (it works in Shift-JIS)"),
                  {**text});
    }
  }
  if (options.save && !(EndsWith(*options.save, ".BMP") || EndsWith(*options.save, ".bmp") ||
                        EndsWith(*options.save, ".JPG") || EndsWith(*options.save, ".jpg") ||
                        EndsWith(*options.save, ".jpeg"))) {
    return Tr("--save needs a name ending in .BMP, .bmp, .JPG, .jpg or .jpeg");
  }
  return std::nullopt;
}

}  // namespace

std::string Usage() {
  // Translators: "Usage:" must stay the word help2man's catalogue has for
  // it, so that the manual finds the synopsis.
  return Fill(Tr("Usage: %s [OPTION]...\n"), {kProgram}) +
         Fill(Tr("Try '%s --help' for more information.\n"), {kProgram});
}

std::string Help() {
  std::string help = Fill(Tr("Usage: %s [OPTION]...\n"), {kProgram});
  help +=
      Tr("Make calendar pages without a window, with the same commands as the ポムリノ window.\n"
         "The steps run in this order: load, photo, calendar, save, export, print; each\n"
         "runs when its option is given, the calendar step for --year, --month or\n"
         "--months.\n");
  // Translators: a heading help2man knows; keep its catalogue's word.
  help += std::string("\n") + Tr("Options:") + "\n";
  constexpr std::size_t kColumn = 24;
  for (const OptionEntry& entry : kOptions) {
    std::string line = OptionColumn(entry);
    const std::size_t width = Columns(line);
    line +=
        width + 2 <= kColumn ? std::string(kColumn - width, ' ') : "\n" + std::string(kColumn, ' ');
    help += line + Tr(entry.help) + "\n";
  }
  help += std::string("\n") +
          Tr("An option's value follows it after \"=\" or as the next argument; \"--\" ends\n"
             "the options.\n"
             "Months 13 and 14 are January and February of the following year. With\n"
             "--months, file names must contain {month}, which becomes the two-digit month.\n"
             "Like the window, --save adds \".BMP\" or \".JPG\" unless the name already ends\n"
             "in it exactly, so page.bmp is written as page.bmp.BMP. The names of the files\n"
             "written are printed on standard output, progress on standard error.\n");
  help +=
      Tr("File names follow the window's dialogs: C:\\ at the start stands for the home\n"
         "folder, for every option alike; a backslash or yen sign elsewhere would\n"
         "separate folders and is refused. Names in any letters work, and the names\n"
         "printed are the files written, byte for byte. The year and month must be\n"
         "representable in Shift-JIS, the encoding the program works in.\n"
         "A file that exists and is write-protected is not replaced; a replaced file\n"
         "keeps its permission bits, without set-user-ID, set-group-ID and sticky.\n"
         "When the target is a symbolic link, the link itself is replaced by the new\n"
         "file and the file it pointed to is left as it was.\n");
  help +=
      Tr("--print asks the printer for the paper and for colour where it has them, and\n"
         "puts the page at the printable area's corner, reduced to fit it where needed;\n"
         "a printer failure ends the run, also a job left waiting behind a stopped\n"
         "printer, with the printer's own message. A printer without the paper prints on\n"
         "its default sheet, and a warning names it. --printer picks the printer, by\n"
         "queue name or ipp:// address; without it the default printer prints.\n"
         "--pdf writes that document for a printer without margins; with --months it\n"
         "holds one page a month, in order.\n");
  help +=
      Tr("With several photos (--photos, or --photo more than once) the photo step runs\n"
         "for each page, before its calendar. Every photo is read before the first page;\n"
         "one that cannot be read ends the run with its name before any file is written.\n"
         "crop and fit keep the photo's proportions and average its pixels as they\n"
         "reduce it; stretch makes the window's page, pixel for pixel.\n"
         "--holidays prints a line for each holiday: the date, the weekday, the name and,\n"
         "for a substitute or citizens' holiday, the holidays it follows from, as in\n"
         "\"2027-03-22 月 振替休日（春分の日）\". The iCalendar file has an all-day event\n"
         "for each of them.\n");
  help +=
      Tr("With --from and --to, the pages run from the one month to the other, over\n"
         "the end of a year if need be, in one run, each photo decoded once; names must\n"
         "then contain {month}, and {year} when the pages fall in more than one year.\n"
         "Any name may contain {year}: the page's year in four digits with --from, else\n"
         "the year as --year gives it (this year without it).\n");
  // Translators: a heading help2man knows; keep its catalogue's word.
  help += std::string("\n") + Tr("Files:") + "\n";
  help +=
      Tr("  $XDG_CACHE_HOME/pomurino/batch-XXXXXX/\n"
         "                        a folder of each run's own for its work file, removed\n"
         "                        when the run ends, also by SIGINT, SIGTERM, SIGHUP or\n"
         "                        SIGPIPE; the next run removes those of runs that died\n"
         "                        (under ~/.cache/pomurino without an absolute\n"
         "                        XDG_CACHE_HOME; the private folder must be the user's\n"
         "                        alone, else one under $XDG_RUNTIME_DIR is used)\n");
  // Translators: "*...*" marks a section heading for help2man.
  help += std::string("\n") + Tr("*Exit status*") + "\n";
  help +=
      Tr("  0                     every page was made\n"
         "  1                     a step failed: the program's message is printed on\n"
         "                        standard error, and the page that failed leaves no file\n"
         "  2                     wrong arguments, or nothing to do\n");
  // Translators: a heading help2man knows; keep its catalogue's word.
  help += std::string("\n") + Tr("Examples:") + "\n";
  help +=
      "  $ pomurino-batch --photo=mountain.jpg --year=2027 --month=1 --save=january.JPG\n"
      "  $ pomurino-batch --year 2027 --months 1-12 --save 'cal{month}.BMP'\n"
      "  $ pomurino-batch --year 2027 --months 1-12 --pdf 2027.pdf --paper A\n"
      "  $ pomurino-batch --photos ~/gift --fit crop --year 2027 --months 1-12 "
      "--pdf gift.pdf --paper B\n"
      "  $ pomurino-batch --holidays 2027 --holidays-format ics > holidays-2027.ics\n"
      "  $ pomurino-batch --photo=sea.jpg --from 2026-11 --to 2027-10 --save "
      "'{year}-{month}.JPG'\n";
  return help;
}

std::string Version() {
  return std::string(kProgram) + " " + POMURINO_VERSION + "\n";
}

Parsed ParseArguments(const std::vector<std::string>& arguments) {
  // getopt_long permutes the vector it is given, so it gets copies.
  std::vector<std::string> words{kProgram};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  std::vector<option> table;
  std::string short_options = ":";  // ':' for a missing value, so it is told apart
  for (int i = 0; i < kOptionCount; ++i) {
    const OptionEntry& entry = kOptions[i];
    const int takes = entry.value_name ? required_argument : no_argument;
    table.push_back({entry.name, takes, nullptr, OptionCode(i)});
    if (entry.short_name != '\0') {
      short_options += entry.short_name;
      if (entry.value_name) short_options += ':';
    }
  }
  table.push_back({nullptr, 0, nullptr, 0});

  const int argc = static_cast<int>(words.size());
  ::optind = 0;  // glibc: start over, as for a new argument vector
  ::opterr = 0;  // the messages are ours, in the user's language
  Options options;
  std::vector<bool> given(kOptionCount, false);
  bool anything = false;
  for (;;) {
    const int code = ::getopt_long(argc, argv.data(), short_options.c_str(), table.data(), nullptr);
    if (code == -1) break;
    if (code == ':') {
      return {std::nullopt,
              Fill(Tr("option '%s' needs a value"), {Spelling(kOptions[*OptionIndex(::optopt)])})};
    }
    if (code == '?') {
      if (const std::optional<int> known = OptionIndex(::optopt); ::optopt != 0 && known) {
        return {std::nullopt, Fill(Tr("option '%s' takes no value"), {Spelling(kOptions[*known])})};
      }
      const std::string word =
          ::optopt != 0 ? std::string("-") + static_cast<char>(::optopt) : argv[::optind - 1];
      return {std::nullopt, Fill(Tr("unknown or ambiguous option '%s'"), {word})};
    }
    const int index = *OptionIndex(code);
    const OptionEntry& entry = kOptions[index];
    if (given[index] && !entry.repeatable)
      return {std::nullopt, Fill(Tr("option '%s' given twice"), {Spelling(entry)})};
    given[index] = true;
    anything = true;
    if (auto refused = entry.store(options, ::optarg ? ::optarg : ""))
      return {std::nullopt, *refused};
    if (options.help || options.version) return {options, ""};
  }
  if (::optind < argc)
    return {std::nullopt, Fill(Tr("unexpected argument '%s'"), {argv[::optind]})};
  if (!anything) return {std::nullopt, ""};
  if (auto refused = Contradiction(options)) return {std::nullopt, *refused};
  return {options, ""};
}

namespace {

// The names to answer the photo dialog with: none, one photo for every page,
// or one for each page in turn. nullopt when a photo cannot be used, which
// has been reported.
std::optional<std::vector<std::string>> PhotoNames(const Options& options, int pages,
                                                   const std::filesystem::path& work_folder,
                                                   const std::filesystem::path& home,
                                                   std::ostream& err) {
  std::vector<std::string> given;
  for (const std::string& photo : options.photos) given.push_back(FileSystemName(photo, home));
  // One photo stretched is the photo command's own business, as in the window.
  if (!options.photo_folder && given.size() <= 1 && options.fit == PhotoFit::kStretch) return given;
  auto report = [&err](const PhotoProblem& problem) {
    err << kProgram << ": " << problem.name << ": " << problem.reason << "\n";
    return std::nullopt;
  };
  std::vector<std::filesystem::path> photos;
  if (options.photo_folder) {
    auto found = PhotosInFolder(FileSystemName(*options.photo_folder, home));
    if (const auto* problem = std::get_if<PhotoProblem>(&found)) return report(*problem);
    photos = std::get<std::vector<std::filesystem::path>>(std::move(found));
    if (photos.empty()) {
      return report({*options.photo_folder, Tr("no JPG or BMP files in the folder")});
    }
  } else {
    photos.assign(given.begin(), given.end());
  }
  // Only the photos that will be shown are read.
  if (static_cast<int>(photos.size()) > pages) photos.resize(static_cast<std::size_t>(pages));
  auto prepared = PreparePhotos(photos, options.fit, work_folder);
  if (const auto* problem = std::get_if<PhotoProblem>(&prepared)) return report(*problem);
  return std::get<std::vector<std::string>>(std::move(prepared));
}

}  // namespace

int Run(const Options& options, std::ostream& out, std::ostream& err, bool err_is_terminal) {
  if (options.holidays_from != 0) {
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    WriteHolidays(out, options.holidays_from, options.holidays_to, options.holidays_format, now);
    out.flush();
    return out ? 0 : 1;
  }

  std::string folder_problem;
  std::optional<RunFolder> run_folder = RunFolder::Make(folder_problem);
  if (!run_folder) {
    err << kProgram << ": "
        << (folder_problem.empty() ? Fill(Tr("cannot make a private folder under %s"),
                                          {DefaultPrivateFolder().string()})
                                   : folder_problem)
        << "\n";
    return 1;
  }
  const SignalCleanup cleanup(*run_folder);
  const std::filesystem::path home = DefaultHomeFolder();

  // The pages in order; without a calendar step, one page as loaded.
  struct Page {
    std::optional<std::string> year;  // the year question's answer; nullopt: its default
    std::optional<int> month;         // the month question's answer, as a number
    std::string year_for_names;
  };
  std::vector<Page> pages;
  const Host::LocalTime now = LocalTimeNow();
  const bool calendar = options.year || options.month || options.first_month != 0 || options.from;
  const std::string this_year = options.year.value_or(std::to_string(now.year));
  if (options.from) {
    for (YearMonth at = *options.from; at <= *options.to;
         at = at.month == 12 ? YearMonth{at.year + 1, 1} : YearMonth{at.year, at.month + 1}) {
      pages.push_back({std::to_string(at.year), at.month, FourDigits(at.year)});
    }
  } else if (options.first_month != 0) {
    for (int m = options.first_month; m <= options.last_month; ++m)
      pages.push_back({options.year, m, this_year});
  } else {
    pages.push_back({options.year, std::nullopt, this_year});
  }
  // A single page without a month keeps "{month}" as written.
  auto name_for = [](const std::string& pattern, const Page& page) {
    const std::string named = Replaced(pattern, kYearField, page.year_for_names);
    return page.month ? NameForMonth(named, *page.month) : named;
  };
  // Every photo is read before the first page, so that one that cannot be
  // read leaves no pages behind.
  const std::optional<std::vector<std::string>> photo_names =
      PhotoNames(options, static_cast<int>(pages.size()), run_folder->path(), home, err);
  if (!photo_names) return 1;
  const bool photo_a_page = photo_names->size() > 1;

  ScriptedSession session;
  ScriptedHost& host = session.host();
  // The same print job as the window's, or the same document into a file.
  CupsPrinter cups_printer(options.printer.value_or(""));
  PdfFilePrinter pdf_printer;
  if (options.print) host.UsePrinter(cups_printer);
  if (options.pdf) host.UsePrinter(pdf_printer);
  host.SetHomeFolder(home);
  host.SetPrivateFolder(run_folder->path());
  host.SetNow(now);

  // Every message box but the question before replacing a file means the page
  // failed: print it and stop. A refused year or month cannot be typed again
  // here, so it is a wrong argument.
  const std::string save_caption(kSaveDialogTitle.begin(), kSaveDialogTitle.end());
  const std::optional<std::string> print_paper = options.print ? options.print : options.paper;
  const std::string print_caption = print_paper ? PrintQuestionTitle(*print_paper) : "";
  const std::string paper_notice = PaperNoticeTitle();
  auto one_line = [](std::string text) {
    // "file: reason" for a file that cannot be read, one line as tools print it.
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at))
      text.replace(at, 1, ": ");
    return text;
  };
  host.SetMessageBoxPolicy([&](const DialogRecord& box) -> std::optional<MessageAnswer> {
    if (box.title == save_caption || (print_paper && box.title == print_caption)) {
      return MessageAnswer::kOk;
    }
    if (err_is_terminal) err << "\n";
    const std::string text = one_line(box.text);
    if (options.print && box.title == paper_notice) {
      err << kProgram << ": " << Tr("warning") << ": " << text << "\n";
      return MessageAnswer::kOk;
    }
    err << kProgram << ": " << (box.title == "ポムリノ" ? "" : box.title + ": ") << text << "\n";
    throw ProgramEnd{box.title == "入力エラー" ? 2 : 1};
  });

  auto press = [&](MenuEntry entry) { session.Press(entry); };
  bool export_failed = false;

  if (options.load) {
    press(MenuEntry::kLoadCalendar);
    host.Answer(DialogReply::Text(FileSystemName(*options.load, home)));
  }
  auto load_photo = [&](const std::string& name) {
    press(MenuEntry::kLoadPhoto);
    host.Answer(DialogReply::Text(name));
  };
  if (photo_names->size() == 1) load_photo(photo_names->front());

  Progress progress(err, err_is_terminal, static_cast<int>(pages.size()));
  int number = 0;
  for (const Page& page : pages) {
    const std::optional<int> month = page.month;
    if (photo_a_page)
      load_photo((*photo_names)[static_cast<std::size_t>(number) % photo_names->size()]);
    if (calendar) {
      press(MenuEntry::kMakeCalendar);
      // Without an answer the dialog's default (today) stands.
      host.Answer([year = page.year](const DialogRecord& d) {
        return DialogReply::Text(year.value_or(d.default_text));
      });
      host.Answer([&options, month](const DialogRecord& d) {
        if (month) return DialogReply::Text(std::to_string(*month));
        return DialogReply::Text(options.month.value_or(d.default_text));
      });
    }
    if (options.save) {
      const std::string name = FileSystemName(name_for(*options.save, page), home);
      const bool bitmap = EndsWith(name, ".BMP") || EndsWith(name, ".bmp");
      press(MenuEntry::kSaveCalendar);
      host.Answer(DialogReply::Text(bitmap ? "1" : "2"));
      host.Answer(DialogReply::Text(name));
      host.Then([&out, name, bitmap] {
        const std::string extension = bitmap ? ".BMP" : ".JPG";
        out << (EndsWith(name, extension) ? name : name + extension) << "\n";
      });
    }
    if (options.export_page) {
      const std::string name = FileSystemName(name_for(*options.export_page, page), home);
      host.Then([&, name] {
        const Status status = WriteBmpFile(*session.state().pageImage.image, name);
        if (!status.ok()) {
          err << "pomurino-batch: " << name << ": " << status.failure().message << "\n";
          export_failed = true;
          throw ProgramEnd{1};
        }
        out << name << "\n";
      });
    }
    if (print_paper) {
      press(*print_paper == "H"   ? MenuEntry::kPrintPostcard
            : *print_paper == "B" ? MenuEntry::kPrintB5
                                  : MenuEntry::kPrintA4);
    }
    ++number;
    const std::string what = options.from ? page.year_for_names + "-" + TwoDigits(*month)
                             : month      ? Fill(Tr("month %s"), {std::to_string(*month)})
                                          : std::string(Tr("page"));
    host.Then([&progress, number, what] { progress.PageDone(number, what); });
  }
  press(MenuEntry::kExit);

  const int code = session.Run();
  for (const std::string& report : host.fatal_reports())
    err << "pomurino-batch: " << report << "\n";
  if (!session.ran()) return code == 0 ? 1 : code;
  if (code == 2) return 2;
  if (code != 0 || export_failed || !host.fatal_reports().empty()) return 1;
  if (!host.script_done()) {
    err << kProgram << ": " << Tr("the program ended before all pages were made") << "\n";
    return 1;
  }
  if (options.pdf) {
    const std::string pdf = FileSystemName(*options.pdf, home);
    if (const Status status = pdf_printer.WriteTo(pdf); !status.ok()) {
      err << kProgram << ": " << pdf << ": " << status.failure().message << "\n";
      return 1;
    }
    out << pdf << "\n";
  }
  return 0;
}

}  // namespace pomurino::batch
