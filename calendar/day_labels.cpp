#include <algorithm>

#include "calendar/calendar.h"
#include "text/sjis.h"

namespace pomurino {
namespace {

constexpr int kRedText = 5;
// Dark green: not the red of holidays, nor the blue of Saturdays.
constexpr int kLabelText = 8;

// The characters of a cp932 text that fit in `cells` cells, then "…"
// where characters were left out and there is room for it.
std::string Shortened(const std::string& cp932, int cells) {
  const std::string ellipsis = ProgramText(u8"…");
  if (static_cast<int>(cp932.size()) <= cells) return cp932;
  const int room = cells - static_cast<int>(ellipsis.size());
  std::string kept;
  for (const std::string_view character : Cp932Characters(cp932)) {
    if (static_cast<int>(kept.size() + character.size()) > std::max(room, 0)) break;
    kept += character;
  }
  if (kept.empty()) {
    for (const std::string_view character : Cp932Characters(cp932)) {
      if (static_cast<int>(kept.size() + character.size()) > cells) break;
      kept += character;
    }
    return kept;
  }
  return kept + ellipsis;
}

int LineCells(const std::vector<CellLabel>& labels) {
  int cells = labels.empty() ? 0 : static_cast<int>(labels.size()) - 1;
  for (const CellLabel& label : labels) cells += static_cast<int>(label.cp932.size());
  return cells;
}

}  // namespace

std::vector<CellLabel> LabelsOfDay(const days::DayChoices& choices,
                                   std::chrono::year_month_day date) {
  std::vector<CellLabel> labels;
  if (choices.holiday_names) {
    if (const auto holiday = holidays::HolidayOn(date)) {
      labels.push_back(
          {ProgramText(std::u8string_view(reinterpret_cast<const char8_t*>(holiday->name.data()),
                                          holiday->name.size())),
           kRedText});
    }
  }
  for (const days::MarkedDay& marked : choices.marked) {
    const std::string label = days::LabelIn(marked, date);
    // Every label was checked for its cp932 form when its file was read.
    if (!label.empty()) labels.push_back({Utf8ToCp932(label).value_or(""), kLabelText});
  }
  return labels;
}

std::vector<CellLabel> FittedLabels(std::vector<CellLabel> labels, int cells) {
  // A label that has no room left at all is dropped from the end.
  while (!labels.empty() && 2 * static_cast<int>(labels.size()) - 1 > cells) labels.pop_back();
  // One character at a time from the longest, so that each keeps a share,
  // down to a character and the ellipsis; beyond that the last labels give
  // way.
  constexpr std::size_t kShortest = 4;
  while (LineCells(labels) > cells) {
    auto longest = std::max_element(labels.begin(), labels.end(), [](const auto& a, const auto& b) {
      return a.cp932.size() < b.cp932.size();
    });
    if (longest->cp932.size() <= kShortest) {
      labels.pop_back();
      continue;
    }
    const std::size_t before = longest->cp932.size();
    for (int target = static_cast<int>(before) - 1; longest->cp932.size() >= before; --target) {
      longest->cp932 = Shortened(longest->cp932, target);
    }
    if (longest->cp932.empty()) labels.erase(longest);
  }
  return labels;
}

}  // namespace pomurino
