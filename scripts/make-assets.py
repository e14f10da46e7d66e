#!/usr/bin/env python3
"""Draws the icon, the four drag cursors and the update chime of ranvista into res/.

The output is deterministic: running the script again gives the same bytes, so the
committed files can always be regenerated and compared.  Standard library only.

    python3 scripts/make-assets.py [output-folder]     (default: res/ next to this script)
"""

import math
import os
import struct
import sys

# ---------------------------------------------------------------------------
# Icon: a dark LED panel on which red dots spell "R".
# ---------------------------------------------------------------------------

# 5 x 7 dot-matrix glyph of the letter R
GLYPH_R = [
    "####.",
    "#...#",
    "#...#",
    "####.",
    "#.#..",
    "#..#.",
    "#...#",
]

PANEL = (16, 16, 20)
FRAME = (70, 70, 78)
RED_ON, RED_OFF = (255, 40, 24), (72, 10, 8)
HIGHLIGHT = (255, 255, 255)


def icon_dots(size):
    """The LED dots of the icon of the given size: (centre x, centre y, radius, colour, lit).
    A 7 x 7 grid; the letter sits in columns 1 to 5."""
    pitch, radius = (4, 1.6) if size == 32 else (2, 0.95)
    margin = (size - 7 * pitch) / 2.0
    dots = []
    for r in range(7):
        for c in range(7):
            x = margin + c * pitch + pitch / 2.0
            y = margin + r * pitch + pitch / 2.0
            lit = 1 <= c <= 5 and GLYPH_R[r][c - 1] == "#"
            dots.append((x, y, radius, RED_ON if lit else RED_OFF, lit))
    return dots


def render_icon(size):
    """Returns size x size RGBA pixels (rows top-down), drawn with 4 x 4 supersampling."""
    ss = 4
    corner = 2.5 if size == 32 else 1.5
    dots = icon_dots(size)
    pixels = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0.0, 0.0, 0.0]
            cover = 0
            for sy in range(ss):
                for sx in range(ss):
                    x = px + (sx + 0.5) / ss
                    y = py + (sy + 0.5) / ss
                    if not inside_rounded_square(x, y, size, corner):
                        continue
                    cover += 1
                    colour = sample_panel(x, y, size, dots)
                    for i in range(3):
                        acc[i] += colour[i]
            if cover == 0:
                row.append((0, 0, 0, 0))
            else:
                alpha = round(255 * cover / (ss * ss))
                row.append(tuple(round(a / cover) for a in acc) + (alpha,))
        pixels.append(row)
    return pixels


