// The batch command's run: the pages planned from the options, the photos
// read, and the program's menu pressed through for each page on the scripted
// host, its dialogs answered from the options.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>

#include "app/main_routine.h"
#include "app/menu_layout.h"
#include "batch.h"
#include "commands/photo_save_load/files.h"
#include "commands/print/printing.h"
#include "days/dates_file.h"
#include "hosts/script/scripted_host.h"
#include "image/bmp_file.h"
#include "in_parallel.h"
#include "messages.h"
#include "page_names.h"
#include "photo_plan.h"
#include "print_photos.h"
#include "printing_plugin/loader/plugged_printers.h"
#include "reasons.h"
#include "run_folder.h"
#include "state/program_state.h"
#include "system/atomic_file.h"
#include "system/folders.h"
#include "system/local_time.h"
#include "tools/scripted_session.h"

namespace pomurino::batch {

bool WroteStandardOutput(std::ostream& out, std::ostream& err) {
  out.flush();
  if (out) return true;
  err << kProgram << ": " << Tr("writing to standard output failed") << "\n";
  return false;
}

namespace {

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

// The pages' files settled at once: enough that one flush of the disk serves
// many pages, few enough that the descriptors they hold stay far below the
// usual limit of open files.
constexpr std::size_t kFilesPerSettling = 32;

std::string Utf8Of(std::u8string_view text) {
  return {text.begin(), text.end()};
}

int ListHolidays(const Options& options, std::ostream& out, std::ostream& err) {
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  if (options.byte_order_mark) out << "\xEF\xBB\xBF";
  WriteHolidays(out, options.holidays_from, options.holidays_to, options.holidays_format, now);
  return WroteStandardOutput(out, err) ? 0 : 1;
}

// The run's own private folder, for its work file; nullopt, told, when there
// is none.
std::optional<RunFolder> MakeRunFolder(std::ostream& err) {
  std::string folder_problem;
  std::optional<RunFolder> run_folder = RunFolder::Make(folder_problem);
  if (!run_folder) {
    err << kProgram << ": "
        << (folder_problem.empty() ? Fill(Tr("cannot make a private folder under %s"),
                                          {DefaultPrivateFolder().string()})
                                   : folder_problem)
        << "\n";
  }
  return run_folder;
}

// A page to make: the answers to the calendar's questions, and the year its
// file names take.
struct Page {
  std::optional<std::string> year;  // the year question's answer; nullopt: its default
  std::optional<int> month;         // the month question's answer, as a number
  std::string year_for_names;
};

// The pages in order; without a calendar step, one page as loaded.
std::vector<Page> PlanPages(const Options& options, const LocalTime& now) {
  std::vector<Page> pages;
  const std::string this_year = options.year.value_or(std::to_string(now.year));
  if (options.from) {
    for (YearMonth at = *options.from; at <= *options.to;
         at = at.month == 12 ? YearMonth{at.year + 1, 1} : YearMonth{at.year, at.month + 1}) {
      pages.push_back({std::to_string(at.year), at.month, FourDigits(at.year)});
    }
  } else if (!options.months.empty()) {
    for (const int m : options.months) pages.push_back({options.year, m, this_year});
  } else {
    pages.push_back({options.year, std::nullopt, this_year});
  }
  return pages;
}

// A file name for a page. A single page without a month keeps "{month}" as
// written.
std::string NameFor(const std::string& pattern, const Page& page) {
  const std::string named = Replaced(pattern, kYearField, page.year_for_names);
  return page.month ? NameForMonth(named, *page.month) : named;
}

// The name that means standard output, for --save, --export and --pdf. It is
// written as it is open (a pipe, a terminal, a file), never reopened by a
// name such as /dev/stdout, which the writer of files would replace.
constexpr std::string_view kStandardOutput = "-";

std::string Listed(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
  return list;
}

int JobsOf(const Options& options) {
  return options.jobs.value_or(UsableProcessors());
}

// One line when the photos are not one a page: which ones the pages leave
// out, or which ones they show again.
void WarnOfUnevenPhotos(const std::vector<std::filesystem::path>& photos, int pages,
                        std::ostream& err) {
  const std::string counts[] = {TrCount("%s photo", "%s photos", photos.size()),
                                TrCount("%s page", "%s pages", static_cast<unsigned long>(pages))};
  if (const auto unused = UnusedPhotos(photos, pages); !unused.empty()) {
    err << kProgram << ": "
        << Fill(Tr("warning: %s for %s; not used: %s"), {counts[0], counts[1], Listed(unused)})
        << "\n";
  } else if (const auto repeated = RepeatedPhotos(photos, pages); !repeated.empty()) {
    err << kProgram << ": "
        << Fill(Tr("warning: %s for %s; shown again: %s"), {counts[0], counts[1], Listed(repeated)})
        << "\n";
  }
}

// The one photo of a run that stretches it (which the photo step reads as
// it is) when it is a JPEG photo small enough that the program's start is a
// good part of its page: decoded while the program starts. The photo step
// takes the picture if the file is still the same. A larger photo's decoding
// dwarfs the start, and on a thread of its own, away from the program's
// other pictures, it costs more processor time than it saves in waiting.
std::optional<std::filesystem::path> PhotoToDecodeAhead(const Options& options,
                                                        const std::filesystem::path& home) {
  if (options.photo_folder || options.photos.size() != 1 || options.fit != PhotoFit::kStretch) {
    return std::nullopt;
  }
  std::filesystem::path photo = FileSystemName(options.photos.front(), home);
  constexpr std::uintmax_t kMostBytesDecodedAhead = std::uintmax_t{1} << 20;
  std::error_code no_file;
  if (!std::filesystem::is_regular_file(photo, no_file) ||
      std::filesystem::file_size(photo, no_file) > kMostBytesDecodedAhead ||
      ReadsAs(photo.filename().string(), PhotoKindOfFile(photo)) != PhotoKind::kJpeg) {
    return std::nullopt;
  }
  return photo;
}

// The photos of the pages: none, one photo for every page, or one for each
// page in turn. nullopt when a photo cannot be used, which has been
// reported.
std::optional<std::vector<PreparedPhoto>> PagePhotos(const Options& options, int pages,
                                                     const std::filesystem::path& home,
                                                     std::ostream& err) {
  std::vector<std::string> given;
  for (const std::string& photo : options.photos) given.push_back(FileSystemName(photo, home));
  // One photo stretched is the photo command's own business, as in the window.
  if (!options.photo_folder && given.size() <= 1 && options.fit == PhotoFit::kStretch) {
    std::vector<PreparedPhoto> photos;
    for (const std::string& name : given) {
      photos.push_back({name, name, std::nullopt, PhotoArea{}, kPhotoFrame});
    }
    return photos;
  }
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
      return report(
          {*options.photo_folder, Tr("no photos in the folder (JPG, JPEG, BMP, PNG, WebP, HEIC)")});
    }
  } else {
    photos.assign(given.begin(), given.end());
  }
  if (options.photo_folder || photos.size() > 1) WarnOfUnevenPhotos(photos, pages, err);
  // Only the photos that will be shown are read.
  if (static_cast<int>(photos.size()) > pages) photos.resize(static_cast<std::size_t>(pages));
  auto prepared = PreparePhotos(photos, options.fit, JobsOf(options));
  if (const auto* problem = std::get_if<PhotoProblem>(&prepared)) return report(*problem);
  return std::get<std::vector<PreparedPhoto>>(std::move(prepared));
}

