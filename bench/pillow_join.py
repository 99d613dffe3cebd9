"""The peer a Python user would write: Pillow joins pictures into one picture, a JPEG at quality
92 (Pillow's default 4:2:0), a PNG or else a 24-bit BMP, by the output's extension.

Usage: pillow_join.py [--vertical] [--reduce PCT] OUTPUT PICTURE...
"""
import sys

from PIL import Image

BACKGROUND = (240, 240, 240)


def main(argv):
    vertical = "--vertical" in argv
    argv = [a for a in argv if a != "--vertical"]
    percent = 100
    if "--reduce" in argv:
        at = argv.index("--reduce")
        percent = int(argv[at + 1])
        del argv[at : at + 2]
    output, paths = argv[0], argv[1:]
    pictures = []
    for path in paths:
        picture = Image.open(path)
        if percent != 100:
            size = (max(1, round(picture.width * percent / 100)),
                    max(1, round(picture.height * percent / 100)))
            picture.draft("RGB", size)  # lets the JPEG decoder shrink first
            picture = picture.convert("RGB").resize(size, Image.BOX)
        elif picture.mode in ("RGBA", "LA", "P"):
            picture = picture.convert("RGBA")
        pictures.append(picture)
    if vertical:
        size = (max(p.width for p in pictures), sum(p.height for p in pictures))
    else:
        size = (sum(p.width for p in pictures), max(p.height for p in pictures))
    canvas = Image.new("RGB", size, BACKGROUND)
    offset = 0
    for picture in pictures:
        where = (0, offset) if vertical else (offset, 0)
        mask = picture if picture.mode == "RGBA" else None
        canvas.paste(picture.convert("RGB"), where, mask)
        offset += picture.height if vertical else picture.width
    if output.lower().endswith((".jpg", ".jpeg")):
        canvas.save(output, "JPEG", quality=92)
    elif output.lower().endswith(".png"):
        canvas.save(output, "PNG")
    else:
        canvas.save(output, "BMP")


if __name__ == "__main__":
    main(sys.argv[1:])
