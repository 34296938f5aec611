// The text layer of the main window: 80 x 24 cells of 8 x 18 pixels over the
// drawing. A half-width character fills one cell, a full-width one two.
// Writing into a cell replaces what was in that cell only: writing over one
// half of a full-width character leaves its other half standing, as the
// cells are independent. A blank clears a cell.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "image/bitmap.h"

namespace pomurino {

class Font;

inline constexpr int kTextColumns = 80;
inline constexpr int kTextRows = 24;
inline constexpr int kCellWidth = 8;
inline constexpr int kCellHeight = 18;

class TextGrid {
 public:
  enum class Occupant {
    kHalfWidthCharacter,  // a whole half-width character
    kLeftOfFullWidth,     // the left half of a full-width character
    kRightOfFullWidth,    // its right half
  };
  struct Cell {
    std::string text;  // the character's cp932 bytes; empty for a blank cell
    Rgb colour;
    Occupant occupant = Occupant::kHalfWidthCharacter;
  };

  TextGrid();

  // Writes the text from the cell (column, row) to the right; stops at the end
  // of the row. Returns the block of pixels whose look may have changed:
  // empty when every cell already held what was written.
  Rect Write(int column, int row, std::string_view cp932, Rgb colour);
  void Clear();

  const Cell& cell(int column, int row) const;
  // The row as cp932 text: a blank for every empty cell, and "|" for each
  // half of a full-width character whose other half was written over.
  std::string RowText(int row) const;

  // Draws the glyphs of every cell that touches `region` onto `target`.
  void Render(Bitmap& target, Rect region, Font& font) const;

  static Rect CellBlock(int column, int row, int cells) {
    return {column * kCellWidth, row * kCellHeight, cells * kCellWidth, kCellHeight};
  }

 private:
  // Columns and rows [first, end) of the cells whose block may touch a region.
  struct CellRange {
    int first_column = 0, end_column = 0, first_row = 0, end_row = 0;
  };
  static CellRange CellsTouching(Rect region);

  Cell& at(int column, int row);
  // The half of a full-width character whose other half is no longer there.
  bool IsOrphanHalf(int column, int row) const;

  std::vector<Cell> cells_;
};

}  // namespace pomurino
