#!/usr/bin/env python3
"""Writes resource/trackmap/simulation_lap.json: one lap of a circuit outline
resampled to evenly spaced points, which the track builder feeds as positions
when the backquote key is pressed on a desktop keyboard.

    tools/trackmap/make_simulation_lap.py resource/sim/tracks/at-1969.geojson \
        resource/trackmap/simulation_lap.json
"""
import json
import math
import sys

POINTS = 335
EARTH_RADIUS_M = 6371000.0


def metres(a, b):
    """Equirectangular distance between two (lat, lon) points."""
    mean_lat = math.radians((a[0] + b[0]) / 2)
    dx = math.radians(b[1] - a[1]) * math.cos(mean_lat)
    dy = math.radians(b[0] - a[0])
    return EARTH_RADIUS_M * math.hypot(dx, dy)


def resample(outline, count):
    """`count` points spread evenly along the closed outline, from its start."""
    if outline[0] != outline[-1]:
        outline = outline + [outline[0]]
    lengths = [0.0]
    for a, b in zip(outline, outline[1:]):
        lengths.append(lengths[-1] + metres(a, b))
    total = lengths[-1]
    out, seg = [], 0
    for i in range(count):
        s = total * i / count
        while lengths[seg + 1] < s:
            seg += 1
        span = lengths[seg + 1] - lengths[seg]
        t = 0.0 if span == 0 else (s - lengths[seg]) / span
        a, b = outline[seg], outline[seg + 1]
        out.append([round(a[0] + (b[0] - a[0]) * t, 7), round(a[1] + (b[1] - a[1]) * t, 7)])
    return out, total


def main():
    source, target = sys.argv[1], sys.argv[2]
    with open(source, encoding="utf-8") as f:
        doc = json.load(f)
    feature = doc["features"][0]
    outline = [(lat, lon) for lon, lat in feature["geometry"]["coordinates"]]
    points, total = resample(outline, POINTS)
    lap = {
        "source": feature["properties"]["id"],
        "length_m": round(total, 1),
        "points": points,
    }
    with open(target, "w", encoding="utf-8") as f:
        json.dump(lap, f, separators=(",", ":"))
        f.write("\n")


if __name__ == "__main__":
    main()
