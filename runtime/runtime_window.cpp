// The runtime's operations on the main window: drawing, the text grid, the
// window itself.
#include <cmath>
#include <utility>

#include "runtime/runtime.h"
#include "runtime_internal.h"
#include "text/font.h"
#include "text/text_grid.h"

namespace pomurino {

using namespace runtime_detail;

namespace {

// Takes -1 as plain copying. Other unknown modes are refused; Raise does not return, so no value
// follows it.
DrawMode CombineMode(int mode) {
  if (mode == kCombineExclusiveOr) return DrawMode::kExclusiveOr;
  if (mode == kCombineCopy || mode == -1) return DrawMode::kCopy;
  Runtime::Raise(error_code::kBadArgument);
}

}  // namespace

// --- Drawing -----------------------------------------------------------------

const Bitmap& Runtime::ImageOf(Picture& picture) {
  // For reading only: the work files are not told. Code that changes the image must use
  // ChangedImageOf.
  if (!picture.image) Raise(error_code::kBadArgument);
  return *picture.image;
}

Rgb Runtime::PictureColour(int colour) {
  return kPictureColours[CheckedColour(colour)];
}

// The window has a palette the program can change, while pictures keep the fixed table. The number
// is turned into a colour when drawing, so a later SetPaletteColour does not alter what is already
// drawn.
Rgb Runtime::ColourOf(const Target& target, int colour) {
  CheckedColour(colour);
  return target.is_window() ? window_palette_[colour] : kPictureColours[colour];
}

// Only notes the area; nothing appears before ShowWindowChanges. The changes are held as one
// rectangle, so two small ones in opposite corners lead to the whole area between them being shown
// again.
void Runtime::WindowChanged(Rect changed) {
  changed = Intersect(changed, window_drawing_.bounds());
  if (changed.empty()) return;
  unshown_change_ = Unite(unshown_change_, changed);
}

void Runtime::ShowWindowChanges() {
  // Taken and emptied in one step, even when the host shows no window.
  const Rect changed = std::exchange(unshown_change_, Rect{});
  if (changed.empty() || !host_.ShowsWindow()) return;
  // The order matters: copying the drawing wipes the old text from the area, then the grid's text
  // is laid on top. The text goes only into the composite, so window_drawing_ stays free of it.
  window_composite_.copy_block(window_drawing_, changed, {changed.x, changed.y});
  text_grid_->Render(window_composite_, changed, font());
  host_.Present(window_composite_, changed);
}

// Clears both layers, drawing and text. The text cursor and the text colour stay as they were.
void Runtime::ClearScreen(int mode) {
  Step([&] {
    if (mode != 0) Raise(error_code::kBadArgument);
    window_drawing_.fill(kWindowBackground);
    text_grid_->Clear();
    WindowChanged(window_drawing_.bounds());
  });
}

void Runtime::DrawLine(Target target, float x1, float y1, float x2, float y2, int colour,
                       LineShape shape, int combine_mode) {
  Step([&] {
    const Rgb rgb = ColourOf(target, colour);
    const DrawMode mode = CombineMode(combine_mode);
    if (target.printer()) Raise(error_code::kBadArgument);
    Bitmap& bitmap = target.is_window() ? window_drawing_ : ChangedImageOf(*target.picture());
    const Point a{RoundToInteger(x1), RoundToInteger(y1)};
    const Point b{RoundToInteger(x2), RoundToInteger(y2)};
    // Both end points belong to the shape, hence the added 1: from x 10 to 13 is 4 pixels wide.
    // The corners may come in either order, and a level line still has height 1, so its change is
    // not lost as empty.
    const Rect box{std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x) + 1,
                   std::abs(b.y - a.y) + 1};
    switch (shape) {
      case LineShape::kLine:
        bitmap.draw_line(a, b, rgb, mode);
        break;
      case LineShape::kBox:
        bitmap.outline_box(box, rgb, mode);
        break;
      case LineShape::kFilledBox:
        bitmap.fill_box(box, rgb, mode);
        break;
    }
    if (target.is_window()) WindowChanged(box);
  });
}

