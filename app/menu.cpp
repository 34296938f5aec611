/*
 * Paints the menu window and turns pointer positions and clicks into commands. The set-up fills
 * item arrays in the program state, and both the hover test and the click dispatch read their
 * boxes from there, so it has to run before either of them. Hovering is a repeated pass that
 * remembers the lit entry between calls; a click arrives through the event handler and runs its
 * command to the end before returning.
 */
#include <string>

#include "app/menu_layout.h"
#include "calendar/calendar.h"
#include "commands/photo_save_load/files.h"
#include "commands/print/printing.h"
#include "shell.h"
#include "text/sjis.h"

namespace pomurino {
namespace {

using namespace pomurino::literals;

struct FilledBox {
  float x1, y1, x2, y2;
  int colour;
};

// The menu screen from the background down to the preview area, in drawing
// order. Colours are window palette numbers.
constexpr FilledBox kScreenBoxes[] = {
    {0, 0, 640, 480, 15},   // background, light grey
    {150, 1, 520, 20, 13},  // title bar
    {160, 4, 180, 16, 2},   // red square
    {190, 4, 210, 16, 6},   // yellow square
    {460, 4, 480, 16, 6},   // yellow square
    {490, 4, 510, 16, 2},   // red square
};
// The hint bar lies inside the menu panel, so it must come after it. The preview area is 256 x
// 384, two previews of 192 rows; DrawCalendar puts its own in the lower one, at y 222 = 30 + 192.
constexpr FilledBox kPanelBoxes[] = {
    {20, 30, 230, 395, 8},   // menu panel, grey
    {30, 354, 220, 380, 0},  // hint bar, black
    {290, 30, 546, 414, 7},  // preview area, white
};

constexpr int kItemCount = kMenuEntryCount;
// One past the last entry, so the range tests in HoverPass skip it.
constexpr int kNoItem = kItemCount + 1;
constexpr int kHighlightColour = 5;  // white exclusive-or this is red

void FillBox(Runtime& rt, const FilledBox& box) {
  rt.DrawLine(kMainWindow, box.x1, box.y1, box.x2, box.y2, box.colour, LineShape::kFilledBox,
              kCombineCopy);
}

// Drawing the same box twice restores it, so calls for an item must strictly alternate between on
// and off. The entry's text is inverted too, which is why HoverPass redraws the texts after each
// call.
void ToggleHighlight(ProgramState& state, float item) {
  MenuState& m = state.menu;
  state.rt.DrawLine(kMainWindow, m.itemX(item), m.itemY(item), m.itemX(item) + m.itemWidth,
                    m.itemY(item) + m.itemHeight, kHighlightColour, LineShape::kFilledBox,
                    kCombineExclusiveOr);
}

}  // namespace

// The title bar must be painted before the title, or it would cover it.
void DrawMenuScreen(ProgramState& state) {
  Runtime& rt = state.rt;
  rt.ClearScreen(0);
  for (const FilledBox& box : kScreenBoxes) FillBox(rt, box);
  rt.DrawScaledText(kMainWindow, 230, 3, u8"ポ ム リ ノ"_sj, 2, 1, 2);
  for (const FilledBox& box : kPanelBoxes) FillBox(rt, box);
}

void SetUpMenuItems(ProgramState& state) {
  Runtime& rt = state.rt;
  MenuState& m = state.menu;
  m.itemX.Create(rt, 10);
  m.itemY.Create(rt, 10);
  m.itemLeft = kMenuEntryLeft;
  m.itemTop = kMenuEntryTop;
  m.itemWidth = kMenuEntryWidth;
  m.itemHeight = kMenuEntryHeight;
  for (int k = 1; k <= kItemCount; ++k) {
    m.itemX(k) = m.itemLeft;
    // Entry 3 starts at 2 * 36 + 66 = 138 and ends at 166.
    m.itemY(k) = static_cast<float>(k - 1) * kMenuEntrySpacing + m.itemTop;
    rt.DrawLine(kMainWindow, m.itemX(k), m.itemY(k), m.itemX(k) + m.itemWidth,
                m.itemY(k) + m.itemHeight, 7, LineShape::kFilledBox, kCombineCopy);
  }
  m.textColumn = 5;
  m.textRow = 2;
  rt.SetTextColour(6);
  rt.MoveTextCursor(m.textColumn - 1, m.textRow);
  rt.PrintText(u8"■■■  メニュー  ■■■"_sj);
  DrawMenuTexts(state);
}

void DrawMenuTexts(ProgramState& state) {
  Runtime& rt = state.rt;
  MenuState& m = state.menu;
  // In MenuEntry order: text k - 1 belongs to box k.
  const std::string* const kEntries[kItemCount] = {
      &u8" 写 真 を 呼 び 出 す"_sj,  &u8"   カレンダーの作成"_sj,    &u8" ハガキたてで印刷する"_sj,
      &u8"Ｂ５用紙たてで印刷する"_sj, &u8"Ａ４用紙たてで印刷する"_sj, &u8" カレンダーを保存する"_sj,
      &u8" カレンダーを読み込む"_sj,  &u8"    　お  わ  り"_sj};
  m.textColumn = 5;
  m.textRow = 2;
  for (int k = 1; k <= kItemCount; ++k) {
    rt.SetTextColour(0);
    rt.MoveTextCursor(m.textColumn, m.textRow + 2 * static_cast<float>(k));
    rt.PrintText(*kEntries[k - 1]);
  }
  rt.SetTextColour(6);
  rt.MoveTextCursor(m.textColumn, m.textRow + 18);
  rt.PrintText(u8"マウスでクリックしてね"_sj);
}

// HoverPass tests the mouse pair, MenuClick the click pair.
void ReadMouse(ProgramState& state) {
  Runtime& rt = state.rt;
  MenuState& m = state.menu;
  m.mouseX = rt.MousePosition(0);
  m.mouseY = rt.MousePosition(1);
  m.clickX = rt.MouseButtonInfo(0, 4);
  m.clickY = rt.MouseButtonInfo(0, 5);
}

void HoverPass(ProgramState& state) {
  MenuState& m = state.menu;
  // A page printing while the menu is back may fail at the printer later.
  state.rt.FollowUpPrinting();
  ReadMouse(state);
  m.hoverItem = kNoItem;
  for (int k = 1; k <= kItemCount; ++k) {
    // Edges count as inside: entry 1 covers y 66 to 94, and 95 to 101 is a gap that belongs to no
    // entry.
    if (m.mouseX >= m.itemX(k) && m.mouseX <= m.itemX(k) + m.itemWidth && m.mouseY >= m.itemY(k) &&
        m.mouseY <= m.itemY(k) + m.itemHeight) {
      m.hoverItem = static_cast<float>(k);
      break;
    }
  }
  // Going from entry 2 to 5 unlights 2 and lights 5; going from 2 into a gap only unlights 2.
  const bool changed = m.hoverItem != m.lastHover;
  if (changed) {
    if (m.lastHover >= 1 && m.lastHover <= kItemCount) {
      ToggleHighlight(state, m.lastHover);
      DrawMenuTexts(state);
    }
    if (m.hoverItem >= 1 && m.hoverItem <= kItemCount) {
      ToggleHighlight(state, m.hoverItem);
      DrawMenuTexts(state);
    }
  }
  m.lastHover = m.hoverItem;
  // Nothing new to show: sleep until the user does something, instead of
  // reading the pointer again at once.
  if (!changed && state.exitRequested == 0) state.rt.WaitForEvents();
}

void MenuClick(ProgramState& state) {
  MenuState& m = state.menu;
  ReadMouse(state);
  // All entries share one left edge, so the first stands for the whole column.
  if (!(m.clickX >= m.itemX(1) && m.clickX <= m.itemX(1) + m.itemWidth)) return;
  for (int k = 1; k <= kItemCount; ++k) {
    if (!(m.clickY >= m.itemY(k) && m.clickY <= m.itemY(k) + m.itemHeight)) continue;
    switch (static_cast<MenuEntry>(k)) {
      case MenuEntry::kLoadPhoto:
        LoadPhoto(state);
        break;
      case MenuEntry::kMakeCalendar:
        MakeCalendar(state);
        break;
      case MenuEntry::kPrintPostcard:
      case MenuEntry::kPrintB5:
      case MenuEntry::kPrintA4:
        // PrintCalendar takes no paper argument, so the letter is set first; k = 4 gives "B".
        state.paperKind = std::string(PaperLetterOf(static_cast<MenuEntry>(k)));
        PrintCalendar(state);
        break;
      case MenuEntry::kSaveCalendar:
        SaveCalendar(state);
        break;
      case MenuEntry::kLoadCalendar:
        LoadCalendar(state);
        break;
      case MenuEntry::kExit:
        // Only raises the flag; the loop in MainRoutine then ends and cleans up.
        state.exitRequested = 1;
        return;
    }
  }
}

}  // namespace pomurino
