// The batch command's options: the table every option is in, the parsing of
// the command line by it, and the help the manual page is made from.
#include <getopt.h>

#include <charconv>
#include <iterator>

#include "batch.h"
#include "calendar/holidays.h"
#include "messages.h"
#include "page_names.h"
#include "printing/paper.h"
#include "printing/print_shop_marks.h"
#include "text/sjis.h"

namespace pomurino::batch {
namespace {

// Takes the text only when the whole of it is a number: from_chars stops at the first character it
// cannot use, so for "12a" `end` falls short of the text's end and nullopt comes back. An empty
// text, a leading space or plus sign and a number too large for int are refused too. A leading
// minus is accepted, so callers check the range themselves.
std::optional<int> ParseInt(const std::string& text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The NAME line of the manual; the build asks the catalogue for it.
[[maybe_unused]] constexpr const char* kManualName = N_("make calendar pages without a window");

// How an option puts its value into Options: nullopt when taken, otherwise
// why the value is refused (translated).
using Store = std::optional<std::string> (*)(Options&, const std::string& value);

// One row of kOptions. ParseArguments builds getopt_long's table from the rows and Help its list,
// so a new option needs a row here and a field in Options. A null `value_name` makes the option a
// switch, whose `store` is called with an empty string. The texts are only marked for translation
// in the table; Tr translates them when they are shown.
struct OptionEntry {
  const char* name;        // the long name, without "--"
  char short_name;         // '\0' for none
  const char* value_name;  // shown in the help; nullptr for an option without a value
  const char* help;        // its line in the help, marked for translation
  Store store;
  bool repeatable = false;  // may be given more than once
};

// The field is a template argument, so each instantiation is a plain function that fits the Store
// pointer in the table. The text is kept as typed, even when empty; what it must look like is left
// to Contradiction.
template <std::optional<std::string> Options::*field>
std::optional<std::string> StoreText(Options& options, const std::string& value) {
  options.*field = value;
  return std::nullopt;
}

// A switch can only be turned on. Its value is the empty string ParseArguments passes for an
// option without one, so it goes unread.
template <bool Options::*field>
std::optional<std::string> StoreSwitch(Options& options, const std::string&) {
  options.*field = true;
  return std::nullopt;
}

// H, B or A: the paper letters of the window's print entries.
template <std::optional<std::string> Options::*field>
std::optional<std::string> StorePaper(Options& options, const std::string& value) {
  // Only the check uses what FindPaper finds; the letter itself is what is stored. --print and
  // --paper share this function, hence a message that names both.
  if (!FindPaper(value)) return Tr("--print and --paper take H (postcard), B (B5) or A (A4)");
  options.*field = value;
  return std::nullopt;
}

// Keeps the values in the order typed, which for --photo is the order of the pages. An option
// stored this way needs `repeatable` in its row, otherwise ParseArguments refuses the second one
// before it gets here.
template <std::vector<std::string> Options::*field>
std::optional<std::string> StoreAppended(Options& options, const std::string& value) {
  (options.*field).push_back(value);
  return std::nullopt;
}

// The resolutions --dpi takes: from a screen's to a fine printer's.
constexpr int kLowestDpi = 72;
// Both limits are themselves allowed. The refusal below takes its numbers from these constants,
// but the help line of --dpi has 72 and 1200 written out, so a change of either must be made there
// as well.
constexpr int kHighestDpi = 1200;

// 72 and 1200 pass, 71 and 1201 do not. The test for a missing number comes first, since the
// comparisons after it read the number.
std::optional<std::string> StoreDpi(Options& options, const std::string& value) {
  const std::optional<int> dpi = ParseInt(value);
  if (!dpi || *dpi < kLowestDpi || *dpi > kHighestDpi) {
    return Fill(Tr("--dpi takes a number of dots per inch from %s to %s"),
                {std::to_string(kLowestDpi), std::to_string(kHighestDpi)});
  }
  options.dpi = *dpi;
  return std::nullopt;
}

// More threads than this only wait on one another and the disk.
constexpr int kMostJobs = 256;

// Zero is refused rather than taken to mean "choose for me"; that choice is told by leaving `jobs`
// empty.
std::optional<std::string> StoreJobs(Options& options, const std::string& value) {
  const std::optional<int> jobs = ParseInt(value);
  if (!jobs || *jobs < 1 || *jobs > kMostJobs) {
    return Fill(Tr("--jobs takes a number from 1 to %s"), {std::to_string(kMostJobs)});
  }
  options.jobs = *jobs;
  return std::nullopt;
}

// Millimetres in digits with an optional decimal point, whatever the locale.
std::optional<std::string> StoreBleed(Options& options, const std::string& value) {
  // from_chars leaves its target alone when it finds no number, so the starting value of -1 stays
  // outside the range tested below.
  double millimetres = -1;
  // from_chars for a double would also take "-1", "1e1", "inf" and "nan"; allowing digits and
  // points alone shuts these out. "1.2.3" gets past this test but not the next: the number ends at
  // the second point, before the end of the text.
  const bool digits = !value.empty() && value.find_first_not_of("0123456789.") == std::string::npos;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), millimetres);
  // The range is written as a negated "inside" test, so a value that compares false with
  // everything would be refused as well.
  if (!digits || error != std::errc() || end != value.data() + value.size() ||
      !(millimetres >= 0 && millimetres <= kMostBleedMm)) {
    // The cast shows the limit without decimals, which tells it exactly only while kMostBleedMm is
    // a whole number.
    return Fill(Tr("--bleed takes millimetres from 0 to %s, such as 3"),
                {std::to_string(static_cast<int>(kMostBleedMm))});
  }
  options.bleed = millimetres;
  return std::nullopt;
}

// The words are matched exactly, capitals included, so "Crop" is refused.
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
  // Stretch is also the default, so `fit` alone cannot tell "--fit stretch" from no --fit at all.
  // Contradiction needs to know, to refuse --fit without a photo or beside --holidays.
  options.fit_given = true;
  return std::nullopt;
}

