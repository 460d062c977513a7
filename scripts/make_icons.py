#!/usr/bin/env python3
"""The page's app icons, web/site/icon-192.png and icon-512.png, and the
Windows programs' icon, cmake/windows/adp-tools.ico (the same drawing at 16,
32, 48 and 256 pixels, each a PNG inside, as Windows takes since Vista): a
waveform on the page's blue, drawn here so that no image tool is needed. Run
again only to change them."""
import math
import struct
import zlib
from pathlib import Path


def png(size):
    blue, white = (9, 105, 218), (255, 255, 255)
    rows = []
    radius = size * 0.18
    for y in range(size):
        row = bytearray([0])  # filter: none
        for x in range(size):
            # A rounded square; outside it, transparent.
            dx = max(radius - x, 0, x - (size - 1 - radius))
            dy = max(radius - y, 0, y - (size - 1 - radius))
            inside = dx * dx + dy * dy <= radius * radius
            # A decaying wave across the middle, a tenth of the height thick.
            t = x / size
            wave = size / 2 - size * 0.3 * math.sin(t * 6 * math.pi) * math.exp(-2.2 * t) * (t > 0.12) * (t < 0.88)
            on_wave = abs(y - wave) < size * 0.045 and 0.12 <= t <= 0.88
            colour = white if on_wave else blue
            row += bytes(colour) + bytes([255 if inside else 0])
        rows.append(bytes(row))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b"")


def ico(sizes):
    images = [png(size) for size in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))  # reserved, an icon, how many
    offset = 6 + 16 * len(images)
    for size, image in zip(sizes, images):
        # Width and height 0 stand for 256.
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return out + b"".join(images)


root = Path(__file__).resolve().parent.parent
site = root / "web" / "site"
for size in (192, 512):
    (site / f"icon-{size}.png").write_bytes(png(size))
(root / "cmake" / "windows").mkdir(exist_ok=True)
(root / "cmake" / "windows" / "adp-tools.ico").write_bytes(ico((16, 32, 48, 256)))
