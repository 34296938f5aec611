// The papers a page is printed on, and everything the program knows of each
// in one table: the letter it names the paper by, what a printer is asked
// for, the sheet, and what the print command prints and says on it.
#pragma once

#include <string_view>

namespace pomurino {

// The paper the user was asked to insert. The job asks the printer for it
// where the printer has it; kPrinterDefault leaves the printer's own.
enum class Paper { kPrinterDefault, kPostcard, kB5, kA4 };

struct PaperEntry {
  Paper paper;
  std::string_view letter;              // the program's paper kind: "H", "B" or "A"
  const char* media;                    // PWG self-describing name
  int sheet_width, sheet_length;        // the sheet, 0.01 mm
  float picture_width, picture_height;  // the page as printed on it, 0.1 mm
  std::u8string_view title, message;    // the question before printing, UTF-8
};

inline constexpr PaperEntry kPapers[] = {
    {Paper::kPostcard, "H", "jpn_hagaki_100x148mm", 10000, 14800, 1009, 1484,
     u8"ハガキサイズで印刷", u8"ハガキを入れたらＯＫをクリックしてね"},
    {Paper::kB5, "B", "jis_b5_182x257mm", 18200, 25700, 1820, 2570, u8"Ｂ５用紙で印刷",
     u8"Ｂ５用紙を入れたらＯＫをクリックしてね"},
    {Paper::kA4, "A", "iso_a4_210x297mm", 21000, 29700, 2100, 2970, u8"Ａ４用紙で印刷",
     u8"Ａ４用紙を入れたらＯＫをクリックしてね"},
};

// The row of a paper; nullptr for kPrinterDefault.
constexpr const PaperEntry* FindPaper(Paper paper) {
  for (const PaperEntry& entry : kPapers) {
    if (entry.paper == paper) return &entry;
  }
  return nullptr;
}

// The row of the program's paper letter ("H", "B", "A"); nullptr for any
// other text.
constexpr const PaperEntry* FindPaper(std::string_view letter) {
  for (const PaperEntry& entry : kPapers) {
    if (entry.letter == letter) return &entry;
  }
  return nullptr;
}

// The paper of a letter; kPrinterDefault for any other text.
constexpr Paper PaperOfLetter(std::string_view letter) {
  const PaperEntry* entry = FindPaper(letter);
  return entry ? entry->paper : Paper::kPrinterDefault;
}

}  // namespace pomurino