using pomurino::holidays::kFirstHolidayYear;
using pomurino::holidays::kLastHolidayYear;

// One year is a range that ends where it begins: "2027" has no dash, so substr takes the whole
// text and `last` copies `first`. "2025-2027" splits at its first dash. "2027-" and "-2027" leave
// one side empty, which ParseInt refuses.
std::optional<std::string> StoreHolidays(Options& options, const std::string& value) {
  const std::size_t dash = value.find('-');
  const auto first = ParseInt(value.substr(0, dash));
  const auto last = dash == std::string::npos ? first : ParseInt(value.substr(dash + 1));
  // Testing the first year against the lower limit and the last against the upper is enough,
  // because the final comparison puts both in order and so inside both limits.
  if (!first || !last || *first < kFirstHolidayYear || *last > kLastHolidayYear || *first > *last) {
    return Fill(Tr("--holidays takes a year or two years Y-Y from %s to %s"),
                {std::to_string(kFirstHolidayYear), std::to_string(kLastHolidayYear)});
  }
  // Contradiction recognises --holidays by a `holidays_from` other than 0, so year 0 must stay
  // outside the range accepted above.
  options.holidays_from = *first;
  options.holidays_to = *last;
  return std::nullopt;
}

// The flag set at the end records that the option was typed, since "text" stores the same value as
// leaving it out; with it Contradiction can refuse --holidays-format without --holidays.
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

// Only these two days are taken, in lower case. As with --fit, a flag notes that the option was
// given, because Sunday is also the default.
std::optional<std::string> StoreWeekStart(Options& options, const std::string& value) {
  if (value == "sunday") {
    options.day_choices.week_start = std::chrono::Sunday;
  } else if (value == "monday") {
    options.day_choices.week_start = std::chrono::Monday;
  } else {
    return Tr("--week-start takes sunday or monday");
  }
  options.week_start_given = true;
  return std::nullopt;
}

// The counterpart of StoreSwitch for the fields inside `day_choices`: a pointer to a member of
// Options cannot name a member of one of its members, so these need a template of their own.
template <bool days::DayChoices::*field>
std::optional<std::string> StoreDayChoice(Options& options, const std::string&) {
  options.day_choices.*field = true;
  return std::nullopt;
}

// "3", "1-12", "1,4,7" or "1-3,10": months and runs of months, 1 to 14.
std::optional<std::string> StoreMonths(Options& options, const std::string& value) {
  // Collected apart and moved into the options only once every part has passed.
  std::vector<int> months;
  // The test is <= so that an empty part at the end is still looked at. After the 4 of "1,4,"
  // `start` equals the size, and one more round finds an empty part and refuses the value; an
  // empty value is refused the same way. After a good last part `start` is one past the size and
  // the loop ends.
  for (std::size_t start = 0; start <= value.size();) {
    // The last part has no comma after it, and find then gives npos; min turns that into the end
    // of the text.
    const std::size_t end = std::min(value.find(',', start), value.size());
    const std::string part = value.substr(start, end - start);
    const std::size_t dash = part.find('-');
    const auto first = ParseInt(part.substr(0, dash));
    const auto last = dash == std::string::npos ? first : ParseInt(part.substr(dash + 1));
    // With "1-3,10" the first part gives 1 and 3, the second has no dash and gives 10 for both
    // ends, and the list becomes 1, 2, 3, 10. A run backwards such as "12-1" is refused; a run
    // over the new year is written "12-14".
    if (!first || !last || *first < 1 || *last > 14 || *first > *last) {
      return Tr("--months takes months from 1 to 14: one (3), a run (1-12) or a list (1,4,7)");
    }
    // Nothing is sorted or dropped: "4,1,1" stays 4, 1, 1. The order is that of the pages, and a
    // month named twice is in the list twice.
    for (int month = *first; month <= *last; ++month) months.push_back(month);
    start = end + 1;
  }
  options.months = std::move(months);
  return std::nullopt;
}

