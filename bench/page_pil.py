#!/usr/bin/python3
# The benchmarks' peer for many pages: the Pillow script a user might write for
# the same pages, copied as it is from the team's shared peers folder
# (shared/peers/page_pil.py); bench/run times it against the batch.
# A Pillow script a user might write for the same page: photo stretched nearest-neighbour into
# 580x420 at (30,30) on a 640x960 white page, the month drawn below with IPAGothic.
# usage: page_pil.py PHOTO YEAR MONTH OUT [NPAGES]   (OUT may contain {year},{month};
#        .bmp -> 640x960 BMP, .jpg -> 512x768 q75 4:2:0; NPAGES pages from YEAR-MONTH on)
import sys, calendar, datetime
from PIL import Image, ImageDraw, ImageFont
photo_path, year, month, out = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
n = int(sys.argv[5]) if len(sys.argv) > 5 else 1
FONT = ImageFont.truetype("/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf", 34)
photo = Image.open(photo_path).convert("RGB").resize((580, 420), Image.NEAREST)
HOL = {(5, 3), (5, 4), (5, 5), (1, 1), (2, 11), (2, 23), (4, 29), (11, 3), (11, 23)}
for i in range(n):
    y, m = year + (month - 1 + i) // 12, (month - 1 + i) % 12 + 1
    page = Image.new("RGB", (640, 960), "white")
    page.paste(photo, (30, 30))
    d = ImageDraw.Draw(page)
    d.text((200, 480), f"{y}年{m}月", font=FONT, fill="black")
    for c, name in enumerate("日月火水木金土"):
        d.text((50 + c * 83, 540), name, font=FONT, fill="red" if c == 0 else "blue" if c == 6 else "black")
    first = (datetime.date(y, m, 1).weekday() + 1) % 7
    for day in range(1, calendar.monthrange(y, m)[1] + 1):
        cell = first + day - 1
        col, row = cell % 7, cell // 7
        colour = "red" if col == 0 or (m, day) in HOL else "blue" if col == 6 else "black"
        d.text((50 + col * 83, 600 + row * 56), f"{day:2d}", font=FONT, fill=colour)
    name = out.format(year=y, month=f"{m:02d}")
    if name.lower().endswith(".bmp"):
        page.save(name)
    else:
        page.resize((512, 768)).save(name, quality=75, subsampling=2)
