#!/usr/bin/env python3
"""Draws data/drag.ico, the pointer the image list shows while an entry is dragged.

A white up-and-down arrow crossed by a blue bar (the entry being moved), outlined in black so
that it reads on any background. The list uses the picture's centre as the hot spot, so the
drawing is centred. Standard library only; the output is the same byte for byte on every run.

Usage: scripts/make-drag-icon.py [output.ico]
"""

import math
import struct
import sys
from pathlib import Path

SIZE = 32
SUPERSAMPLE = 4
OUTLINE = 1.4  # pixels of black around every shape

WHITE = (255, 255, 255)
BLACK = (0, 0, 0)
BLUE = (40, 110, 210)

# Each figure is a union of polygons with one fill and one outline; later figures are drawn over
# earlier ones. Coordinates in pixels, y downward.
FIGURES = [
    ([[(16, 1.5), (23.5, 9), (8.5, 9)],                      # upper arrow head
      [(16, 30.5), (23.5, 23), (8.5, 23)],                   # lower arrow head
      [(14.5, 8), (17.5, 8), (17.5, 24), (14.5, 24)]],       # shaft
     WHITE),
    ([[(4.5, 14), (27.5, 14), (27.5, 18), (4.5, 18)]], BLUE),  # the dragged entry
]


def inside(poly, x, y):
    crossings = False
    for (x1, y1), (x2, y2) in zip(poly, poly[1:] + poly[:1]):
        if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
            crossings = not crossings
    return crossings


def distance(poly, x, y):
    best = math.inf
    for (x1, y1), (x2, y2) in zip(poly, poly[1:] + poly[:1]):
        dx, dy = x2 - x1, y2 - y1
        t = max(0.0, min(1.0, ((x - x1) * dx + (y - y1) * dy) / (dx * dx + dy * dy)))
        best = min(best, math.hypot(x - x1 - t * dx, y - y1 - t * dy))
    return best


def sample(x, y):
    """The colour at one point, or None where the picture is transparent."""
    colour = None
    for polys, fill in FIGURES:
        if any(inside(poly, x, y) for poly in polys):
            colour = fill
        elif min(distance(poly, x, y) for poly in polys) <= OUTLINE:
            colour = BLACK
    return colour


def render():
    """Rows of (r, g, b, a), top row first."""
    rows = []
    n = SUPERSAMPLE
    for py in range(SIZE):
        row = []
        for px in range(SIZE):
            covered, total = 0, [0, 0, 0]
            for sy in range(n):
                for sx in range(n):
                    c = sample(px + (sx + 0.5) / n, py + (sy + 0.5) / n)
                    if c is not None:
                        covered += 1
                        total = [t + v for t, v in zip(total, c)]
            if covered == 0:
                row.append((0, 0, 0, 0))
            else:
                r, g, b = (round(t / covered) for t in total)
                row.append((r, g, b, round(255 * covered / (n * n))))
        rows.append(row)
    return rows


def ico_bytes(rows):
    # An icon image is a bitmap without its file header, twice as high as the picture (the
    # colour rows and then the 1-bit transparency mask), both stored bottom row first.
    colour = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask = bytearray()
    for row in reversed(rows):
        bits = 0
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits |= 1 << (31 - x)
        mask += struct.pack(">I", bits)  # 32 pixels make one 4-byte row, already aligned
    info = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0,
                       len(colour) + len(mask), 0, 0, 0, 0)
    image = info + colour + bytes(mask)
    header = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(image), 6 + 16)
    return header + entry + image


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).parent.parent / "data/drag.ico"
    out.write_bytes(ico_bytes(render()))
    print(f"wrote {out}")


if __name__ == "__main__":
    main()
