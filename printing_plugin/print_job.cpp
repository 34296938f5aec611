#include "printing_plugin/print_job.h"

#include <cups/cups.h>

#include "printer_resolution.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stop_token>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "print_ppd.h"
#include "printing/printer_reasons.h"
#include "printing_plugin/print_shop.h"

namespace pomurino {
namespace {

using Clock = std::chrono::steady_clock;

// CUPS tells a client of a job's changes only through subscriptions that it
// delivers by polling too, and an IPP printer reached directly may offer
// none; asking for the job's state at this pace is as quick, works with
// both, and needs nothing to be cleaned up on the server.
constexpr auto kJobPollInterval = std::chrono::milliseconds(250);
// A job the scheduler has sent to the printer this many times has failed
// there again and again: the error policy retry-current-job sends it anew
// at once for ever, half a page at a time from a backend failing halfway.
constexpr int kMostStarts = 3;
// A queue whose printer is idle starts a waiting job within a moment; one
// that has not by then is kept from it (a retry interval, a filter missing).
constexpr auto kStartWait = std::chrono::seconds(15);
// A printer that answers "busy" to a new job is asked again at this pace,
// for as long as a queue's printer is given to start a waiting job.
constexpr auto kBusyRetryInterval = std::chrono::seconds(1);
constexpr auto kBusyWait = kStartWait;
// "connecting-to-device" and its kind come and go while a backend finds the
// printer; only a trouble that lasts is one.
constexpr auto kTroubleGrace = std::chrono::seconds(4);
// How long a network printer behind a queue is given to take a connection
// when the program asks whether it is there at all.
constexpr int kDeviceConnectTimeoutMs = 1000;
// Page sizes within this much of the paper in either direction are that
// paper, in 0.01 mm: vendor drivers round JIS B5 to 182.74 x 256.47 mm and
// hagaki to 99.8 x 148.2 mm.
constexpr int kSizeTolerance = 200;
// The sheets a page goes on when the printer lacks its paper, before the
// printer's default.
constexpr Paper kSubstitutePapers[] = {Paper::kA4, Paper::kB5};

Failure DeviceFailure(const char* message) {
  return Failure{FailureKind::kDeviceFailure, message};
}

struct DestDeleter {
  void operator()(cups_dest_t* dest) const { cupsFreeDests(1, dest); }
};
struct InfoDeleter {
  void operator()(cups_dinfo_t* info) const { cupsFreeDestInfo(info); }
};
struct HttpDeleter {
  void operator()(http_t* http) const { httpClose(http); }
};
struct IppDeleter {
  void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using IppPtr = std::unique_ptr<ipp_t, IppDeleter>;

SheetGeometry GeometryOf(const cups_size_t& size) {
  return SheetGeometry{size.width, size.length, size.left, size.top, size.right, size.bottom};
}

std::vector<std::string> Strings(ipp_attribute_t* attribute) {
  std::vector<std::string> strings;
  for (int i = 0; attribute && i < ippGetCount(attribute); ++i) {
    if (const char* text = ippGetString(attribute, i, nullptr)) strings.emplace_back(text);
  }
  return strings;
}

bool Contains(const std::vector<std::string>& list, std::string_view wanted) {
  for (const std::string& item : list) {
    if (item == wanted) return true;
  }
  return false;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    if (!line.empty()) text += (text.empty() ? "" : "\n") + line;
  }
  return text;
}

std::string ProgramWords(const PrinterReasonWords& words) {
  return std::string(words.program.begin(), words.program.end());
}

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// A reason that keeps the printer from printing, as opposed to the reports
// and warnings printers send all the time.
bool IsTrouble(std::string_view reason) {
  return reason == "paused" || reason == "connecting-to-device" || reason == "offline-report" ||
         reason == "shutdown" || EndsWith(reason, "-error");
}

std::string Millimetres(int hundredths) {
  char text[32];
  if (hundredths % 100 == 0) {
    std::snprintf(text, sizeof text, "%d", hundredths / 100);
  } else {
    std::snprintf(text, sizeof text, "%.1f", hundredths / 100.0);
  }
  return text;
}

// Sheets as a Japanese user names them, in 0.01 mm; drivers name them in
// their own ways ("8.5 x 11 \" (Other Media, Other Tray)").
struct NamedSheet {
  const char8_t* name;
  int width, length;
};
constexpr NamedSheet kNamedSheets[] = {
    {u8"A3", 29700, 42000},         {u8"A4", 21000, 29700},
    {u8"A5", 14800, 21000},         {u8"A6", 10500, 14800},
    {u8"B4", 25700, 36400},         {u8"B5", 18200, 25700},
    {u8"ハガキ", 10000, 14800},     {u8"往復ハガキ", 20000, 14800},
    {u8"L判", 8900, 12700},         {u8"2L判", 12700, 17800},
    {u8"KG", 10160, 15240},         {u8"レター", 21590, 27940},
    {u8"リーガル", 21590, 35560},   {u8"エグゼクティブ", 18415, 26670},
    {u8"タブロイド", 27940, 43180},
};
// Within this of a named sheet in both directions, in 0.01 mm: borderless
// and vendor variants of one sheet differ by a millimetre or so.
constexpr int kNamedSheetTolerance = 150;

// "レター 215.9 × 279.4 mm"; only the size for a sheet of no common name.
std::string SheetWords(const SheetGeometry& sheet) {
  std::string words;
  for (const NamedSheet& named : kNamedSheets) {
    if (std::abs(named.width - sheet.width) <= kNamedSheetTolerance &&
        std::abs(named.length - sheet.length) <= kNamedSheetTolerance) {
      words = reinterpret_cast<const char*>(named.name);
      words += " ";
      break;
    }
  }
  return words + Millimetres(sheet.width) + " × " + Millimetres(sheet.length) + " mm";
}

// Whether the network printer at `device_uri` takes a connection. CUPS's
// ipp backend goes on trying a printer that is switched off or gone, with
// the job processing and nothing but its message, in the job's language, to
// say so; a queue whose device is not reached that way is not judged here.
bool DeviceAnswers(const std::string& device_uri) {
  char scheme[32], user[256], host[256], resource[1024];
  int port = 0;
  if (httpSeparateURI(HTTP_URI_CODING_ALL, device_uri.c_str(), scheme, sizeof scheme, user,
                      sizeof user, host, sizeof host, &port, resource,
                      sizeof resource) < HTTP_URI_STATUS_OK) {
    return true;
  }
  const std::string_view kind = scheme;
  if (kind != "ipp" && kind != "ipps" && kind != "http" && kind != "https") return true;
  const std::unique_ptr<http_t, HttpDeleter> connection(httpConnect2(
      host, port, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, kDeviceConnectTimeoutMs, nullptr));
  return connection != nullptr;
}

// Whether the scheduler libcups talks to takes a connection (its socket or
// its port).
bool SchedulerAnswers() {
  const std::unique_ptr<http_t, HttpDeleter> connection(
      httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                   kDeviceConnectTimeoutMs, nullptr));
  return connection != nullptr;
}

// What the printer says of itself.
struct PrinterLook {
  bool answered = false;
  ipp_pstate_t state = IPP_PSTATE_IDLE;
  std::vector<std::string> reasons;
  std::string message;
  std::string device_uri;  // where a queue sends its jobs; empty for a printer itself

