// The printer of both the window and the batch command: the CUPS default
// destination through libcups, with no dialog. The page is drawn into a PDF
// in memory (pdf_page.h) on the sheet of the media the job asks for, and sent
// as one document when it ends; the job's state is then read back, so a
// refused or aborted job is a failure the user sees.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "printer/pdf_page.h"
#include "printer/printer_port.h"

namespace pomurino {

class CupsPrinter final : public PrinterPort {
 public:
  CupsPrinter();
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

 private:
  struct Destination;  // the libcups objects of one connection
  Status CreateJob();
  Status SendDocument();
  void CancelJob();

  std::unique_ptr<Destination> destination_;
  std::string document_name_;
  std::optional<PdfDocument> pdf_;       // between StartDocument and EndDocument
  std::optional<std::string> document_;  // the finished PDF, until the job takes it
  int job_id_ = 0;                       // 0: no job created for the document yet
};

}  // namespace pomurino