// The options' choices for the calendar's cells with the days of every
// --dates file; nullopt when a file cannot be used, which has been reported
// with its name, the line and the reason.
std::optional<days::DayChoices> DayChoicesOf(const Options& options,
                                             const std::filesystem::path& home, std::ostream& err) {
  days::DayChoices choices = options.day_choices;
  for (const std::string& name : options.dates_files) {
    days::DatesOrError read = days::ReadDatesFile(FileSystemName(name, home));
    if (const auto* error = std::get_if<days::DatesError>(&read)) {
      err << kProgram << ": " << name << ": " << ReasonOfDates(*error) << "\n";
      return std::nullopt;
    }
    for (days::MarkedDay& marked : std::get<std::vector<days::MarkedDay>>(read)) {
      choices.marked.push_back(std::move(marked));
    }
  }
  return choices;
}

// The program on the scripted host, scripted page by page: each step presses
// a menu entry and queues the answers to its dialogs; Finish runs it all and
// tells how it went.
class PageScript {
 public:
  PageScript(const Options& options, std::ostream& out, std::ostream& err, bool err_is_terminal,
             const std::filesystem::path& home, PhotoDecodedAhead* photo_ahead)
      : options_(options),
        out_(out),
        err_(err),
        err_is_terminal_(err_is_terminal),
        home_(home),
        session_(RuntimeOptions{.work_files_in_memory = true,
                                .saves = &saves_,
                                .photo_ahead = photo_ahead,
                                .pictures = HugePageRounding::kMostlyFilled}),
        host_(session_.host()),
        cups_printer_(options.printer.value_or("")),
        pdf_printer_(
            options.raster ? std::nullopt
                           : std::optional<int>(options.dpi.value_or(kDefaultPdfResolution)),
            PrintShopMarks{options.bleed.value_or(0), options.crop_marks}, options.lossless),
        print_paper_(options.print ? options.print : options.paper) {}