  bool stopped() const { return state == IPP_PSTATE_STOPPED || Contains(reasons, "paused"); }
  bool troubled() const {
    for (const std::string& reason : reasons) {
      if (IsTrouble(reason)) return true;
    }
    return stopped();
  }
  // The printer's message and reasons as the user is shown them, a line
  // each: the reasons in the program's words, a keyword the program does
  // not know as it is.
  std::string Words() const {
    std::vector<std::string> lines;
    if (!message.empty()) lines.push_back(message);
    for (const std::string& reason : reasons) {
      if (reason == "none") continue;
      const PrinterReasonWords* words = FindPrinterReason(reason);
      std::string line = words ? ProgramWords(*words) : reason;
      if (std::find(lines.begin(), lines.end(), line) == lines.end()) lines.push_back(line);
    }
    return Lines(lines);
  }
};

// What the print system says of one job.
struct JobLook {
  enum class Answer { kUnreachable, kGone, kFound } answer = Answer::kUnreachable;
  ipp_jstate_t state = IPP_JSTATE_PENDING;
  std::vector<std::string> reasons;
  std::string hold_until;       // "no-hold" or empty unless someone asked for a hold
  std::string printer_message;  // what the printer said while on this job
  int processing_time = 0;      // time-at-processing of its latest start; 0 before

  // The scheduler also holds a job it could not send (error policy
  // retry-job); only a hold someone asked for names a time to hold until.
  bool held_on_purpose() const {
    return state == IPP_JSTATE_HELD && !hold_until.empty() && hold_until != "no-hold";
  }
};

// The times the scheduler has started a job: each start sets the job's
// time-at-processing anew, in seconds; two starts within one second are told
// apart when a look sees the job between them.
class JobStarts {
 public:
  void Saw(const JobLook& job) {
    const bool processing = job.state == IPP_JSTATE_PROCESSING;
    const bool new_time = job.processing_time != 0 && job.processing_time != last_time_;
    if (new_time || (processing && !was_processing_)) ++count_;
    last_time_ = job.processing_time;
    was_processing_ = processing;
  }
  int count() const { return count_; }

 private:
  int count_ = 0;
  int last_time_ = 0;
  bool was_processing_ = false;
};

// Waits one interval between looks at a job; false when asked to stop.
bool Pause(std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any woken;
  std::unique_lock lock(mutex);
  woken.wait_for(lock, stop, kJobPollInterval, [] { return false; });
  return !stop.stop_requested();
}

}  // namespace

struct CupsPrinter::Destination {
  std::unique_ptr<cups_dest_t, DestDeleter> dest;
  std::unique_ptr<cups_dinfo_t, InfoDeleter> info;
  // To a printer reached straight over IPP; the local scheduler otherwise.
  std::unique_ptr<http_t, HttpDeleter> connection;
  std::string resource = "/";
  std::optional<QueuePpd> ppd;
  std::string printer_uri;
  std::string name;                    // the queue's own name, or the printer's URI
  std::optional<RasterFormat> raster;  // for a printer that takes raster, not PDF