// "YYYY-MM": a year from 0 to 9999 and a month from 1 to 12, in digits.
template <std::optional<YearMonth> Options::*field>
std::optional<std::string> StoreYearMonth(Options& options, const std::string& value) {
  // The text is split at the first dash, so a second one ends up in the month: "2027--5" gives
  // month -5, which the range refuses. The number of digits is not checked, so "27-5" is May of
  // the year 27.
  const std::size_t dash = value.find('-');
  const bool digits =
      dash != std::string::npos && value.find_first_not_of("0123456789-") == std::string::npos;
  // -1 stands for a part that could not be read. It lies outside both ranges, so the one test
  // below handles unreadable and out-of-range values alike.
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
     N_("load a photo into the top half (JPEG names as for --load; PNG, WebP and HEIC photos "
        "by their content); given more than once, one a page in turn"),
     StoreAppended<&Options::photos>, true},
    {"photos", '\0', N_("DIR"),
     N_("one photo a page from the folder's JPG, JPEG, BMP, PNG, WebP and HEIC (HEIF) files "
        "(hidden ones skipped) "
        "in the order a file manager shows them: numbers in names by their value, then by "
        "name; over again when they run out"),
     StoreText<&Options::photo_folder>},
    {"fit", '\0', N_("stretch|crop|fit"),
     N_("fill the 580 x 420 frame as the window does (stretch, the default), cut to cover "
        "it (crop), or whole inside it with white bands (fit)"),
     StoreFit},
    {"year", '\0', N_("Y"), N_("the year, as typed in the year dialog (default: this year)"),
     StoreText<&Options::year>},
    {"month", '\0', N_("M"), N_("the month, as typed in the month dialog (default: this month)"),
     StoreText<&Options::month>},
    {"months", '\0', N_("A-B"),
     N_("one page for each month from A to B (1 to 14); also one month, or a list as 1,4,7"),
     StoreMonths},
    {"from", '\0', N_("YYYY-MM"), N_("with --to: one page for each month from this one"),
     StoreYearMonth<&Options::from>},
    {"to", '\0', N_("YYYY-MM"),
     N_("to this one, across years (the year as --year, the month as --month)"),
     StoreYearMonth<&Options::to>},
    {"save", '\0', N_("FILE"),
     N_("save the page at 512 x 768: BMP for .BMP or .bmp, JPEG for .JPG, .jpg or .jpeg "
        "(- for standard output, as JPEG)"),
     StoreText<&Options::save>},
    {"export", '\0', N_("FILE"),
     N_("write the page itself, 640 x 960, as a bitmap file (- for standard output)"),
     StoreText<&Options::export_page>},
    {"print", '\0', N_("H|B|A"),
     N_("print the page on the default printer as the window does, on a postcard (H), "
        "B5 (B) or A4 (A)"),
     StorePaper<&Options::print>},
    {"printer", '\0', N_("NAME"),
     N_("print on this printer instead of the default: a queue's name, or an IPP printer's "
        "address such as ipp://host/ipp/print"),
     StoreText<&Options::printer>},
    {"no-wait", '\0', nullptr,
     N_("leave the print job to the printer once it prints it, as lp does, instead of waiting "
        "until it has printed"),
     StoreSwitch<&Options::no_wait>},
    {"paper-must-match", '\0', nullptr,
     N_("fail instead of printing on another sheet when the printer lacks the paper"),
     StoreSwitch<&Options::paper_must_match>},
    {"pdf", '\0', N_("FILE"),
     N_("write the document the printer would get into FILE (- for standard output), on the "
        "full sheet of --paper"),
     StoreText<&Options::pdf>},
    {"paper", '\0', N_("H|B|A"), N_("the paper of --pdf's pages"), StorePaper<&Options::paper>},
    {"dpi", '\0', N_("N"),
     N_("draw --pdf's pages at N dots per inch (72 to 1200, default 350): the photo one image "
        "of that many pixels, the calendar's texts as text in the embedded font"),
     StoreDpi},
    {"raster", '\0', nullptr,
     N_("put each page into --pdf as the 640 x 960 picture itself instead, as --export writes it"),
     StoreSwitch<&Options::raster>},
    {"lossless", '\0', nullptr,
     N_("put --pdf's photos in losslessly (deflated) instead of as JPEG at quality 94"),
     StoreSwitch<&Options::lossless>},
    {"bleed", '\0', N_("MM"),
     N_("draw --pdf's white margin MM millimetres beyond the paper's edge for a print shop "
        "to trim (3 is the common request), and set each page's TrimBox and BleedBox"),
     StoreBleed},
    {"crop-marks", '\0', nullptr,
     N_("put trim marks outside the bleed, on a sheet 10 mm larger all round"),
     StoreSwitch<&Options::crop_marks>},
    {"week-start", '\0', N_("sunday|monday"),
     N_("start the grid's weeks on Sunday (the default) or Monday; Sunday stays red, "
        "Saturday blue"),
     StoreWeekStart},
    {"era", '\0', nullptr,
     N_("give the era year in the heading as well: 2027年（令和9年）5月, both eras in a month "
        "that changes (from 1873, 明治6年)"),
     StoreDayChoice<&days::DayChoices::era>},
    {"rokuyo", '\0', nullptr,
     N_("put each day's 六曜 (大安, 赤口, 先勝, 友引, 先負, 仏滅) beside its number, from the "
        "lunisolar calendar worked out for Japan (1900 to 2100)"),
     StoreDayChoice<&days::DayChoices::rokuyo>},
    {"holiday-names", '\0', nullptr,
     N_("write each holiday's name (as --holidays names it) in its cell, below the number"),
     StoreDayChoice<&days::DayChoices::holiday_names>},
    {"dates", '\0', N_("FILE"),
     N_("mark the family's days of a CSV or iCalendar file in their cells, below the "
        "number; given more than once, the files add up"),
     StoreAppended<&Options::dates_files>, true},
    {"holidays", '\0', N_("Y[-Y]"),
     N_("list the national holidays of the years instead of making pages"), StoreHolidays},
    {"holidays-format", '\0', N_("text|csv|ics"),
     N_("the list as lines (text, the default), CSV, or iCalendar (ics)"), StoreHolidaysFormat},
    {"bom", '\0', nullptr,
     N_("begin the CSV list with a byte-order mark, so that Excel reads it as UTF-8"),
     StoreSwitch<&Options::byte_order_mark>},
    {"jobs", '\0', N_("N"),
     N_("work on up to N at once (default: the processors the run may use): photos read, "
        "pages made, printed photos decoded; what is written and told is the same for any N"),
     StoreJobs},
    {"help", 'h', nullptr, N_("show this help and exit"), StoreSwitch<&Options::help>},
    {"version", '\0', nullptr, N_("show the version and exit"), StoreSwitch<&Options::version>},
};
// An option is known by its index in kOptions throughout the parsing: in the codes given to
// getopt_long and in the record of what was already given.
constexpr int kOptionCount = static_cast<int>(std::size(kOptions));

