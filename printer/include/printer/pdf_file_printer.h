// A printer that keeps every page it is given in one PDF document, each page
// on the full sheet of the paper its document asked for: the document the
// CUPS printer would send to a queue printing to the sheet's edges, for a
// print service instead of a printer.
#pragma once

#include <filesystem>
#include <string>

#include "printer/pdf_page.h"
#include "system/atomic_file.h"
#include "printer/printer_port.h"

namespace pomurino {

class PdfFilePrinter final : public PrinterPort {
 public:
  PdfFilePrinter() : pdf_("rivuv") {}

  Status Open() override { return Status::Ok(); }
  Status StartDocument(const std::string& document_name, Paper paper) override;
  Status StartPage() override { return pdf_.StartPage(sheet_); }
  Status DrawPicture(const Bitmap& picture, Rect tenths_of_mm) override {
    return pdf_.DrawPicture(picture, tenths_of_mm);
  }
  Status EndPage() override { return pdf_.EndPage(); }
  Status EndDocument() override { return Status::Ok(); }
  void Close() override {}

  // Ends the document and writes it; the file is replaced only when complete.
  Status WriteTo(const std::filesystem::path& file);
  // Ends the document and writes it into an open file, a pipe or a terminal.
  Status WriteTo(FileSink& sink);

 private:
  PdfDocument pdf_;
  SheetGeometry sheet_ = NominalSheet(Paper::kA4);
};

}  // namespace pomurino