  void SetUpHost(const RunFolder& run_folder, const LocalTime& now);
  void SetDayChoices(days::DayChoices choices) { session_.SetDayChoices(std::move(choices)); }
  void AnswerMessageBoxes();
  void LoadPage();
  // The photos' files the pages print from, one a page in turn; with the
  // jobs beyond the first decoding the next pages' photos ahead.
  void PlanPrints(const std::vector<PreparedPhoto>& photos, std::size_t pages, int jobs) {
    print_photos_.emplace(photos, pages, print_paper_ ? jobs - 1 : 0);
  }
  void LoadPhoto(const PreparedPhoto& photo, std::size_t page);
  void MakePage(const Page& page, int number, Progress& progress);
  int Finish();
  // For a run made a few pages at a time, one script each: waits until the
  // pages before this script's are done, and says whether they were all
  // made. Until then its files wait unnamed; without them they are given
  // up.
  void WaitForTurn(std::function<bool()> turn) { turn_ = std::move(turn); }
  // The private folder is shared by the scripts of a run: only the first
  // one clears it of work files left behind.
  void ShareFolder() { host_.SetHoldsInstanceLock(false); }

 private:
  void Press(MenuEntry entry) { session_.Press(entry); }
  struct WaitingName {
    std::string file, printed;
  };
  void Written(const std::string& name);
  void SettleBehind();
  bool CaughtUp();
  bool Settled();
  bool Told(const SaveGroup::Settled& settled, const std::vector<WaitingName>& names);
  void MakeCalendar(const Page& page);
  void SavePage(const Page& page);
  void ExportPage(const Page& page);
  void PrintFromPhotoFile(const PreparedPhoto& photo, std::size_t page);
  void SendSavedPage(const std::string& saved);
  void TellJobProgress(const JobProgress& progress);

  const Options& options_;
  std::ostream& out_;
  std::ostream& err_;
  const bool err_is_terminal_;
  const std::filesystem::path home_;
  // The pages' files, flushed to the disk and named a group at a time; the
  // names of those waiting, in the same order, printed once they are there.
  SaveGroup saves_;
  std::vector<WaitingName> waiting_names_;
  // The group before, settled on a thread of its own while the next pages
  // are made; one at a time, so that the files held stay bounded. After a
  // failure there the run stops, and the files made since are given up.
  struct Settling {
    SaveGroup group;
    std::vector<WaitingName> names;
    SaveGroup::Settled settled;
  };
  std::unique_ptr<Settling> settling_;
  std::jthread settler_;
  bool settling_failed_ = false;
  ScriptedSession session_;
  ScriptedHost& host_;
  // The same print job as the window's, or the same document into a file.
  PluggedCupsPrinter cups_printer_;
  PluggedPdfFilePrinter pdf_printer_;
  const std::optional<std::string> print_paper_;
  std::optional<PrintPhotos> print_photos_;
  std::function<bool()> turn_;
  bool export_failed_ = false;
  // Where a page saved for standard output is saved first: the program saves
  // only into files.
  std::filesystem::path saved_for_output_;
  // The names of the files written go to standard output, unless a page
  // does.
  const bool names_on_output_ = options_.save != kStandardOutput &&
                                options_.export_page != kStandardOutput &&
                                options_.pdf != kStandardOutput;
};