// getopt_long reports an option by this value; short options by their letter.
int OptionCode(int index) {
  // Codes from 256 up lie above every character, so a long option cannot be mistaken for a letter:
  // "load", at index 0, gets 256, while "help" gets the code of 'h' whether typed as -h or --help.
  // They also keep clear of the ':' and '?' by which getopt_long reports trouble.
  const char letter = kOptions[index].short_name;
  return letter != '\0' ? letter : 256 + index;
}

// The way back from OptionCode. It finds nothing for 0 or for a letter no row has, which is how
// ParseArguments tells an unknown option from a known one misused.
std::optional<int> OptionIndex(int code) {
  for (int i = 0; i < kOptionCount; ++i) {
    if (OptionCode(i) == code) return i;
  }
  return std::nullopt;
}

// Messages name an option by its full long name, also when it was typed as a letter or a shortened
// prefix.
std::string Spelling(const OptionEntry& entry) {
  return std::string("--") + entry.name;
}

// Terminal columns of a UTF-8 text, taking the characters the translations
// bring (kana and kanji) as two columns wide.
std::size_t Columns(const std::string& text) {
  // Counts characters by their first bytes. 年 is E5 B9 B4 in UTF-8: E5 counts two columns and the
  // other two bytes are skipped, where size() would say three. ASCII letters and two-byte
  // characters count one.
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
  // Both beginnings are six columns wide, so the long names line up whether or not there is a
  // letter before them.
  std::string column = entry.short_name != '\0' ? std::string("  -") + entry.short_name + ", "
                                                : std::string("      ");
  column += Spelling(entry);
  // The value name is translated here, so the width of the column depends on the language and can
  // only be measured on the finished text.
  if (entry.value_name) column += std::string("=") + Tr(entry.value_name);
  return column;
}

// True when an option changes what the calendar's cells show.
bool DayChoicesGiven(const Options& options) {
  // The week start has its own flag because an explicit Sunday equals the default, and the dates
  // files are asked for separately because their days join `day_choices` only when the run reads
  // them.
  return options.week_start_given || !options.day_choices.plain() || !options.dates_files.empty();
}

