#!/usr/bin/env python3
"""Measures the pages of a raster file as a printer receives it: CUPS raster
(v1, v2, v3, either byte order) or PWG raster. For each page, one line:

  bits=24 space=19 sheet=210.0x297.0 box=204.0x288.5+3.0+3.0 colour=192,32,32

with millimetres for the sheet and for the box around everything that is not
white, and the first non-white pixel of the box's top row as it came in.

Usage: raster_box.py FILE
"""
import struct
import sys

HEADER = 1796
# Colour spaces whose zero is ink-free (K, CMY, CMYK and their kin); the
# others are light-additive (W, RGB, sGray, sRGB, AdobeRGB).
SUBTRACTIVE = {3, 4, 5, 6, 7, 8, 9, 10}


def pages(data):
    sync = data[:4]
    if sync in (b"RaSt", b"RaS2", b"RaS3"):
        order = ">"
    elif sync in (b"tSaR", b"2SaR", b"3SaR"):
        order = "<"
    else:
        sys.exit(f"not a raster file (starts {sync!r})")
    compressed = sync in (b"RaS2", b"2SaR")
    at = 4
    while at + HEADER <= len(data):
        header = data[at : at + HEADER]
        u = lambda offset: struct.unpack_from(order + "I", header, offset)[0]
        page = {
            "xdpi": u(276), "ydpi": u(280), "width": u(372), "height": u(376),
            "bits_per_pixel": u(388), "bytes_per_line": u(392), "space": u(400),
            "page_points": (u(352), u(356)), "bbox_points": (u(284), u(288), u(292), u(296)),
        }
        at += HEADER
        lines, at = read_lines(data, at, page, compressed)
        yield page, lines


def read_lines(data, at, page, compressed):
    bpl, height = page["bytes_per_line"], page["height"]
    if not compressed:
        lines = [data[at + y * bpl : at + (y + 1) * bpl] for y in range(height)]
        return lines, at + height * bpl
    pixel = max(1, page["bits_per_pixel"] // 8)
    blank = b"\x00" if page["space"] in SUBTRACTIVE else b"\xff"
    lines = []
    while len(lines) < height:
        repeat = data[at] + 1
        at += 1
        parts, size = [], 0
        while size < bpl:
            code = data[at]
            at += 1
            if code == 128:
                parts.append(blank * (bpl - size))
                size = bpl
            elif code < 128:
                run = data[at : at + pixel] * (code + 1)
                at += pixel
                parts.append(run)
                size += len(run)
            else:
                count = (257 - code) * pixel
                parts.append(data[at : at + count])
                at += count
                size += count
        line = b"".join(parts)[:bpl]
        lines.extend([line] * repeat)
    return lines[:height], at


def measure(page, lines):
    pixel = max(1, page["bits_per_pixel"] // 8)
    white = b"\x00" if page["space"] in SUBTRACTIVE else b"\xff"
    left = right = top = bottom = None
    first = None
    for y, line in enumerate(lines):
        stripped = line.lstrip(white)
        if not stripped:
            continue
        x0 = (len(line) - len(stripped)) // pixel
        x1 = (len(line.rstrip(white)) - 1) // pixel
        if top is None:
            top = y
            first = line[x0 * pixel : x0 * pixel + pixel]
        bottom = y
        left = x0 if left is None else min(left, x0)
        right = x1 if right is None else max(right, x1)
    mm = lambda pixels, dpi: pixels * 25.4 / dpi
    points = lambda p: p * 25.4 / 72
    # A driver may be given the printable area alone (its imaging box);
    # positions are then offset by the area's corner, the sheet is the page.
    sheet_w, sheet_h = mm(page["width"], page["xdpi"]), mm(page["height"], page["ydpi"])
    offset_x = offset_y = 0.0
    page_w, page_h = page["page_points"]
    bbox = page["bbox_points"]
    if page_w and page_h:
        sheet_w, sheet_h = points(page_w), points(page_h)
        if any(bbox):
            offset_x, offset_y = points(bbox[0]), points(page_h - bbox[3])
    sheet = f"{sheet_w:.1f}x{sheet_h:.1f}"
    if top is None:
        return f"bits={page['bits_per_pixel']} space={page['space']} sheet={sheet} box=none"
    box = (f"{mm(right - left + 1, page['xdpi']):.1f}x{mm(bottom - top + 1, page['ydpi']):.1f}"
           f"+{offset_x + mm(left, page['xdpi']):.1f}+{offset_y + mm(top, page['ydpi']):.1f}")
    colour = ",".join(str(b) for b in first)
    return f"bits={page['bits_per_pixel']} space={page['space']} sheet={sheet} box={box} colour={colour}"


def main():
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    for page, lines in pages(data):
        print(measure(page, lines))


if __name__ == "__main__":
    main()
