#include "tools/batch.h"

#include <stdlib.h>

#include <charconv>
#include <filesystem>
#include <ostream>

#include "app/main_routine.h"
#include "app/menu_layout.h"
#include "files/files.h"
#include "platform/bmp_file.h"
#include "platform/instance_lock.h"
#include "platform/local_time.h"
#include "platform/script/scripted_host.h"
#include "platform/sjis.h"
#include "state/program_state.h"

namespace pomurino::batch {
namespace {

constexpr const char* kMonthField = "{month}";

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::optional<int> ParseInt(const std::string& text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A folder of its own for this run's work file, so that batch runs started in
// the same second never share one.
class RunFolder {
 public:
  RunFolder() {
    std::error_code error;
    const std::filesystem::path base = DefaultPrivateFolder();
    std::filesystem::create_directories(base, error);
    std::string pattern = (base / "batch-XXXXXX").string();
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~RunFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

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
      err_ << "page " << page << "/" << pages_ << ": " << what << "\n";
    }
  }

 private:
  std::ostream& err_;
  bool terminal_;
  int pages_;
};

}  // namespace

std::string NameForMonth(const std::string& pattern, int month) {
  std::string name = pattern;
  const std::string digits = (month < 10 ? "0" : "") + std::to_string(month);
  for (std::size_t at = name.find(kMonthField); at != std::string::npos;
       at = name.find(kMonthField, at + digits.size())) {
    name.replace(at, std::string(kMonthField).size(), digits);
  }
  return name;
}

std::string Usage() {
  return "usage: pomurino-batch [--load FILE] [--photo FILE] [--year Y] [--month M | --months "
         "A-B]\n"
         "                      [--save FILE] [--export FILE] [--help]\n";
}

std::string Manual() {
  return Usage() +
         "\n"
         "Makes calendar pages without a window, with the same commands as the ポムリノ window.\n"
         "Steps run in this order: load, photo, calendar, save, export; each is optional.\n"
         "\n"
         "  --load FILE     load a saved page (BMP, or JPEG when the name ends in JPG or jpg)\n"
         "  --photo FILE    load a photo into the top half (same rule for JPEG names)\n"
         "  --year Y        the year, as typed in the year dialog (default: this year)\n"
         "  --month M       the month, as typed in the month dialog (default: this month;\n"
         "                  13 and 14 are January and February of the following year)\n"
         "  --months A-B    one page for each month from A to B (1..14)\n"
         "  --save FILE     save the page at 512 x 768: a bitmap for names ending in .BMP or\n"
         "                  .bmp, JPEG for .JPG, .jpg or .jpeg. As in the window, \".BMP\" or\n"
         "                  \".JPG\" is added unless the name already ends in it exactly, so\n"
         "                  page.bmp is written as page.bmp.BMP. The names written are printed.\n"
         "  --export FILE   write the page itself, 640 x 960, as a bitmap file, named as given\n"
         "\n"
         "With --months, file names must contain {month}, which becomes the two-digit month.\n"
         "A failure prints the program's message and exits with status 1; a page that fails\n"
         "leaves no file. Wrong arguments exit with status 2.\n";
}

std::optional<Options> ParseArguments(const std::vector<std::string>& arguments,
                                      std::string& error) {
  Options options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& flag = arguments[i];
    if (flag == "--help" || flag == "-h") {
      options.help = true;
      return options;
    }
    std::optional<std::string>* slot = nullptr;
    if (flag == "--load")
      slot = &options.load;
    else if (flag == "--photo")
      slot = &options.photo;
    else if (flag == "--year")
      slot = &options.year;
    else if (flag == "--month")
      slot = &options.month;
    else if (flag == "--save")
      slot = &options.save;
    else if (flag == "--export")
      slot = &options.export_page;
    else if (flag != "--months") {
      error = "unknown argument " + flag;
      return std::nullopt;
    }
    if (i + 1 >= arguments.size()) {
      error = flag + " needs a value";
      return std::nullopt;
    }
    const std::string& value = arguments[++i];
    if (slot) {
      if (slot->has_value()) {
        error = flag + " given twice";
        return std::nullopt;
      }
      *slot = value;
      continue;
    }
    const std::size_t dash = value.find('-');
    const auto first = dash == std::string::npos ? std::nullopt : ParseInt(value.substr(0, dash));
    const auto last = dash == std::string::npos ? std::nullopt : ParseInt(value.substr(dash + 1));
    if (!first || !last || *first < 1 || *last > 14 || *first > *last) {
      error = "--months takes A-B with 1 <= A <= B <= 14";
      return std::nullopt;
    }
    options.first_month = *first;
    options.last_month = *last;
  }
  if (options.first_month != 0 && options.month) {
    error = "--month and --months exclude each other";
    return std::nullopt;
  }
  const bool several = options.first_month != 0 && options.last_month > options.first_month;
  for (const auto* name : {&options.save, &options.export_page}) {
    if (*name && several && name->value().find(kMonthField) == std::string::npos) {
      error = "with several months, file names need {month}";
      return std::nullopt;
    }
  }
  for (const auto* name : {&options.load, &options.photo, &options.save, &options.export_page,
                           &options.year, &options.month}) {
    if (*name && !Utf8ToCp932(**name)) {
      error = "\"" + **name + "\" has characters the program cannot keep (it works in Shift-JIS)";
      return std::nullopt;
    }
  }
  if (options.save && !(EndsWith(*options.save, ".BMP") || EndsWith(*options.save, ".bmp") ||
                        EndsWith(*options.save, ".JPG") || EndsWith(*options.save, ".jpg") ||
                        EndsWith(*options.save, ".jpeg"))) {
    error = "--save needs a name ending in .BMP, .bmp, .JPG, .jpg or .jpeg";
    return std::nullopt;
  }
  return options;
}