// Refuses what getopt_long accepts but the command cannot run.
std::optional<std::string> Contradiction(const Options& options) {
  // The checks run from top to bottom and the first refusal is the one told. They look at options
  // in combination, so ParseArguments calls this only after the last argument has been stored.
  if (options.holidays_from != 0) {
    const bool pages = options.load || !options.photos.empty() || options.photo_folder ||
                       options.fit_given || options.year || options.month ||
                       !options.months.empty() || options.save || options.export_page ||
                       options.print || options.pdf || options.paper || options.dpi ||
                       options.raster || options.lossless || options.bleed || options.crop_marks ||
                       DayChoicesGiven(options);
    if (pages) return Tr("--holidays makes no pages: give it alone or with --holidays-format");
  } else if (options.holidays_format_given) {
    return Tr("--holidays-format needs --holidays");
  }
  // --from alone is enough here; that --to comes with it is checked further down.
  if (DayChoicesGiven(options) && !options.year && !options.month && options.months.empty() &&
      !options.from) {
    return Tr(
        "--week-start, --era, --rokuyo, --holiday-names and --dates need a calendar: "
        "give --year, --month, --months or --from");
  }
  // Asked before the name is looked at, so an empty --printer without --print is told about the
  // missing --print.
  if (options.printer && !options.print) return Tr("--printer needs --print");
  if ((options.no_wait || options.paper_must_match) && !options.print)
    return Tr("--no-wait and --paper-must-match need --print");
  // "--printer=" does give the option, with an empty text: the optional has a value, and only this
  // test catches it.
  if (options.printer && options.printer->empty()) return Tr("--printer needs a printer's name");
  // The format is CSV only when --holidays-format said so, and that has been found to need
  // --holidays above, so this one comparison covers both conditions.
  if (options.byte_order_mark && options.holidays_format != HolidayFormat::kCsv)
    return Tr("--bom needs --holidays-format csv");
  // A run that lists holidays makes no page, so it needs no place to put one.
  const bool pages_made = options.holidays_from == 0 && !options.help && !options.version;
  if (pages_made && !options.save && !options.export_page && !options.print && !options.pdf)
    return Tr("the pages would go nowhere: give --save, --export, --print or --pdf");
  if (options.photo_folder && !options.photos.empty())
    return Tr("--photo and --photos exclude each other");
  if (options.fit_given && options.photos.empty() && !options.photo_folder)
    return Tr("--fit needs --photo or --photos");
  if (!options.months.empty() && options.month)
    return Tr("--month and --months exclude each other");
  // Two has_value() that differ mean that exactly one of the pair was given; --from and --to are
  // checked the same way below.
  if (options.pdf.has_value() != options.paper.has_value())
    return Tr("--pdf and --paper go together");
  if (options.pdf && options.print) return Tr("--print and --pdf exclude each other");
  if ((options.dpi || options.raster || options.bleed || options.crop_marks) && !options.pdf)
    return Tr("--dpi, --raster, --bleed and --crop-marks need --pdf");
  if (options.dpi && options.raster) return Tr("--dpi and --raster exclude each other");
  // The option is about how photos go into drawn pages; with --raster each page is one picture,
  // with no photo of its own to deflate.
  if (options.lossless && (!options.pdf || options.raster))
    return Tr("--lossless needs --pdf, and its pages drawn");
  // Must come before the lines that follow: they read `to` whenever `from` is set, and only this
  // check makes sure that it is there.
  if (options.from.has_value() != options.to.has_value()) return Tr("--from and --to go together");
  if (options.from && (options.year || options.month || !options.months.empty()))
    return Tr("--from and --to exclude --year, --month and --months");
  // YearMonth compares the year first and then the month, so 2026-11 comes before 2027-10 although
  // 11 is the larger month. Equal ends are allowed and give one page.
  if (options.from && *options.to < *options.from) return Tr("--to comes before --from");
  // A single page needs no field in its name, so "--months 5" and a --from equal to --to do not
  // count as several.
  const bool several = options.months.size() > 1 || (options.from && *options.to != *options.from);
  // With 2026-11 to 2027-12 both Novembers would get the same name from {month} alone; within one
  // year the month is enough.
  const bool years = options.from && options.to->year != options.from->year;
  // The PDF is not asked for these fields, since it holds all pages in one file. A "-" contains no
  // {month} either, so standard output is refused for --save and --export when there are several
  // months.
  for (const auto* name : {&options.save, &options.export_page}) {
    if (*name && several && name->value().find(kMonthField) == std::string::npos)
      return Tr("with several months, file names need {month}");
    if (*name && years && name->value().find(kYearField) == std::string::npos)
      return Tr("with pages in several years, file names need {year}");
  }
  // Every name follows the dialogs' rules, whoever reads the file.
  std::vector<std::string> names = options.photos;
  // Files read and files written are gathered in one list, so that the same rule reaches all of
  // them.
  names.insert(names.end(), options.dates_files.begin(), options.dates_files.end());
  for (const auto* name :
       {&options.photo_folder, &options.load, &options.save, &options.export_page, &options.pdf}) {
    if (*name) names.push_back(**name);
  }
  // FileNameError answers with an empty text for a usable name, so the first text that is not
  // empty is the refusal.
  for (const std::string& name : names) {
    if (std::string error = FileNameError(name); !error.empty()) return error;
  }
  // Only the encoding is checked: whether the text makes sense as a year or a month is not decided
  // here.
  for (const auto* text : {&options.year, &options.month}) {
    if (*text && !Utf8ToCp932(**text)) {
      return Fill(Tr("\"%s\" has characters the program cannot keep (it works in Shift-JIS)"),
                  {**text});
    }
  }
  // The endings are compared with their case, so "page.Jpg" and "page.JPEG" are refused. "-" is
  // let through because standard output has no ending.
  if (options.save && *options.save != "-" &&
      !(options.save->ends_with(".BMP") || options.save->ends_with(".bmp") ||
        options.save->ends_with(".JPG") || options.save->ends_with(".jpg") ||
        options.save->ends_with(".jpeg"))) {
    return Tr("--save needs a name ending in .BMP, .bmp, .JPG, .jpg or .jpeg");
  }
  return std::nullopt;
}

}  // namespace

