#include "printer/print_job.h"

#include <cups/cups.h>

#include "printer_resolution.h"

#include <chrono>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace pomurino {
namespace {

// How long the job is watched after it was handed over. A job that has not
// ended by then is left to the queue: the program does not wait for the sheet.
constexpr auto kJobWatch = std::chrono::seconds(5);
// CUPS tells a client of a job's changes only through subscriptions that it
// delivers by polling too; asking for the job's state at this pace is cheaper
// and bounded by kJobWatch.
constexpr auto kJobPollInterval = std::chrono::milliseconds(100);

Failure DeviceFailure(const char* message) {
  return Failure{FailureKind::kDeviceFailure, message};
}

struct DestDeleter {
  void operator()(cups_dest_t* dest) const { cupsFreeDests(1, dest); }
};
struct InfoDeleter {
  void operator()(cups_dinfo_t* info) const { cupsFreeDestInfo(info); }
};
struct IppDeleter {
  void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using IppPtr = std::unique_ptr<ipp_t, IppDeleter>;

SheetGeometry GeometryOf(const cups_size_t& size) {
  return SheetGeometry{size.width, size.length, size.left, size.top, size.right, size.bottom};
}

enum class JobOutcome { kFailed, kDone };

bool HasReason(ipp_attribute_t* reasons, std::string_view wanted) {
  for (int i = 0; reasons && i < ippGetCount(reasons); ++i) {
    if (ippGetString(reasons, i, nullptr) == wanted) return true;
  }
  return false;
}

}  // namespace

struct CupsPrinter::Destination {
  std::unique_ptr<cups_dest_t, DestDeleter> dest;
  std::unique_ptr<cups_dinfo_t, InfoDeleter> info;
  SheetGeometry sheet;
  std::vector<std::pair<std::string, std::string>> options;

  bool Supports(const char* option, const char* value) const {
    return cupsCheckDestSupported(CUPS_HTTP_DEFAULT, dest.get(), info.get(), option, value) != 0;
  }

  // The media a job without a media option gets: the user's own default for
  // the destination, else the destination's. cupsGetDestMediaDefault alone
  // answered US Letter for a PPD queue whose default is A4 (CUPS 2.4).
  std::string DefaultMedia() const {
    if (const char* own = cupsGetOption(CUPS_MEDIA, dest->num_options, dest->options)) return own;
    ipp_attribute_t* media =
        cupsFindDestDefault(CUPS_HTTP_DEFAULT, dest.get(), info.get(), CUPS_MEDIA);
    const char* name = media ? ippGetString(media, 0, nullptr) : nullptr;
    return name ? name : "";
  }

  // The job's options and the sheet the page is laid out on: the paper asked
  // for where the destination has it, else the destination's default media.
  void Prepare(Paper paper) {
    options.clear();
    cups_size_t size{};
    const char* media = MediaName(paper);
    if (media && Supports(CUPS_MEDIA, media)) {
      options.emplace_back(CUPS_MEDIA, media);
      sheet = cupsGetDestMediaByName(CUPS_HTTP_DEFAULT, dest.get(), info.get(), media,
                                     CUPS_MEDIA_FLAGS_DEFAULT, &size)
                  ? GeometryOf(size)
                  : NominalSheet(paper);
    } else if (const std::string fallback = DefaultMedia();
               !fallback.empty() &&
               cupsGetDestMediaByName(CUPS_HTTP_DEFAULT, dest.get(), info.get(), fallback.c_str(),
                                      CUPS_MEDIA_FLAGS_DEFAULT, &size)) {
      sheet = GeometryOf(size);
    } else if (cupsGetDestMediaDefault(CUPS_HTTP_DEFAULT, dest.get(), info.get(),
                                       CUPS_MEDIA_FLAGS_DEFAULT, &size)) {
      sheet = GeometryOf(size);
    } else {
      // A destination that describes no media at all (a raw queue) gets the
      // sheet the user was asked for, to its edges.
      sheet = NominalSheet(paper);
    }
    if (Supports(CUPS_ORIENTATION, CUPS_ORIENTATION_PORTRAIT)) {
      options.emplace_back(CUPS_ORIENTATION, CUPS_ORIENTATION_PORTRAIT);
    }
    if (Supports(CUPS_PRINT_COLOR_MODE, CUPS_PRINT_COLOR_MODE_COLOR)) {
      options.emplace_back(CUPS_PRINT_COLOR_MODE, CUPS_PRINT_COLOR_MODE_COLOR);
    }
  }