// Where the print job has got to, a line each time it gets further.
void PageScript::TellJobProgress(const JobProgress& progress) {
  if (err_is_terminal_) err_ << "\n";
  err_ << kProgram << ": ";
  switch (progress.stage) {
    case JobProgress::Stage::kWaiting:
      err_ << Fill(Tr("print job: waiting behind %s jobs"), {std::to_string(progress.jobs_ahead)});
      break;
    case JobProgress::Stage::kPrinting:
      err_ << Tr("print job: printing");
      break;
    case JobProgress::Stage::kDone:
      err_ << Tr("print job: printed");
      break;
  }
  err_ << "\n";
}

void PageScript::SetUpHost(const RunFolder& run_folder, const LocalTime& now) {
  cups_printer_.WatchJobs(options_.no_wait ? JobWatch::kUntilPrinting : JobWatch::kUntilDone,
                          [this](const JobProgress& progress) { TellJobProgress(progress); });
  if (options_.print) host_.UsePrinter(cups_printer_);
  if (options_.pdf) host_.UsePrinter(pdf_printer_);
  // The batch shows no window: what is drawn there is never composed.
  host_.SetWindowUnseen();
  host_.SetHomeFolder(home_);
  host_.SetPrivateFolder(run_folder.folder());
  // The font is remembered across runs, so beside the runs' folders.
  host_.SetStartUpMemory(run_folder.private_folder());
  // A JPEG, as the save makes of any name but a bitmap file's.
  saved_for_output_ = run_folder.folder().path() / "saved-page.JPG";
  host_.SetNow(now);
}

// Every message box but the question before replacing a file means the page
// failed: print it and stop. A refused year or month cannot be typed again
// here, so it is a wrong argument.
void PageScript::AnswerMessageBoxes() {
  host_.SetMessageBoxPolicy([this](const DialogRecord& box) -> std::optional<MessageAnswer> {
    const DialogWords& words = WordsOf(box.dialog);
    if (box.dialog == Dialog::kReplaceQuestion ||
        (print_paper_ && box.dialog == Dialog::kPrintQuestion)) {
      return MessageAnswer::kOk;
    }
    // "file: reason" for a file that cannot be read, one line as tools print it.
    std::string text;
    for (std::size_t start = 0; start <= box.text.size();) {
      const std::size_t end = std::min(box.text.find('\n', start), box.text.size());
      const std::string_view line = std::string_view(box.text).substr(start, end - start);
      text +=
          (start == 0 ? "" : ": ") + (start == 0 && words.batch_text && line == Utf8Of(words.text)
                                          ? std::string(Tr(words.batch_text))
                                          : NoticeLine(line));
      start = end + 1;
    }
    // The sheet used instead of a paper the printer lacks: the run goes on.
    if (options_.print && box.dialog == Dialog::kPaperInstead && !options_.paper_must_match) {
      err_ << kProgram << ": " << Tr("warning") << ": " << text << "\n";
      return MessageAnswer::kOk;
    }
    if (err_is_terminal_) err_ << "\n";
    err_ << kProgram << ": "
         << (box.title == Utf8Of(kProgramCaption) ? ""
             : words.batch_title                  ? std::string(Tr(words.batch_title)) + ": "
                                                  : NoticeLine(box.title) + ": ")
         << text << "\n";
    throw ProgramEnd{box.dialog == Dialog::kFormatRefused || box.dialog == Dialog::kYearRefused ||
                             box.dialog == Dialog::kMonthRefused
                         ? 2
                         : 1};
  });
}

void PageScript::LoadPage() {
  Press(MenuEntry::kLoadCalendar);
  host_.Answer(DialogReply::Text(FileSystemName(*options_.load, home_)));
}

