// The printer's reasons in the program's words: the IPP printer-state-reasons
// a user can act on, and the ways a printer cannot be reached at all, each
// with the window's Japanese text and the batch command's English one.
#pragma once

#include <span>
#include <string_view>

namespace pomurino {

struct PrinterReasonWords {
  std::string_view keyword;  // an IPP keyword without -error/-warning/-report
  std::u8string_view program;
  const char* batch;  // marked for the batch's translation
};

// The kinds of "the printer cannot be reached" that are not its state.
enum class Unreachable { kPrintService, kNoSuchQueue, kNoPrinterAtAddress };

// The words of a printer-state-reasons keyword ("media-jam-error"); none for
// one the table lacks, which is then shown as it is.
const PrinterReasonWords* FindPrinterReason(std::string_view keyword);

// Every entry, for the batch's own reverse look-up.
std::span<const PrinterReasonWords> PrinterReasonTable();

const PrinterReasonWords& UnreachableWords(Unreachable kind);

}  // namespace pomurino
