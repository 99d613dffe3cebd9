#!/usr/bin/python3
"""Writes the BMP variants no encoder on the system writes, laid out as the format's own
documentation defines them, from the colours of a picture Pillow reads.

Usage: make-bmp.py VARIANT SOURCE OUTPUT
"""
import struct
import sys

from PIL import Image


def file_header(size, offset):
    return b"BM" + struct.pack("<IHHI", size, 0, 0, offset)


def info40(width, height, bits, compression, colours=0, planes=1, data=0):
    return struct.pack("<IiiHHIIiiII", 40, width, height, planes, bits, compression, data, 2835,
                       2835, colours, 0)


def padded(row):
    return row + bytes((4 - len(row) % 4) % 4)


def packed(indexes, bits):
    out = bytearray()
    per = 8 // bits
    for x in range(0, len(indexes), per):
        byte = 0
        for i, v in enumerate(indexes[x:x + per]):
            byte |= v << (8 - bits * (i + 1))
        out.append(byte)
    return bytes(out)


def write(path, headers, table, data):
    offset = 14 + len(headers) + len(table)
    with open(path, "wb") as f:
        f.write(file_header(offset + len(data), offset) + headers + table + data)


def palette_of(image, colours):
    p = image.convert("RGB").quantize(colours, dither=Image.Dither.NONE)
    pal = p.getpalette()[: 3 * colours]
    pal += [0] * (3 * colours - len(pal))
    return p, [tuple(pal[i:i + 3]) for i in range(0, 3 * colours, 3)]


def rows_bottom_up(image, encode):
    w, h = image.size
    return b"".join(padded(encode(y)) for y in reversed(range(h)))


def rle(p, bits, move):
    """Runs, absolute stretches and early ends of lines, as real encoders mix them, and a move."""
    w, h = p.size
    px = p.load()
    out = bytearray()
    y = h - 1
    while y >= 0:
        row = [px[x, y] for x in range(w)]
        if y == h // 2 and move:
            # Move three right and one up; the pixels passed over stay unset.
            out += bytes([0, 2, 3, 1])
            y -= 1
            row = [px[x, y] for x in range(w)]
            start = 3
        else:
            start = 0
        x = start
        end = w - 2 if y % 3 == 0 else w  # an early end of line leaves two unset
        while x < end:
            n = 1
            while x + n < end and n < 255 and row[x + n] == row[x]:
                n += 1
            if n >= 2 or end - x < 3:
                n = max(1, min(n, end - x))
                out += bytes([n, row[x] if bits == 8 else (row[x] << 4) | row[x]])
            else:
                n = min(end - x, 20)
                if bits == 4:
                    n -= n % 2  # Pillow, the reference for RLE4, misreads odd stretches
                if n < 3:
                    n = 1
                    out += bytes([1, row[x] if bits == 8 else (row[x] << 4) | row[x]])
                    x += 1
                    continue
                stretch = row[x:x + n]
                data = bytes(stretch) if bits == 8 else packed(stretch, 4)
                out += bytes([0, n]) + data + bytes(len(data) % 2)
            x += n
        out += bytes([0, 0])
        y -= 1
    out += bytes([0, 1])
    return bytes(out)


def main():
    variant, source, output = sys.argv[1:]
    image = Image.open(source).convert("RGBA")
    w, h = image.size
    rgba = image.load()
    if variant in ("os2v1-short", "os2v2", "rle4", "rle8", "badindex",
                   "planes"):
        colours = {"os2v1-short": 20, "os2v2": 16, "rle4": 16, "rle8": 60,
                   "badindex": 8, "planes": 16}[variant]
        if variant in ("rle4", "rle8"):
            # Colour 0 is the canvas grey, never used by a pixel: where the codes leave pixels
            # unset, a decoder that fills them with colour 0 shows what ours shows.
            p, pal = palette_of(image, colours - 1)
            p = p.point(lambda i: i + 1)
            pal = [(240, 240, 240)] + pal
        else:
            p, pal = palette_of(image, colours)
        px = p.load()
        bits = {"os2v1-short": 8, "os2v2": 8, "rle4": 4, "rle8": 8,
                "badindex": 4, "planes": 4}[variant]
        pixels = rows_bottom_up(p, lambda y: packed([px[x, y] for x in range(w)], bits))
        if variant == "os2v1-short":
            headers = struct.pack("<IHHHH", 12, w, h, 1, 8)
            table = b"".join(bytes([b, g, r]) for r, g, b in pal)
        elif variant == "os2v2":
            headers = struct.pack("<IIIHHIIIIII", 64, w, h, 1, 8, 0, 0, 0, 0, colours, 0) + bytes(24)
            table = b"".join(bytes([b, g, r, 0]) for r, g, b in pal)
        else:
            compression = {"rle4": 2, "rle8": 1}.get(variant, 0)
            if compression:
                pixels = rle(p, bits, variant == "rle8")
            if variant == "badindex":  # a palette of 8 whose pixels use 16
                pixels = rows_bottom_up(p, lambda y: packed([15] * w, 4))
            headers = info40(w, h, bits, compression, colours, 2 if variant == "planes" else 1,
                             len(pixels))
            table = b"".join(bytes([b, g, r, 0]) for r, g, b in pal)
        write(output, headers, table, pixels)
        return
    if variant == "rgb555":
        def row(y):
            out = b""
            for x in range(w):
                r, g, b, _ = rgba[x, y]
                out += struct.pack("<H", (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3))
            return out
        write(output, info40(w, h, 16, 0), b"", rows_bottom_up(image, row))
    elif variant == "topdown24":
        data = b"".join(padded(b"".join(bytes([rgba[x, y][2], rgba[x, y][1], rgba[x, y][0]])
                                        for x in range(w))) for y in range(h))
        write(output, info40(w, -h, 24, 0), b"", data)
    else:
        sys.exit("unknown variant " + variant)


main()