void Runtime::DrawScaledText(Target target, float x, float y, const std::string& text,
                             float horizontal_magnification, float vertical_magnification,
                             int colour) {
  Step([&] {
    const Rgb rgb = ColourOf(target, colour);
    const int h = RoundToInteger(horizontal_magnification);
    const int v = RoundToInteger(vertical_magnification);
    // Whole magnifications from 1 to 64, tested after rounding.
    if (h < 1 || v < 1 || h > 64 || v > 64) Raise(error_code::kBadArgument);
    if (target.printer()) Raise(error_code::kBadArgument);
    Bitmap& bitmap = target.is_window() ? window_drawing_ : ChangedImageOf(*target.picture());
    if (bitmap.bounds().empty()) return;  // an unseen window
    const Point at{RoundToInteger(x), RoundToInteger(y)};
    font().DrawText(bitmap, at, text, h, v, rgb);
    if (target.is_window()) {
      // Counts one cell for each byte, so a two-byte character counts as two. Five bytes at h 2
      // and v 3 give an area ten base cells wide and three high.
      WindowChanged(
          {at.x, at.y, static_cast<int>(text.size()) * kBaseCellWidth * h, kBaseCellHeight * v});
    }
  });
}

// Note the order green, red, blue in the parameters; the stored colour is red, green, blue. All
// values are checked before the entry is changed.
void Runtime::SetPaletteColour(int index, int green, int red, int blue) {
  Step([&] {
    CheckedColour(index);
    for (int component : {green, red, blue}) {
      if (component < 0 || component > 255) Raise(error_code::kBadArgument);
    }
    window_palette_[index] = {static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green),
                              static_cast<std::uint8_t>(blue)};
  });
}

// --- Text grid -----------------------------------------------------------------

void Runtime::SetTextColour(int colour) {
  // Stores the number, not the colour: PrintText looks it up in the palette when it prints.
  Step([&] { text_colour_ = CheckedColour(colour); });
}

void Runtime::MoveTextCursor(float column, float row) {
  Step([&] {
    const int c = RoundToInteger(column);
    const int r = RoundToInteger(row);
    // Columns and rows count from 0, so the last ones are kTextColumns - 1 and kTextRows - 1.
    if (c < 0 || c >= kTextColumns || r < 0 || r >= kTextRows) Raise(error_code::kBadArgument);
    cursor_column_ = c;
    cursor_row_ = r;
  });
}

void Runtime::PrintText(const std::string& text) {
  Step([&] {
    const Rect changed =
        text_grid_->Write(cursor_column_, cursor_row_, text, window_palette_[text_colour_]);
    // Like a line of output: the cursor goes to the start of the next row.
    cursor_column_ = 0;
    // In the last row the cursor stays there, so the next text is written to that same row.
    if (cursor_row_ < kTextRows - 1) ++cursor_row_;
    WindowChanged(changed);
  });
}

std::string Runtime::Spaces(float count) {
  return Step([&] {
    const int n = RoundToInteger(count);
    if (n < 0) Raise(error_code::kBadArgument);
    return std::string(static_cast<std::size_t>(n), ' ');
  });
}

// --- Window ------------------------------------------------------------------

bool Runtime::IsAlreadyRunning() {
  // Also clears up at the start. That opens the private folder, so without a usable folder the
  // program ends here.
  return Step([&] {
    if (host_.IsAlreadyRunning()) return true;
    // With the lock, work files in the private folder are no other run's;
    // without it they may be.
    if (host_.HoldsInstanceLock()) RemoveLeftWorkFiles();
    return false;
  });
}

// Answers only for the indexes 8 and 10, with the size of the screen and not of the window.
float Runtime::GetDeviceCapability(int index) {
  return Step([&] {
    const Size screen = host_.ScreenSize();
    if (index == 8) return static_cast<float>(screen.width);
    if (index == 10) return static_cast<float>(screen.height);
    Raise(error_code::kBadArgument);
  });
}

float Runtime::GetWindowWidth() {
  return Step([&] { return static_cast<float>(host_.OuterWindowSize().width); });
}

float Runtime::GetWindowHeight() {
  return Step([&] { return static_cast<float>(host_.OuterWindowSize().height); });
}

void Runtime::MoveWindow(float x, float y) {
  Step([&] { host_.MoveWindow({RoundToInteger(x), RoundToInteger(y)}); });
}

void Runtime::SetWindowTitle(const std::string& title) {
  Step([&] {
    // Window titles take at most 64 bytes; a character is never cut in half.
    std::string kept;
    for (const Cp932Char& ch : SplitCp932(title)) {
      // Counted in the program's code page, before the change to UTF-8. After 63 bytes a two-byte
      // character would make 65, so the title ends at 63, and no later, shorter character is let
      // in.
      if (kept.size() + ch.bytes.size() > 64) break;
      kept += ch.bytes;
    }
    host_.SetTitle(Utf8(kept));
  });
}

void Runtime::SetImeMode(int mode) {
  Step([&] {
    if (mode != 1 && mode != 2) Raise(error_code::kBadArgument);
    // Mode 1 turns the input method on and mode 2 turns it off.
    host_.SetInputMethodEnabled(mode == 1);
  });
}

}  // namespace pomurino
