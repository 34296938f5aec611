#include "days/era.h"

#include <iterator>

namespace pomurino::days {
namespace {

using std::chrono::year;
using std::chrono::year_month_day;

struct Era {
  std::string_view name;
  year_month_day first_day;  // its 元年 is the whole of first_day's year
};

// Each era from the day its first emperor's accession (or the proclamation,
// for 明治) took effect.
constexpr Era kEras[] = {
    {"明治", year{1868} / 10 / 23}, {"大正", year{1912} / 7 / 30}, {"昭和", year{1926} / 12 / 25},
    {"平成", year{1989} / 1 / 8},   {"令和", year{2019} / 5 / 1},
};

}  // namespace

std::vector<EraYear> EraYearsOf(std::chrono::year_month month) {
  std::vector<EraYear> years;
  if (!month.ok() || static_cast<int>(month.year()) < kFirstEraYear) return years;
  const std::chrono::sys_days first{month / 1};
  const std::chrono::sys_days last{month / std::chrono::last};
  for (auto era = std::begin(kEras); era != std::end(kEras); ++era) {
    const auto next = std::next(era);
    const bool begun = std::chrono::sys_days{era->first_day} <= last;
    const bool not_ended =
        next == std::end(kEras) || std::chrono::sys_days{next->first_day} > first;
    if (begun && not_ended) {
      years.push_back({era->name, static_cast<int>(month.year()) -
                                      static_cast<int>(era->first_day.year()) + 1});
    }
  }
  return years;
}

}  // namespace pomurino::days
