#!/usr/bin/env python3
"""Draws the track map's icons: resource/trackmap/startfinish_64px.png (a
chequered flag) and sector_64px.png (a ringed disc). Both are light on a
transparent ground so the map can tint them by multiplying with a colour.

Run from the repository root: python3 tools/icons/make_trackmap_icons.py
"""
import math
import struct
import zlib

SIZE = 64
SUB = 4  # supersampling per axis, for smooth edges


def write_png(path, pixels):
    raw = b"".join(b"\x00" + bytes(v for px in row for v in px) for row in pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def render(shade):
    """shade(x, y) -> (grey 0..255, alpha 0..1) or None, sampled SUB x SUB per pixel."""
    rows = []
    for py in range(SIZE):
        row = []
        for px in range(SIZE):
            grey = alpha = 0.0
            for sy in range(SUB):
                for sx in range(SUB):
                    hit = shade(px + (sx + 0.5) / SUB, py + (sy + 0.5) / SUB)
                    if hit:
                        grey += hit[0] * hit[1]
                        alpha += hit[1]
            n = SUB * SUB
            a = alpha / n
            g = grey / alpha if alpha else 0
            row.append((round(g), round(g), round(g), round(a * 255)))
        rows.append(row)
    return rows


def flag(x, y):
    # Pole on the left, a waving chequered cloth of 4 x 3 squares, dark outline.
    pole_left, pole_right = 10, 15
    if pole_left <= x < pole_right and 6 <= y < 60:
        return (60, 1.0)
    left, right = 15, 58
    wave = 3 * math.sin((x - left) / (right - left) * 2 * math.pi)
    top, bottom = 8 + wave, 40 + wave
    if not (left <= x < right and top <= y < bottom):
        return None
    if x < left + 2 or x >= right - 2 or y < top + 2 or y >= bottom - 2:
        return (40, 1.0)
    col = int((x - left) / ((right - left) / 4))
    row = int((y - top) / ((bottom - top) / 3))
    return (255, 1.0) if (col + row) % 2 == 0 else (70, 1.0)


def sector(x, y):
    # A light disc inside a dark ring; the map writes the sector number on it.
    r = math.hypot(x - 32, y - 32)
    if r > 30:
        return None
    if r > 25:
        return (40, 1.0)
    return (255, 1.0)


if __name__ == "__main__":
    write_png("resource/trackmap/startfinish_64px.png", render(flag))
    write_png("resource/trackmap/sector_64px.png", render(sector))
