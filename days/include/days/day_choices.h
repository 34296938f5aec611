// What a page shows beyond the plain month: the first weekday of the grid,
// the era year in the heading, 六曜, the holidays' names and the days a family
// marks. Every choice off is the plain page.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace pomurino::days {

// A day a family marks, every year or once.
struct MarkedDay {
  std::chrono::month_day date;
  std::string label;  // UTF-8, representable in cp932
  // The only year it is shown in; 0 for every year.
  int once_in = 0;
  // Every year from this one: 0 for no start (a CSV row without a year).
  int first_year = 0;
  // The last year of a repeat that ends (an RRULE's UNTIL or COUNT); 0 for none.
  int last_year = 0;
  // With a count: the years since `counted_from` follow the label with this
  // word ("健太 10歳", "結婚 25周年"). Empty for no count.
  int counted_from = 0;
  std::string count_word;
  friend bool operator==(const MarkedDay&, const MarkedDay&) = default;
};

// The label a marked day carries in a year, UTF-8; empty when it is not
// shown that year. A 29 February every year is shown on the 28th in the
// years without one.
std::string LabelIn(const MarkedDay& marked, std::chrono::year_month_day date);

struct DayChoices {
  std::chrono::weekday week_start = std::chrono::Sunday;  // Sunday or Monday
  bool era = false;
  bool rokuyo = false;
  bool holiday_names = false;
  std::vector<MarkedDay> marked;

  bool plain() const {
    return week_start == std::chrono::Sunday && !era && !rokuyo && !holiday_names && marked.empty();
  }
  friend bool operator==(const DayChoices&, const DayChoices&) = default;
};

}  // namespace pomurino::days
