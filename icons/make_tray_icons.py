#!/usr/bin/env python3
"""Draws the two tray icons (64x64 RGBA PNG): the Ovix mark, a ring with a spark at its upper
right, in near black for light taskbars and in white for dark ones. Pixels are either fully
transparent or fully opaque. Also draws the application icons (the mark in white on a rounded
square of the product's orange) at 32, 128 and 256 pixels. Run from anywhere; writes beside
this script."""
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


def app_icon(size):
    radius = size * 0.22
    rows = bytearray()
    for y in range(size):
        rows.append(0)
        for x in range(size):
            # Rounded square: distance from the inner rectangle's corner.
            dx = max(radius - (x + 0.5), 0.0, (x + 0.5) - (size - radius))
            dy = max(radius - (y + 0.5), 0.0, (y + 0.5) - (size - radius))
            if dx * dx + dy * dy > radius * radius:
                rows.extend((0, 0, 0, 0))
                continue
            inner = 0.125 * size
            mx = (x + 0.5 - inner) / (size - 2 * inner) * SIZE
            my = (y + 0.5 - inner) / (size - 2 * inner) * SIZE
            on_mark = 0 <= mx < SIZE and 0 <= my < SIZE and mark(mx - 0.5, my - 0.5)
            rows.extend((255, 255, 255, 255) if on_mark else (242, 71, 12, 255))
    ihdr = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    phys = struct.pack(">IIB", PIXELS_PER_METRE, PIXELS_PER_METRE, 1)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"pHYs", phys) +
            chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for name, rgb in (("tray-light-taskbar.png", (24, 23, 22)), ("tray-dark-taskbar.png", (255, 255, 255))):
        with open(os.path.join(here, name), "wb") as f:
            f.write(png(rgb))
    for name, size in (("32x32.png", 32), ("128x128.png", 128), ("128x128@2x.png", 256)):
        with open(os.path.join(here, name), "wb") as f:
            f.write(app_icon(size))


if __name__ == "__main__":
    main()
