// The program's printers as the window and the batch command hold them: each
// opens the printing plug-in (printing_plug_in.h) at its first use and hands
// every call to the printer the plug-in made. A plug-in that is missing, does
// not fit or is refused fails each call with the plug-in's own failure
// (kPartMissing, kPartNotTrusted; system/plug_in.h), never as a printer.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "printing_plugin/loader/printing_plug_in.h"
#include "system/plug_in.h"

namespace pomurino {

class PluggedPrinter : public PrinterPort {
 public:
  Status Open() override;
  Status StartDocument(const std::string& document_name, Paper paper) override;
  Status StartPage() override;
  Status DrawPicture(const Bitmap& picture, Rect tenths_of_mm) override;
  Status DrawPage(const PageRecipe& recipe, const Bitmap& raster, Rect tenths_of_mm) override;
  Status EndPage() override;
  Status EndDocument() override;
  void Close() override;
  std::string SheetInsteadOf(Paper paper) override;
  std::string LastProblem() const override;
  void WatchJobs(JobWatch watch, JobProgressListener listener) override;
  Status FollowUp() override;

 protected:
  PluggedPrinter() = default;
  ~PluggedPrinter() override;
  // The plug-in's printer, made at the first call that has the plug-in.
  Result<PrinterPort*> Printer();

 private:
  virtual std::unique_ptr<PrinterPort> Make(const PrinterMaker& maker) const = 0;

  // Declared before the printer, so that the printer goes first.
  std::optional<PlugIn> plug_in_;
  std::unique_ptr<PrinterPort> printer_;
  // Handed to the printer once it is made.
  JobWatch watch_ = JobWatch::kUntilPrinting;
  JobProgressListener listener_;
};

// The CUPS printer (the default destination unless named), with no dialog.
class PluggedCupsPrinter final : public PluggedPrinter {
 public:
  explicit PluggedCupsPrinter(std::string destination = {})
      : destination_(std::move(destination)) {}

 private:
  std::unique_ptr<PrinterPort> Make(const PrinterMaker& maker) const override;
  std::string destination_;
};

// Every page in one PDF document, each on the full sheet of its paper.
class PluggedPdfFilePrinter final : public PluggedPrinter {
 public:
  explicit PluggedPdfFilePrinter(std::optional<int> dots_per_inch = kDefaultPdfResolution,
                                 const PrintShopMarks& marks = {}, bool lossless = false)
      : dots_per_inch_(dots_per_inch), marks_(marks), lossless_(lossless) {}

  // As PdfFilePort's.
  Status WriteTo(const std::filesystem::path& file);
  Status WriteTo(FileSink& sink);

 private:
  std::unique_ptr<PrinterPort> Make(const PrinterMaker& maker) const override;
  Result<PdfFilePort*> PdfPrinter();
  std::optional<int> dots_per_inch_;
  PrintShopMarks marks_;
  bool lossless_;
};

}  // namespace pomurino