  http_t* http() const { return connection ? connection.get() : CUPS_HTTP_DEFAULT; }
  // Of the paper last prepared:
  SheetGeometry sheet;
  std::string instead;  // the sheet used for want of the paper, in words
  std::vector<std::pair<std::string, std::string>> options;

  bool Supports(const char* option, const char* value) const {
    return cupsCheckDestSupported(http(), dest.get(), info.get(), option, value) != 0;
  }

  // A printer that takes no PDF is sent PWG raster, which IPP Everywhere asks
  // of every printer: in colour where it takes that, at its finest
  // resolution up to what a print shows.
  std::optional<RasterFormat> RasterInstead() const {
    if (Supports("document-format", CUPS_FORMAT_PDF) ||
        !Supports("document-format", "image/pwg-raster")) {
      return std::nullopt;
    }
    const std::vector<std::string> types =
        Strings(cupsFindDestSupported(http(), dest.get(), info.get(), "pwg-raster-document-type"));
    RasterFormat format;
    format.colour = Contains(types, "srgb_8");
    if (!format.colour && !Contains(types, "sgray_8")) return std::nullopt;
    ipp_attribute_t* resolutions =
        cupsFindDestSupported(http(), dest.get(), info.get(), "pwg-raster-document-resolution");
    int finest = 0, coarsest = 0;
    for (int i = 0; resolutions && i < ippGetCount(resolutions); ++i) {
      int y = 0;
      ipp_res_t units = IPP_RES_PER_INCH;
      const int x = ippGetResolution(resolutions, i, &y, &units);
      // The raster has one resolution for both directions.
      if (x != y || units != IPP_RES_PER_INCH) continue;
      if (x <= kHighestPrintResolution && x > finest) finest = x;
      if (coarsest == 0 || x < coarsest) coarsest = x;
    }
    if (finest == 0 && coarsest == 0) return std::nullopt;
    format.dots_per_inch = finest != 0 ? finest : coarsest;
    return format;
  }

  // The media a job without a media option gets: the user's own default for
  // the destination, else the destination's. cupsGetDestMediaDefault alone
  // answered US Letter for a PPD queue whose default is A4 (CUPS 2.4).
  std::string DefaultMedia() const {
    if (const char* own = cupsGetOption(CUPS_MEDIA, dest->num_options, dest->options)) return own;
    ipp_attribute_t* media = cupsFindDestDefault(http(), dest.get(), info.get(), CUPS_MEDIA);
    const char* name = media ? ippGetString(media, 0, nullptr) : nullptr;
    return name ? name : "";
  }

  // On a PPD queue: the PPD's page size for the paper, which the job then
  // names, so that the filters print on the very size laid out for.
  bool PreparePpdSheet(Paper paper) {
    const SheetGeometry nominal = NominalSheet(paper);
    const auto index =
        paper == Paper::kPrinterDefault
            ? std::nullopt
            : ClosestSheet(ppd->sheets, nominal.width, nominal.length, kSizeTolerance);
    if (index) {
      const PpdSheet& found = ppd->sheets[*index];
      options.emplace_back("PageSize", found.name);
      sheet = found.geometry;
      return true;
    }
    // The printer's A4, then its B5, before its default: a page laid out
    // for another paper loses least on those.
    for (const Paper substitute : kSubstitutePapers) {
      if (paper == Paper::kPrinterDefault) break;
      const SheetGeometry size = NominalSheet(substitute);
      if (const auto near = ClosestSheet(ppd->sheets, size.width, size.length, kSizeTolerance)) {
        const PpdSheet& found = ppd->sheets[*near];
        options.emplace_back("PageSize", found.name);
        sheet = found.geometry;
        instead = SheetWords(sheet);
        return true;
      }
    }
    if (ppd->default_sheet) {
      const PpdSheet& fallback = ppd->sheets[*ppd->default_sheet];
      sheet = fallback.geometry;
      instead = SheetWords(sheet);
      return true;
    }
    return false;
  }

  // Elsewhere: the destination's media of the paper's size, else of its
  // name.
  bool FindIppMedia(Paper paper, cups_size_t& size) const {
    if (paper == Paper::kPrinterDefault) return false;
    const SheetGeometry nominal = NominalSheet(paper);
    if (cupsGetDestMediaBySize(http(), dest.get(), info.get(), nominal.width, nominal.length,
                               CUPS_MEDIA_FLAGS_DEFAULT, &size) &&
        std::abs(size.width - nominal.width) <= kSizeTolerance &&
        std::abs(size.length - nominal.length) <= kSizeTolerance) {
      return true;
    }
    const char* name = MediaName(paper);
    return name && Supports(CUPS_MEDIA, name) &&
           cupsGetDestMediaByName(http(), dest.get(), info.get(), name, CUPS_MEDIA_FLAGS_DEFAULT,
                                  &size);
  }

  static std::string MediaWords(const cups_size_t& size) { return SheetWords(GeometryOf(size)); }

