// The resolution a CUPS destination prints at, for the page drawn for it.
#pragma once

#include <cups/cups.h>

namespace pomurino {

// The resolution known when a destination tells none.
inline constexpr int kUnknownPrinterResolution = 300;
// Past this the photo and the digits gain nothing a print shows, and the
// page's photo alone would take hundreds of MB.
inline constexpr int kHighestPrintResolution = 600;

// Dots per inch from the destination's printer-resolution-default (which a
// PPD queue takes from the PPD's DefaultResolution), the finer of its two
// directions, at most kHighestPrintResolution; kUnknownPrinterResolution
// when it has none.
int PrinterResolution(cups_dest_t* dest, cups_dinfo_t* info);

}  // namespace pomurino
