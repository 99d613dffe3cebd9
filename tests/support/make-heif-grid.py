#!/usr/bin/env python3
"""Turns a HEIF of several pictures of one size, as heif-enc writes them, into a HEIF whose
primary picture is a grid of them: the pictures become hidden tiles, a grid item joins them row
by row, and its size (in the grid box and its ispe) is theirs put together unless --claim says
otherwise. The coded data is not touched; only the meta box is written again and the offsets
into mdat moved by the difference in its size.

Usage: make-heif-grid.py IN OUT COLUMNS ROWS [--claim WIDTHxHEIGHT] [--ispe WIDTHxHEIGHT]
  --claim  the size the grid box gives (default: the tiles' size put together)
  --ispe   the size the grid's ispe gives (default: the same as the grid box)
"""
import argparse
import struct


def boxes(data, at, end):
    while at + 8 <= end:
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        if size < 8 or at + size > end:
            raise ValueError("a box runs past its parent")
        yield kind, data[at + 8:at + size]
        at += size


def box(kind, body):
    return struct.pack(">I4s", 8 + len(body), kind) + body


def full_box(kind, version, flags, body):
    return box(kind, struct.pack(">I", (version << 24) | flags) + body)


def read(data, at, size):
    return int.from_bytes(data[at:at + size], "big") if size else 0


def parse_iloc(body):
    version = body[0]
    sizes = (body[4] >> 4, body[4] & 15, body[5] >> 4, (body[5] & 15) if version else 0)
    offset_size, length_size, base_size, index_size = sizes
    at = 6
    count = read(body, at, 4 if version == 2 else 2)
    at += 4 if version == 2 else 2
    items = []
    for _ in range(count):
        item = read(body, at, 4 if version == 2 else 2)
        at += 4 if version == 2 else 2
        method = 0
        if version:
            method = read(body, at, 2) & 15
            at += 2
        at += 2  # data reference index
        base = read(body, at, base_size)
        at += base_size
        extents = []
        count_of_extents = read(body, at, 2)
        at += 2
        for _ in range(count_of_extents):
            at += index_size
            offset = read(body, at, offset_size)
            at += offset_size
            length = read(body, at, length_size)
            at += length_size
            extents.append((offset, length))
        items.append((item, method, base, extents))
    return items


def write_iloc(items, shift):
    body = bytes((0x44, 0x40)) + struct.pack(">H", len(items))
    for item, method, base, extents in items:
        moved = base + shift if method == 0 else base
        body += struct.pack(">HHHIH", item, method, 0, moved, len(extents))
        body += b"".join(struct.pack(">II", offset, length) for offset, length in extents)
    return full_box(b"iloc", 1, 0, body)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("source")
    parser.add_argument("target")
    parser.add_argument("columns", type=int)
    parser.add_argument("rows", type=int)
    parser.add_argument("--claim")
    parser.add_argument("--ispe")
    options = parser.parse_args()

    data = open(options.source, "rb").read()
    top = list(boxes(data, 0, len(data)))
    meta = next(body for kind, body in top if kind == b"meta")
    parts = dict(boxes(meta, 4, len(meta)))
    infos = parts[b"iinf"]
    entries = []
    at = 6
    for kind, body in boxes(infos, at, len(infos)):
        if kind == b"infe" and body[0] == 2 and body[8:12] == b"hvc1":
            entries.append(struct.unpack(">H", body[4:6])[0])
    tiles = entries[:options.columns * options.rows]
    if len(tiles) < options.columns * options.rows:
        raise SystemExit("too few pictures for the grid")
    properties = list(boxes(parts[b"iprp"], 0, len(parts[b"iprp"])))
    ipco = next(body for kind, body in properties if kind == b"ipco")
    ipma = next(body for kind, body in properties if kind == b"ipma")
    listed = list(boxes(ipco, 0, len(ipco)))
    tile_width = tile_height = None
    at = 8
    for _ in range(struct.unpack(">I", ipma[4:8])[0]):
        item, count = struct.unpack(">HB", ipma[at:at + 3])
        for index in ipma[at + 3:at + 3 + count]:
            kind, body = listed[(index & 127) - 1]
            if item == tiles[0] and kind == b"ispe":
                tile_width, tile_height = struct.unpack(">II", body[4:12])
        at += 3 + count

    def size_of(text, default):
        return tuple(int(v) for v in text.split("x")) if text else default

    claim = size_of(options.claim, (tile_width * options.columns, tile_height * options.rows))
    ispe = size_of(options.ispe, claim)
    grid_id = max(entries) + 100
    large = max(claim) > 65535
    grid_data = struct.pack(">BBBB", 0, 1 if large else 0, options.rows - 1, options.columns - 1)
    grid_data += struct.pack(">II" if large else ">HH", *claim)

    # Every entry again, the tiles hidden, and the grid's own.
    infe = b""
    kept = 0
    for kind, body in boxes(infos, 6, len(infos)):
        if kind != b"infe":
            continue
        item = struct.unpack(">H", body[4:6])[0] if body[0] == 2 else None
        if item in tiles:
            body = bytes((body[0], 0, 0, 1)) + body[4:]
        infe += box(kind, body)
        kept += 1
    infe += full_box(b"infe", 2, 0, struct.pack(">HH", grid_id, 0) + b"grid" + b"\0")
    iinf = full_box(b"iinf", 0, 0, struct.pack(">H", kept + 1) + infe)

    ipco_new = box(b"ipco", ipco + full_box(b"ispe", 0, 0, struct.pack(">II", *ispe)))
    count = struct.unpack(">I", ipma[4:8])[0]
    ipma_new = full_box(b"ipma", 0, 0, struct.pack(">I", count + 1) + ipma[8:] +
                        struct.pack(">HBB", grid_id, 1, len(listed) + 1))
    iprp = box(b"iprp", ipco_new + ipma_new)

    references = parts.get(b"iref", b"\0\0\0\0")[4:]
    references += box(b"dimg", struct.pack(">HH", grid_id, len(tiles)) +
                      b"".join(struct.pack(">H", tile) for tile in tiles))
    iref = full_box(b"iref", 0, 0, references)

    old_idat = parts.get(b"idat", b"")
    idat = box(b"idat", old_idat + grid_data)
    items = parse_iloc(parts[b"iloc"])
    items.append((grid_id, 1, 0, [(len(old_idat), len(grid_data))]))

    def meta_with(shift):
        inner = box(b"hdlr", parts[b"hdlr"]) + full_box(b"pitm", 0, 0, struct.pack(">H", grid_id))
        inner += write_iloc(items, shift) + iinf + iref + iprp + idat
        return full_box(b"meta", 0, 0, inner)

    old_meta = len(meta) + 8
    shift = len(meta_with(0)) - old_meta
    out = b""
    for kind, body in top:
        out += meta_with(shift) if kind == b"meta" else box(kind, body)
    open(options.target, "wb").write(out)


if __name__ == "__main__":
    main()