  // As media-col with the entry's margins: libcups names a borderless entry
  // "…_borderless", which no printer takes as a media keyword.
  void AskForMedia(cups_size_t& size) {
    cups_option_t* media = nullptr;
    const int count = cupsAddDestMediaOptions(http(), dest.get(), info.get(),
                                              CUPS_MEDIA_FLAGS_DEFAULT, &size, 0, &media);
    for (int i = 0; i < count; ++i) options.emplace_back(media[i].name, media[i].value);
    cupsFreeOptions(count, media);
    sheet = GeometryOf(size);
  }

  void PrepareIppSheet(Paper paper) {
    cups_size_t size{};
    if (FindIppMedia(paper, size)) {
      AskForMedia(size);
      return;
    }
    for (const Paper substitute : kSubstitutePapers) {
      if (paper != Paper::kPrinterDefault && FindIppMedia(substitute, size)) {
        AskForMedia(size);
        instead = MediaWords(size);
        return;
      }
    }
    if (const std::string fallback = DefaultMedia();
        !fallback.empty() &&
        cupsGetDestMediaByName(http(), dest.get(), info.get(), fallback.c_str(),
                               CUPS_MEDIA_FLAGS_DEFAULT, &size)) {
      sheet = GeometryOf(size);
      instead = MediaWords(size);
    } else if (cupsGetDestMediaDefault(http(), dest.get(), info.get(), CUPS_MEDIA_FLAGS_DEFAULT,
                                       &size)) {
      sheet = GeometryOf(size);
      instead = MediaWords(size);
    } else {
      // A destination that describes no media at all (a raw queue) gets the
      // sheet the user was asked for, to its edges.
      sheet = NominalSheet(paper);
    }
  }

  // The job's options and the sheet the page is laid out on: the paper asked
  // for where the destination has it, else the destination's default sheet.
  void Prepare(Paper paper) {
    options.clear();
    instead.clear();
    if (!ppd || !PreparePpdSheet(paper)) PrepareIppSheet(paper);
    if (paper == Paper::kPrinterDefault) instead.clear();
    if (Supports(CUPS_ORIENTATION, CUPS_ORIENTATION_PORTRAIT)) {
      options.emplace_back(CUPS_ORIENTATION, CUPS_ORIENTATION_PORTRAIT);
    }
    if (Supports(CUPS_PRINT_COLOR_MODE, CUPS_PRINT_COLOR_MODE_COLOR)) {
      options.emplace_back(CUPS_PRINT_COLOR_MODE, CUPS_PRINT_COLOR_MODE_COLOR);
    }
    // CUPS makes the PPD's default colour choice win over print-color-mode.
    if (ppd && ppd->colour) options.push_back(*ppd->colour);
    // A PPD's PostScript printer gets the document through cups-filters'
    // pdftops, whose Ghostscript renderer decodes the JPEG photo into
    // samples (54 MB for an A4 page at 600 dpi); poppler's keeps it JPEG.
    // Other filters do not read the option.
    if (ppd) options.emplace_back("pdftops-renderer", "pdftops");
  }

