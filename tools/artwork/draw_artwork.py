#!/usr/bin/env python3
# Usage: tools/artwork/draw_artwork.py resource
# Our own artwork, drawn point by point: the cloud service's logo (a ring
# and a chevron) and the blank flag.
import zlib, struct, math, sys

def png(path, w, h, pixel):
    rows = b''.join(b'\x00' + b''.join(bytes(pixel(x, y)) for x in range(w)) for y in range(h))
    def chunk(t, d):
        c = struct.pack('>I', len(d)) + t + d
        return c + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    data = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0))
    data += chunk(b'IDAT', zlib.compress(rows, 9)) + chunk(b'IEND', b'')
    open(path, 'wb').write(data)

def logo(x, y):
    # 4x4 supersampling for smooth edges
    acc = [0, 0, 0, 0]
    for sy in range(4):
        for sx in range(4):
            px = (x + (sx + .5) / 4 - 200) / 200
            py = (y + (sy + .5) / 4 - 200) / 200
            r = math.hypot(px, py)
            c = None
            if 0.80 <= r <= 0.95:
                c = (0, 150, 210, 255)  # ring
            else:
                # a chevron "V": two thick strokes meeting low in the middle
                def seg(ax, ay, bx, by):
                    dx, dy = bx - ax, by - ay
                    t = max(0, min(1, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
                    return math.hypot(px - ax - t * dx, py - ay - t * dy)
                d = min(seg(-0.45, -0.42, 0, 0.45), seg(0.45, -0.42, 0, 0.45))
                if d < 0.11:
                    c = (245, 245, 245, 255)
            if c:
                for i in range(4):
                    acc[i] += c[i] * (1 if i < 3 else 1)
            # transparent otherwise
    n = 16
    a = acc[3] / n
    if a == 0:
        return (0, 0, 0, 0)
    return (int(acc[0] / (acc[3] / 255)), int(acc[1] / (acc[3] / 255)), int(acc[2] / (acc[3] / 255)), int(a))

png(sys.argv[1] + '/vantor/vantor_logo_400px.png', 400, 400, logo)
# The blank flag: a neutral grey field with a thin border.
png(sys.argv[1] + '/flags/blank.png', 64, 42,
    lambda x, y: (90, 90, 90, 255) if x in (0, 63) or y in (0, 41) else (150, 150, 150, 255))
