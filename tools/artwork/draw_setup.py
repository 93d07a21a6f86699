#!/usr/bin/env python3
# Usage: tools/artwork/draw_setup.py OUT_DIR
# Our own pictures for the setup guide, drawn point by point: a dark
# background per step with a simple motif (a circuit ribbon, a logger, radio
# arcs, a gauge, chart lines, a chequered flag) and a picture per logger
# model. Written as PNG; tools/artwork/png_to_jpeg converts the backgrounds
# the guide names as .jpg.
import math, struct, sys, zlib

W, H = 960, 540

def png(path, w, h, pixel):
    rows = bytearray()
    for y in range(h):
        rows.append(0)
        for x in range(w):
            rows.extend(pixel(x, y))
    def chunk(t, d):
        c = struct.pack('>I', len(d)) + t + d
        return c + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    data = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0))
    data += chunk(b'IDAT', zlib.compress(bytes(rows), 9)) + chunk(b'IEND', b'')
    open(path, 'wb').write(data)

def mix(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(int(a[i] + (b[i] - a[i]) * t) for i in range(3))

def base(x, y, tint):
    # a diagonal dark gradient towards the step's tint
    t = (x / W * 0.6 + (1 - y / H) * 0.4)
    return mix((18, 20, 24), tint, t * 0.45)

def ring(x, y, cx, cy, r, width):
    return abs(math.hypot(x - cx, y - cy) - r) < width

def motif(name):
    accent = (0, 170, 220)
    def circuit(x, y):
        # a closed ribbon like a circuit: a wobbling ellipse
        a = math.atan2(y - 300, x - 620)
        r = 190 + 35 * math.sin(3 * a) + 20 * math.cos(5 * a)
        return abs(math.hypot((x - 620) * 0.8, y - 300) - r) < 7
    def logger(x, y):
        inside = 520 < x < 840 and 200 < y < 420
        screen = 550 < x < 810 and 230 < y < 340
        led = any(math.hypot(x - lx, y - 385) < 9 for lx in (580, 620, 660))
        return 'screen' if screen else 'led' if led else 'box' if inside else None
    def arcs(x, y):
        d = math.hypot(x - 680, y - 420)
        a = math.atan2(420 - y, x - 680)
        return 0.6 < a < 2.5 and any(abs(d - r) < 8 for r in (70, 130, 190, 250))
    def gauge(x, y):
        d = math.hypot(x - 680, y - 330)
        a = math.atan2(330 - y, x - 680)
        if abs(d - 170) < 14 and -0.6 < a < 3.75: return True
        # the needle
        nx, ny = math.cos(0.9), -math.sin(0.9)
        t = (x - 680) * nx + (y - 330) * ny
        return 0 < t < 150 and abs((x - 680) * ny - (y - 330) * nx) < 4
    def chart(x, y):
        if not 450 < x < 900: return False
        a = 330 + 80 * math.sin((x - 450) / 60) + 20 * math.sin((x - 450) / 17)
        b = 340 + 70 * math.sin((x - 470) / 60) + 25 * math.sin((x - 440) / 13)
        return abs(y - a) < 4 or abs(y - b) < 3
    def flag(x, y):
        if not (520 < x < 860 and 170 < y < 400): return None
        wave = 12 * math.sin((x - 520) / 40)
        yy = y + wave
        if not 170 < yy < 400: return None
        return 'white' if (int((x - 520) / 38) + int((yy - 170) / 38)) % 2 == 0 else 'black'
    def sliders(x, y):
        for i, knob in enumerate((0.3, 0.7, 0.5)):
            ly = 240 + i * 80
            if 500 < x < 860 and abs(y - ly) < 3: return True
            if math.hypot(x - (500 + 360 * knob), y - ly) < 16: return True
        return False
    def cloud(x, y):
        return ring(x, y, 680, 300, 150, 12) or (abs((x - 680) - abs(y - 360) * 0.9) < 12 and 240 < y < 360 and False)
    def tower(x, y):
        mast = abs(x - 680) < (y - 200) * 0.12 + 3 and 200 < y < 460 and (abs(x - 680) > (y - 200) * 0.12 - 6)
        return mast or (y < 260 and any(abs(math.hypot(x - 680, y - 200) - r) < 6 for r in (50, 90)))
    tints = {'intro': (0, 90, 140), 'device': (40, 60, 90), 'connection': (0, 80, 110),
             'blank': (30, 34, 40), 'vantor': (0, 100, 150), 'cellservice': (20, 70, 90),
             'tour': (60, 50, 20), 'configsetup': (40, 40, 60), 'dashboard': (90, 30, 20),
             'analysis': (20, 70, 50), 'finish': (70, 60, 20)}
    tint = tints[name]
    def pixel(x, y):
        c = base(x, y, tint)
        hit = None
        if name in ('intro', 'tour'): hit = circuit(x, y) and accent
        elif name == 'device':
            part = logger(x, y)
            hit = {'box': (60, 64, 72), 'screen': (10, 40, 60), 'led': (0, 200, 90)}.get(part)
        elif name == 'connection': hit = arcs(x, y) and accent
        elif name == 'dashboard': hit = gauge(x, y) and (230, 90, 40)
        elif name == 'analysis': hit = chart(x, y) and ((0, 200, 120) if x % 2 else (240, 200, 0))
        elif name == 'finish':
            part = flag(x, y)
            hit = {'white': (235, 235, 235), 'black': (25, 25, 25)}.get(part)
        elif name == 'configsetup': hit = sliders(x, y) and accent
        elif name == 'vantor': hit = cloud(x, y) and accent
        elif name == 'cellservice': hit = tower(x, y) and accent
        if hit: c = hit
        return bytes((c[0], c[1], c[2], 255))
    return pixel

def device_picture(key, colour):
    def pixel(x, y):
        inside = 20 < x < 300 and 30 < y < 190
        corner = min(x - 20, 300 - x, y - 30, 190 - y)
        if not inside or corner < 0: return bytes((0, 0, 0, 0))
        if 45 < x < 275 and 50 < y < 130: return bytes((10, 40, 60, 255))
        if any(math.hypot(x - lx, y - 160) < 8 for lx in (60, 95, 130)):
            return bytes((0, 200, 90, 255))
        c = mix(colour, (30, 30, 34), (y - 30) / 200)
        return bytes((c[0], c[1], c[2], 255))
    return pixel

def main():
    out = sys.argv[1]
    for name in ('intro', 'device', 'connection', 'vantor', 'cellservice', 'tour',
                 'configsetup', 'dashboard', 'analysis', 'finish', 'blank'):
        png(f'{out}/background_{name}.png', W, H, motif(name))
    colours = {'DVQ_MK3': (200, 60, 40), 'DVX_MK4': (40, 120, 200), 'VB_MK2': (40, 160, 120),
               'DVX_MK3': (60, 100, 180), 'VB_MK1': (40, 140, 100), 'DVQ_MK2': (190, 80, 40),
               'DVX_Ostra': (130, 80, 170), 'DVX_MK2': (80, 90, 150), 'DVQ': (170, 90, 50)}
    for key, colour in colours.items():
        png(f'{out}/device_{key}.png', 320, 220, device_picture(key, colour))

main()
