// The papers a page is printed on.
#pragma once

namespace pomurino {

// The paper the user was asked to insert. The job asks the printer for it
// where the printer has it; kPrinterDefault leaves the printer's own.
enum class Paper { kPrinterDefault, kPostcard, kB5, kA4 };

}  // namespace pomurino