  IppPtr Ask(ipp_op_t operation, int job_id, const std::vector<const char*>& wanted) const {
    ipp_t* request = ippNewRequest(operation);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 printer_uri.c_str());
    if (job_id != 0) ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job_id);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(wanted.size()), nullptr, wanted.data());
    return IppPtr(cupsDoRequest(http(), request, resource.c_str()));
  }

  JobLook LookAtJob(int job_id) const {
    JobLook look;
    const IppPtr response = Ask(IPP_OP_GET_JOB_ATTRIBUTES, job_id,
                                {"job-state", "job-state-reasons", "job-hold-until",
                                 "job-printer-state-message", "time-at-processing"});
    if (!response) return look;
    const ipp_status_t status = ippGetStatusCode(response.get());
    if (status == IPP_STATUS_ERROR_NOT_FOUND) {
      look.answer = JobLook::Answer::kGone;
      return look;
    }
    if (status > IPP_STATUS_OK_CONFLICTING) return look;
    look.answer = JobLook::Answer::kFound;
    look.state = static_cast<ipp_jstate_t>(
        ippGetInteger(ippFindAttribute(response.get(), "job-state", IPP_TAG_ENUM), 0));
    look.reasons = Strings(ippFindAttribute(response.get(), "job-state-reasons", IPP_TAG_KEYWORD));
    if (const char* hold = ippGetString(
            ippFindAttribute(response.get(), "job-hold-until", IPP_TAG_ZERO), 0, nullptr)) {
      look.hold_until = hold;
    }
    if (const char* message = ippGetString(
            ippFindAttribute(response.get(), "job-printer-state-message", IPP_TAG_TEXT), 0,
            nullptr)) {
      look.printer_message = message;
    }
    if (ipp_attribute_t* started =
            ippFindAttribute(response.get(), "time-at-processing", IPP_TAG_INTEGER)) {
      look.processing_time = ippGetInteger(started, 0);
    }
    return look;
  }

  PrinterLook LookAtPrinter() const {
    PrinterLook look;
    const IppPtr response =
        Ask(IPP_OP_GET_PRINTER_ATTRIBUTES, 0,
            {"printer-state", "printer-state-reasons", "printer-state-message", "device-uri"});
    if (!response || ippGetStatusCode(response.get()) > IPP_STATUS_OK_CONFLICTING) return look;
    look.answered = true;
    look.state = static_cast<ipp_pstate_t>(
        ippGetInteger(ippFindAttribute(response.get(), "printer-state", IPP_TAG_ENUM), 0));
    look.reasons =
        Strings(ippFindAttribute(response.get(), "printer-state-reasons", IPP_TAG_KEYWORD));
    const char* message = ippGetString(
        ippFindAttribute(response.get(), "printer-state-message", IPP_TAG_TEXT), 0, nullptr);
    look.message = message ? message : "";
    if (!connection) {
      const char* device =
          ippGetString(ippFindAttribute(response.get(), "device-uri", IPP_TAG_URI), 0, nullptr);
      look.device_uri = device ? device : "";
    }
    return look;
  }

  // The jobs before `job_id` in the queue that have not ended.
  int JobsAhead(int job_id) const {
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 printer_uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr,
                 "not-completed");
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                 "job-id");
    const IppPtr response(cupsDoRequest(http(), request, resource.c_str()));
    int ahead = 0;
    for (ipp_attribute_t* id =
             response ? ippFindAttribute(response.get(), "job-id", IPP_TAG_INTEGER) : nullptr;
         id; id = ippFindNextAttribute(response.get(), "job-id", IPP_TAG_INTEGER)) {
      if (ippGetInteger(id, 0) < job_id) ++ahead;
    }
    return ahead;
  }

  // Follows the job until the printer works on it or on the jobs before it
  // (kUntilPrinting), or until it has ended (kUntilDone), telling `listener`
  // where it has got to. A failure leaves the printer's words in `problem`.
  // The looks between waits are what libcups offers a client of the
  // scheduler and of an IPP printer alike; the waits end at once on `stop`.
  Status Watch(int job_id, std::string& problem, JobWatch until,
               const JobProgressListener& listener, std::stop_token stop = {}) const {
    std::optional<Clock::time_point> trouble_since, idle_since;
    std::optional<JobProgress> told;
    JobStarts starts;
    std::string previous_problem, failed_start_words;
    const auto tell = [&](JobProgress progress) {
      if (!listener ||
          (told && told->stage == progress.stage && told->jobs_ahead == progress.jobs_ahead)) {
        return;
      }
      told = progress;
      listener(progress);
    };
    for (;;) {
      const JobLook job = LookAtJob(job_id);
      if (job.answer == JobLook::Answer::kUnreachable) {
        problem = ProgramWords(UnreachableWords(connection ? Unreachable::kNoPrinterAtAddress
                                                           : Unreachable::kPrintService));
        return DeviceFailure("the print service does not answer");
      }
      if (job.answer == JobLook::Answer::kGone) {
        problem.clear();
        return DeviceFailure("the print job is gone from the queue");
      }
      const PrinterLook printer = LookAtPrinter();
      // Only a printer that works on a job could be taken for one that
      // prints; whether its device is there is asked only then.
      const bool device_gone = printer.state == IPP_PSTATE_PROCESSING &&
                               !printer.device_uri.empty() && !DeviceAnswers(printer.device_uri);
      const auto now = Clock::now();
      trouble_since = printer.troubled() || device_gone ? trouble_since.value_or(now)
                                                        : std::optional<Clock::time_point>();
      problem = printer.Words();
      if (!job.printer_message.empty() && job.printer_message != printer.message) {
        problem = Lines({job.printer_message, problem});
      }
      // A job started anew failed at its last start: the words seen last
      // before then are the backend's, the filters' progress comes after.
      const int starts_before = starts.count();
      starts.Saw(job);
      if (starts.count() > starts_before && starts_before > 0 && !previous_problem.empty()) {
        failed_start_words = previous_problem;
      }
      previous_problem = problem;
      if (starts.count() >= kMostStarts) {
        if (!failed_start_words.empty()) problem = failed_start_words;
        return DeviceFailure("the printer fails on the job again and again");
      }
      const bool waiting = job.state == IPP_JSTATE_PENDING;
      idle_since = waiting && printer.state != IPP_PSTATE_PROCESSING
                       ? idle_since.value_or(now)
                       : std::optional<Clock::time_point>();
      switch (job.state) {
        case IPP_JSTATE_COMPLETED:
          problem.clear();
          tell({JobProgress::Stage::kDone});
          return Status::Ok();
        case IPP_JSTATE_CANCELED:
          // Someone's own cancel is no failure; the printer's refusal is.
          if (!Contains(job.reasons, "job-canceled-by-user") &&
              !Contains(job.reasons, "job-canceled-by-operator")) {
            return DeviceFailure("the printer cancelled the job");
          }
          problem.clear();
          return Status::Ok();
        case IPP_JSTATE_HELD:
          if (!job.held_on_purpose()) return DeviceFailure("the print job could not be sent");
          problem.clear();
          return Status::Ok();
        case IPP_JSTATE_ABORTED:
          return DeviceFailure("the print job was aborted");
        case IPP_JSTATE_STOPPED:
          return DeviceFailure("the print job was stopped");
        case IPP_JSTATE_PENDING:
          if (printer.stopped()) return DeviceFailure("the printer is stopped");
          if (trouble_since && now - *trouble_since >= kTroubleGrace) {
            return DeviceFailure("the printer cannot print");
          }
          // Behind other jobs on a printer that is working on them.
          if (printer.state == IPP_PSTATE_PROCESSING && !trouble_since) {
            if (until == JobWatch::kUntilPrinting) {
              problem.clear();
              return Status::Ok();
            }
            tell({JobProgress::Stage::kWaiting, std::max(1, JobsAhead(job_id))});
          }
          if (idle_since && now - *idle_since >= kStartWait) {
            return DeviceFailure("the printer does not start the job");
          }
          break;
        case IPP_JSTATE_PROCESSING:
          if (printer.stopped()) return DeviceFailure("the printer is stopped");
          if (trouble_since && now - *trouble_since >= kTroubleGrace) {
            return DeviceFailure("the printer cannot be reached");
          }
          if (!trouble_since && until == JobWatch::kUntilPrinting) {
            problem.clear();
            return Status::Ok();
          }
          tell({JobProgress::Stage::kPrinting});
          break;
      }
      if (!Pause(stop)) {
        problem.clear();
        return Status::Ok();
      }
    }
  }
};

