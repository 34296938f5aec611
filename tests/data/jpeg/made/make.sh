#!/usr/bin/env bash
# Makes the JPEG files of this folder again, from two pictures of the other
# collections: the BMP Suite's rgb24.bmp (public domain) and
# exif-orientation-examples' Landscape_1.jpg (MIT, (c) 2010 Dave Perrett).
# Needs ImageMagick 6 and libjpeg-turbo-progs; the files are committed, so
# neither the build nor the tests run this.
set -euo pipefail
cd "$(dirname "$0")"
bmp=../../bmpsuite/good/rgb24.bmp
landscape=../exif-orientation-examples/Landscape_1.jpg
convert=/usr/bin/convert-im6.q16

# A camera-sized photo, baseline 4:2:0, its EXIF (orientation 1) kept.
"$convert" "$landscape" -resize '480x360!' -sampling-factor 2x2 -quality 85 photo.jpg
cjpeg -quality 90 "$bmp" >small.jpg
cjpeg -grayscale -quality 90 "$bmp" >grey.jpg
cjpeg -progressive -quality 90 "$bmp" >progressive.jpg
cjpeg -sample 1x1 -restart 5B -quality 90 "$bmp" >restarts.jpg
for size in 1 2 7 9 17; do
  "$convert" "$bmp" -resize "${size}x${size}!" ppm:- | cjpeg -quality 90 >"size-${size}x${size}.jpg"
done
# Adobe CMYK (APP14, no colour transform) and the same picture as RGB.
"$convert" photo.jpg -resize '100x100!' -quality 95 cmyk-rgb.jpg
"$convert" photo.jpg -resize '100x100!' -colorspace CMYK -quality 95 cmyk.jpg
# A progressive photo cut off in the middle of its scans.
"$convert" photo.jpg -interlace JPEG -quality 85 ppm:- | cjpeg -progressive -quality 85 >whole.jpg
head -c "$(($(stat -c %s whole.jpg) * 6 / 10))" whole.jpg >truncated-progressive.jpg
rm whole.jpg
# A PNG under a JPEG's name.
cp ../../bmpsuite/reference/pal1.png png-named.jpg
# Three stray bytes before the end marker, which libjpeg warns about.
python3 - <<'PYTHON'
data = open("small.jpg", "rb").read()
assert data.endswith(b"\xff\xd9")
open("extraneous-data.jpg", "wb").write(data[:-2] + b"\x01\x02\x03" + data[-2:])
PYTHON
# 2 x 1 pixels stored, with an EXIF orientation 8 that stands them up.
"$convert" -size 2x1 xc:red -quality 95 ppm:- | cjpeg -quality 95 >plain-2x1.jpg
python3 - <<'PYTHON'
import struct
data = open("plain-2x1.jpg", "rb").read()
# Little-endian TIFF with one IFD entry: Orientation (0x0112), SHORT, 1, 8.
tiff = b"II*\x00" + struct.pack("<I", 8) + struct.pack("<H", 1)
tiff += struct.pack("<HHIHH", 0x0112, 3, 1, 8, 0) + struct.pack("<I", 0)
app1 = b"Exif\x00\x00" + tiff
segment = b"\xff\xe1" + struct.pack(">H", len(app1) + 2) + app1
open("orientation-8-2x1.jpg", "wb").write(data[:2] + segment + data[2:])
PYTHON
rm plain-2x1.jpg
# The renderings the decoder is held against: ImageMagick's, whose colour
# conversion (CMYK inverted, grey expanded) is its own.
for file in progressive grey restarts cmyk; do
  "$convert" "$file.jpg" -colorspace sRGB -type TrueColor "PNG24:$file.png"
done
