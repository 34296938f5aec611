/*
 * Forwards printer calls to a printer that lives in a shared library, loaded on demand. Calls that
 * need a printer go through Printer(), which loads the library, checks its interface version and
 * asks the subclass's Make for the printer, then gives back the same one from then on. Close,
 * LastProblem, WatchJobs and FollowUp use a printer that is already there and do not load the
 * library. Settings given before that moment wait in the members.
 */
#include "printing_plugin/loader/plugged_printers.h"

#include <utility>

namespace pomurino {

PluggedPrinter::~PluggedPrinter() = default;

// Tried again at each call until it is had: a retry after the missing part
// was installed then prints.
Result<PrinterPort*> PluggedPrinter::Printer() {
  // Only success is remembered. The pointer returned stays owned by printer_.
  if (printer_) return printer_.get();
  Result<PlugIn> opened = PlugIn::Open(kPrintingPlugInFile);
  if (!opened.ok()) return opened.failure();
  Result<const PrinterMaker*> maker =
      opened.value().Offered<PrinterMaker>(kPrintingInterfaceVersion);
  if (!maker.ok()) return maker.failure();
  // Kept only once the interface version has been accepted. The maker is used after this move, so
  // it relies on the plug-in staying open in plug_in_.
  plug_in_ = std::move(opened).value();
  printer_ = Make(*maker.value());
  // Hands over what WatchJobs stored before there was a printer, ahead of the first forwarded
  // call.
  printer_->WatchJobs(watch_, listener_);
  return printer_.get();
}

Status PluggedPrinter::Open() {
  Result<PrinterPort*> printer = Printer();
  if (!printer.ok()) return printer.failure();
  return printer.value()->Open();
}

Status PluggedPrinter::StartDocument(const std::string& document_name, Paper paper) {
  Result<PrinterPort*> printer = Printer();
  if (!printer.ok()) return printer.failure();
  return printer.value()->StartDocument(document_name, paper);
}

Status PluggedPrinter::StartPage() {
  Result<PrinterPort*> printer = Printer();
  if (!printer.ok()) return printer.failure();
  return printer.value()->StartPage();
}

Status PluggedPrinter::DrawPicture(const Bitmap& picture, Rect tenths_of_mm) {
  Result<PrinterPort*> printer = Printer();
  if (!printer.ok()) return printer.failure();
  return printer.value()->DrawPicture(picture, tenths_of_mm);
}

Status PluggedPrinter::DrawPage(const PageRecipe& recipe, const Bitmap& raster, Rect tenths_of_mm) {
  Result<PrinterPort*> printer = Printer();
  if (!printer.ok()) return printer.failure();
  return printer.value()->DrawPage(recipe, raster, tenths_of_mm);
}

Status PluggedPrinter::EndPage() {
  Result<PrinterPort*> printer = Printer();
  if (!printer.ok()) return printer.failure();
  return printer.value()->EndPage();
}

Status PluggedPrinter::EndDocument() {
  Result<PrinterPort*> printer = Printer();
  if (!printer.ok()) return printer.failure();
  return printer.value()->EndDocument();
}

// A printer never opened has nothing to close: the plug-in stays unopened.
void PluggedPrinter::Close() {
  if (printer_) printer_->Close();
}

// The return type has no room for a failure, so a plug-in that cannot be had gives an empty string
// here.
std::string PluggedPrinter::SheetInsteadOf(Paper paper) {
  Result<PrinterPort*> printer = Printer();
  return printer.ok() ? printer.value()->SheetInsteadOf(paper) : std::string();
}

// Being const, this cannot make the printer. Why the plug-in failed to open is told by the Status
// of the call that tried, not here.
std::string PluggedPrinter::LastProblem() const {
  return printer_ ? printer_->LastProblem() : std::string();
}

// Stored first in either case: with no printer yet, Printer() passes both on when it makes one.
void PluggedPrinter::WatchJobs(JobWatch watch, JobProgressListener listener) {
  watch_ = watch;
  listener_ = std::move(listener);
  if (printer_) printer_->WatchJobs(watch_, listener_);
}

// A printer never opened has handed over no job.
Status PluggedPrinter::FollowUp() {
  return printer_ ? printer_->FollowUp() : Status::Ok();
}

std::unique_ptr<PrinterPort> PluggedCupsPrinter::Make(const PrinterMaker& maker) const {
  return maker.MakeCupsPrinter(destination_);
}

// The settings are read once, when the printer is made.
std::unique_ptr<PrinterPort> PluggedPdfFilePrinter::Make(const PrinterMaker& maker) const {
  return maker.MakePdfFilePrinter(dots_per_inch_, marks_, lossless_);
}

// The printer made by Make above, which is always a PDF file printer.
Result<PdfFilePort*> PluggedPdfFilePrinter::PdfPrinter() {
  Result<PrinterPort*> printer = Printer();
  if (!printer.ok()) return printer.failure();
  // The cast is unchecked. It holds because printer_ is set only from Make, so Make must go on
  // returning a PdfFilePort.
  return static_cast<PdfFilePort*>(printer.value());
}

// Goes through Printer() too, so writing with no page drawn before still loads the plug-in.
Status PluggedPdfFilePrinter::WriteTo(const std::filesystem::path& file) {
  Result<PdfFilePort*> printer = PdfPrinter();
  if (!printer.ok()) return printer.failure();
  return printer.value()->WriteTo(file);
}

Status PluggedPdfFilePrinter::WriteTo(FileSink& sink) {
  Result<PdfFilePort*> printer = PdfPrinter();
  if (!printer.ok()) return printer.failure();
  return printer.value()->WriteTo(sink);
}

}  // namespace pomurino