void PageScript::LoadPhoto(const PreparedPhoto& photo, std::size_t page) {
  // A framed photo is handed over as a bitmap file in memory, made just
  // before its page and closed once the program has read it.
  auto framed_file = std::make_shared<std::optional<ScopedFd>>();
  if (photo.framed) {
    host_.Then([this, &photo, framed_file] {
      Result<ScopedFd> file = BitmapFileInMemory(*photo.framed, "framed photo");
      if (!file.ok()) {
        err_ << kProgram << ": " << photo.file.string() << ": "
             << ReasonOfReading(file.failure(), photo.file, PhotoKind::kBmp) << "\n";
        throw ProgramEnd{1};
      }
      framed_file->emplace(std::move(file).value());
    });
  }
  Press(MenuEntry::kLoadPhoto);
  if (photo.framed) {
    host_.Answer([framed_file](const DialogRecord&) {
      return DialogReply::Text(MemoryFileName(**framed_file));
    });
  } else {
    host_.Answer(DialogReply::Text(photo.program_name));
  }
  host_.Then([this, &photo, framed_file, page] {
    framed_file->reset();
    PrintFromPhotoFile(photo, page);
  });
}

// The page's photo half is drawn again from the photo file itself, decoded
// only when a print or PDF needs it and at the scale it needs, rather than
// from the frame the page shows or from the photo decoded whole. A photo
// stretched that is not a JPEG keeps the pixels the program read: they are
// the whole photo.
void PageScript::PrintFromPhotoFile(const PreparedPhoto& photo, std::size_t page) {
  auto* half = std::get_if<PhotoHalf>(&session_.state().pageRecipe.top);
  if (!half) return;
  if (auto file = print_photos_->ForPage(page)) *half = PhotoHalf{file, photo.from, photo.to};
}

void PageScript::MakeCalendar(const Page& page) {
  Press(MenuEntry::kMakeCalendar);
  // Without an answer the dialog's default (today) stands.
  host_.Answer([year = page.year](const DialogRecord& d) {
    return DialogReply::Text(year.value_or(d.default_text));
  });
  host_.Answer([&options = options_, month = page.month](const DialogRecord& d) {
    if (month) return DialogReply::Text(std::to_string(*month));
    return DialogReply::Text(options.month.value_or(d.default_text));
  });
}

void PageScript::SavePage(const Page& page) {
  const std::string given = NameFor(*options_.save, page);
  const bool to_output = given == kStandardOutput;
  const std::string name = to_output ? saved_for_output_.string() : FileSystemName(given, home_);
  const bool bitmap = name.ends_with(".BMP") || name.ends_with(".bmp");
  Press(MenuEntry::kSaveCalendar);
  host_.Answer(DialogReply::Text(bitmap ? "1" : "2"));
  host_.Answer(DialogReply::Text(name));
  host_.Then([this, name, bitmap, to_output] {
    if (to_output) {
      SendSavedPage(name);
      return;
    }
    const std::string extension = bitmap ? ".BMP" : ".JPG";
    Written(name.ends_with(extension) ? name : name + extension);
  });
}

// The page saved for standard output, sent there as it is, and removed.
void PageScript::SendSavedPage(const std::string& saved) {
  // The save waits in the group with the run's other files: in place first.
  Written(saved);
  if (!Settled()) throw ProgramEnd{1};
  Result<FileBytes> page = ReadWholeFile(saved, std::int64_t{1} << 30);
  ::unlink(saved.c_str());
  FileSink output(STDOUT_FILENO);
  if (!page.ok() || !output.Write(page.value().bytes()).ok()) {
    err_ << kProgram << ": " << Tr("writing to standard output failed") << "\n";
    export_failed_ = true;
    throw ProgramEnd{1};
  }
}

void PageScript::ExportPage(const Page& page) {
  const std::string given = NameFor(*options_.export_page, page);
  const std::string name = given == kStandardOutput ? given : FileSystemName(given, home_);
  host_.Then([this, name] {
    const Bitmap& picture = *session_.state().pageImage.image;
    if (name == kStandardOutput) {
      FileSink output(STDOUT_FILENO);
      if (!WriteBmp(picture, output).ok()) {
        err_ << kProgram << ": " << Tr("writing to standard output failed") << "\n";
        export_failed_ = true;
        throw ProgramEnd{1};
      }
      return;
    }
    const Status status =
        saves_.Write(name, [&picture](FileSink& file) { return WriteBmp(picture, file); });
    if (!status.ok()) {
      err_ << kProgram << ": " << name << ": " << ReasonOfWriting(status.failure(), name) << "\n";
      export_failed_ = true;
      throw ProgramEnd{1};
    }
    Written(name);
  });
}