def inside_rounded_square(x, y, size, r):
    cx = min(max(x, r), size - r)
    cy = min(max(y, r), size - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def sample_panel(x, y, size, dots):
    edge = 1.0
    if x < edge or y < edge or x > size - edge or y > size - edge:
        return FRAME
    for dx, dy, radius, colour, lit in dots:
        d2 = (x - dx) ** 2 + (y - dy) ** 2
        if d2 <= radius * radius:
            # a small white highlight up and to the left of each lit dot
            hx, hy = dx - radius * 0.4, dy - radius * 0.4
            if lit and size > 16 and (x - hx) ** 2 + (y - hy) ** 2 <= (radius * 0.38) ** 2:
                return HIGHLIGHT
            return colour
    return PANEL


# The 16 colours of the 4-bit images: the panel's own colours first, then greys.
PALETTE16 = [
    (0, 0, 0), PANEL, FRAME, RED_ON, RED_OFF, HIGHLIGHT, (120, 20, 14), (200, 32, 20),
    (160, 24, 16), (44, 12, 12), (255, 150, 140), (255, 90, 70),
    (40, 13, 12), (30, 14, 16), (110, 110, 118), (200, 200, 200),
]


def nearest16(rgb):
    best, best_d = 0, None
    for i, p in enumerate(PALETTE16):
        d = sum((a - b) ** 2 for a, b in zip(rgb, p))
        if best_d is None or d < best_d:
            best, best_d = i, d
    return best


def and_mask(opaque_rows, size):
    """1-bit AND mask rows, bottom-up, each padded to 32 bits: 1 = transparent."""
    stride = ((size + 31) // 32) * 4
    out = bytearray()
    for row in reversed(opaque_rows):
        bits = bytearray(stride)
        for x, opaque in enumerate(row):
            if not opaque:
                bits[x // 8] |= 0x80 >> (x % 8)
        out += bits
    return bytes(out)


def bitmap_header(size, bpp, colours):
    image_bytes = ((size * bpp + 31) // 32) * 4 * size + ((size + 31) // 32) * 4 * size
    return struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bpp, 0, image_bytes, 0, 0, colours, 0)


def icon_image_32bpp(pixels):
    size = len(pixels)
    data = bytearray(bitmap_header(size, 32, 0))
    for row in reversed(pixels):
        for r, g, b, a in row:
            data += bytes((b, g, r, a))
    data += and_mask([[p[3] >= 128 for p in row] for row in pixels], size)
    return bytes(data)


def icon_image_4bpp(pixels):
    size = len(pixels)
    data = bytearray(bitmap_header(size, 4, 16))
    for r, g, b in PALETTE16:
        data += bytes((b, g, r, 0))
    stride = ((size * 4 + 31) // 32) * 4
    for row in reversed(pixels):
        line = bytearray(stride)
        for x, (r, g, b, a) in enumerate(row):
            index = nearest16((r, g, b)) if a >= 128 else 0
            line[x // 2] |= index << (4 if x % 2 == 0 else 0)
        data += line
    data += and_mask([[p[3] >= 128 for p in row] for row in pixels], size)
    return bytes(data)


def make_ico():
    images = []    # (size, colour count, bpp, bytes)
    for size in (32, 16):
        pixels = render_icon(size)
        images.append((size, 16, 4, icon_image_4bpp(pixels)))
        images.append((size, 0, 32, icon_image_32bpp(pixels)))
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, colours, bpp, data in images:
        out += struct.pack("<BBBBHHII", size, size, colours, 0, 1, bpp, len(data), offset)
        offset += len(data)
    for _, _, _, data in images:
        out += data
    return bytes(out)


# ---------------------------------------------------------------------------
# Cursors: 32 x 32 monochrome, white shapes with a black outline.
# ---------------------------------------------------------------------------

def point_in_polygon(x, y, poly):
    inside = False
    n = len(poly)
    for i in range(n):
        x1, y1 = poly[i]
        x2, y2 = poly[(i + 1) % n]
        if (y1 > y) != (y2 > y):
            t = (y - y1) / (y2 - y1)
            if x < x1 + t * (x2 - x1):
                inside = not inside
    return inside


def shape_from(test):
    """32 x 32 membership grid from a test on the pixel centre."""
    return [[test(x + 0.5, y + 0.5) for x in range(32)] for y in range(32)]


def outlined(shape, inner_lines=()):
    """Pixel grid of 'B' (black), 'W' (white) and '.' (transparent): the shape's border
    pixels are black, its inside white; inner_lines are extra black pixels."""
    grid = []
    for y in range(32):
        row = []
        for x in range(32):
            if not shape[y][x]:
                row.append(".")
                continue
            border = any(
                not (0 <= x + dx < 32 and 0 <= y + dy < 32 and shape[y + dy][x + dx])
                for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
            row.append("B" if border else "W")
        grid.append(row)
    for x, y in inner_lines:
        if grid[y][x] == "W":
            grid[y][x] = "B"
    return grid


POINTER = [
    "B",
    "BB",
    "BWB",
    "BWWB",
    "BWWWB",
    "BWWWWB",
    "BWWWWWB",
    "BWWWWWWB",
    "BWWWWWWWB",
    "BWWWWWWWWB",
    "BWWWWWWWWWB",
    "BWWWWWWBBBBB",
    "BWWWBWWB",
    "BWWBBWWB",
    "BWB..BWWB",
    "BB...BWWB",
    "B.....BWWB",
    "......BWWB",
    ".......BB",
]


def arrow_pointer():
    grid = [list(row.ljust(32, ".")) for row in POINTER]
    grid += [["."] * 32 for _ in range(32 - len(grid))]
    return grid, (0, 0)


def horizontal_arrow(pointing_right):
    # a broad shaft with a wide head, centred on the hotspot
    poly = [(4, 12.5), (17, 12.5), (17, 7), (28, 16), (17, 25), (17, 19.5), (4, 19.5)]
    if not pointing_right:
        poly = [(32 - x, y) for x, y in poly]
    return outlined(shape_from(lambda x, y: point_in_polygon(x, y, poly))), (16, 16)


def closed_hand():
    knuckles = [(11.0, 11.0), (15.0, 10.2), (19.0, 10.2), (23.0, 11.0)]

    def inside(x, y):
        if any((x - kx) ** 2 + (y - ky) ** 2 <= 2.6 ** 2 for kx, ky in knuckles):
            return True
        if 8.5 <= x <= 25.5 and 11 <= y <= 22:                       # the back of the hand
            return True
        if ((x - 9.0) / 3.4) ** 2 + ((y - 17.0) / 4.6) ** 2 <= 1.0:  # thumb on the left
            return True
        if 11 <= x <= 23.5 and 22 <= y <= 26 and (x - 11) >= (y - 22) * 0.6:   # wrist
            return True
        return False

    lines = [(x, y) for x in (13, 17, 21) for y in range(9, 15)]      # gaps between fingers
    lines += [(x, 16) for x in range(10, 15)]                         # the thumb folded over
    return outlined(shape_from(inside), lines), (16, 16)


def cursor_bytes(grid, hotspot):
    header = struct.pack("<IiiHHIIiiII", 40, 32, 64, 1, 1, 0, 256, 0, 0, 2, 0)
    palette = bytes((0, 0, 0, 0, 255, 255, 255, 0))
    xor_rows, and_rows = bytearray(), bytearray()
    for row in reversed(grid):
        xor_bits, and_bits = bytearray(4), bytearray(4)
        for x, cell in enumerate(row):
            bit = 0x80 >> (x % 8)
            if cell == "W":
                xor_bits[x // 8] |= bit
            elif cell == ".":
                and_bits[x // 8] |= bit
        xor_rows += xor_bits
        and_rows += and_bits
    image = header + palette + bytes(xor_rows) + bytes(and_rows)
    out = struct.pack("<HHH", 0, 2, 1)
    out += struct.pack("<BBBBHHII", 32, 32, 0, 0, hotspot[0], hotspot[1], len(image), 22)
    return out + image


# ---------------------------------------------------------------------------
# Update chime: 8-bit mono PCM, 11025 samples/s, 15148 samples, a soft two-note ding.
# ---------------------------------------------------------------------------

RATE = 11025
SAMPLES = 15148


def chime_samples():
    notes = [   # (start in seconds, frequency, decay time constant, level)
        (0.000, 1318.51, 0.30, 1.00),   # E6
        (0.160, 1046.50, 0.42, 0.95),   # C6
    ]
    partials = [(1.0, 1.00), (2.0, 0.22), (3.0, 0.06)]
    attack = 0.006
    fade = 0.08
    raw = []
    for n in range(SAMPLES):
        t = n / RATE
        v = 0.0
        for start, freq, tau, level in notes:
            u = t - start
            if u < 0:
                continue
            env = min(1.0, u / attack) * math.exp(-u / tau) * level
            for mult, weight in partials:
                # higher partials die away faster, which keeps the ding soft
                v += env * weight * math.exp(-u * (mult - 1) * 3.0) * math.sin(2 * math.pi * freq * mult * u)
        remaining = (SAMPLES - 1 - n) / RATE
        if remaining < fade:
            v *= remaining / fade
        raw.append(v)
    peak = max(abs(v) for v in raw)
    scale = 88.0 / peak
    return bytes(max(0, min(255, 128 + int(round(v * scale)))) for v in raw)


def make_wav():
    data = chime_samples()
    fmt = struct.pack("<HHIIHH", 1, 1, RATE, RATE, 1, 8)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
    return b"RIFF" + struct.pack("<I", len(body)) + body


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "res")
    files = {
        "ranvista.ico": make_ico(),
        "led_normal.cur": cursor_bytes(*arrow_pointer()),
        "led_forward.cur": cursor_bytes(*horizontal_arrow(False)),
        "led_backward.cur": cursor_bytes(*horizontal_arrow(True)),
        "led_grab.cur": cursor_bytes(*closed_hand()),
        "update.wav": make_wav(),
    }
    for name, data in files.items():
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(data)
        print("%-18s %6d bytes" % (name, len(data)))


if __name__ == "__main__":
    main()