int Run(const Options& options, std::ostream& out, std::ostream& err, bool err_is_terminal) {
  RunFolder run_folder;
  if (run_folder.path().empty()) {
    err << "pomurino-batch: cannot make a private folder under " << DefaultPrivateFolder() << "\n";
    return 1;
  }

  ScriptedHost host;
  host.SetHomeFolder(DefaultHomeFolder());
  host.SetPrivateFolder(run_folder.path());
  host.SetNow(LocalTimeNow());

  // Every message box but the question before replacing a file means the page
  // failed: print it and stop.
  const std::string save_caption(kSaveDialogTitle.begin(), kSaveDialogTitle.end());
  host.SetMessageBoxPolicy([&](const DialogRecord& box) -> std::optional<MessageAnswer> {
    if (box.title == save_caption) return MessageAnswer::kOk;
    if (err_is_terminal) err << "\n";
    err << "pomurino-batch: " << box.title << ": " << box.text << "\n";
    throw ProgramEnd{1};
  });

  std::optional<Runtime> runtime;
  std::unique_ptr<ProgramState> state;
  auto press = [&](MenuEntry entry) {
    const Point p = MenuEntryCentre(entry);
    host.Press(p.x, p.y);
  };
  bool export_failed = false;

  if (options.load) {
    press(MenuEntry::kLoadCalendar);
    host.Answer(DialogReply::Text(*options.load));
  }
  if (options.photo) {
    press(MenuEntry::kLoadPhoto);
    host.Answer(DialogReply::Text(*options.photo));
  }

  std::vector<std::optional<int>> months;  // nullopt: no calendar step
  const bool calendar = options.year || options.month || options.first_month != 0;
  if (options.first_month != 0) {
    for (int m = options.first_month; m <= options.last_month; ++m) months.push_back(m);
  } else {
    months.push_back(std::nullopt);
  }
  Progress progress(err, err_is_terminal, static_cast<int>(months.size()));
  int page = 0;
  for (const std::optional<int>& month : months) {
    const int month_for_names = month.value_or(0);
    if (calendar) {
      press(MenuEntry::kMakeCalendar);
      // Without an answer the dialog's default (today) stands.
      host.Answer([&options](const DialogRecord& d) {
        return DialogReply::Text(options.year.value_or(d.default_text));
      });
      host.Answer([&options, month](const DialogRecord& d) {
        if (month) return DialogReply::Text(std::to_string(*month));
        return DialogReply::Text(options.month.value_or(d.default_text));
      });
    }
    if (options.save) {
      const std::string name = month ? NameForMonth(*options.save, month_for_names) : *options.save;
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
      const std::string name =
          month ? NameForMonth(*options.export_page, month_for_names) : *options.export_page;
      host.Then([&, name] {
        const Status status = WriteBmpFile(*state->pageImage.image, name);
        if (!status.ok()) {
          err << "pomurino-batch: " << name << ": " << status.failure().message << "\n";
          export_failed = true;
          throw ProgramEnd{1};
        }
        out << name << "\n";
      });
    }
    ++page;
    host.Then([&progress, page, month] {
      progress.PageDone(page, month ? "month " + std::to_string(*month) : std::string("page"));
    });
  }
  press(MenuEntry::kExit);

  try {
    runtime.emplace(host);
  } catch (const ProgramEnd& end) {
    for (const std::string& report : host.fatal_reports())
      err << "pomurino-batch: " << report << "\n";
    return end.exit_code == 0 ? 1 : end.exit_code;
  }
  state = std::make_unique<ProgramState>(*runtime);
  const int code = RunMainRoutine(*state);
  for (const std::string& report : host.fatal_reports())
    err << "pomurino-batch: " << report << "\n";
  if (code != 0 || export_failed || !host.fatal_reports().empty()) return 1;
  if (!host.script_done()) {
    err << "pomurino-batch: the program ended before all pages were made\n";
    return 1;
  }
  return 0;
}

}  // namespace pomurino::batch
