// Where the menu's entries are on the window and what each one does, by name.
// The menu copies these numbers into the program's item arrays when it sets
// itself up, and draws and hit-tests from those arrays; a click's entry
// number is read as a MenuEntry. Everything that presses an entry (the batch
// command, benchmarks, program-flow tests) finds it here.
#pragma once

#include <string_view>

#include "runtime/host.h"

namespace pomurino {

enum class MenuEntry {
  kLoadPhoto = 1,
  kMakeCalendar,
  kPrintPostcard,
  kPrintB5,
  kPrintA4,
  kSaveCalendar,
  kLoadCalendar,
  kExit,
};

inline constexpr int kMenuEntryCount = 8;

// The print entries, each with the program's letter of the paper it prints
// on ("H", "B", "A"), which the entry sets before printing.
struct PrintEntry {
  MenuEntry entry;
  std::string_view paper_letter;
};
inline constexpr PrintEntry kPrintEntries[] = {
    {MenuEntry::kPrintPostcard, "H"},
    {MenuEntry::kPrintB5, "B"},
    {MenuEntry::kPrintA4, "A"},
};

// The paper letter a print entry sets; empty for the other entries.
constexpr std::string_view PaperLetterOf(MenuEntry entry) {
  for (const PrintEntry& print : kPrintEntries) {
    if (print.entry == entry) return print.paper_letter;
  }
  return {};
}

// The print entry of a paper letter; A4's, the printer's usual paper, for
// any other text.
constexpr MenuEntry PrintEntryOf(std::string_view paper_letter) {
  for (const PrintEntry& print : kPrintEntries) {
    if (print.paper_letter == paper_letter) return print.entry;
  }
  return MenuEntry::kPrintA4;
}

// Entry k's box: a column of boxes 190 x 28, one every 36 pixels from y 66.
inline constexpr int kMenuEntryLeft = 30;
inline constexpr int kMenuEntryTop = 66;
inline constexpr int kMenuEntryWidth = 190;
inline constexpr int kMenuEntryHeight = 28;
inline constexpr int kMenuEntrySpacing = 36;

constexpr int MenuEntryNumber(MenuEntry entry) {
  return static_cast<int>(entry);
}

// The pixels of entry k's box. The box is drawn between two corners that both
// belong to it, so it is one pixel wider and higher than its stated size.
constexpr Rect MenuEntryBox(MenuEntry entry) {
  return {kMenuEntryLeft, kMenuEntryTop + kMenuEntrySpacing * (MenuEntryNumber(entry) - 1),
          kMenuEntryWidth + 1, kMenuEntryHeight + 1};
}

// The point a press on the entry goes to: the middle of its box.
constexpr Point MenuEntryCentre(MenuEntry entry) {
  const Rect box = MenuEntryBox(entry);
  return {box.x + box.width / 2, box.y + box.height / 2};
}
static_assert(MenuEntryCentre(MenuEntry::kLoadPhoto) == Point{125, 80});

}  // namespace pomurino
