#!/usr/bin/env python3
"""Draws Kestrom's icon and writes the bundle icon set into app/icons/.

The picture: a Git branch mark (a vertical cyan stroke, a green branch to the upper
right, a blue circle at the lower right) on a dark navy rounded square whose four
corners are transparent. It is described once, in unit coordinates, and rendered at
each size with supersampling, so every file shows the same picture.

Usage: scripts/make_icons.py [output-dir]   (default: app/icons next to this script)
Needs only the Python standard library.
"""

import math
import os
import struct
import sys
import zlib

NAVY = (16, 27, 54)
CYAN = (34, 211, 238)
GREEN = (52, 211, 153)
BLUE = (59, 130, 246)

CORNER_RADIUS = 0.22
STROKE = 0.09
TRUNK_X = 0.34
TRUNK_TOP, TRUNK_BOTTOM = 0.22, 0.78
BRANCH_START = (TRUNK_X, 0.60)
BRANCH_CONTROL = (0.66, 0.58)
BRANCH_END = (0.68, 0.34)
BRANCH_TIP_RADIUS = 0.075
CIRCLE_CENTER = (0.68, 0.70)
CIRCLE_RADIUS = 0.09


def _segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    u = 0.0 if length2 == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length2))
    cx, cy = ax + u * dx, ay + u * dy
    return math.hypot(px - cx, py - cy)


def _bezier_points(p0, p1, p2, steps=24):
    points = []
    for i in range(steps + 1):
        s = i / steps
        x = (1 - s) ** 2 * p0[0] + 2 * (1 - s) * s * p1[0] + s * s * p2[0]
        y = (1 - s) ** 2 * p0[1] + 2 * (1 - s) * s * p1[1] + s * s * p2[1]
        points.append((x, y))
    return points


BRANCH = _bezier_points(BRANCH_START, BRANCH_CONTROL, BRANCH_END)
BRANCH_BOX = (
    min(p[0] for p in BRANCH) - STROKE,
    min(p[1] for p in BRANCH) - STROKE,
    max(p[0] for p in BRANCH) + STROKE,
    max(p[1] for p in BRANCH) + STROKE,
)


def _inside_rounded_square(x, y):
    r = CORNER_RADIUS
    cx = min(max(x, r), 1 - r)
    cy = min(max(y, r), 1 - r)
    return 0 <= x <= 1 and 0 <= y <= 1 and (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def _sample(x, y):
    """The colour at one point of the unit square, or None where it is transparent."""
    if not _inside_rounded_square(x, y):
        return None
    colour = NAVY
    half = STROKE / 2
    x0, y0, x1, y1 = BRANCH_BOX
    if x0 <= x <= x1 and y0 <= y <= y1:
        for a, b in zip(BRANCH, BRANCH[1:]):
            if _segment_distance(x, y, a[0], a[1], b[0], b[1]) <= half:
                colour = GREEN
                break
    if math.hypot(x - BRANCH_END[0], y - BRANCH_END[1]) <= BRANCH_TIP_RADIUS:
        colour = GREEN
    if _segment_distance(x, y, TRUNK_X, TRUNK_TOP, TRUNK_X, TRUNK_BOTTOM) <= half:
        colour = CYAN
    if math.hypot(x - CIRCLE_CENTER[0], y - CIRCLE_CENTER[1]) <= CIRCLE_RADIUS:
        colour = BLUE
    return colour


def render(size):
    """RGBA bytes of the picture at size x size pixels, rows from top to bottom."""
    n = 8 if size <= 64 else 4
    out = bytearray()
    for row in range(size):
        for col in range(size):
            r = g = b = covered = 0
            for sy in range(n):
                for sx in range(n):
                    c = _sample((col + (sx + 0.5) / n) / size, (row + (sy + 0.5) / n) / size)
                    if c is not None:
                        r += c[0]
                        g += c[1]
                        b += c[2]
                        covered += 1
            if covered == 0:
                out += b"\0\0\0\0"
            else:
                out += bytes(
                    (
                        round(r / covered),
                        round(g / covered),
                        round(b / covered),
                        round(255 * covered / (n * n)),
                    )
                )
    return bytes(out)


def encode_png(size, rgba):
    """A PNG of 8-bit RGBA pixels (colour type 6), not interlaced."""

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    stride = size * 4
    raw = b"".join(b"\0" + rgba[y * stride : (y + 1) * stride] for y in range(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (
        b"\x89PNG\r\n\x1a\n"
        + chunk(b"IHDR", header)
        + chunk(b"IDAT", zlib.compress(raw, 9))
        + chunk(b"IEND", b"")
    )


def encode_ico(pngs):
    """A Windows icon whose images are stored as PNG (sizes up to 256)."""
    header = struct.pack("<HHH", 0, 1, len(pngs))
    offset = 6 + 16 * len(pngs)
    entries, images = b"", b""
    for size, data in pngs:
        dim = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        images += data
        offset += len(data)
    return header + entries + images


def encode_icns(entries):
    """An Apple icon file of PNG entries, given as (type, data)."""
    body = b"".join(kind + struct.pack(">I", len(data) + 8) + data for kind, data in entries)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "app", "icons")
    os.makedirs(out_dir, exist_ok=True)
    png = {size: encode_png(size, render(size)) for size in (16, 32, 48, 128, 256)}
    files = {
        "32x32.png": png[32],
        "128x128.png": png[128],
        "128x128@2x.png": png[256],
        "icon.ico": encode_ico([(s, png[s]) for s in (16, 32, 48, 256)]),
        "icon.icns": encode_icns([(b"icp4", png[16]), (b"icp5", png[32]), (b"ic07", png[128]), (b"ic08", png[256])]),
    }
    for name, data in files.items():
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(data)
        print(f"{name}: {len(data)} bytes")


if __name__ == "__main__":
    main()