// A job handed over under kUntilPrinting, watched on a thread of its own to
// its end, with a connection of its own: the printer that handed it over is
// closed meanwhile, and may print again.
class CupsPrinter::Follower {
 public:
  Follower(std::unique_ptr<Destination> destination, int job_id)
      : destination_(std::move(destination)),
        job_id_(job_id),
        thread_([this](std::stop_token stop) { Run(stop); }) {}
  ~Follower() = default;  // the thread is asked to stop and joined first
  Follower(const Follower&) = delete;
  Follower& operator=(const Follower&) = delete;

  int job_id() const { return job_id_; }
  // Nothing while the job goes on; then how it ended, and the printer's words.
  std::optional<Status> Outcome(std::string& problem) const {
    const std::lock_guard lock(mutex_);
    if (outcome_) problem = problem_;
    return outcome_;
  }

 private:
  void Run(std::stop_token stop) {
    std::string problem;
    const Status status = destination_->Watch(job_id_, problem, JobWatch::kUntilDone, {}, stop);
    if (stop.stop_requested()) return;
    const std::lock_guard lock(mutex_);
    outcome_ = status;
    problem_ = std::move(problem);
  }

  std::unique_ptr<Destination> destination_;
  const int job_id_;
  mutable std::mutex mutex_;
  std::optional<Status> outcome_;
  std::string problem_;
  std::jthread thread_;  // last: it goes first, while what it uses is there
};

CupsPrinter::CupsPrinter(std::string destination) : destination_name_(std::move(destination)) {}

CupsPrinter::~CupsPrinter() {
  Close();
}

Status CupsPrinter::Open() {
  Close();
  problem_.clear();
  // Asked anew on every open, so a default changed while the program runs is
  // the one used next.
  Result<std::unique_ptr<Destination>> destination = Connect(destination_name_, true, &problem_);
  if (!destination.ok()) return destination.failure();
  destination_ = std::move(destination).value();
  return Status::Ok();
}

Result<std::unique_ptr<CupsPrinter::Destination>> CupsPrinter::Connect(const std::string& name,
                                                                       bool to_print,
                                                                       std::string* problem) {
  const auto unreachable = [&](Unreachable kind, const char* failure) -> Failure {
    if (problem) {
      *problem = ProgramWords(UnreachableWords(kind));
      if (kind != Unreachable::kPrintService && !name.empty()) *problem += "\n" + name;
    }
    return DeviceFailure(failure);
  };
  auto destination = std::make_unique<Destination>();
  const bool by_uri = name.find("://") != std::string::npos;
  if (by_uri) {
    destination->dest.reset(cupsGetDestWithURI(nullptr, name.c_str()));
  } else {
    destination->dest.reset(
        cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.empty() ? nullptr : name.c_str(), nullptr));
  }
  if (!destination->dest) {
    // libcups answers "not found" also when the scheduler is not there.
    if (!by_uri && !SchedulerAnswers()) {
      return unreachable(Unreachable::kPrintService, "the print service does not answer");
    }
    if (name.empty()) return DeviceFailure("there is no default printer");
    return unreachable(by_uri ? Unreachable::kNoPrinterAtAddress : Unreachable::kNoSuchQueue,
                       "there is no such printer");
  }
  if (by_uri) {
    char resource[1024] = "/";
    destination->connection.reset(cupsConnectDest(destination->dest.get(), CUPS_DEST_FLAGS_DEVICE,
                                                  30000, nullptr, resource, sizeof resource,
                                                  nullptr, nullptr));
    if (!destination->connection) {
      return unreachable(Unreachable::kNoPrinterAtAddress, "the printer cannot be reached");
    }
    destination->resource = resource;
  }
  const cups_dest_t& dest = *destination->dest;
  const char* uri = by_uri ? name.c_str()
                           : cupsGetOption("printer-uri-supported", dest.num_options, dest.options);
  char assembled[HTTP_MAX_URI];
  if (!uri) {
    httpAssembleURIf(HTTP_URI_CODING_ALL, assembled, sizeof assembled, "ipp", nullptr, "localhost",
                     0, "/printers/%s", dest.name);
    uri = assembled;
  }
  destination->printer_uri = uri;
  destination->name = by_uri ? name : dest.name;
  if (!to_print) return destination;
  destination->info.reset(cupsCopyDestInfo(destination->http(), destination->dest.get()));
  if (!destination->info) {
    return unreachable(by_uri ? Unreachable::kNoPrinterAtAddress : Unreachable::kPrintService,
                       "the printer cannot be reached");
  }
  if (!by_uri) destination->ppd = ReadQueuePpd(dest.name);
  destination->raster = destination->RasterInstead();
  return destination;
}