// The steps of one page after its photo: calendar, save, export, print.
void PageScript::MakePage(const Page& page, int number, Progress& progress) {
  const bool calendar =
      options_.year || options_.month || !options_.months.empty() || options_.from;
  if (calendar) MakeCalendar(page);
  if (options_.save) SavePage(page);
  if (options_.export_page) ExportPage(page);
  if (print_paper_) Press(PrintEntryOf(*print_paper_));
  const std::optional<int> month = page.month;
  const std::string what = options_.from ? page.year_for_names + "-" + TwoDigits(*month)
                           : month       ? Fill(Tr("month %s"), {std::to_string(*month)})
                                         : std::string(Tr("page"));
  host_.Then([this, &progress, number, what] {
    progress.PageDone(number, what);
    if (saves_.held() >= kFilesPerSettling) SettleBehind();
  });
}

// A page's file is written: its name is printed now if it is in place (a
// pipe or a device written into), else once its group is settled.
void PageScript::Written(const std::string& name) {
  if (saves_.held() > waiting_names_.size()) {
    waiting_names_.push_back({name, PrintedName(name)});
  } else if (names_on_output_) {
    out_ << PrintedName(name) << "\n";
  }
}

// Hands the files waiting to the settling thread, once the group before is
// settled; ends the run when that one failed.
void PageScript::SettleBehind() {
  if (!CaughtUp()) throw ProgramEnd{1};
  settling_ = std::make_unique<Settling>(
      Settling{std::move(saves_), std::exchange(waiting_names_, {}), {}});
  try {
    settler_ = std::jthread(
        [settling = settling_.get()] { settling->settled = settling->group.Settle(); });
  } catch (const std::system_error&) {
    settling_->settled = settling_->group.Settle();  // no thread to spare: settled here
  }
}

// Waits for the group settling behind, if any, and prints its names; false,
// told, when one of its files could not be put in place.
bool PageScript::CaughtUp() {
  if (!settling_) return true;
  if (settler_.joinable()) settler_.join();
  const std::unique_ptr<Settling> settled = std::move(settling_);
  if (!Told(settled->settled, settled->names)) settling_failed_ = true;
  return !settling_failed_;
}

// Settles every file waiting and prints their names; false, told, when one
// of them could not be put in place (it and those after it are given up).
bool PageScript::Settled() {
  if (!CaughtUp()) {
    saves_ = SaveGroup();  // made after the failure: given up
    return false;
  }
  return Told(saves_.Settle(), std::exchange(waiting_names_, {}));
}

// Prints the names of the files settled, and tells of the one that failed.
bool PageScript::Told(const SaveGroup::Settled& settled, const std::vector<WaitingName>& names) {
  if (names_on_output_) {
    for (std::size_t i = 0; i < settled.named; ++i) out_ << names[i].printed << "\n";
  }
  if (settled.status.ok()) return true;
  const std::string& file = names[settled.named].file;
  if (err_is_terminal_) err_ << "\n";
  err_ << kProgram << ": " << file << ": " << ReasonOfWriting(settled.status.failure(), file)
       << "\n";
  return false;
}

// Ends the program, runs the script, and writes the PDF of its pages; the
// exit status.
int PageScript::Finish() {
  Press(MenuEntry::kExit);
  const int code = session_.Run();
  if (turn_ && !turn_()) {
    saves_ = SaveGroup();  // a page before these failed: given up, as if never made
    return 1;
  }
  // The pages made before any failure stay, as each would had it been
  // settled alone.
  const bool settled = Settled();
  for (const std::string& report : host_.fatal_reports())
    err_ << kProgram << ": " << NoticeLine(report) << "\n";
  if (!session_.ran()) return code == 0 ? 1 : code;
  if (code == 2) return 2;
  if (code != 0 || export_failed_ || !settled || !host_.fatal_reports().empty()) return 1;
  if (!host_.script_done()) {
    err_ << kProgram << ": " << Tr("the program ended before all pages were made") << "\n";
    return 1;
  }
  if (options_.pdf == kStandardOutput) {
    FileSink output(STDOUT_FILENO);
    if (!pdf_printer_.WriteTo(output).ok()) {
      err_ << kProgram << ": " << Tr("writing to standard output failed") << "\n";
      return 1;
    }
  } else if (options_.pdf) {
    const std::string pdf = FileSystemName(*options_.pdf, home_);
    if (const Status status = pdf_printer_.WriteTo(pdf); !status.ok()) {
      err_ << kProgram << ": " << pdf << ": " << ReasonOfWriting(status.failure(), pdf) << "\n";
      return 1;
    }
    if (names_on_output_) out_ << PrintedName(pdf) << "\n";
  }
  return WroteStandardOutput(out_, err_) ? 0 : 1;
}

