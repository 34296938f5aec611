// The printer of both the window and the batch command: a CUPS destination
// through libcups (the default one unless named), with no dialog. The page is
// drawn into a PDF in memory (pdf_page.h) on the sheet of the media the job
// asks for, or into PWG raster for a printer reached straight over IPP that
// takes no PDF, and sent as one document when it ends; the job is then
// watched until it has printed, or until the printer works on it and then on
// a thread of its own to its end (WatchJobs), so a job refused, aborted,
// failing again and again, stuck behind a stopped printer or sent towards a
// network printer that is gone is a failure the user sees.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "printing/printer_port.h"
#include "printing_plugin/pdf_page.h"

namespace pomurino {

class CupsPrinter final : public PrinterPort {
 public:
  // `destination`: a queue's name or an ipp:// URI; empty for the default.
  explicit CupsPrinter(std::string destination = {});
  ~CupsPrinter() override;
  CupsPrinter(const CupsPrinter&) = delete;
  CupsPrinter& operator=(const CupsPrinter&) = delete;

  Status Open() override;
  Status StartDocument(const std::string& document_name, Paper paper) override;
  Status StartPage() override;
  Status DrawPicture(const Bitmap& picture, Rect tenths_of_mm) override;
  // At the destination's resolution (printer_resolution.h).
  Status DrawPage(const PageRecipe& recipe, const Bitmap& raster, Rect tenths_of_mm) override;
  Status EndPage() override;
  Status EndDocument() override;
  void Close() override;
  std::string SheetInsteadOf(Paper paper) override;
  std::string LastProblem() const override { return problem_; }
  void WatchJobs(JobWatch watch, JobProgressListener listener) override;
  Status FollowUp() override;

 private:
  struct Destination;  // the libcups objects of one connection
  class Follower;      // a job handed over, followed to its end
  // A document handed over, kept until its job has printed.
  struct SentDocument {
    std::string destination;  // the queue's name or the printer's URI
    Paper paper;
    std::string document_name;
    std::string document;
    int job_id;  // the job that failed, once it has
  };
  // `name` as the user gave it; `to_print`: with what a job needs (the
  // destination's media, PPD and formats), not only what a watch does.
  // A failure leaves its words in `problem`, where given.
  static Result<std::unique_ptr<Destination>> Connect(const std::string& name, bool to_print,
                                                      std::string* problem = nullptr);
  std::string RefusalWords() const;
  Status CreateJob();
  Status SendDocument();
  Status WatchSentJob();
  void CancelJob(int& job_id);

  std::string destination_name_;
  std::unique_ptr<Destination> destination_;
  std::string document_name_;
  std::optional<PdfDocument> pdf_;        // between StartDocument and EndDocument
  std::optional<std::string> document_;   // the finished PDF, until it is printing
  int job_id_ = 0;                        // created for the document, its document not yet sent
  int sent_job_id_ = 0;                   // sent, and the last look at it was a failure
  std::string problem_;                   // the printer's words on the last failure
  Paper paper_ = Paper::kPrinterDefault;  // of the document in progress
  JobWatch watch_ = JobWatch::kUntilPrinting;
  JobProgressListener listener_;
  std::unique_ptr<SentDocument> followed_;  // the document of the job followed
  std::unique_ptr<SentDocument> resend_;    // the document of a job found failed
  std::unique_ptr<Follower> follower_;      // last: its thread ends first
};

}  // namespace pomurino
