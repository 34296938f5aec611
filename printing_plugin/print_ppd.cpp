#include "print_ppd.h"

#include <cups/cups.h>
#include <unistd.h>

#include <algorithm>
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

// What a choice makes of the raster CUPS renders for the driver.
enum class RasterColour { kUnsaid, kGrey, kRgb, kOtherColour };

// By the cupsColorSpace its code sets (cups/raster.h's numbers): the grey
// ones (W, K, WHITE, SW), the RGB ones (RGB, sRGB, AdobeRGB, RGBA, RGBW),
// the other colour ones (CMY and its kin).
RasterColour RasterColourOf(const ppd_choice_t& choice) {
  const std::string_view code = choice.code ? choice.code : "";
  const std::size_t at = code.find("cupsColorSpace");
  if (at == std::string_view::npos) return RasterColour::kUnsaid;
  std::size_t digits = at + std::string_view("cupsColorSpace").size();
  while (digits < code.size() && (code[digits] == ' ' || code[digits] == '\t')) ++digits;
  int space = -1;
  for (; digits < code.size() && code[digits] >= '0' && code[digits] <= '9'; ++digits) {
    space = (space < 0 ? 0 : space * 10) + (code[digits] - '0');
  }
  switch (space) {
    case 0:
    case 3:
    case 12:
    case 18:
      return RasterColour::kGrey;
    case 1:
    case 2:
    case 17:
    case 19:
    case 20:
      return RasterColour::kRgb;
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
      return RasterColour::kOtherColour;
    default:
      return RasterColour::kUnsaid;
  }
}

// The choices that mean colour, best first, in the names PPDs use for them.
constexpr std::string_view kColourChoices[] = {"RGB", "Color", "CMYK", "KCMY", "CMY", "RGBK"};

bool ContainsColourWord(std::string_view keyword) {
  return keyword.find("Color") != std::string_view::npos ||
         keyword.find("Colour") != std::string_view::npos;
}

// The colour choice of an option whose choices switch the raster between
// grey and colour, whatever the option is called (ColorModel, a vendor's
// COLOR/MONO): its default when that is colour, else its first RGB choice,
// else its first colour one.
std::optional<std::string> RasterColourChoice(const ppd_option_t& option) {
  bool grey = false;
  const ppd_choice_t* rgb = nullptr;
  const ppd_choice_t* colour = nullptr;
  const ppd_choice_t* chosen_default = nullptr;
  for (int i = 0; i < option.num_choices; ++i) {
    const ppd_choice_t& choice = option.choices[i];
    const RasterColour kind = RasterColourOf(choice);
    grey = grey || kind == RasterColour::kGrey;
    if (kind == RasterColour::kRgb && !rgb) rgb = &choice;
    if ((kind == RasterColour::kRgb || kind == RasterColour::kOtherColour) && !colour) {
      colour = &choice;
    }
    if (std::string_view(choice.choice) == option.defchoice &&
        (kind == RasterColour::kRgb || kind == RasterColour::kOtherColour)) {
      chosen_default = &choice;
    }
  }
  if (!grey || !colour) return std::nullopt;
  const ppd_choice_t* best = chosen_default ? chosen_default : rgb ? rgb : colour;
  return std::string(best->choice);
}

// The finer of the two resolutions a choice's code sets
// ("<</HWResolution[600 600]>>setpagedevice"); 0 when it sets none.
int ResolutionOf(const ppd_choice_t& choice) {
  const std::string_view code = choice.code ? choice.code : "";
  const std::size_t at = code.find("HWResolution");
  if (at == std::string_view::npos) return 0;
  const std::size_t open = code.find('[', at);
  if (open == std::string_view::npos) return 0;
  int finest = 0, value = -1;
  for (std::size_t i = open + 1; i < code.size() && code[i] != ']'; ++i) {
    if (code[i] >= '0' && code[i] <= '9') {
      value = (value < 0 ? 0 : value * 10) + (code[i] - '0');
      if (value > 100000) return 0;
    } else {
      finest = std::max(finest, value);
      value = -1;
    }
  }
  return std::max(finest, value);
}

// The resolution the driver rasterises at by the PPD's defaults, however
// the PPD chooses it: its Resolution or cupsResolution option, else any
// other whose default choice sets HWResolution (hpcups' OutputMode, a
// vendor's print quality); 0 when none does.
int DriverResolution(ppd_file_t* ppd) {
  int other = 0;
  for (ppd_option_t* option = ppdFirstOption(ppd); option; option = ppdNextOption(ppd)) {
    const ppd_choice_t* marked = ppdFindMarkedChoice(ppd, option->keyword);
    const int dpi = marked ? ResolutionOf(*marked) : 0;
    if (dpi == 0) continue;
    const std::string_view keyword = option->keyword;
    if (keyword == "Resolution" || keyword == "cupsResolution") return dpi;
    if (other == 0) other = dpi;
  }
  return other;
}

// The first option that decides between grey and colour: one that switches
// the raster's colour space, else one of the colour options whose choices
// include a colour one.
std::optional<std::pair<std::string, std::string>> ColourChoice(ppd_file_t* ppd) {
  for (ppd_option_t* option = ppdFirstOption(ppd); option; option = ppdNextOption(ppd)) {
    if (std::optional<std::string> choice = RasterColourChoice(*option)) {
      return std::pair<std::string, std::string>(option->keyword, *choice);
    }
  }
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
  result.dots_per_inch = DriverResolution(ppd.get());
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