// The pages first..end of a run, scripted on `script`: what each script of a
// run does for its pages.
struct RunPlan {
  const Options& options;
  const std::vector<Page>& pages;
  const std::vector<PreparedPhoto>& photos;
  const days::DayChoices& day_choices;
  const RunFolder& run_folder;
  const LocalTime& now;
  int jobs;
};
int MakePages(PageScript& script, const RunPlan& plan, std::size_t first, std::size_t end,
              Progress& progress) {
  script.SetDayChoices(plan.day_choices);
  script.SetUpHost(plan.run_folder, plan.now);
  script.AnswerMessageBoxes();
  if (plan.options.load) script.LoadPage();
  script.PlanPrints(plan.photos, plan.pages.size(), plan.jobs);
  if (plan.photos.size() == 1) script.LoadPhoto(plan.photos.front(), 0);
  for (std::size_t page = first; page < end; ++page) {
    if (plan.photos.size() > 1) script.LoadPhoto(plan.photos[page % plan.photos.size()], page);
    script.MakePage(plan.pages[page], static_cast<int>(page) + 1, progress);
  }
  return script.Finish();
}

// Scripts at once: each holds a program with its pictures and its font,
// and a photo a page read at full size.
constexpr int kMostScriptsAtOnce = 4;
// A script's start (the program's, its font's) costs as much as a few pages
// without a photo.
constexpr std::size_t kFewestPagesPerScript = 4;

// The pages one script makes: the run's shared evenly among the scripts at
// once, and no more than keep its files in one group, settled once its turn
// comes and flushed to the disk together.
std::size_t PagesPerScript(const RunPlan& plan) {
  const Options& options = plan.options;
  const std::size_t files_a_page = (options.save ? 1 : 0) + (options.export_page ? 1 : 0);
  const std::size_t most = (kFilesPerSettling - 1) / std::max<std::size_t>(files_a_page, 1);
  const auto scripts = static_cast<std::size_t>(std::clamp(plan.jobs, 1, kMostScriptsAtOnce));
  const std::size_t even = (plan.pages.size() + scripts - 1) / scripts;
  return std::clamp(even, kFewestPagesPerScript, most);
}

// Whether the run's pages can be made a few at a time, each few by a
// program of its own, and give what one program gives: every page writes
// only files of its own (standard output, a pipe or a device is written into
// as the pages come, and a printer's job or the PDF holds them all in
// order), and each page reads a photo of its own or none, or one photo for
// every page small enough that each program reads it again in a moment (a
// camera's photo is read once by one program).
bool MadeAFewAtATime(const RunPlan& plan, const std::filesystem::path& home) {
  const Options& options = plan.options;
  constexpr std::uintmax_t kMostBytesReadAgain = std::uintmax_t{1} << 20;
  std::error_code no_size;
  const bool one_large_photo =
      plan.photos.size() == 1 &&
      !(std::filesystem::file_size(plan.photos.front().file, no_size) <= kMostBytesReadAgain &&
        !no_size);
  if (plan.jobs <= 1 || plan.pages.size() <= PagesPerScript(plan) || one_large_photo ||
      options.print || options.pdf || options.save == kStandardOutput ||
      options.export_page == kStandardOutput) {
    return false;
  }
  const auto a_file_or_none = [&home](const std::string& given) {
    std::error_code none;
    const auto status = std::filesystem::status(FileSystemName(given, home), none);
    return !std::filesystem::exists(status) || std::filesystem::is_regular_file(status);
  };
  for (const Page& page : plan.pages) {
    if (options.save) {
      const std::string name = NameFor(*options.save, page);
      if (!a_file_or_none(name) || !a_file_or_none(name + ".JPG") || !a_file_or_none(name + ".BMP"))
        return false;
    }
    if (options.export_page && !a_file_or_none(NameFor(*options.export_page, page))) return false;
  }
  return true;
}

