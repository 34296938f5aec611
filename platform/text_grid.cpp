/*
 * Keeps a fixed grid of coloured CP932 characters and draws it onto a bitmap. A two-byte character
 * fills two columns: its text sits in the left cell and the right one is marked as continuation.
 * Write clears whatever it overlaps, so no half character remains, and returns the changed area;
 * Render draws the characters that touch a given region.
 */
#include "platform/text_grid.h"

#include <cassert>

#include "platform/font.h"
#include "platform/sjis.h"

namespace pomurino {

TextGrid::TextGrid() : cells_(static_cast<std::size_t>(kTextColumns) * kTextRows) {}

TextGrid::Cell& TextGrid::at(int column, int row) {
  assert(column >= 0 && column < kTextColumns && row >= 0 && row < kTextRows &&
         "text cell outside the grid");
  return cells_[static_cast<std::size_t>(row) * kTextColumns + column];
}

const TextGrid::Cell& TextGrid::cell(int column, int row) const {
  assert(column >= 0 && column < kTextColumns && row >= 0 && row < kTextRows &&
         "text cell outside the grid");
  return cells_[static_cast<std::size_t>(row) * kTextColumns + column];
}

void TextGrid::Clear() {
  for (Cell& c : cells_) c = Cell{};
}

Rect TextGrid::ClearCharacterAt(int column, int row) {
  int first = column;
  // With a two-byte character in columns 4 and 5, clearing column 5 steps back to 4, empties both
  // and returns the block of both.
  if (at(column, row).continuation && column > 0) first = column - 1;
  const int width = at(first, row).text.size() == 2 ? 2 : 1;
  for (int c = first; c < first + width && c < kTextColumns; ++c) at(c, row) = Cell{};
  return CellBlock(first, row, width);
}

Rect TextGrid::Write(int column, int row, std::string_view cp932, Rgb colour) {
  Rect changed;
  for (const Cp932Char& ch : SplitCp932(cp932)) {
    const int width = static_cast<int>(ch.bytes.size());
    // Text does not wrap: a two-byte character at the last column is dropped with all that
    // follows.
    if (column + width > kTextColumns) break;
    for (int c = column; c < column + width; ++c)
      changed = Unite(changed, ClearCharacterAt(c, row));
    // A space is stored as an empty cell, which Render skips and RowText turns back into a space.
    if (ch.bytes != " ") {
      at(column, row) = Cell{std::string(ch.bytes), colour, false};
      if (width == 2) at(column + 1, row) = Cell{{}, colour, true};
    }
    changed = Unite(changed, CellBlock(column, row, width));
    column += width;
  }
  return changed;
}

std::string TextGrid::RowText(int row) const {
  std::string text;
  for (int column = 0; column < kTextColumns; ++column) {
    const Cell& c = cell(column, row);
    // Continuation cells have empty text too, so without this test a space would follow each
    // two-byte character.
    if (c.continuation) continue;
    text += c.text.empty() ? std::string(" ") : c.text;
  }
  return text;
}

void TextGrid::Render(Bitmap& target, Rect region, Font& font) const {
  for (int row = 0; row < kTextRows; ++row) {
    for (int column = 0; column < kTextColumns; ++column) {
      const Cell& c = cell(column, row);
      if (c.text.empty()) continue;
      const Rect block = CellBlock(column, row, static_cast<int>(c.text.size()));
      if (Intersect(block, region).empty()) continue;
      // The 16-pixel glyph cell sits in the middle of the 18-pixel text cell.
      font.DrawText(target, {block.x, block.y + 1}, c.text, 1, 1, c.colour);
    }
  }
}

}  // namespace pomurino