void CupsPrinter::WatchJobs(JobWatch watch, JobProgressListener listener) {
  watch_ = watch;
  listener_ = std::move(listener);
}

Status CupsPrinter::FollowUp() {
  if (resend_) {
    // As a retry of the document's end: a job of it still in the queue is
    // watched again, one that ended without printing is sent anew.
    Result<std::unique_ptr<Destination>> destination =
        Connect(resend_->destination, true, &problem_);
    if (!destination.ok()) return destination.failure();
    destination_ = std::move(destination).value();
    destination_->Prepare(resend_->paper);
    document_ = resend_->document;
    document_name_ = resend_->document_name;
    sent_job_id_ = resend_->job_id;
    if (Status status = EndDocument(); !status.ok()) {
      // The job to look at on the next retry, or to give up on Cancel.
      if (sent_job_id_ != 0) resend_->job_id = sent_job_id_;
      return status;
    }
    resend_.reset();
    return Status::Ok();
  }
  if (!follower_) return Status::Ok();
  std::string problem;
  const std::optional<Status> outcome = follower_->Outcome(problem);
  if (!outcome) return Status::Ok();
  const int job_id = follower_->job_id();
  follower_.reset();
  if (outcome->ok()) {
    followed_.reset();
    return Status::Ok();
  }
  problem_ = std::move(problem);
  resend_ = std::move(followed_);
  resend_->job_id = job_id;
  // Given up on Cancel as a job not seen printing is, so that it does not
  // print behind the user's back once the printer is mended.
  if (Result<std::unique_ptr<Destination>> destination = Connect(resend_->destination, false);
      destination.ok()) {
    destination_ = std::move(destination).value();
    sent_job_id_ = job_id;
  }
  return *outcome;
}

std::string CupsPrinter::SheetInsteadOf(Paper paper) {
  if (!destination_) return {};
  destination_->Prepare(paper);
  return destination_->instead;
}

Status CupsPrinter::StartDocument(const std::string& document_name, Paper paper) {
  if (!destination_) return DeviceFailure("the printer is not open");
  if (pdf_ || document_) return DeviceFailure("a document is in progress");
  document_name_ = document_name;
  paper_ = paper;
  destination_->Prepare(paper);
  if (Status status = CreateJob(); !status.ok()) return status;
  pdf_.emplace(document_name_, destination_->raster);
  return Status::Ok();
}

Status CupsPrinter::CreateJob() {
  cups_option_t* options = nullptr;
  int count = 0;
  for (const auto& [name, value] : destination_->options) {
    count = cupsAddOption(name.c_str(), value.c_str(), count, &options);
  }
  int job_id = 0;
  // A printer reached without a queue may take one job at a time and answer
  // "busy" while it prints another; it is asked again a while.
  const auto start = Clock::now();
  ipp_status_t status;
  for (;;) {
    status =
        cupsCreateDestJob(destination_->http(), destination_->dest.get(), destination_->info.get(),
                          &job_id, document_name_.c_str(), count, options);
    if (status != IPP_STATUS_ERROR_BUSY || Clock::now() - start >= kBusyWait) break;
    std::this_thread::sleep_for(kBusyRetryInterval);
  }
  cupsFreeOptions(count, options);
  if (status > IPP_STATUS_OK_CONFLICTING || job_id <= 0) {
    problem_ = RefusalWords();
    return DeviceFailure("the printer does not accept the job");
  }
  job_id_ = job_id;
  return Status::Ok();
}

Status CupsPrinter::StartPage() {
  if (!pdf_) return DeviceFailure("no document is open");
  return pdf_->StartPage(destination_->sheet);
}

Status CupsPrinter::DrawPicture(const Bitmap& picture, Rect tenths_of_mm) {
  if (!pdf_) return DeviceFailure("no document is open");
  return pdf_->DrawPicture(picture, tenths_of_mm);
}

Status CupsPrinter::DrawPage(const PageRecipe& recipe, const Bitmap& raster, Rect tenths_of_mm) {
  if (!pdf_) return DeviceFailure("no document is open");
  const std::optional<RasterFormat>& format = destination_->raster;
  const std::optional<QueuePpd>& ppd = destination_->ppd;
  int dots_per_inch = 0;
  if (format) {
    dots_per_inch = format->dots_per_inch;
  } else if (ppd && ppd->dots_per_inch > 0) {
    // The scheduler's printer-resolution-default comes from the PPD's
    // Resolution alone, which drivers choosing it by quality lack.
    dots_per_inch = std::min(ppd->dots_per_inch, kHighestPrintResolution);
  } else {
    dots_per_inch = PrinterResolution(destination_->dest.get(), destination_->info.get());
  }
  return pdf_->DrawPage(recipe, raster, tenths_of_mm, dots_per_inch);
}

