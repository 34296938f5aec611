// The printing plug-in's interface: the printers it makes, offered through
// the entry point every plug-in has (system/plug_in.h). The CUPS
// printer and the PDF file printer, with cairo, libcups, qpdf and Little CMS
// under them, live in the plug-in, so that a run that neither prints nor
// writes a PDF maps none of those libraries.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "printing/print_shop_marks.h"
#include "printing/printer_port.h"
#include "system/atomic_file.h"

namespace pomurino {

// A printer that keeps every page it is given in one PDF document, written
// out when the run is done.
class PdfFilePort : public PrinterPort {
 public:
  // Ends the document and writes it; the file is replaced only when complete.
  virtual Status WriteTo(const std::filesystem::path& file) = 0;
  // Ends the document and writes it into an open file, a pipe or a terminal.
  virtual Status WriteTo(FileSink& sink) = 0;
};

// The resolution a PDF's pages are drawn at unless the user asks for another.
inline constexpr int kDefaultPdfResolution = 350;

// What the plug-in makes. It lives as long as the plug-in is open; the
// printers it makes must be gone before the plug-in is closed.
class PrinterMaker {
 public:
  // `destination`: a queue's name or an ipp:// URI; empty for the default.
  virtual std::unique_ptr<PrinterPort> MakeCupsPrinter(const std::string& destination) const = 0;
  // Pages drawn at `dots_per_inch`, or each page as its picture (nullopt);
  // with marks, a document made for a print shop; photos as JPEG unless
  // `lossless`.
  virtual std::unique_ptr<PdfFilePort> MakePdfFilePrinter(std::optional<int> dots_per_inch,
                                                          const PrintShopMarks& marks,
                                                          bool lossless) const = 0;

 protected:
  ~PrinterMaker() = default;
};

inline constexpr char kPrintingPlugInFile[] = "libpomurino_printing.so";
// The version of the PrinterMaker the plug-in offers.
inline constexpr int kPrintingInterfaceVersion = 2;

}  // namespace pomurino
