#!/usr/bin/python3
"""Draws the sample pictures that "Load Sample/Example Files" puts in the list.

Seven small pictures in the three formats the program joins, at different sizes and aspect
ratios, so that a first join shows off both formations. Everything is drawn here from fixed
seeds, so running it again gives the same pictures.

Needs python3-pil (Debian: apt-get install python3-pil). Usage: make-samples.py [OUTPUT_FOLDER]
(default: data/Samples beside this script's folder).
"""

import math
import os
import random
import sys

from PIL import Image, ImageDraw, ImageFilter

SCALE = 2  # drawn at twice the size and scaled down, which smooths every edge


def canvas(width, height, colour=(0, 0, 0)):
    image = Image.new("RGB", (width * SCALE, height * SCALE), colour)
    return image, ImageDraw.Draw(image)


def finish(image):
    return image.resize((image.width // SCALE, image.height // SCALE), Image.LANCZOS)


def mix(a, b, t):
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


def vertical_gradient(draw, box, stops):
    left, top, right, bottom = box
    for y in range(top, bottom):
        t = (y - top) / max(1, bottom - top - 1)
        for (t0, c0), (t1, c1) in zip(stops, stops[1:]):
            if t0 <= t <= t1:
                draw.line([(left, y), (right, y)], fill=mix(c0, c1, (t - t0) / (t1 - t0)))
                break


def ridge(width, base, amplitude, seed, roughness=5):
    rng = random.Random(seed)
    phases = [rng.uniform(0, math.tau) for _ in range(roughness)]
    points = []
    for x in range(0, width + 8, 8):
        y = base
        for k, phase in enumerate(phases, start=1):
            y += amplitude / k * math.sin(x / width * math.tau * k * 0.7 + phase)
        points.append((x, y))
    return points


def sunset_over_hills():
    w, h = 720, 480
    image, draw = canvas(w, h)
    W, H = w * SCALE, h * SCALE
    vertical_gradient(draw, (0, 0, W, H), [
        (0.0, (44, 30, 92)), (0.45, (214, 92, 98)), (0.75, (250, 172, 94)), (1.0, (255, 226, 150))])
    sun = (W * 0.62, H * 0.58)
    glow = Image.new("L", image.size, 0)
    ImageDraw.Draw(glow).ellipse([sun[0] - 260, sun[1] - 260, sun[0] + 260, sun[1] + 260], fill=150)
    image.paste((255, 232, 190), mask=glow.filter(ImageFilter.GaussianBlur(90)))
    draw = ImageDraw.Draw(image)
    draw.ellipse([sun[0] - 90, sun[1] - 90, sun[0] + 90, sun[1] + 90], fill=(255, 236, 180))
    layers = [((122, 62, 96), 0.62, 60), ((86, 44, 84), 0.72, 50),
              ((54, 30, 66), 0.82, 40), ((30, 18, 44), 0.92, 30)]
    for i, (colour, base, amplitude) in enumerate(layers):
        points = ridge(W, H * base, amplitude * SCALE, seed=10 + i)
        draw.polygon(points + [(W, H), (0, H)], fill=colour)
    rng = random.Random(3)
    for _ in range(5):
        x, y = rng.uniform(W * 0.1, W * 0.5), rng.uniform(H * 0.15, H * 0.35)
        s = rng.uniform(10, 18) * SCALE
        draw.line([(x - s, y - s / 3), (x, y), (x + s, y - s / 3)], fill=(40, 24, 50), width=3)
    return finish(image)


QUILT_COLOURS = [(196, 62, 74), (240, 170, 60), (64, 132, 170), (248, 236, 214),
                 (92, 150, 96), (126, 78, 140), (232, 118, 92)]


def patchwork_quilt():
    w, h = 480, 640
    image, draw = canvas(w, h, (248, 240, 222))
    rng = random.Random(7)
    cell = 80 * SCALE
    for row in range(h * SCALE // cell):
        for col in range(w * SCALE // cell):
            x, y = col * cell, row * cell
            a, b = rng.sample(QUILT_COLOURS, 2)
            draw.rectangle([x, y, x + cell, y + cell], fill=a)
            if (row + col) % 2:
                draw.polygon([(x, y), (x + cell, y), (x, y + cell)], fill=b)
            else:
                draw.polygon([(x + cell, y), (x + cell, y + cell), (x, y + cell)], fill=b)
            inset = cell // 3
            draw.rectangle([x + inset, y + inset, x + cell - inset, y + cell - inset],
                           fill=rng.choice(QUILT_COLOURS))
            for k in range(0, cell, 14):  # running stitches along the seams
                draw.line([(x + k, y + 3), (x + k + 7, y + 3)], fill=(255, 255, 255), width=2)
                draw.line([(x + 3, y + k), (x + 3, y + k + 7)], fill=(255, 255, 255), width=2)
    return finish(image)


def harbour_panorama():
    w, h = 960, 320
    image, draw = canvas(w, h)
    W, H = w * SCALE, h * SCALE
    horizon = int(H * 0.55)
    vertical_gradient(draw, (0, 0, W, horizon), [(0.0, (120, 180, 230)), (1.0, (220, 236, 246))])
    vertical_gradient(draw, (0, horizon, W, H), [(0.0, (40, 110, 150)), (1.0, (14, 48, 82))])
    rng = random.Random(11)
    for _ in range(6):
        cx, cy = rng.uniform(0, W), rng.uniform(H * 0.08, H * 0.3)
        for dx, r in ((-50, 34), (0, 48), (50, 36)):
            draw.ellipse([cx + dx - r, cy - r, cx + dx + r, cy + r], fill=(250, 250, 252))
    town = ridge(W, horizon - 30, 12, seed=5, roughness=3)
    draw.polygon(town + [(W, horizon), (0, horizon)], fill=(70, 96, 80))
    for i in range(28):
        x = W * 0.05 + i * W * 0.032 + rng.uniform(-6, 6)
        bh = rng.uniform(30, 70)
        draw.rectangle([x, horizon - bh, x + 40, horizon], fill=rng.choice(QUILT_COLOURS))
        draw.polygon([(x - 4, horizon - bh), (x + 20, horizon - bh - 24), (x + 44, horizon - bh)],
                     fill=(150, 60, 50))
    for y in range(horizon + 10, H, 18):
        for x in range(int(rng.uniform(0, 60)), W, 120):
            draw.arc([x, y, x + 60, y + 12], 200, 340, fill=(120, 180, 210), width=2)
    for i, (x, scale) in enumerate(((W * 0.2, 1.0), (W * 0.48, 0.7), (W * 0.78, 1.2))):
        base = horizon + 70 + i * 40
        draw.polygon([(x - 90 * scale, base), (x + 90 * scale, base),
                      (x + 65 * scale, base + 30 * scale), (x - 65 * scale, base + 30 * scale)],
                     fill=(110, 50, 40))
        draw.line([(x, base), (x, base - 170 * scale)], fill=(60, 40, 30), width=5)
        draw.polygon([(x + 6, base - 165 * scale), (x + 6, base - 12), (x + 100 * scale, base - 12)],
                     fill=(250, 246, 236))
        draw.polygon([(x - 6, base - 140 * scale), (x - 6, base - 12), (x - 70 * scale, base - 12)],
                     fill=QUILT_COLOURS[i])
    return finish(image)


def star_block():
    w = h = 320
    image, draw = canvas(w, h, (28, 44, 84))
    W = w * SCALE
    c = W / 2
    for ring, colour in ((0.98, (236, 214, 160)), (0.9, (28, 44, 84))):
        r = c * ring
        draw.rectangle([c - r, c - r, c + r, c + r], fill=colour)
    colours = [(214, 70, 80), (244, 178, 60), (84, 160, 190), (250, 240, 220)]
    for k in range(16):
        a0 = math.tau * k / 16
        a1 = math.tau * (k + 1) / 16
        tip = c * (0.86 if k % 2 == 0 else 0.5)
        mid = c * (0.5 if k % 2 == 0 else 0.86)
        draw.polygon([(c, c), (c + tip * math.cos(a0), c + tip * math.sin(a0)),
                      (c + mid * math.cos(a1), c + mid * math.sin(a1))],
                     fill=colours[k % len(colours)])
    draw.ellipse([c - 40, c - 40, c + 40, c + 40], fill=(250, 240, 220))
    draw.ellipse([c - 18, c - 18, c + 18, c + 18], fill=(214, 70, 80))
    return finish(image)


def tulip_row():
    w, h = 360, 240
    image, draw = canvas(w, h)
    W, H = w * SCALE, h * SCALE
    vertical_gradient(draw, (0, 0, W, H), [(0.0, (200, 230, 250)), (0.7, (246, 250, 236)),
                                           (1.0, (246, 250, 236))])
    draw.rectangle([0, H * 0.78, W, H], fill=(110, 160, 70))
    petals = [(226, 52, 80), (250, 190, 40), (240, 120, 160), (150, 70, 170), (240, 90, 50)]
    for i in range(7):
        x = W * (i + 0.5) / 7
        top = H * (0.3 + 0.08 * ((i * 5) % 3))
        draw.line([(x, top + 40), (x, H * 0.9)], fill=(50, 120, 50), width=8)
        draw.ellipse([x + 4, H * 0.62, x + 70, H * 0.7], fill=(70, 140, 60))
        colour = petals[i % len(petals)]
        draw.ellipse([x - 34, top, x + 34, top + 80], fill=colour)
        draw.polygon([(x - 34, top + 30), (x - 26, top - 22), (x - 8, top + 10), (x, top - 26),
                      (x + 8, top + 10), (x + 26, top - 22), (x + 34, top + 30)], fill=colour)
        draw.line([(x, top - 10), (x, top + 70)], fill=mix(colour, (0, 0, 0), 0.25), width=3)
    return finish(image)


def mandala():
    w = h = 400
    image, draw = canvas(w, h, (250, 244, 232))
    c = w * SCALE / 2
    palette = [(32, 90, 130), (222, 96, 72), (244, 186, 70), (94, 160, 120), (150, 80, 150)]
    for ring in range(7, 0, -1):
        r = c * ring / 7.6
        petals = 6 + ring * 3
        colour = palette[ring % len(palette)]
        for k in range(petals):
            a = math.tau * (k + 0.5 * (ring % 2)) / petals
            px, py = c + r * 0.82 * math.cos(a), c + r * 0.82 * math.sin(a)
            pr = r * math.pi / petals * 1.1
            draw.ellipse([px - pr, py - pr, px + pr, py + pr], fill=colour)
        draw.ellipse([c - r * 0.8, c - r * 0.8, c + r * 0.8, c + r * 0.8],
                     fill=mix(palette[(ring + 2) % len(palette)], (255, 255, 255), 0.55))
    draw.ellipse([c - 20, c - 20, c + 20, c + 20], fill=palette[1])
    return finish(image).quantize(colors=64, dither=Image.Dither.NONE)


def rainbow_ribbons():
    w, h = 560, 180
    image, draw = canvas(w, h, (24, 26, 40))
    W, H = w * SCALE, h * SCALE
    colours = [(230, 60, 70), (244, 150, 50), (246, 214, 70), (90, 180, 100), (60, 140, 210),
               (130, 90, 190)]
    for i, colour in enumerate(colours):
        points = []
        for x in range(0, W + 4, 4):
            y = H / 2 + (i - 2.5) * 22 + 60 * math.sin(x / W * math.tau * 1.5 + i * 0.35)
            points.append((x, y))
        draw.line(points, fill=colour, width=20, joint="curve")
    rng = random.Random(2)
    for _ in range(60):
        x, y, r = rng.uniform(0, W), rng.uniform(0, H), rng.uniform(1, 4)
        draw.ellipse([x - r, y - r, x + r, y + r], fill=(250, 250, 240))
    return finish(image).quantize(colors=32, dither=Image.Dither.NONE)


SAMPLES = [
    ("sunset-over-hills.jpg", sunset_over_hills, {"quality": 86}),
    ("patchwork-quilt.jpg", patchwork_quilt, {"quality": 86}),
    ("harbour-panorama.jpg", harbour_panorama, {"quality": 86}),
    ("star-block.bmp", star_block, {}),
    ("tulip-row.bmp", tulip_row, {}),
    ("mandala.gif", mandala, {}),
    ("rainbow-ribbons.gif", rainbow_ribbons, {}),
]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "data", "Samples")
    os.makedirs(out, exist_ok=True)
    for name, draw, options in SAMPLES:
        path = os.path.join(out, name)
        draw().save(path, **options)
        print(f"{path}: {os.path.getsize(path)} bytes")


if __name__ == "__main__":
    main()
