#include "text/text_grid.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "text/font.h"
#include "text/sjis.h"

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

Rect TextGrid::Write(int column, int row, std::string_view cp932, Rgb colour) {
  // The cells that end up as they were need no drawing: the menu writes all
  // its texts again for every highlight change.
  int first_changed = kTextColumns, end_changed = 0;
  auto put = [&](int at, Cell cell) {
    Cell& old = this->at(at, row);
    if (old.text == cell.text && old.occupant == cell.occupant &&
        (cell.text.empty() || old.colour == cell.colour)) {
      return;
    }
    old = std::move(cell);
    first_changed = std::min(first_changed, at);
    end_changed = std::max(end_changed, at + 1);
  };
  for (const std::string_view bytes : Cp932Characters(cp932)) {
    const int width = static_cast<int>(bytes.size());
    if (column + width > kTextColumns) break;
    if (bytes == " ") {
      put(column, Cell{});
    } else if (width == 1) {
      put(column, Cell{std::string(bytes), colour, Occupant::kHalfWidthCharacter});
    } else {
      put(column, Cell{std::string(bytes), colour, Occupant::kLeftOfFullWidth});
      put(column + 1, Cell{std::string(bytes), colour, Occupant::kRightOfFullWidth});
    }
    column += width;
  }
  if (first_changed >= end_changed) return {};
  // A changed half of a full-width character changes how its neighbour shows.
  const int first = std::max(0, first_changed - 1);
  const int end = std::min(kTextColumns, end_changed + 1);
  return CellBlock(first, row, end - first);
}

bool TextGrid::IsOrphanHalf(int column, int row) const {
  const Cell& c = cell(column, row);
  if (c.occupant == Occupant::kLeftOfFullWidth) {
    return column + 1 >= kTextColumns ||
           cell(column + 1, row).occupant != Occupant::kRightOfFullWidth ||
           cell(column + 1, row).text != c.text;
  }
  if (c.occupant == Occupant::kRightOfFullWidth) {
    return column == 0 || cell(column - 1, row).occupant != Occupant::kLeftOfFullWidth ||
           cell(column - 1, row).text != c.text;
  }
  return false;
}

std::string TextGrid::RowText(int row) const {
  std::string text;
  for (int column = 0; column < kTextColumns; ++column) {
    const Cell& c = cell(column, row);
    if (c.text.empty()) {
      text += ' ';
    } else if (IsOrphanHalf(column, row)) {
      text += '|';
    } else if (c.occupant != Occupant::kRightOfFullWidth) {
      text += c.text;
    }
  }
  return text;
}

TextGrid::CellRange TextGrid::CellsTouching(Rect region) {
  region = Intersect(region, {0, 0, kTextColumns * kCellWidth, kTextRows * kCellHeight});
  if (region.empty()) return {};
  // A full-width character that starts one column to the left reaches in.
  return {std::max(0, region.x / kCellWidth - 1), (region.right() - 1) / kCellWidth + 1,
          region.y / kCellHeight, (region.bottom() - 1) / kCellHeight + 1};
}

void TextGrid::Render(Bitmap& target, Rect region, Font& font) const {
  // Only the cells near the region are looked at: a hover redraw changes a
  // few rows of the grid, and the rest of its 1,920 cells cannot reach them.
  const CellRange cells = CellsTouching(region);
  for (int row = cells.first_row; row < cells.end_row; ++row) {
    for (int column = cells.first_column; column < cells.end_column; ++column) {
      const Cell& c = cell(column, row);
      // Halves standing alone are drawn below, as halves: the whole glyph
      // would spill into the neighbouring cell.
      if (c.text.empty() || c.occupant == Occupant::kRightOfFullWidth ||
          IsOrphanHalf(column, row)) {
        continue;
      }
      const bool whole_pair = c.occupant == Occupant::kLeftOfFullWidth;
      const Rect block = CellBlock(column, row, whole_pair ? 2 : 1);
      if (Intersect(block, region).empty()) continue;
      // The 16-pixel glyph cell sits in the middle of the 18-pixel text cell.
      font.DrawText(target, {block.x, block.y + 1}, c.text, 1, 1, c.colour);
    }
  }
  // Halves left standing alone show their half of the glyph only.
  for (int row = cells.first_row; row < cells.end_row; ++row) {
    for (int column = cells.first_column; column < cells.end_column; ++column) {
      const Cell& c = cell(column, row);
      if (c.text.empty() || !IsOrphanHalf(column, row)) continue;
      const Rect block = CellBlock(column, row, 1);
      if (Intersect(block, region).empty()) continue;
      // Draw the whole glyph on a scratch picture whose background differs
      // from the glyph's colour, then copy the ink of the one half.
      const Rgb background = c.colour == kWhite ? kBlack : kWhite;
      auto scratch = Bitmap::Filled(2 * kCellWidth, kCellHeight, background);
      if (!scratch.ok()) continue;
      font.DrawText(scratch.value(), {0, 1}, c.text, 1, 1, c.colour);
      const int half_x = c.occupant == Occupant::kRightOfFullWidth ? kCellWidth : 0;
      for (int y = 0; y < kCellHeight; ++y) {
        for (int x = 0; x < kCellWidth; ++x) {
          if (scratch.value().pixel(half_x + x, y) == background) continue;
          const int tx = block.x + x, ty = block.y + y;
          if (tx < target.width() && ty < target.height()) target.set_pixel(tx, ty, c.colour);
        }
      }
    }
  }
}

}  // namespace pomurino
