/*
 * Turns the finished PDF into print-shop form and writes it out: the file overload of WriteTo
 * hands the sink of an atomic write to the other, which passes on the first failure.
 */
#include "printing_plugin/pdf_file_printer.h"

#include <cstdint>
#include <span>

#include "system/atomic_file.h"

namespace pomurino {

Status PdfFilePrinter::StartDocument(const std::string&, Paper paper) {
  // The nominal sheet has zero margins, so pictures may reach its edges.
  sheet_ = NominalSheet(paper);
  return Status::Ok();
}

Status PdfFilePrinter::WriteTo(const std::filesystem::path& file) {
  return WriteFileAtomically(file, [this](FileSink& sink) { return WriteTo(sink); });
}

Status PdfFilePrinter::WriteTo(FileSink& sink) {
  Result<std::string> made = pdf_.Finish();
  if (!made.ok()) return made.failure();
  Result<std::string> bytes = ForPrintShop(made.value(), marks_);
  if (!bytes.ok()) return bytes.failure();
  const std::string& pdf = bytes.value();
  return sink.Write({reinterpret_cast<const std::uint8_t*>(pdf.data()), pdf.size()});
}

}  // namespace pomurino