// Printed by main on standard error after a refusal, and by itself when no option was given at
// all.
std::string Usage() {
  // Translators: "Usage:" must stay the word help2man's catalogue has for
  // it, so that the manual finds the synopsis.
  return Fill(Tr("Usage: %s [OPTION]...\n"), {kProgram}) +
         Fill(Tr("Try '%s --help' for more information.\n"), {kProgram});
}

// The list of options comes from kOptions, while the paragraphs around it are written by hand: a
// change in what an option does has to be carried into them as well. Headings and paragraphs are
// separate messages, so an edit to one leaves the translations of the others alone.
std::string Help() {
  std::string help = Fill(Tr("Usage: %s [OPTION]...\n"), {kProgram});
  help +=
      Tr("Make calendar pages without a window, with the same commands as the ポムリノ window.\n"
         "The steps run in this order: load, photo, calendar, save, export, print; each\n"
         "runs when its option is given, the calendar step for --year, --month or\n"
         "--months.\n");
  // Translators: a heading help2man knows; keep its catalogue's word.
  help += std::string("\n") + Tr("Options:") + "\n";
  // The column where the help texts begin. The "Files:" and "Exit status:" texts further down have
  // the same indent typed into them, so the number cannot change alone.
  constexpr std::size_t kColumn = 24;
  for (const OptionEntry& entry : kOptions) {
    std::string line = OptionColumn(entry);
    // Counted in columns, not bytes, or lines with translated value names would be padded too
    // little.
    const std::size_t width = Columns(line);
    // At least two spaces must separate the option from its text. "      --load=FILE" is 17 wide
    // and gets 7 spaces; "      --paper-must-match" is 24 wide, so its text starts on the next
    // line. The comparison also keeps `kColumn - width`, which is unsigned, from wrapping round.
    line +=
        width + 2 <= kColumn ? std::string(kColumn - width, ' ') : "\n" + std::string(kColumn, ' ');
    // The help text stays on one line however long it is; nothing here wraps it.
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
  // The rule about backslashes holds for every file option because Contradiction puts all their
  // names through FileNameError before anything runs.
  help +=
      Tr("File names follow the window's dialogs: C:\\ at the start stands for the home\n"
         "folder, for every option alike; a backslash or yen sign elsewhere would\n"
         "separate folders and is refused. Names in any letters work, and the names\n"
         "printed are the files written, byte for byte, one a line, except that a\n"
         "backslash is printed twice and a control character (bytes 1 to 31 and 127)\n"
         "as a backslash and its three octal digits: a newline in a name is \\012.\n"
         "A standard output that cannot be written is an error (exit status 1).\n"
         "The year and month must be representable in Shift-JIS, the encoding the\n"
         "program works in.\n"
         "A file that exists and is write-protected is not replaced; a replaced file of\n"
         "the user's own keeps its permission bits, without set-user-ID, set-group-ID\n"
         "and sticky. A file of another user, or a symbolic link, is replaced by a new\n"
         "file with the permissions the umask gives; the file a link pointed to is left\n"
         "as it was. A pipe or a device such as /dev/null (or a link to one) is written\n"
         "into; a folder, a socket or another special file (or a link to one) is\n"
         "refused.\n");
  // The resolutions are typed into this text. The default of 350 dpi also stands in the help line
  // of --dpi, so the two have to be changed together.
  help +=
      Tr("--print asks the printer for the paper and for colour where it has them, and\n"
         "puts the page at the printable area's corner, reduced to fit it where needed;\n"
         "it waits until the page has printed (--no-wait: until the printer prints it),\n"
         "telling where the job is, and a printer failure ends the run, also a job left\n"
         "waiting behind a stopped printer, with the printer's own words. A printer\n"
         "without the paper prints on its A4, else its B5, else its default sheet, and a\n"
         "warning names it (--paper-must-match: the run fails instead). --printer picks\n"
         "the printer, by queue name or ipp:// address; without it the default printer\n"
         "prints. --pdf writes that document for a printer without margins; with\n"
         "--months it holds one page a month, in order.\n"
         "Both draw the page anew at the resolution of the paper: --print at the\n"
         "printer's own (its driver's, at most 600 dpi, 300 dpi when it tells none),\n"
         "--pdf at 350 dpi or --dpi's. The photo, cropped or fitted as on the page, is\n"
         "resampled from its own pixels into the frame, decoded once at the smallest\n"
         "scale that gives that resolution, and goes in as JPEG (--lossless: deflated);\n"
         "the texts are set from the font's outlines; the layout is the 640 x 960\n"
         "page's. A page loaded with --load prints as its picture. The PDF is named by\n"
         "the calendar's months, with one outline entry a page, and has an sRGB output\n"
         "intent, its fonts embedded and no transparency; two runs write the same file\n"
         "(its dates are SOURCE_DATE_EPOCH's, or none).\n"
         "With --bleed and --crop-marks, each page's TrimBox is the paper and its\n"
         "BleedBox the paper and the bleed.\n");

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
  // What is asked of the names here is enforced by Contradiction, for --save and --export.
  help +=
      Tr("With --from and --to, the pages run from the one month to the other, over\n"
         "the end of a year if need be, in one run, each photo decoded once; names must\n"
         "then contain {month}, and {year} when the pages fall in more than one year.\n"
         "Any name may contain {year}: the page's year in four digits with --from, else\n"
         "the year as --year gives it (this year without it).\n");
  // The sample lines match the labels shown above them for a page of 2027: 健太 since 2017 gives
  // 10歳, the word used when none is given, and 結婚 since 2002 with the word 周年 gives 25周年.
  help +=
      Tr("--dates reads a CSV file (UTF-8, also with a byte order mark, or Shift-JIS as\n"
         "Excel saves it) with one day a line, or an iCalendar file (.ics) of all-day\n"
         "events; events at a time of day are left out:\n"
         "  MM-DD,label                 every year\n"
         "  MM-DD,label,YYYY[,word]     every year, with the years since YYYY and the\n"
         "                              word (歳 when none): 健太 10歳, 結婚 25周年\n"
         "  YYYY-MM-DD,label            that day only\n"
         "Lines beginning with # are skipped. An event that repeats every year\n"
         "(RRULE:FREQ=YEARLY, also with COUNT or UNTIL) is marked from its first year.\n"
         "A 29 February every year shows on the 28th in other years. The labels are\n"
         "drawn in green below the day's number, shortened where they do not fit;\n"
         "--holiday-names adds the holiday's name in red before them. A line that\n"
         "cannot be read ends the run with the file's name, the line number and the\n"
         "reason, before any page is made. --rokuyo puts the 六曜 in grey beside the\n"
         "number, from new moons and the Sun's principal terms worked out for Japan\n"
         "Standard Time (1900 to 2100; 2033 has 閏11月 as the almanacs decided).\n"
         "Example CSV:\n"
         "  05-05,健太,2017\n"
         "  06-10,結婚,2002,周年\n"
         "  2027-08-11,引っ越し\n"
         "The window shows the same choices when the settings file says so.\n");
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
  // Listed although the batch leaves this file alone: a week-start=monday set there changes the
  // window's pages, while a page made here takes its choices from the command line.
  help +=
      Tr("  $XDG_CONFIG_HOME/pomurino/pomurino.conf\n"
         "                        the window's settings (~/.config/pomurino/ without an\n"
         "                        absolute XDG_CONFIG_HOME), lines such as dates=FILE,\n"
         "                        holiday-names=yes, era=yes, rokuyo=yes and\n"
         "                        week-start=monday; only a file of the user's own that\n"
         "                        no one else may write is read. The batch does not\n"
         "                        read it.\n");
  // Translators: a heading the manual's writer turns into a section of its own;
  // keep the colon.
  help += std::string("\n") + Tr("Exit status:") + "\n";
  // Status 2 comes from main, when ParseArguments returns no options. 0 and 1 come from Run or,
  // after --help and --version, from whether standard output could be written.
  help +=
      Tr("  0                     every page was made\n"
         "  1                     a step failed: the program's message is printed on\n"
         "                        standard error, and the page that failed leaves no file\n"
         "  2                     wrong arguments, or nothing to do\n");
  // Translators: a heading help2man knows; keep its catalogue's word.
  help += std::string("\n") + Tr("Examples:") + "\n";
  // Commands read the same in every language, so they are not translated. They obey the checks in
  // Contradiction: the last one crosses a year and therefore has both {year} and {month} in its
  // name.
  help +=
      "  $ pomurino-batch --photo=mountain.jpg --year=2027 --month=1 --save=january.JPG\n"
      "  $ pomurino-batch --year 2027 --months 1-12 --save 'cal{month}.BMP'\n"
      "  $ pomurino-batch --year 2027 --months 1-12 --pdf 2027.pdf --paper A\n"
      "  $ pomurino-batch --photos ~/gift --fit crop --year 2027 --months 1-12 "
      "--pdf gift.pdf --paper B\n"
      "  $ pomurino-batch --holidays 2027 --holidays-format ics > holidays-2027.ics\n"
      "  $ pomurino-batch --year 2027 --months 1-12 --dates family.csv --holiday-names "
      "--era --rokuyo --week-start monday --pdf 2027.pdf --paper A\n"
      "  $ pomurino-batch --photo=sea.jpg --from 2026-11 --to 2027-10 --save "
      "'{year}-{month}.JPG'\n";
  return help;
}

// The name, a space and the version on one line is the form help2man expects of --version.
std::string Version() {
  return std::string(kProgram) + " " + POMURINO_VERSION + "\n";
}

// Each option found goes straight to the `store` of its row, and the first one refused ends the
// parsing. Conflicts between options are looked for once all are in. getopt_long keeps its place
// in global variables, so two threads must not be in here at the same time.
Parsed ParseArguments(const std::vector<std::string>& arguments) {
  // getopt_long permutes the vector it is given, so it gets copies.
  std::vector<std::string> words{kProgram};
  words.insert(words.end(), arguments.begin(), arguments.end());
  // The pointers lead into the strings of `words`, so that vector must be complete by now: adding
  // a word later could move the strings and leave the pointers dangling.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  // The closing null pointer that main's own argv has as well.
  argv.push_back(nullptr);

  // The rows follow the order of kOptions. Their null flag pointer makes getopt_long return the
  // option's code instead of storing it somewhere.
  std::vector<option> table;
  std::string short_options = ":";  // ':' for a missing value, so it is told apart
  for (int i = 0; i < kOptionCount; ++i) {
    const OptionEntry& entry = kOptions[i];
    const int takes = entry.value_name ? required_argument : no_argument;
    table.push_back({entry.name, takes, nullptr, OptionCode(i)});
    if (entry.short_name != '\0') {
      short_options += entry.short_name;
      // The colon tells getopt_long that the letter takes a value, as required_argument does for
      // the long name.
      if (entry.value_name) short_options += ':';
    }
  }
  // getopt_long is not told how many rows there are; it stops at this one of zeros.
  table.push_back({nullptr, 0, nullptr, 0});

  // Counted from `words`, because `argv` has the closing null pointer as one more element.
  const int argc = static_cast<int>(words.size());
  ::optind = 0;  // glibc: start over, as for a new argument vector
  ::opterr = 0;  // the messages are ours, in the user's language
  Options options;
  // Indexed as kOptions is, to notice an option given a second time.
  std::vector<bool> given(kOptionCount, false);
  bool anything = false;
  for (;;) {
    const int code = ::getopt_long(argc, argv.data(), short_options.c_str(), table.data(), nullptr);
    // Reached at the end of the arguments or after "--"; `optind` then stands at the first word
    // that is not an option.
    if (code == -1) break;
    // A value is missing at the very end, as in "pomurino-batch --save". `optopt` holds the code
    // of the option, which is one from the table, so the index can be read without a test.
    if (code == ':') {
      return {std::nullopt,
              Fill(Tr("option '%s' needs a value"), {Spelling(kOptions[*OptionIndex(::optopt)])})};
    }
    // getopt_long reports three cases this way. For "--raster=yes" `optopt` is the code of a known
    // switch. For "-x" it is the unknown letter. For an unknown or ambiguous long name, such as
    // "--pho", which could be --photo or --photos, it is 0.
    if (code == '?') {
      if (const std::optional<int> known = OptionIndex(::optopt); ::optopt != 0 && known) {
        return {std::nullopt, Fill(Tr("option '%s' takes no value"), {Spelling(kOptions[*known])})};
      }
      // With `optopt` at 0 the word itself has to be shown; getopt_long has already stepped past
      // it, so it is the one before `optind`.
      const std::string word =
          ::optopt != 0 ? std::string("-") + static_cast<char>(::optopt) : argv[::optind - 1];
      return {std::nullopt, Fill(Tr("unknown or ambiguous option '%s'"), {word})};
    }
    // Past the two cases above, the code is one that OptionCode made for the table, so an index is
    // found for it.
    const int index = *OptionIndex(code);
    const OptionEntry& entry = kOptions[index];
    // Even the same value twice is refused, instead of letting the last one win unnoticed.
    if (given[index] && !entry.repeatable)
      return {std::nullopt, Fill(Tr("option '%s' given twice"), {Spelling(entry)})};
    given[index] = true;
    anything = true;
    // `optarg` is null for a switch, and a std::string cannot be made from a null pointer, hence
    // the empty text.
    if (auto refused = entry.store(options, ::optarg ? ::optarg : ""))
      return {std::nullopt, *refused};
    // Returns at once, so neither later arguments nor conflicts stand in the way: "--help
    // --nonsense" shows the help. A mistake before it is still told first.
    if (options.help || options.version) return {options, ""};
  }
  // getopt_long has moved the words that are not options behind the others, so anything left over
  // starts at `optind`, wherever it was typed. The command takes no such words.
  if (::optind < argc)
    return {std::nullopt, Fill(Tr("unexpected argument '%s'"), {argv[::optind]})};
  // No options and no error either: main then prints the usage without a complaint and exits with
  // 2. A lone "--" ends here too.
  if (!anything) return {std::nullopt, ""};
  // Comes last, when every value has passed its own check and the missing ones are known to be
  // missing.
  if (auto refused = Contradiction(options)) return {std::nullopt, *refused};
  return {options, ""};
}

}  // namespace pomurino::batch
