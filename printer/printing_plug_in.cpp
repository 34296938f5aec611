// The printing plug-in's entry point: the CUPS printer and the PDF file
// printer of this library, for programs that open it (printers/plugged_printers.h).
#include "printers/printing_plug_in.h"
#include "printer/printer.h"

namespace pomurino {
namespace {

class Maker final : public PrinterMaker {
 public:
  std::unique_ptr<PrinterPort> MakeCupsPrinter(const std::string& destination) const override {
    return std::make_unique<CupsPrinter>(destination);
  }
  std::unique_ptr<PdfFilePort> MakePdfFilePrinter(std::optional<int> dots_per_inch,
                                                  const PrintShopMarks& marks,
                                                  bool lossless) const override {
    return std::make_unique<PdfFilePrinter>(dots_per_inch, marks, lossless);
  }
};

constexpr Maker kMaker;

}  // namespace
}  // namespace pomurino

extern "C" __attribute__((visibility("default"))) const pomurino::PrinterMaker*
pomurino_printer_maker(int interface_version) {
  if (interface_version != pomurino::kPrintingInterfaceVersion) return nullptr;
  return &pomurino::kMaker;
}
