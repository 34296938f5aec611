#!/usr/bin/env bash
# The main window as a user first sees it: its size and title, the menu screen,
# and the highlight following the pointer over the entries.
# Usage: menu_screen.sh POMURINO X_HELPER
source "$(dirname "$0")/lib.sh"

# Where the menu should be drawn, kept here apart from the program's layout:
# entry k's box spans x 30..220 and y 66+36(k-1) .. +28; x 31..39 of it never
# has text on it.
drawn_entry_spot_y() { echo $((66 + 36 * ($1 - 1) + 3)); }

start_display
start_program first
pid=$started
await_window "$pid" "$kMainTitle" "the main window with its title"
main=$window

title=$(xdotool getwindowname "$main")
[[ $title == "ポムリノ ﾊﾞｰｼﾞｮﾝ2004.01.02"* ]] || fail "title is '$title'"
read -r x y width height <<<"$(window_geometry "$main")"
[[ "$width x $height" == "640 x 432" ]] || fail "drawing area is $width x $height"
# Centred on the 1024 x 768 screen by the program; there is no frame here.
[[ "$x,$y" == "192,168" ]] || fail "window at $x,$y, not centred"

wait_until "the menu screen" 20 menu_drawn "$main"
expect_pixels \
  "5 5 $kLightGrey background" \
  "155 10 127,255,255 title bar" \
  "170 10 $kRed red square" \
  "200 10 255,255,0 yellow square" \
  "25 200 127,127,127 menu panel" \
  "35 360 0,0,0 hint bar" \
  "400 300 $kWhite preview area" \
  "100 70 $kWhite first entry" \
  "33 $(drawn_entry_spot_y 8) $kWhite last entry"

# Every box of the menu screen at its four corners, which it includes.
corners=()
while read -r x1 y1 x2 y2 rgb what; do
  for corner in "$x1 $y1" "$x2 $y1" "$x1 $y2" "$x2 $y2"; do corners+=("$corner $rgb $what"); done
done <<'BOXES'
0 0 639 431 191,191,191 background
150 1 520 20 127,255,255 title-bar
160 4 180 16 255,0,0 red-square
190 4 210 16 255,255,0 yellow-square
460 4 480 16 255,255,0 yellow-square
490 4 510 16 255,0,0 red-square
20 30 230 395 127,127,127 menu-panel
30 354 220 380 0,0,0 hint-bar
290 30 546 414 255,255,255 preview-area
BOXES
for k in 1 2 3 4 5 6 7 8; do
  top=$((66 + 36 * (k - 1)))
  for corner in "30 $top" "220 $top" "30 $((top + 28))" "220 $((top + 28))"; do
    corners+=("$corner $kWhite item-$k")
  done
done
expect_pixels "${corners[@]}"

# entry_colours: the colour of every entry's box, at a spot without text.
entry_colours() {
  local k colours=()
  shot "$main"
  for k in 1 2 3 4 5 6 7 8; do colours+=("$(pixel 33 "$(drawn_entry_spot_y "$k")")"); done
  echo "${colours[*]}"
}

# Over entry 3 its box turns red, on both sides of the text.
xdotool mousemove --window "$main" 120 150
wait_until "entry 3 to turn red" 20 pixel_is "$main" 33 "$(drawn_entry_spot_y 3)" "$kRed"
expect_pixels "216 163 $kRed entry 3 right of its text"
expected="$kWhite $kWhite $kRed $kWhite $kWhite $kWhite $kWhite $kWhite"
[[ $(entry_colours) == "$expected" ]] || fail "with the pointer on entry 3: $(entry_colours)"

# In the gap between entries 3 and 4 no box is red.
xdotool mousemove --window "$main" 120 170
wait_until "entry 3 to turn white again" 20 pixel_is "$main" 33 "$(drawn_entry_spot_y 3)" "$kWhite"
expected="$kWhite $kWhite $kWhite $kWhite $kWhite $kWhite $kWhite $kWhite"
[[ $(entry_colours) == "$expected" ]] || fail "with the pointer in a gap: $(entry_colours)"

# From one entry straight onto another, the first one loses its highlight.
xdotool mousemove --window "$main" 120 80
wait_until "entry 1 to turn red" 20 pixel_is "$main" 33 "$(drawn_entry_spot_y 1)" "$kRed"
xdotool mousemove --window "$main" 120 330
wait_until "entry 8 to turn red" 20 pixel_is "$main" 33 "$(drawn_entry_spot_y 8)" "$kRed"
expected="$kWhite $kWhite $kWhite $kWhite $kWhite $kWhite $kWhite $kRed"
[[ $(entry_colours) == "$expected" ]] || fail "after moving from entry 1 to 8: $(entry_colours)"

echo "PASS"
