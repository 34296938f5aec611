// The printer as the runtime drives it: the seam between the runtime and a
// printer (CUPS, a PDF file, a test's recording).
#pragma once

#include <functional>
#include <string>

#include "image/bitmap.h"
#include "page_recipe/page_recipe.h"
#include "printing/paper.h"
#include "system/failure.h"

namespace pomurino {

// How far EndDocument follows a job it has handed over: until the printer
// works on it (or on the jobs before it), then on its own thread; or until
// the job has printed or failed.
enum class JobWatch { kUntilPrinting, kUntilDone };

// Where a job watched to its end has got to.
struct JobProgress {
  enum class Stage { kWaiting, kPrinting, kDone } stage = Stage::kWaiting;
  int jobs_ahead = 0;  // while waiting: the jobs before it in the queue
};
using JobProgressListener = std::function<void(const JobProgress&)>;

// The printer as the runtime drives it. Rectangles are in 0.1 mm from the
// top-left corner of the printable area. Every call but close reports a
// failure as kDeviceFailure (or kDeviceOutOfMemory, kOutOfMemory).
class PrinterPort {
 public:
  virtual ~PrinterPort() = default;
  virtual Status Open() = 0;  // the default printer with its default settings
  // A job on that paper, portrait, in colour.
  virtual Status StartDocument(const std::string& document_name, Paper paper) = 0;
  virtual Status StartPage() = 0;
  // The picture scaled without smoothing to exactly the rectangle; one that
  // reaches past the printable area is reduced to fit.
  virtual Status DrawPicture(const Bitmap& picture, Rect tenths_of_mm) = 0;
  // The page drawn from its recipe into the rectangle, at the printer's own
  // resolution; `raster` is the 640 x 960 page for its halves that are
  // pictures. A printer that draws only pictures prints the raster.
  virtual Status DrawPage(const PageRecipe& recipe, const Bitmap& raster, Rect tenths_of_mm) {
    (void)recipe;
    return DrawPicture(raster, tenths_of_mm);
  }
  virtual Status EndPage() = 0;
  // Hands the job over and watches it until the printer works on it. One the
  // printer refuses, aborts or leaves waiting on a stopped printer is a
  // failure; one cancelled by the user, or held in the queue on purpose, is
  // none. After a failure the next call looks at the job already sent first
  // and sends the document again only when that one is gone.
  virtual Status EndDocument() = 0;
  virtual void Close() = 0;  // nothing happens when not open
  // How the following EndDocument calls watch their jobs (kUntilPrinting
  // unless set), and whom they tell of a job watched to its end.
  virtual void WatchJobs(JobWatch watch, JobProgressListener listener) {
    (void)watch;
    (void)listener;
  }
  // The fate of the job last handed over under kUntilPrinting, asked
  // without waiting: a failure found since it was handed over, reported
  // once; the call after such a failure sends the same document again and
  // watches it as EndDocument does. Ok while it prints, and once it has.
  virtual Status FollowUp() { return Status::Ok(); }
  // After Open: the sheet a document on `paper` is laid out on when the
  // printer has no media of that paper, in words for the user ("A4 210 x 297
  // mm"); empty when it has it.
  virtual std::string SheetInsteadOf(Paper paper) {
    (void)paper;
    return {};
  }
  // The printer's own words on the last failure (its state message and
  // reasons), in UTF-8; empty when it gave none.
  virtual std::string LastProblem() const { return {}; }
};

}  // namespace pomurino
