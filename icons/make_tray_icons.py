#!/usr/bin/env python3
"""Draws the two tray icons (64x64 RGBA PNG): the Ovix mark, a ring with a spark at its upper
right, in near black for light taskbars and in white for dark ones. Pixels are either fully
transparent or fully opaque. Run from anywhere; writes beside this script."""
import os
import struct
import zlib

SIZE = 64
PIXELS_PER_METRE = 2835


def mark(x, y):
    # Sample at the pixel centre.
    cx, cy = x + 0.5 - 30.0, y + 0.5 - 34.0
    d2 = cx * cx + cy * cy
    ring = 16.0 ** 2 <= d2 <= 25.0 ** 2
    sx, sy = x + 0.5 - 52.0, y + 0.5 - 12.0
    spark = abs(sx) ** 0.5 + abs(sy) ** 0.5 <= 3.3  # a four-pointed star
    return ring or spark


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(rgb):
    rows = bytearray()
    for y in range(SIZE):
        rows.append(0)  # filter: none
        for x in range(SIZE):
            rows.extend(rgb + (255,) if mark(x, y) else (0, 0, 0, 0))
    ihdr = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    phys = struct.pack(">IIB", PIXELS_PER_METRE, PIXELS_PER_METRE, 1)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"pHYs", phys) +
            chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for name, rgb in (("tray-light-taskbar.png", (24, 23, 22)), ("tray-dark-taskbar.png", (255, 255, 255))):
        with open(os.path.join(here, name), "wb") as f:
            f.write(png(rgb))


if __name__ == "__main__":
    main()
