// The runtime's printer object: a connection to the default printer, one
// document of pages at a time.
#include "runtime/runtime.h"
#include "runtime_internal.h"
#include "text/sjis.h"

#include <optional>

namespace pomurino {

using namespace runtime_detail;

namespace {

// A printer's words are UTF-8 and mostly ASCII; a character the program's
// code page lacks becomes a question mark rather than losing the message.
std::string ProgramTextOf(const std::string& utf8) {
  // The whole text is translated if it can be. If one character fails, the fallback below replaces
  // all that is not ASCII, even characters the code page has.
  if (std::optional<std::string> text = Utf8ToCp932(utf8)) return *std::move(text);
  std::string ascii;
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes of the form 10xxxxxx continue a character and are skipped, so each character gives one
    // mark: E2 82 AC becomes a single '?', from E2 alone.
    if (byte < 0x80)
      ascii += c;
    else if ((byte & 0xC0) != 0x80)
      ascii += '?';
  }
  return ascii;
}

}  // namespace

// --- Printer -----------------------------------------------------------------

void Runtime::CreatePrinterObject(PrinterObject& printer) {
  // A fresh value clears the paper and the flags that an earlier use left in the object.
  Step([&] { printer = PrinterObject{true}; });
}

void Runtime::OpenPrinter(PrinterObject& printer, const std::string& name) {
  Step([&] {
    if (!printer.created || !name.empty()) Raise(error_code::kBadArgument);
    // Printing waits on the print system: the window shows the page meanwhile.
    ShowWindowChanges();
    // Opening again starts over: the old connection is closed, and the flags of its document and
    // page go with it.
    if (printer.connected) {
      host_.Printer().Close();
      printer = PrinterObject{true};
    }
    PrinterPort& port = host_.Printer();
    RaiseIfFailed(Aside(OnClose::kEndAtOnce, [&] { return port.Open(); }));
    // Set only after Open succeeded, so after a failure the object is created but unconnected, and
    // the steps that need a connection refuse it.
    printer.connected = true;
  });
}

// Only notes the paper. It reaches the printer in StartPrintDocument, so a choice made later does
// not touch a document already started.
void Runtime::SelectPrintPaper(PrinterObject& printer, const std::string& paper_kind) {
  Step([&] {
    if (!printer.connected) Raise(error_code::kDeviceFailure);
    printer.paper = PaperOfLetter(paper_kind);
  });
}

std::string Runtime::PrintSheetInstead(PrinterObject& printer) {
  return Step([&] {
    if (!printer.connected) Raise(error_code::kDeviceFailure);
    return ProgramTextOf(host_.Printer().SheetInsteadOf(printer.paper));
  });
}

// Needs no printer object and no connection, so it can still be asked after OpenPrinter has
// failed.
std::string Runtime::PrinterProblem() {
  return ProgramTextOf(host_.Printer().LastProblem());
}

// The object must be connected, then come document, page and drawing in that order. Each step sets
// its flag only on success, and the next one checks it.
void Runtime::StartPrintDocument(PrinterObject& printer, const std::string& document_name) {
  Step([&] {
    if (!printer.connected) Raise(error_code::kDeviceFailure);
    const std::string name = Utf8(document_name);
    PrinterPort& port = host_.Printer();
    RaiseIfFailed(
        Aside(OnClose::kEndAtOnce, [&] { return port.StartDocument(name, printer.paper); }));
    printer.in_document = true;
  });
}

void Runtime::StartPrintPage(PrinterObject& printer) {
  Step([&] {
    if (!printer.in_document) Raise(error_code::kDeviceFailure);
    RaiseIfFailed(host_.Printer().StartPage());
    printer.in_page = true;
  });
}

// Takes only the value 2, the one that DrawPage and DrawBitmap ask for before they print.
void Runtime::SetCoordinateUnits(PrinterObject& printer, int units) {
  Step([&] {
    if (!printer.connected) Raise(error_code::kDeviceFailure);
    if (units != 2) Raise(error_code::kBadArgument);
    printer.coordinate_units = units;
  });
}

void Runtime::DrawPage(PrinterObject& printer, const PageRecipe& recipe, Picture& raster, float x,
                       float y, float width, float height) {
  Step([&] {
    const Bitmap& page = ImageOf(raster);
    const Rect rect{RoundToInteger(x), RoundToInteger(y), RoundToInteger(width),
                    RoundToInteger(height)};
    // The raster must have exactly the page's size in pixels; the rectangle says where on the
    // paper it goes and may have another size.
    if (rect.empty() || page.width() != kPageWidth || page.height() != kPageHeight) {
      Raise(error_code::kBadArgument);
    }
    if (!printer.in_page || printer.coordinate_units != 2) Raise(error_code::kDeviceFailure);
    PrinterPort& port = host_.Printer();
    RaiseIfFailed(Aside(OnClose::kEndAtOnce, [&] { return port.DrawPage(recipe, page, rect); }));
  });
}

void Runtime::EndPrintPage(PrinterObject& printer) {
  Step([&] {
    if (!printer.in_page) Raise(error_code::kDeviceFailure);
    PrinterPort& port = host_.Printer();
    RaiseIfFailed(Aside(OnClose::kEndAtOnce, [&] { return port.EndPage(); }));
    // Reached only when the page was ended without failure; otherwise the page still counts as
    // open.
    printer.in_page = false;
  });
}

void Runtime::EndPrintDocument(PrinterObject& printer) {
  Step([&] {
    if (!printer.in_document) Raise(error_code::kDeviceFailure);
    PrinterPort& port = host_.Printer();
    RaiseIfFailed(Aside(OnClose::kEndAtOnce, [&] { return port.EndDocument(); }));
    printer.in_document = false;
  });
}

// Works on the host's printer alone, so no printer object is needed; a failure it finds is raised
// here.
void Runtime::FollowUpPrinting() {
  Step([&] { RaiseIfFailed(host_.Printer().FollowUp()); });
}

void Runtime::ClosePrinter(PrinterObject& printer) {
  Step([&] {
    if (printer.connected) host_.Printer().Close();
    // Keeps nothing but whether the object was created, so it can be opened again. This also
    // clears a document or page left open by a failure, and closing an unconnected object is no
    // error.
    printer = PrinterObject{printer.created};
  });
}

}  // namespace pomurino