// The pages made a few at a time by a program each, in turns: each script's
// messages and names are held until the scripts before it are done, then
// told in order, and its files are named; after a script that failed, the
// later ones leave nothing, as the pages after a failure are never made.
// The first script takes the photo decoded ahead, if any.
int MakePagesAFewAtATime(const RunPlan& plan, std::ostream& out, std::ostream& err,
                         bool err_is_terminal, const std::filesystem::path& home,
                         PhotoDecodedAhead* photo_ahead) {
  const std::size_t pages_each = PagesPerScript(plan);
  const std::size_t scripts = (plan.pages.size() + pages_each - 1) / pages_each;
  std::mutex mutex;
  std::condition_variable turn_passed;
  std::size_t done = 0;  // scripts done, in order
  bool failed = false;
  int code = 0;  // the first failure's exit status
  ForEachInParallel(scripts, std::min(plan.jobs, kMostScriptsAtOnce), [&](std::size_t index) {
    std::ostringstream held_out, held_err;
    PageScript script(plan.options, held_out, held_err, err_is_terminal, home,
                      index == 0 ? photo_ahead : nullptr);
    if (index > 0) script.ShareFolder();
    bool my_turn = false;
    script.WaitForTurn([&] {
      std::unique_lock lock(mutex);
      turn_passed.wait(lock, [&] { return done == index || failed; });
      return my_turn = !failed;
    });
    Progress progress(held_err, err_is_terminal, static_cast<int>(plan.pages.size()));
    const std::size_t first = index * pages_each;
    const int made =
        MakePages(script, plan, first, std::min(plan.pages.size(), first + pages_each), progress);
    if (!my_turn) return false;
    // Its turn: the scripts after it wait, so it alone writes the streams.
    out << held_out.str();
    err << held_err.str() << std::flush;
    const std::lock_guard lock(mutex);
    ++done;
    if (made != 0) {
      failed = true;
      code = made;
    }
    turn_passed.notify_all();
    return made == 0;
  });
  if (failed) return code;
  return WroteStandardOutput(out, err) ? 0 : 1;
}

}  // namespace

int Run(const Options& options, std::ostream& out, std::ostream& err, bool err_is_terminal) {
  if (options.holidays_from != 0) return ListHolidays(options, out, err);

  const std::filesystem::path home = DefaultHomeFolder();
  std::optional<PhotoDecodedAhead> photo_ahead;
  if (auto photo = PhotoToDecodeAhead(options, home)) photo_ahead.emplace(std::move(*photo));
  std::optional<RunFolder> run_folder = MakeRunFolder(err);
  if (!run_folder) return 1;
  const SignalCleanup cleanup(*run_folder);
  const LocalTime now = LocalTimeNow();
  const std::vector<Page> pages = PlanPages(options, now);
  // Every photo is read before the first page, so that one that cannot be
  // read leaves no pages behind.
  const int jobs = JobsOf(options);
  const std::optional<std::vector<PreparedPhoto>> photos =
      PagePhotos(options, static_cast<int>(pages.size()), home, err);
  if (!photos) return 1;

  // The dates files too, so that a wrong line leaves no pages behind.
  const std::optional<days::DayChoices> day_choices = DayChoicesOf(options, home, err);
  if (!day_choices) return 1;

  const RunPlan plan{options, pages, *photos, *day_choices, *run_folder, now, jobs};
  PhotoDecodedAhead* const decoded_ahead = photo_ahead ? &*photo_ahead : nullptr;
  if (MadeAFewAtATime(plan, home)) {
    return MakePagesAFewAtATime(plan, out, err, err_is_terminal, home, decoded_ahead);
  }
  PageScript script(options, out, err, err_is_terminal, home, decoded_ahead);
  Progress progress(err, err_is_terminal, static_cast<int>(pages.size()));
  return MakePages(script, plan, 0, pages.size(), progress);
}

}  // namespace pomurino::batch
