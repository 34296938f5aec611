#include "print_ppd.h"

#include <cups/cups.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string_view>

// The PPD interface of libcups is marked deprecated in favour of the IPP
// destination interface, which does not tell the PPD's choice names, and
// those are what a PPD queue prints by.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <cups/ppd.h>

namespace pomurino {
namespace {

struct PpdDeleter {
  void operator()(ppd_file_t* ppd) const { ppdClose(ppd); }
};

// cupsGetPPD3 leaves a file of its own making for the caller to remove.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
  ~TemporaryFile() { ::unlink(path_.c_str()); }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

int HundredthsOfMm(float points) {
  return static_cast<int>(std::lround(points * 2540.0 / 72.0));
}

SheetGeometry GeometryOf(const ppd_size_t& size) {
  return SheetGeometry{HundredthsOfMm(size.width),
                       HundredthsOfMm(size.length),
                       HundredthsOfMm(size.left),
                       HundredthsOfMm(size.length - size.top),
                       HundredthsOfMm(size.width - size.right),
                       HundredthsOfMm(size.bottom)};
}

// The choices that mean colour, best first, in the names PPDs use for them.
constexpr std::string_view kColourChoices[] = {"RGB", "Color", "CMYK", "KCMY", "CMY", "RGBK"};

bool ContainsColourWord(std::string_view keyword) {
  return keyword.find("Color") != std::string_view::npos ||
         keyword.find("Colour") != std::string_view::npos;
}

// The first option that decides between grey and colour: one of the colour
// options whose choices include a colour one.
std::optional<std::pair<std::string, std::string>> ColourChoice(ppd_file_t* ppd) {
  for (const std::string_view wanted : kColourChoices) {
    for (ppd_option_t* option = ppdFirstOption(ppd); option; option = ppdNextOption(ppd)) {
      if (!ContainsColourWord(option->keyword)) continue;
      for (int i = 0; i < option->num_choices; ++i) {
        if (option->choices[i].choice == wanted) {
          return std::pair<std::string, std::string>(option->keyword, option->choices[i].choice);
        }
      }
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<QueuePpd> ReadQueuePpd(const std::string& queue) {
  char path[1024] = "";
  time_t modified = 0;
  if (cupsGetPPD3(CUPS_HTTP_DEFAULT, queue.c_str(), &modified, path, sizeof path) !=
      HTTP_STATUS_OK) {
    return std::nullopt;
  }
  const TemporaryFile file(path);
  const std::unique_ptr<ppd_file_t, PpdDeleter> ppd(ppdOpenFile(file.path().c_str()));
  if (!ppd) return std::nullopt;
  ppdMarkDefaults(ppd.get());

  QueuePpd result;
  const ppd_size_t* marked = ppdPageSize(ppd.get(), nullptr);
  for (int i = 0; i < ppd->num_sizes; ++i) {
    const ppd_size_t& size = ppd->sizes[i];
    if (std::string_view(size.name) == "Custom") continue;
    const ppd_choice_t* choice = ppdFindChoice(ppdFindOption(ppd.get(), "PageSize"), size.name);
    result.sheets.push_back({size.name, choice ? choice->text : size.name, GeometryOf(size)});
    if (marked && std::string_view(marked->name) == size.name) {
      result.default_sheet = result.sheets.size() - 1;
    }
  }
  result.colour = ColourChoice(ppd.get());
  return result;
}

std::optional<std::size_t> ClosestSheet(const std::vector<PpdSheet>& sheets, int width, int length,
                                        int tolerance) {
  std::optional<std::size_t> best;
  int best_distance = 0;
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    const int dw = std::abs(sheets[i].geometry.width - width);
    const int dl = std::abs(sheets[i].geometry.length - length);
    if (dw > tolerance || dl > tolerance) continue;
    // The first of equally close sheets: PPDs list the plain one before its
    // borderless or other variants.
    if (!best || dw + dl < best_distance) {
      best = i;
      best_distance = dw + dl;
    }
  }
  return best;
}

}  // namespace pomurino

#pragma GCC diagnostic pop