Status CupsPrinter::EndPage() {
  if (!pdf_) return DeviceFailure("no document is open");
  return pdf_->EndPage();
}

Status CupsPrinter::EndDocument() {
  if (!destination_) return DeviceFailure("the printer is not open");
  if (pdf_) {
    Result<std::string> bytes = pdf_->Finish();
    pdf_.reset();
    if (!bytes.ok()) {
      CancelJob(job_id_);
      return bytes.failure();
    }
    if (destination_->raster) {
      document_ = std::move(bytes).value();
    } else {
      // cairo gives each page a transparency group, which makes every
      // PDF-to-PostScript filter and cups-pdf flatten the page into one
      // picture; the print shop's pass takes it away.
      Result<std::string> printable = ForPrintShop(bytes.value(), PrintShopMarks{});
      if (!printable.ok()) {
        CancelJob(job_id_);
        return printable.failure();
      }
      document_ = std::move(printable).value();
    }
  }
  if (!document_) return DeviceFailure("no document is open");
  if (sent_job_id_ != 0) {
    // Sent before and then not seen printing: a job still in the queue is
    // watched again rather than printed twice; one that ended without
    // printing, or that the queue lost, is sent again.
    const JobLook job = destination_->LookAtJob(sent_job_id_);
    const bool found = job.answer == JobLook::Answer::kFound;
    const bool over =
        job.answer == JobLook::Answer::kGone ||
        (found && (job.state == IPP_JSTATE_ABORTED || job.state == IPP_JSTATE_CANCELED ||
                   job.state == IPP_JSTATE_STOPPED));
    // One the scheduler holds to try again later (error policy retry-job)
    // would print beside the one sent now.
    const bool held = found && job.state == IPP_JSTATE_HELD && !job.held_on_purpose();
    if (!over && !held) return WatchSentJob();
    if (held || (found && job.state == IPP_JSTATE_STOPPED)) CancelJob(sent_job_id_);
    sent_job_id_ = 0;
  }
  if (job_id_ == 0) {
    if (Status status = CreateJob(); !status.ok()) return status;
  }
  return SendDocument();
}

Status CupsPrinter::SendDocument() {
  cups_dest_t* dest = destination_->dest.get();
  cups_dinfo_t* info = destination_->info.get();
  bool sent =
      cupsStartDestDocument(destination_->http(), dest, info, job_id_, document_name_.c_str(),
                            destination_->raster ? "image/pwg-raster" : CUPS_FORMAT_PDF, 0, nullptr,
                            1) == HTTP_STATUS_CONTINUE;
  if (sent) {
    sent = cupsWriteRequestData(destination_->http(), document_->data(), document_->size()) ==
           HTTP_STATUS_CONTINUE;
    // Finishing reads the server's answer, also after a failed write.
    sent = cupsFinishDestDocument(destination_->http(), dest, info) <= IPP_STATUS_OK_CONFLICTING &&
           sent;
  }
  if (!sent) {
    problem_ = RefusalWords();
    CancelJob(job_id_);
    return DeviceFailure("the printer refused the document");
  }
  sent_job_id_ = job_id_;
  job_id_ = 0;
  return WatchSentJob();
}

Status CupsPrinter::WatchSentJob() {
  if (Status status = destination_->Watch(sent_job_id_, problem_, watch_, listener_);
      !status.ok()) {
    return status;
  }
  if (watch_ == JobWatch::kUntilPrinting) {
    // Followed to its end from here on; the document is kept until then, to
    // be sent again should the job fail after all.
    Result<std::unique_ptr<Destination>> watcher = Connect(destination_->name, false);
    if (watcher.ok()) {
      follower_.reset();
      follower_ = std::make_unique<Follower>(std::move(watcher).value(), sent_job_id_);
      followed_ = std::make_unique<SentDocument>(
          SentDocument{destination_->name, paper_, document_name_, std::move(*document_), 0});
    }
  }
  sent_job_id_ = 0;
  document_.reset();
  return Status::Ok();
}

// What the printer said on refusing a request (its IPP status message),
// then what it says of itself.
std::string CupsPrinter::RefusalWords() const {
  const char* refusal = cupsLastErrorString();
  const ipp_status_t status = cupsLastError();
  std::vector<std::string> lines;
  if (status > IPP_STATUS_OK_CONFLICTING && refusal && *refusal) lines.emplace_back(refusal);
  lines.push_back(destination_->LookAtPrinter().Words());
  return Lines(lines);
}

void CupsPrinter::CancelJob(int& job_id) {
  if (job_id != 0 && destination_) {
    cupsCancelDestJob(destination_->http(), destination_->dest.get(), job_id);
  }
  job_id = 0;
}

void CupsPrinter::Close() {
  // A job created but never sent would wait in the queue for a document
  // forever; one sent but not seen printing is given up with the document,
  // so that nothing prints behind the user's back.
  CancelJob(job_id_);
  CancelJob(sent_job_id_);
  pdf_.reset();
  document_.reset();
  destination_.reset();
}

}  // namespace pomurino
