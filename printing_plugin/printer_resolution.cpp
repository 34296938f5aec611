/*
 * Asks CUPS for a destination's default resolution and reduces the answer to one whole number of
 * dots per inch, with a fixed value where the answer is absent or unusable.
 */
#include "printer_resolution.h"

#include <algorithm>
#include <cmath>

namespace pomurino {

int PrinterResolution(cups_dest_t* dest, cups_dinfo_t* info) {
  ipp_attribute_t* resolution =
      dest && info ? cupsFindDestDefault(CUPS_HTTP_DEFAULT, dest, info, "printer-resolution")
                   : nullptr;
  if (!resolution || ippGetValueTag(resolution) != IPP_TAG_RESOLUTION) {
    return kUnknownPrinterResolution;
  }
  int y = 0;
  ipp_res_t units = IPP_RES_PER_INCH;
  const int x = ippGetResolution(resolution, 0, &y, &units);
  double finer = std::max(x, y);
  // 118 dots per cm become 299.72 here, which the rounding below makes 300.
  if (units == IPP_RES_PER_CM) finer *= 2.54;
  if (finer < 1) return kUnknownPrinterResolution;
  return std::min(kHighestPrintResolution, static_cast<int>(std::lround(finer)));
}

}  // namespace pomurino
