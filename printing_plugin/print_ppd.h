// What a PPD-backed queue prints by: CUPS turns a job's options into the
// PPD's own choices, and where two of its page sizes are close to the one a
// job asks for (a "Postcard" 99.8 x 146.8 mm beside a "Hagaki Card" 99.8 x
// 148.2 mm), the IPP media name alone does not say which one the filters
// use. Asking for the PPD's own PageSize and colour choice does.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "printing_plugin/pdf_page.h"

namespace pomurino {

struct PpdSheet {
  std::string name;        // the PageSize choice, "w283h420"
  std::string title;       // its text for people, "Hagaki Card"
  SheetGeometry geometry;  // in 0.01 mm, as libcups gives media
};

struct QueuePpd {
  std::vector<PpdSheet> sheets;
  std::optional<std::size_t> default_sheet;  // index into sheets
  // The option and choice that make the job a colour one ("ColorModel",
  // "RGB"); none on a queue that prints only one way.
  std::optional<std::pair<std::string, std::string>> colour;
  // What the driver rasterises at by the PPD's defaults; 0 when it says not.
  int dots_per_inch = 0;
};

// The PPD of a queue of the local scheduler; none for a destination without
// one (a raw queue, an IPP printer reached directly) or when it cannot be
// read.
std::optional<QueuePpd> ReadQueuePpd(const std::string& queue);

// The sheet of the list closest in size to width x length (0.01 mm), no
// further off than tolerance in either direction.
std::optional<std::size_t> ClosestSheet(const std::vector<PpdSheet>& sheets, int width, int length,
                                        int tolerance);

}  // namespace pomurino
