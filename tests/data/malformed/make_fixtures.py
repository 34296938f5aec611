#!/usr/bin/env python3
"""Writes the malformed BMP fixtures of this folder, each named after its one fault.

Every file starts from a small valid picture and breaks one thing, so that the
reader's test (tests/unit/image/bmp_file_test.cpp) shows that fault alone is refused.
Run it from anywhere; it rewrites the .bmp files beside it.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def file_header(file_size, pixel_offset, magic=b"BM"):
    # BITMAPFILEHEADER: bfType, bfSize, bfReserved1, bfReserved2, bfOffBits
    return magic + struct.pack("<IHHI", file_size, 0, 0, pixel_offset)


def info_header(width, height, bits, compression=0, image_size=0, x_res=2835, y_res=2835,
                colours_used=0, planes=1, size=40):
    # BITMAPINFOHEADER: biSize, biWidth, biHeight, biPlanes, biBitCount, biCompression,
    # biSizeImage, biXPelsPerMeter, biYPelsPerMeter, biClrUsed, biClrImportant
    return struct.pack("<IiiHHIIiiII", size, width, height, planes, bits, compression, image_size,
                       x_res, y_res, colours_used, 0)


def stride(width, bits):
    return (width * bits + 31) // 32 * 4


def bmp(width, height, bits, pixels, palette=b"", masks=b"", compression=0, image_size=None,
        colours_used=None, planes=1, header_size=40, magic=b"BM", file_size=None,
        pixel_offset=None, x_res=2835, y_res=2835, extra_header=b""):
    """A file with the given parts; every field not named comes out right."""
    if colours_used is None:
        colours_used = len(palette) // 4
    if image_size is None:
        image_size = len(pixels)
    header = info_header(width, height, bits, compression, image_size, x_res, y_res,
                         colours_used, planes, header_size) + extra_header
    offset = 14 + len(header) + len(masks) + len(palette)
    if pixel_offset is None:
        pixel_offset = offset
    total = offset + len(pixels)
    if file_size is None:
        file_size = total
    return file_header(file_size, pixel_offset, magic) + header + masks + palette + pixels


def rgb24_pixels(width, height):
    row = bytes((x * 40) % 256 for x in range(width * 3))
    row += b"\0" * (stride(width, 24) - len(row))
    return row * height


GREYS = b"".join(bytes((v, v, v, 0)) for v in (0, 255))
PALETTE16 = b"".join(bytes((v * 16, v * 16, v * 16, 0)) for v in range(16))


def rgb24(**fields):
    return bmp(4, 2, 24, rgb24_pixels(4, 2), **fields)


def pal8(pixels=None, palette=PALETTE16, **fields):
    if pixels is None:
        pixels = bytes([0, 1, 2, 3]) * 2
    return bmp(4, 2, 8, pixels, palette=palette, **fields)


def rle8(stream, height=2, **fields):
    return bmp(4, height, 8, stream, palette=PALETTE16, compression=1, **fields)


def rle4(stream, **fields):
    return bmp(4, 2, 4, stream, palette=PALETTE16, compression=2, **fields)


def bitfields16(r, g, b, **fields):
    masks = struct.pack("<III", r, g, b)
    return bmp(4, 2, 16, b"\x00\x00" * 8, masks=masks, compression=3, **fields)


def core_header(width, height, bits):
    # BITMAPCOREHEADER: bcSize, bcWidth, bcHeight, bcPlanes, bcBitCount
    return struct.pack("<IHHHH", 12, width, height, 1, bits)


FIXTURES = {
    # The file header.
    "empty.bmp": b"",
    "file-header-only.bmp": file_header(14, 14),
    "info-header-cut-short.bmp": rgb24()[:30],
    "signature-ba.bmp": rgb24(magic=b"BA"),
    "signature-lowercase.bmp": rgb24(magic=b"bm"),
    "offset-past-end.bmp": rgb24(pixel_offset=10_000),
    "offset-inside-headers.bmp": rgb24(pixel_offset=40),
    "file-size-past-end.bmp": rgb24(file_size=100_000),
    # The info header, in field order.
    "header-size-zero.bmp": rgb24(header_size=0),
    "header-size-100.bmp": rgb24(header_size=100, extra_header=b"\0" * 60),
    "header-size-huge.bmp": rgb24(header_size=0xFFFFFFF0),
    "width-zero.bmp": bmp(0, 2, 24, b""),
    "width-negative.bmp": bmp(-4, 2, 24, rgb24_pixels(4, 2)),
    "height-zero.bmp": bmp(4, 0, 24, b""),
    "too-large-65535x65535.bmp": bmp(65535, 65535, 24, b""),
    "too-large-70000x1.bmp": bmp(70000, 1, 24, b""),
    "too-large-height-int-min.bmp": bmp(4, -0x80000000, 24, b""),
    "too-large-core-65535x65535.bmp":
        file_header(26 + 768, 26 + 768) + core_header(65535, 65535, 8) + b"\0" * 768,
    "planes-zero.bmp": rgb24(planes=0),
    "planes-two.bmp": rgb24(planes=2),
    "bit-count-zero.bmp": bmp(4, 2, 0, rgb24_pixels(4, 2)),
    "bit-count-7.bmp": bmp(4, 2, 7, rgb24_pixels(4, 2)),
    "bit-count-64.bmp": bmp(4, 2, 64, b"\0" * 64),
    "core-header-16-bits.bmp":
        file_header(26 + 16, 26) + core_header(4, 2, 16) + b"\0" * 16,
    "compression-unknown.bmp": rgb24(compression=99),
    "compression-jpeg.bmp": rgb24(compression=4),
    "rle8-with-24-bits.bmp": rgb24(compression=1),
    "rle4-with-8-bits.bmp": pal8(compression=2),
    "bitfields-with-24-bits.bmp": rgb24(compression=3, masks=struct.pack("<III", 0xFF0000, 0xFF00, 0xFF)),
    "rle8-top-down.bmp": bmp(4, -2, 8, b"\x04\x01\x00\x00\x04\x02\x00\x01", palette=PALETTE16,
                             compression=1),
    "size-image-past-end.bmp": rgb24(image_size=1_000_000),
    "resolution-absurd.bmp": rgb24(x_res=2_000_000),
    "resolution-absurd-negative.bmp": rgb24(y_res=-2_000_000),
    # The colour table.
    "palette-too-long.bmp": bmp(4, 2, 1, b"\0\0\0\0" * 2, palette=GREYS + GREYS[:4]),
    "palette-count-huge.bmp": pal8(colours_used=0x7FFFFFFF),
    "palette-overlaps-pixels.bmp": pal8(colours_used=16, pixel_offset=54 + 8),
    "palette-missing.bmp": pal8(palette=b""),
    # Colour masks.
    "mask-empty.bmp": bitfields16(0x7C00, 0x03E0, 0),
    "mask-not-contiguous.bmp": bitfields16(0x7C00, 0x03E0, 0x0015),
    "mask-wider-than-pixel.bmp": bitfields16(0x1F0000, 0x03E0, 0x001F),
    "masks-overlap.bmp": bitfields16(0x7C00, 0x07E0, 0x001F),
    "masks-overlap-pixels.bmp": bitfields16(0x7C00, 0x03E0, 0x001F, pixel_offset=54 + 4),
    # Pixel data.
    # bfSize matches the cut and biSizeImage is 0, so that only the pixel data is short.
    "pixels-cut-short.bmp": rgb24(file_size=78 - 20, image_size=0)[:-20],
    "pixels-missing.bmp": rgb24(file_size=54, image_size=0)[:54],
    "index-past-palette.bmp": pal8(pixels=bytes([0, 1, 2, 16]) * 2),
    "index-past-palette-1-bit.bmp": bmp(4, 2, 1, b"\x10\0\0\0" * 2, palette=GREYS[:4]),
    # Run-length streams [RLE]: count/value pairs, 0 0 end of line, 0 1 end of
    # bitmap, 0 2 dx dy delta, 0 n absolute run.
    "rle8-run-past-row.bmp": rle8(b"\x05\x01\x00\x00\x00\x01"),
    "rle8-absolute-past-row.bmp": rle8(b"\x00\x05\x01\x02\x03\x04\x05\x00\x00\x01"),
    "rle8-run-after-full-row.bmp": rle8(b"\x04\x01\x01\x02\x00\x01"),
    "rle8-delta-past-row.bmp": rle8(b"\x00\x02\x05\x00\x00\x01"),
    "rle8-delta-past-top.bmp": rle8(b"\x00\x02\x00\x03\x00\x01"),
    "rle8-run-above-top.bmp": rle8(b"\x04\x01\x00\x00\x04\x01\x00\x00\x01\x01\x00\x01"),
    "rle8-index-past-palette.bmp": rle8(b"\x04\x10\x00\x01"),
    "rle4-run-past-row.bmp": rle4(b"\x05\x12\x00\x01"),
    "rle4-absolute-past-row.bmp": rle4(b"\x00\x06\x12\x34\x56\x00\x00\x01"),
}


def main():
    for name in os.listdir(HERE):
        if name.endswith(".bmp"):
            os.remove(os.path.join(HERE, name))
    for name, data in sorted(FIXTURES.items()):
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
