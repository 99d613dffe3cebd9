#!/usr/bin/env python3
"""Draws the hand pointer, data/HAND-M.CUR: a 32 x 32 cursor (32-bit with alpha and an AND mask)
whose hot spot is the tip of the index finger. Needs only Python's standard library.

The hand is a union of capsules (fingers, thumb) and a rounded palm, rendered from their distance
fields with 4 x 4 samples per pixel: white inside, a dark outline 1.2 px wide, short strokes
between the fingers and a faint shadow down and to the right.
"""
import math
import pathlib
import struct

SIZE = 32
SAMPLES = 4
HOT_SPOT = (7, 1)
OUTLINE = 1.2


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy or 1)))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def capsule(ax, ay, bx, by, r):
    return lambda x, y: segment_distance(x, y, ax, ay, bx, by) - r


def rounded_box(x0, y0, x1, y1, r):
    cx, cy, hx, hy = (x0 + x1) / 2, (y0 + y1) / 2, (x1 - x0) / 2 - r, (y1 - y0) / 2 - r

    def distance(x, y):
        qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
        return math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - r
    return distance


PARTS = [
    capsule(7.5, 3.0, 7.5, 17.0, 2.5),     # index finger
    capsule(11.5, 10.0, 11.5, 17.0, 2.5),  # middle finger
    capsule(15.5, 11.0, 15.5, 18.0, 2.5),  # ring finger
    capsule(19.5, 12.5, 19.5, 19.0, 2.3),  # little finger
    capsule(3.0, 15.5, 6.5, 22.0, 2.4),    # thumb
    rounded_box(5.0, 15.0, 21.8, 29.0, 4.0),  # palm
]
# Where the fingers touch, from the top of the shorter one down to the knuckles.
SEPARATIONS = [
    capsule(9.5, 10.5, 9.5, 14.5, 0.45),
    capsule(13.5, 11.5, 13.5, 15.0, 0.45),
    capsule(17.5, 13.0, 17.5, 15.5, 0.45),
]


def hand(x, y):
    return min(part(x, y) for part in PARTS)


def sample(x, y):
    """Premultiplied RGBA of one sample point."""
    d = hand(x, y)
    if d <= 0:
        if d > -OUTLINE or min(s(x, y) for s in SEPARATIONS) <= 0:
            return (20, 20, 24, 255)
        return (255, 255, 255, 255)
    if hand(x - 1.2, y - 1.2) <= 0:
        return (0, 0, 0, 70)
    return (0, 0, 0, 0)


def render():
    pixels = []
    for py in range(SIZE):
        row = []
        for px in range(SIZE):
            total = [0, 0, 0, 0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    r, g, b, a = sample(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES)
                    total = [total[0] + r * a, total[1] + g * a, total[2] + b * a, total[3] + a]
            n = SAMPLES * SAMPLES
            alpha = total[3] / n
            if alpha == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append(tuple(round(c / total[3]) for c in total[:3]) + (round(alpha),))
        pixels.append(row)
    return pixels


def cursor_file(pixels):
    colour = bytearray()
    mask = bytearray()
    for row in reversed(pixels):  # bitmaps run bottom-up
        bits = 0
        for x, (r, g, b, a) in enumerate(row):
            colour += bytes((b, g, r, a))
            if a == 0:
                bits |= 1 << (31 - x)
        mask += struct.pack(">I", bits)
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0, len(colour) + len(mask),
                         0, 0, 0, 0)
    image = header + colour + mask
    directory = struct.pack("<HHH", 0, 2, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, HOT_SPOT[0], HOT_SPOT[1], len(image),
                        6 + 16)
    return directory + entry + image


def main():
    out = pathlib.Path(__file__).resolve().parent.parent / "data" / "HAND-M.CUR"
    out.write_bytes(cursor_file(render()))
    print(f"wrote {out}")


if __name__ == "__main__":
    main()
