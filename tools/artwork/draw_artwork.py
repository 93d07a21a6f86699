#!/usr/bin/env python3
# Usage: tools/artwork/draw_artwork.py resource
# Our own artwork, drawn point by point: the cloud service's logo (a ring
# and a chevron), the blank flag, the local cloud service's avatar and
# pictures, and the program's icon as PNG (packaging/dravik.svg is its vector form).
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

def avatar(x, y):
    # A racer's helmet on a blue disc, 4x4 supersampled: the shell, then a dark visor.
    acc = [0, 0, 0, 0]
    for sy in range(4):
        for sx in range(4):
            px = (x + (sx + .5) / 4 - 48) / 48
            py = (y + (sy + .5) / 4 - 48) / 48
            c = None
            if math.hypot(px, py) <= 1:
                c = (0, 110, 170, 255)
                # a helmet seen from the side, facing right: a round shell cut flat
                # below, a dark visor on its front half and a red stripe over the top
                if math.hypot(px / 0.64, (py + 0.08) / 0.6) <= 1 and py < 0.42:
                    c = (235, 235, 235, 255)
                    if math.hypot((px + 0.05) / 0.64, (py + 0.08) / 0.6) > 0.82 and py < -0.2:
                        c = (210, 40, 40, 255)
                    if px > 0.08 and -0.18 <= py <= 0.14:
                        c = (30, 30, 40, 255)
            if c:
                for i in range(4):
                    acc[i] += c[i]
    if acc[3] == 0:
        return (0, 0, 0, 0)
    return (int(acc[0] / (acc[3] / 255)), int(acc[1] / (acc[3] / 255)), int(acc[2] / (acc[3] / 255)), int(acc[3] / 16))

# The picture the local cloud service gives every user as an avatar.
png(sys.argv[1] + '/sim/avatar.png', 96, 96, avatar)

def preset_preview(x, y):
    # A dashboard page in miniature: two round dials over two number tiles.
    w, h = 350, 197
    bg = (18, 18, 18, 255)
    for cx, cy, colour in ((95, 70, (0, 150, 210, 255)), (255, 70, (230, 120, 20, 255))):
        r = math.hypot(x - cx, y - cy)
        if 44 <= r <= 52:
            angle = math.atan2(y - cy, x - cx)
            # the lit part of the dial's ring: from lower left round to upper right
            return colour if angle < 0.4 or angle > 2.4 else (60, 60, 60, 255)
        if r < 6:
            return (235, 235, 235, 255)
    for left in (20, 185):
        if left <= x < left + 145 and 140 <= y < 185:
            edge = x in (left, left + 144) or y in (140, 184)
            return (80, 80, 80, 255) if edge else (40, 40, 40, 255)
    return bg

# The preview of the local cloud service's shared dashboard pages.
png(sys.argv[1] + '/sim/preset_preview.png', 350, 197, preset_preview)

def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0, min(1, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)

def icon_colour(x, y):
    # packaging/dravik.svg drawn point by point, at the same 256-unit scale.
    inset = 8
    rx = 40
    qx = min(max(x, inset + rx), 256 - inset - rx)
    qy = min(max(y, inset + rx), 256 - inset - rx)
    if math.hypot(x - qx, y - qy) > rx:
        return None
    c = (0x1b, 0x1f, 0x24)
    r = math.hypot(x - 128, y - 136)
    if 75 <= r <= 93:
        a = math.degrees(math.atan2(y - 136, x - 128)) % 360
        c = (0x00, 0xa8, 0xe0) if (a >= 135 or a <= 2.7) else (0x3a, 0x40, 0x48)
    for sx, sy in ((88, 204), (120, 204), (152, 204), (104, 220), (136, 220)):
        if sx <= x < sx + 16 and sy <= y < sy + 16:
            c = (0xf0, 0xf0, 0xf0)
    if seg_dist(x, y, 128, 136, 186, 92) <= 5 or r <= 14:
        c = (0xf0, 0xf0, 0xf0)
    return c

def icon(x, y):
    acc = [0, 0, 0, 0]
    for sy in range(4):
        for sx in range(4):
            c = icon_colour(x + (sx + .5) / 4, y + (sy + .5) / 4)
            if c:
                for i in range(3):
                    acc[i] += c[i]
                acc[3] += 255
    if acc[3] == 0:
        return (0, 0, 0, 0)
    n = acc[3] / 255
    return (int(acc[0] / n), int(acc[1] / n), int(acc[2] / n), int(acc[3] / 16))

# The program's icon for the desktop (packaging/dravik-256.png).
png(sys.argv[1] + '/../packaging/dravik-256.png', 256, 256, icon)