  // Reads the job's state until it has ended or waits in the queue for a
  // reason of the printer's, or until kJobWatch has passed.
  JobOutcome Watch(int job_id) const {
    const auto deadline = std::chrono::steady_clock::now() + kJobWatch;
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0,
                     "/jobs/%d", job_id);
    static const char* const kWanted[] = {"job-state", "job-state-reasons"};
    for (;;) {
      ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
      ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
      ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                   cupsUser());
      ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr,
                    kWanted);
      const IppPtr response(cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/"));
      if (!response || ippGetStatusCode(response.get()) > IPP_STATUS_OK_CONFLICTING) {
        return JobOutcome::kFailed;  // the server is gone, or the job with it
      }
      const auto state = static_cast<ipp_jstate_t>(
          ippGetInteger(ippFindAttribute(response.get(), "job-state", IPP_TAG_ENUM), 0));
      ipp_attribute_t* reasons =
          ippFindAttribute(response.get(), "job-state-reasons", IPP_TAG_KEYWORD);
      switch (state) {
        case IPP_JSTATE_ABORTED:
          return JobOutcome::kFailed;
        case IPP_JSTATE_COMPLETED:
        case IPP_JSTATE_CANCELED:  // by the user or the system: no failure
        case IPP_JSTATE_HELD:
        case IPP_JSTATE_STOPPED:
          return JobOutcome::kDone;
        case IPP_JSTATE_PENDING:
          if (HasReason(reasons, "printer-stopped")) return JobOutcome::kDone;
          break;
        default:
          break;
      }
      if (std::chrono::steady_clock::now() + kJobPollInterval > deadline) return JobOutcome::kDone;
      std::this_thread::sleep_for(kJobPollInterval);
    }
  }
};

CupsPrinter::CupsPrinter() = default;

CupsPrinter::~CupsPrinter() {
  Close();
}

Status CupsPrinter::Open() {
  Close();
  // Asked anew on every open, so a default changed while the program runs is
  // the one used next.
  auto destination = std::make_unique<Destination>();
  destination->dest.reset(cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr));
  if (!destination->dest) return DeviceFailure("there is no default printer");
  destination->info.reset(cupsCopyDestInfo(CUPS_HTTP_DEFAULT, destination->dest.get()));
  if (!destination->info) return DeviceFailure("the default printer cannot be reached");
  destination_ = std::move(destination);
  return Status::Ok();
}

Status CupsPrinter::StartDocument(const std::string& document_name, Paper paper) {
  if (!destination_) return DeviceFailure("the printer is not open");
  if (pdf_ || document_) return DeviceFailure("a document is in progress");
  document_name_ = document_name;
  destination_->Prepare(paper);
  if (Status status = CreateJob(); !status.ok()) return status;
  pdf_.emplace(document_name_);
  return Status::Ok();
}

Status CupsPrinter::CreateJob() {
  cups_option_t* options = nullptr;
  int count = 0;
  for (const auto& [name, value] : destination_->options) {
    count = cupsAddOption(name.c_str(), value.c_str(), count, &options);
  }
  int job_id = 0;
  const ipp_status_t status =
      cupsCreateDestJob(CUPS_HTTP_DEFAULT, destination_->dest.get(), destination_->info.get(),
                        &job_id, document_name_.c_str(), count, options);
  cupsFreeOptions(count, options);
  if (status > IPP_STATUS_OK_CONFLICTING || job_id <= 0) {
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
  return pdf_->DrawPage(recipe, raster, tenths_of_mm,
                        PrinterResolution(destination_->dest.get(), destination_->info.get()));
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
      CancelJob();
      return bytes.failure();
    }
    document_ = std::move(bytes).value();
  }
  if (!document_) return DeviceFailure("no document is open");
  // After a failure the same document goes out again, as a new job.
  if (job_id_ == 0) {
    if (Status status = CreateJob(); !status.ok()) return status;
  }
  if (Status status = SendDocument(); !status.ok()) return status;
  document_.reset();
  return Status::Ok();
}

Status CupsPrinter::SendDocument() {
  cups_dest_t* dest = destination_->dest.get();
  cups_dinfo_t* info = destination_->info.get();
  const int job_id = job_id_;
  bool sent = cupsStartDestDocument(CUPS_HTTP_DEFAULT, dest, info, job_id, document_name_.c_str(),
                                    CUPS_FORMAT_PDF, 0, nullptr, 1) == HTTP_STATUS_CONTINUE;
  if (sent) {
    sent = cupsWriteRequestData(CUPS_HTTP_DEFAULT, document_->data(), document_->size()) ==
           HTTP_STATUS_CONTINUE;
    // Finishing reads the server's answer, also after a failed write.
    sent =
        cupsFinishDestDocument(CUPS_HTTP_DEFAULT, dest, info) <= IPP_STATUS_OK_CONFLICTING && sent;
  }
  if (!sent) {
    CancelJob();
    return DeviceFailure("the printer refused the document");
  }
  job_id_ = 0;  // handed over: a failure from here on needs a new job
  if (destination_->Watch(job_id) == JobOutcome::kFailed) {
    return DeviceFailure("the print job was aborted");
  }
  return Status::Ok();
}

void CupsPrinter::CancelJob() {
  if (job_id_ != 0 && destination_) {
    cupsCancelDestJob(CUPS_HTTP_DEFAULT, destination_->dest.get(), job_id_);
  }
  job_id_ = 0;
}

void CupsPrinter::Close() {
  // A job created but never sent would wait in the queue for a document
  // forever.
  CancelJob();
  pdf_.reset();
  document_.reset();
  destination_.reset();
}

}  // namespace pomurino
