#!/usr/bin/env python3
"""Writes the loader's seed corpus: small valid pictures of every kind the loader reads, and
awkward ones that once crashed, hung or bought memory with a header. JPEGs are made with cjpeg
(Debian package libjpeg-turbo-progs), the layouts real encoders write with ImageMagick, libtiff's
tools, cwebp and heif-enc; the rest is written here byte by byte.

Usage: make-corpus.py [FOLDER]   (default: the corpus folder beside this script)
"""
import ctypes
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib


def ppm(width, height):
    pixels = bytearray()
    for y in range(height):
        for x in range(width):
            pixels += bytes(((x * 7) & 255, (y * 5) & 255, (x + y) & 255))
    return b"P6 %d %d 255\n" % (width, height) + bytes(pixels)


def jpeg(width, height, *options):
    return subprocess.run(["cjpeg", *options], input=ppm(width, height), capture_output=True,
                          check=True).stdout


def with_exif_orientation(data, orientation):
    tiff = b"MM\0\x2a\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01" + struct.pack(">H", orientation) \
        + b"\0\0\0\0\0\0"
    body = b"Exif\0\0" + tiff
    return data[:2] + b"\xff\xe1" + struct.pack(">H", len(body) + 2) + body + data[2:]


def with_claimed_size(data, width, height):
    at = 2
    while at + 9 <= len(data):
        if data[at + 1] in (0xC0, 0xC1, 0xC2):
            return data[:at + 5] + struct.pack(">HH", height, width) + data[at + 9:]
        at += 2 + struct.unpack(">H", data[at + 2:at + 4])[0]
    raise ValueError("no frame header")


def bmp(width, height, bits, compression, extra, pixels, info_size=40, colours=0):
    if info_size == 12:
        info = struct.pack("<IHHHH", 12, width, height, 1, bits)
    else:
        info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, compression, len(pixels),
                           2835, 2835, colours, 0)
    offset = 14 + len(info) + len(extra)
    return b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + info + extra + pixels


