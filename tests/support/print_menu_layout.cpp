// Prints the menu's entry boxes as the program has them, one entry a line:
// "number x y width height". Shell tests press entries through it rather
// than keeping copies of the layout.
#include <iostream>

#include "app/menu_layout.h"

int main() {
  using namespace pomurino;
  for (int k = 1; k <= kMenuEntryCount; ++k) {
    const Rect box = MenuEntryBox(static_cast<MenuEntry>(k));
    std::cout << k << ' ' << box.x << ' ' << box.y << ' ' << box.width << ' ' << box.height << '\n';
  }
}
