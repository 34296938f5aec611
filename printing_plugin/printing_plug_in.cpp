// The printing plug-in's entry point: the CUPS printer and the PDF file
// printer of this library, for programs that open it (printing_plugin/loader/plugged_printers.h).
#include "printing_plugin/loader/printing_plug_in.h"
#include "printing_plugin/printer.h"
#include "system/plug_in.h"

#include <type_traits>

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

extern "C" __attribute__((visibility("default"))) const void* pomurino_plug_in(
    int interface_version) {
  if (interface_version != pomurino::kPrintingInterfaceVersion) return nullptr;
  return static_cast<const pomurino::PrinterMaker*>(&pomurino::kMaker);
}

static_assert(std::is_same_v<decltype(&pomurino_plug_in), pomurino::PlugInEntry>,
              "the entry point has the type every plug-in's has");