def grey_palette(colours, entry=4):
    return b"".join(bytes((i * 255 // (colours - 1),) * 3) + b"\0" * (entry - 3)
                    for i in range(colours))


def rows(width, height, bits):
    stride = (width * bits + 31) // 32 * 4
    return bytes((i * 37 + i // stride) & 255 for i in range(stride * height))


def rle8(width, height, rows_encoded, end):
    data = bytearray()
    for y in range(rows_encoded):
        left = width
        while left > 0:
            run = min(left, 255)
            data += bytes((run, y & 255))
            left -= run
        data += b"\0\0"
    if end:
        data += b"\0\1"
    return bmp(width, height, 8, 1, grey_palette(256), bytes(data))


def rle8_runs_only(width, height, size):
    """Two colours, then runs of 255 pixels until the file is `size` bytes: wide rows that the
    data starts to fill and never ends."""
    head = bmp(width, height, 8, 1, grey_palette(2), b"", colours=2)
    runs = b"\xff\x01" * ((size - len(head)) // 2)
    return bmp(width, height, 8, 1, grey_palette(2), runs, colours=2)


def rle4(width, height):
    data = bytearray()
    for y in range(height):
        data += bytes((width, 0x12)) + b"\0\0"
    return bmp(width, height, 4, 2, grey_palette(16), bytes(data) + b"\0\1")


def gif(screen, frame, stored=None, interlaced=False):
    width, height = frame
    out = bytearray(b"GIF89a" + struct.pack("<HH", *screen) + b"\xf7\0\0")
    out += b"".join(bytes((i, i, i)) for i in range(256))
    out += b"\x21\xf9\x04\x01\0\0\x05\0"  # graphic control: colour 5 transparent
    out += b"," + struct.pack("<HHHH", 0, 0, width, height) + (b"\x40" if interlaced else b"\0")
    out += b"\x08"
    codes = []
    count = width * height if stored is None else stored
    for i in range(count):
        if i % 250 == 0:
            codes.append(256)
        codes.append((i * 13) & 255)
    codes.append(257)
    lzw, bits, held = bytearray(), 0, 0
    for code in codes:
        bits |= code << held
        held += 9
        while held >= 8:
            lzw.append(bits & 255)
            bits >>= 8
            held -= 8
    if held:
        lzw.append(bits & 255)
    for at in range(0, len(lzw), 255):
        block = lzw[at:at + 255]
        out += bytes((len(block),)) + block
    return bytes(out + b"\0;")


def png(width, height, claimed=None):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + \
            struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b"".join(b"\0" + bytes((x * 7 + y * 3) & 255 for x in range(width * 3))
                   for y in range(height))
    size = claimed or (width, height)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", *size, 8, 2, 0, 0, 0)) \
        + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def tiff(width, height, claimed=None):
    """An uncompressed 8-bit RGB TIFF, little-endian, one strip after its directory."""
    size = claimed or (width, height)
    pixels = bytes((x * 7 + y * 3) & 255 for y in range(height) for x in range(width * 3))
    entries = [(256, 4, 1, size[0]), (257, 4, 1, size[1]), (258, 3, 1, 8), (259, 3, 1, 1),
               (262, 3, 1, 2), (273, 4, 1, 0), (277, 3, 1, 3), (278, 4, 1, size[1]),
               (279, 4, 1, len(pixels))]
    strip = 8 + 2 + 12 * len(entries) + 4
    directory = struct.pack("<H", len(entries))
    for tag, kind, count, value in entries:
        if tag == 273:
            value = strip
        packed = struct.pack("<H", value) + b"\0\0" if kind == 3 else struct.pack("<I", value)
        directory += struct.pack("<HHI", tag, kind, count) + packed
    return b"II*\0" + struct.pack("<I", 8) + directory + b"\0\0\0\0" + pixels


def lut_profile(path, cmyk=False):
    """An RGB profile that is a table (a 5 x 5 x 5 grid from sRGB to Lab) rather than curves and a
    matrix, or a CMYK one (a 3 x 3 x 3 x 3 grid of naive CMYK), written by Little CMS through
    ctypes."""
    lcms = ctypes.CDLL("liblcms2.so.2")
    lcms.cmsCreate_sRGBProfile.restype = ctypes.c_void_p
    lcms.cmsCreateLab4Profile.restype = ctypes.c_void_p
    lcms.cmsCreateLab4Profile.argtypes = [ctypes.c_void_p]
    lcms.cmsCreateTransform.restype = ctypes.c_void_p
    lcms.cmsCreateTransform.argtypes = [ctypes.c_void_p, ctypes.c_uint32, ctypes.c_void_p,
                                        ctypes.c_uint32, ctypes.c_uint32, ctypes.c_uint32]
    lcms.cmsCreateProfilePlaceholder.restype = ctypes.c_void_p
    lcms.cmsCreateProfilePlaceholder.argtypes = [ctypes.c_void_p]
    lcms.cmsSetProfileVersion.argtypes = [ctypes.c_void_p, ctypes.c_double]
    for name in ("cmsSetDeviceClass", "cmsSetColorSpace", "cmsSetPCS"):
        getattr(lcms, name).argtypes = [ctypes.c_void_p, ctypes.c_uint32]
    lcms.cmsPipelineAlloc.restype = ctypes.c_void_p
    lcms.cmsPipelineAlloc.argtypes = [ctypes.c_void_p, ctypes.c_uint32, ctypes.c_uint32]
    lcms.cmsStageAllocCLut16bit.restype = ctypes.c_void_p
    lcms.cmsStageAllocCLut16bit.argtypes = [ctypes.c_void_p, ctypes.c_uint32, ctypes.c_uint32,
                                            ctypes.c_uint32, ctypes.c_void_p]
    sampler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.POINTER(ctypes.c_uint16),
                                    ctypes.POINTER(ctypes.c_uint16), ctypes.c_void_p)
    lcms.cmsStageSampleCLut16bit.argtypes = [ctypes.c_void_p, sampler_type, ctypes.c_void_p,
                                             ctypes.c_uint32]
    lcms.cmsPipelineInsertStage.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_void_p]
    lcms.cmsWriteTag.argtypes = [ctypes.c_void_p, ctypes.c_uint32, ctypes.c_void_p]
    lcms.cmsD50_XYZ.restype = ctypes.c_void_p
    lcms.cmsDoTransform.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p,
                                    ctypes.c_uint32]
    lcms.cmsSaveProfileToFile.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
    lcms.cmsPipelineFree.argtypes = [ctypes.c_void_p]
    lcms.cmsCloseProfile.argtypes = [ctypes.c_void_p]
    lcms.cmsDeleteTransform.argtypes = [ctypes.c_void_p]
    type_rgb_16 = (4 << 16) | (3 << 3) | 2
    type_lab_16 = (10 << 16) | (3 << 3) | 2
    srgb = lcms.cmsCreate_sRGBProfile()
    lab = lcms.cmsCreateLab4Profile(None)
    to_lab = lcms.cmsCreateTransform(srgb, type_rgb_16, lab, type_lab_16, 1, 0x0040)

    def sample(inputs, outputs, _):
        if cmyk:
            black = 65535 - inputs[3]
            rgb = (ctypes.c_uint16 * 3)(*((65535 - inputs[i]) * black // 65535 for i in range(3)))
            lcms.cmsDoTransform(to_lab, rgb, outputs, 1)
        else:
            lcms.cmsDoTransform(to_lab, inputs, outputs, 1)
        return 1
    sampler = sampler_type(sample)
    profile = lcms.cmsCreateProfilePlaceholder(None)
    lcms.cmsSetProfileVersion(profile, 2.1)
    lcms.cmsSetDeviceClass(profile, 0x70727472 if cmyk else 0x6D6E7472)  # prtr, mntr
    lcms.cmsSetColorSpace(profile, 0x434D594B if cmyk else 0x52474220)  # CMYK, RGB
    lcms.cmsSetPCS(profile, 0x4C616220)  # Lab
    channels = 4 if cmyk else 3
    pipeline = lcms.cmsPipelineAlloc(None, channels, 3)
    table = lcms.cmsStageAllocCLut16bit(None, 3 if cmyk else 5, channels, 3, None)
    lcms.cmsStageSampleCLut16bit(table, sampler, None, 0)
    lcms.cmsPipelineInsertStage(pipeline, 1, table)
    lcms.cmsWriteTag(profile, 0x41324230, pipeline)  # A2B0
    lcms.cmsWriteTag(profile, 0x77747074, lcms.cmsD50_XYZ())  # wtpt
    lcms.cmsSaveProfileToFile(profile, path.encode())
    lcms.cmsPipelineFree(pipeline)
    lcms.cmsCloseProfile(profile)
    lcms.cmsDeleteTransform(to_lab)
    lcms.cmsCloseProfile(lab)
    lcms.cmsCloseProfile(srgb)


def scan_script():
    """A valid progressive scan script of 90 scans (cjpeg takes at most 100): the DC in three
    steps of approximation, each luma coefficient on its own, then the chroma and the
    refinements in bands."""
    lines = ["0,1,2: 0-0, 0, 2;", "0,1,2: 0-0, 2, 1;", "0,1,2: 0-0, 1, 0;"]
    lines += ["0: %d-%d, 0, 1;" % (k, k) for k in range(1, 64)]
    lines += ["0: %d-%d, 1, 0;" % (k, min(k + 7, 63)) for k in range(1, 64, 8)]
    bands = ((1, 15), (16, 31), (32, 47), (48, 63))
    for component in (1, 2):
        lines += ["%d: %d-%d, 0, 1;" % (component, *band) for band in bands]
        lines += ["%d: %d-%d, 1, 0;" % (component, *band) for band in bands]
    return "\n".join(lines) + "\n"


def tool_made(folder):
    """Seeds written by the system's own encoders (ImageMagick, libtiff's tools, cjpeg, cwebp,
    heif-enc) in the layouts the decoders must read: 16-bit and planar TIFFs in strips and
    tiles, a many-scan JPEG, a HEIF, PNG and WebP turned by EXIF."""
    with tempfile.TemporaryDirectory() as work:
        def run(command):
            subprocess.run(command, shell=True, check=True, cwd=work, capture_output=True)
        run("convert -seed 5 -size 24x16 plasma: -depth 8 src.png")
        lut_profile(os.path.join(work, "lut.icc"))
        lut_profile(os.path.join(work, "cmyk.icc"), cmyk=True)
        with open(os.path.join(work, "scans.txt"), "w") as script:
            script.write(scan_script())
        grid = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support",
                            "make-heif-grid.py")
        run("convert -seed 5 -size 128x64 plasma: -depth 8 wide.png && "
            "convert wide.png -crop 64x64 +repage tile%d.png && "
            "heif-enc -q 20 tile0.png tile1.png -o tiles.heic")
        made = {
            "tiff-16bit-rgb.tif": "convert src.png -depth 16 TIFF:out",
            "tiff-16bit-planar.tif": "convert src.png -depth 16 -interlace plane TIFF:out",
            "tiff-16bit-planar-tiles.tif": "convert src.png -depth 16 -interlace plane "
                                           "-compress none TIFF:a.tif && tiffcp -t -w 16 -l 16 "
                                           "a.tif out",
            "tiff-16bit-grey-zip.tif": "convert src.png -colorspace gray -depth 16 -compress zip "
                                       "TIFF:out",
            "tiff-palette.tif": "convert src.png -colors 16 -type palette TIFF:out",
            "tiff-cmyk.tif": "convert src.png -colorspace cmyk TIFF:out",
            "tiff-jpeg.tif": "convert src.png -compress jpeg TIFF:out",
            "tiff-rgba-orientation-6.tif": "convert src.png -alpha set TIFF:out && "
                                           "tiffset -s 274 6 out",
            "tiff-float.tif": "convert src.png -depth 32 -define quantum:format=floating-point "
                              "TIFF:out",
            "bmp-565-v5.bmp": "convert src.png -define bmp:subtype=RGB565 BMP:out",
            "bmp-os2-4bit.bmp": "convert src.png -colors 16 BMP2:out",
            "bmp-rle8-im.bmp": "convert src.png -colors 100 -compress RLE BMP3:out",
            "webp-lossless.webp": "cwebp -quiet -lossless src.png -o out",
            "heic-24x16.heic": "heif-enc -q 50 src.png -o out",
            "jpeg-progressive-200-scans.jpg": "convert src.png ppm:- | cjpeg -progressive > p.jpg"
                                              " && python3 -c \"d = open('p.jpg', 'rb').read(); "
                                              "s = d.find(b'\\xff\\xda'); "
                                              "e = d.find(b'\\xff\\xda', s + 2); "
                                              "open('out', 'wb').write(d[:s] + d[s:e] * 190 + "
                                              "d[e:])\"",
            "jpeg-progressive-90-scans-script.jpg": "convert src.png ppm:- | cjpeg -scans "
                                                     "scans.txt > out",
            "heic-grid-2x1.heic": "python3 %s tiles.heic out 2 1" % grid,
            "memory-heic-grid-claims-16384x16384.heic": "python3 %s tiles.heic out 2 1 --claim "
                                                        "16384x16384 --ispe 128x64" % grid,
            "memory-heic-grid-ispe-claims-20000x20000.heic": "python3 %s tiles.heic out 2 1 "
                                                             "--ispe 20000x20000" % grid,
            "memory-heic-grid-tiles-coded-256x256-claims-64x32.heic":
                "convert -seed 5 -size 512x256 plasma: -depth 8 big.png && "
                "convert big.png -crop 256x256 +repage big%%d.png && heif-enc -q 10 big0.png "
                "big1.png -o bigtiles.heic && python3 %s bigtiles.heic out 2 1 --claim 64x32" % grid,
            "memory-heic-ispe-patched-32x16-coded-256x128.heic":
                "convert -seed 5 -size 256x128 plasma: -depth 8 p.png && heif-enc -q 10 p.png -o "
                "p.heic && python3 -c \"import struct; d = bytearray(open('p.heic', 'rb').read()); "
                "i = d.find(b'ispe'); d[i + 8:i + 16] = struct.pack('>II', 32, 16); "
                "open('out', 'wb').write(d)\"",
            "tiff-8bit-planar-lzw.tif": "convert src.png -compress none TIFF:a8.tif && "
                                        "tiffcp -p separate -c lzw:2 a8.tif out",
            "tiff-12bit-rgb.tif": "convert src.png -depth 12 TIFF:out",
            "tiff-16bit-rgba-planar.tif": "convert src.png -alpha set -depth 16 -interlace plane "
                                          "TIFF:out",
            "tiff-cielab.tif": "convert src.png -colorspace Lab TIFF:out",
            "tiff-cmyk-profile.tif": "convert src.png -colorspace cmyk -profile cmyk.icc "
                                     "TIFF:out",
            "jpeg-lut-profile.jpg": "convert src.png -profile lut.icc JPEG:out",
            "png-lut-profile.png": "convert src.png -profile lut.icc PNG24:out",
            "tiff-lut-profile.tif": "convert src.png -profile lut.icc TIFF:out",
            "webp-lut-profile.webp": "convert src.png -profile lut.icc PNG24:t.png && "
                                     "cwebp -quiet -lossless -metadata icc t.png -o out",
            "heic-lut-profile.heic": "convert src.png -profile lut.icc PNG24:t.png && "
                                     "heif-enc -q 50 t.png -o out",
        }
        for name, command in made.items():
            run(command)
            shutil.copy(os.path.join(work, "out"), os.path.join(folder, name))
            os.remove(os.path.join(work, "out"))
        return len(made)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__),
                                                                "corpus")
    os.makedirs(folder, exist_ok=True)
    base = jpeg(35, 39, "-quality", "90")
    bmp24 = bmp(35, 39, 24, 0, b"", rows(35, 39, 24))
    seeds = {
        # Valid pictures, one of each kind.
        "jpeg-baseline-35x39.jpg": base,
        "jpeg-progressive.jpg": jpeg(33, 17, "-progressive"),
        "jpeg-grayscale.jpg": jpeg(20, 9, "-grayscale"),
        "jpeg-restart-markers.jpg": jpeg(40, 40, "-restart", "1"),
        "jpeg-exif-rotated-90.jpg": with_exif_orientation(base, 6),
        "jpeg-exif-mirrored.jpg": with_exif_orientation(base, 2),
        "bmp-1bit.bmp": bmp(37, 9, 1, 0, grey_palette(2), rows(37, 9, 1)),
        "bmp-4bit.bmp": bmp(7, 5, 4, 0, grey_palette(16), rows(7, 5, 4)),
        "bmp-8bit.bmp": bmp(33, 7, 8, 0, grey_palette(256), rows(33, 7, 8)),
        "bmp-16bit-565.bmp": bmp(9, 3, 16, 3, struct.pack("<III", 0xF800, 0x07E0, 0x1F),
                                 rows(9, 3, 16)),
        "bmp-24bit-35x39.bmp": bmp24,
        "bmp-24bit-top-down.bmp": bmp(35, -39, 24, 0, b"", rows(35, 39, 24)),
        "bmp-32bit.bmp": bmp(5, 4, 32, 0, b"", rows(5, 4, 32)),
        "bmp-os2-core-header.bmp": bmp(6, 4, 8, 0, grey_palette(256, 3), rows(6, 4, 8), 12),
        "bmp-rle8.bmp": rle8(40, 30, 30, True),
        "bmp-rle4.bmp": rle4(12, 6),
        "gif-30x20.gif": gif((30, 20), (30, 20)),
        "gif-interlaced.gif": gif((16, 16), (16, 16), interlaced=True),
        "gif-frame-smaller-than-screen.gif": gif((40, 40), (10, 10)),
        "png-12x10.png": png(12, 10),
        "tiff-rgb-13x7.tif": tiff(13, 7),
        # What crashed, hung or bought memory before the loader checked sizes.
        "crash-bmp-524162x2-118-bytes.bmp": bmp(524162, 2, 24, 0, b"", b"\x7f" * 64),
        "hang-rle8-524325x23-578-bytes.bmp": rle8_runs_only(524325, 23, 578),
        "memory-bmp-1bit-41x4000000-200-bytes.bmp": bmp(41, 4000000, 1, 0, grey_palette(2),
                                                        b"\x55" * 200),
        "memory-bmp-8bit-15000x15000.bmp": bmp(15000, 15000, 8, 0, grey_palette(256), b"\0" * 64),
        "memory-rle8-15000x15000-ends-at-once.bmp": rle8(15000, 15000, 1, True),
        "memory-gif-screen-65535.gif": gif((65535, 65535), (30, 20)),
        "memory-jpeg-claims-65000x65000.jpg": with_claimed_size(base, 65000, 65000),
        "memory-jpeg-claims-8000x65000.jpg": with_claimed_size(base, 8000, 65000),
        "memory-png-claims-40000x40000.png": png(12, 10, (40000, 40000)),
        "truncated-png.png": png(40, 30)[:200],
        "truncated-tiff.tif": tiff(40, 30)[:1000],
        "memory-tiff-claims-40000x40000.tif": tiff(12, 10, (40000, 40000)),
        "truncated-bmp-24bit-60-percent.bmp": bmp24[:len(bmp24) * 6 // 10],
        "truncated-rle8.bmp": rle8(40, 30, 2, False),
        "truncated-gif.gif": gif((30, 20), (30, 20))[:400],
        "truncated-gif-frame-data.gif": gif((30, 20), (30, 20), stored=450),
        "truncated-jpeg.jpg": base[:len(base) * 6 // 10],
        "jpeg-cut-in-header.jpg": base[:40],
        "text-named-jpg.jpg": b"just some words\n",
    }
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)
    print("wrote %d seeds to %s" % (len(seeds) + tool_made(folder), folder))


if __name__ == "__main__":
    main()
