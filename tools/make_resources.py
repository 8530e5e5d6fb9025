#!/usr/bin/env python3
"""Draws the pictures and the sound of the resource collection "Agent".

Run by hand when a picture changes; its output is committed under
resources/, so the build never runs it. Python's standard library only.

    tools/make_resources.py [output folder, default: resources/]

Shapes are drawn from signed distances (negative inside), which gives
anti-aliased edges at every size with one evaluation per pixel. The output
is the same byte for byte on every run.
"""

import array
import math
import os
import struct
import sys
import zlib

# ---------------------------------------------------------------- drawing


class Canvas:
    """Straight (not premultiplied) RGBA, floats from 0 to 1."""

    def __init__(self, width, height):
        self.width = width
        self.height = height
        self.pixels = [[0.0, 0.0, 0.0, 0.0] for _ in range(width * height)]

    def fill(self, sdf, color, scale=1.0, box=None):
        """Paints `color` (r, g, b, a in 0..255) where `sdf` < 0.

        `sdf(x, y)` takes and returns units; `scale` is pixels per unit.
        `box` limits the work to (x0, y0, x1, y1) in pixels.
        """
        r, g, b, a = (c / 255.0 for c in color)
        x0, y0, x1, y1 = box if box else (0, 0, self.width, self.height)
        for py in range(max(0, y0), min(self.height, y1)):
            uy = (py + 0.5) / scale
            row = py * self.width
            for px in range(max(0, x0), min(self.width, x1)):
                d = sdf((px + 0.5) / scale, uy) * scale
                cover = 0.5 - d
                if cover <= 0.0:
                    continue
                if cover > 1.0:
                    cover = 1.0
                src_a = a * cover
                dst = self.pixels[row + px]
                out_a = src_a + dst[3] * (1.0 - src_a)
                if out_a <= 0.0:
                    continue
                keep = dst[3] * (1.0 - src_a)
                dst[0] = (r * src_a + dst[0] * keep) / out_a
                dst[1] = (g * src_a + dst[1] * keep) / out_a
                dst[2] = (b * src_a + dst[2] * keep) / out_a
                dst[3] = out_a

    def rgba_rows(self):
        """Rows of 8-bit RGBA bytes, top first."""
        rows = []
        for y in range(self.height):
            row = bytearray()
            for x in range(self.width):
                p = self.pixels[y * self.width + x]
                row += bytes(min(255, max(0, int(round(c * 255.0)))) for c in p)
            rows.append(bytes(row))
        return rows


def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def ring(cx, cy, r, width):
    return lambda x, y: abs(math.hypot(x - cx, y - cy) - r) - width / 2.0


def segment_distance(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length2))
    return math.hypot(x - (ax + t * dx), y - (ay + t * dy))


def stroke(points, width):
    """A polyline of the given width with round ends and joints."""
    pairs = list(zip(points, points[1:]))

    def sdf(x, y):
        return min(segment_distance(x, y, a[0], a[1], b[0], b[1]) for a, b in pairs) - width / 2.0

    return sdf


def polygon(points):
    edges = list(zip(points, points[1:] + points[:1]))

    def sdf(x, y):
        d = min(segment_distance(x, y, a[0], a[1], b[0], b[1]) for a, b in edges)
        inside = False
        for (ax, ay), (bx, by) in edges:
            if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
                inside = not inside
        return -d if inside else d

    return sdf


def rounded_rect(x0, y0, x1, y1, radius):
    cx, cy = (x0 + x1) / 2.0, (y0 + y1) / 2.0
    hx, hy = (x1 - x0) / 2.0 - radius, (y1 - y0) / 2.0 - radius

    def sdf(x, y):
        qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
        outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
        return outside + min(max(qx, qy), 0.0) - radius

    return sdf


def union(*shapes):
    return lambda x, y: min(s(x, y) for s in shapes)


def subtract(shape, hole):
    return lambda x, y: max(shape(x, y), -hole(x, y))


def rotate(shape, cx, cy, degrees):
    c, s = math.cos(math.radians(degrees)), math.sin(math.radians(degrees))

    def sdf(x, y):
        dx, dy = x - cx, y - cy
        return shape(cx + c * dx + s * dy, cy - s * dx + c * dy)

    return sdf


# ---------------------------------------------------------------- formats


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png_image_data(canvas):
    # Filter type 0 on every row keeps the writer simple; zlib does the rest.
    raw = b"".join(b"\x00" + row for row in canvas.rgba_rows())
    return zlib.compress(raw, 9)


def png_header(width, height):
    # 8 bits per channel, colour type 6 (RGBA), no interlace.
    return png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))


PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def png(canvas):
    return (
        PNG_SIGNATURE
        + png_header(canvas.width, canvas.height)
        + png_chunk(b"IDAT", png_image_data(canvas))
        + png_chunk(b"IEND", b"")
    )


def apng(frames, delay_num, delay_den):
    """Frames at the top left of the first one's size, looping for ever."""
    width, height = frames[0].width, frames[0].height
    out = PNG_SIGNATURE + png_header(width, height)
    out += png_chunk(b"acTL", struct.pack(">II", len(frames), 0))
    sequence = 0
    for index, frame in enumerate(frames):
        # Dispose to background: a smaller frame shows on a clear canvas.
        control = struct.pack(
            ">IIIIIHHBB", sequence, frame.width, frame.height, 0, 0, delay_num, delay_den, 1, 0
        )
        out += png_chunk(b"fcTL", control)
        sequence += 1
        data = png_image_data(frame)
        if index == 0:
            out += png_chunk(b"IDAT", data)
        else:
            out += png_chunk(b"fdAT", struct.pack(">I", sequence) + data)
            sequence += 1
    return out + png_chunk(b"IEND", b"")


def ico_bitmap(canvas):
    """An uncompressed 32-bit icon image: BGRA rows bottom up, then the mask."""
    w, h = canvas.width, canvas.height
    rows = canvas.rgba_rows()
    pixels = bytearray()
    mask = bytearray()
    mask_stride = ((w + 31) // 32) * 4
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x in range(w):
            r, g, b, a = row[4 * x : 4 * x + 4]
            pixels += bytes((b, g, r, a))
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, w, 2 * h, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    return header + bytes(pixels) + bytes(mask)


def ico(images):
    """`images`: (canvas, as_png) pairs, largest first."""
    blobs = [png(c) if as_png else ico_bitmap(c) for c, as_png in images]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for (canvas, _), blob in zip(images, blobs):
        size_byte = lambda n: 0 if n >= 256 else n
        out += struct.pack(
            "<BBBBHHII", size_byte(canvas.width), size_byte(canvas.height), 0, 0, 1, 32, len(blob), offset
        )
        offset += len(blob)
    return out + b"".join(blobs)


def wav(samples, channels, rate):
    """16-bit PCM; `samples` is an array('h') of interleaved channels."""
    if sys.byteorder != "little":
        samples = array.array("h", samples)
        samples.byteswap()
    data = samples.tobytes()
    block = channels * 2
    fmt = struct.pack("<HHIIHH", 1, channels, rate, rate * block, block, 16)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
    return b"RIFF" + struct.pack("<I", len(body)) + body


# ---------------------------------------------------------------- pictures

# Every tray icon is a disc with a dark rim, so it stands out on light and
# dark bars alike; colour and sign tell the states apart.
GREEN = (46, 158, 68, 255)
GREY = (128, 134, 142, 255)
BLUE = (40, 110, 214, 255)
ORANGE = (230, 138, 24, 255)
RED = (208, 52, 44, 255)
WHITE = (255, 255, 255, 255)


def darker(color, factor=0.6):
    return tuple(int(c * factor) for c in color[:3]) + (255,)


def tray_disc(color):
    canvas = Canvas(16, 16)
    canvas.fill(circle(8, 8, 7.6), darker(color))
    canvas.fill(circle(8, 8, 6.6), color)
    return canvas


def icon_normal():
    canvas = tray_disc(GREEN)
    canvas.fill(stroke([(4.6, 8.2), (7.0, 10.6), (11.4, 5.6)], 2.1), WHITE)
    return canvas


def icon_offline():
    canvas = tray_disc(GREY)
    canvas.fill(stroke([(5.3, 5.3), (10.7, 10.7)], 2.0), WHITE)
    canvas.fill(stroke([(10.7, 5.3), (5.3, 10.7)], 2.0), WHITE)
    return canvas


def icon_update(frame):
    """A down arrow that sinks one pixel further in each of the three frames."""
    canvas = tray_disc(BLUE)
    # Edges on whole pixels keep the arrow crisp in every frame.
    drop = float(frame)
    canvas.fill(rounded_rect(7, 3 + drop, 9, 8 + drop, 0.01), WHITE)
    canvas.fill(polygon([(4, 7 + drop), (12, 7 + drop), (8, 11 + drop)]), WHITE)
    return canvas


def icon_install(frame):
    """A cog with six teeth, turned by 30 degrees between the two frames."""
    canvas = tray_disc(ORANGE)
    tooth = rounded_rect(7.0, 2.2, 9.0, 8.0, 0.3)
    teeth = union(*(rotate(tooth, 8, 8, a) for a in range(0, 360, 60)))
    cog = subtract(union(circle(8, 8, 3.9), teeth), circle(8, 8, 1.6))
    canvas.fill(rotate(cog, 8, 8, 30 * frame), WHITE)
    return canvas


def icon_uninstall():
    canvas = tray_disc(RED)
    canvas.fill(stroke([(4.8, 8), (11.2, 8)], 2.2), WHITE)
    return canvas


TEAL = (18, 112, 120, 255)
NAVY = (28, 52, 96, 255)


def tavrin_logo(width, height):
    """A rounded teal tile with a white T, drawn on a 100-unit square."""
    canvas = Canvas(width, height)
    scale = min(width, height) / 100.0
    canvas.fill(rounded_rect(2, 2, 98, 98, 18), TEAL, scale)
    canvas.fill(rounded_rect(22, 22, 78, 38, 4), WHITE, scale)
    canvas.fill(rounded_rect(42, 22, 58, 80, 4), WHITE, scale)
    return canvas


def vornmark_logo(size):
    """A navy tile with a white V, on a 100-unit square."""
    canvas = Canvas(size, size)
    scale = size / 100.0
    canvas.fill(rounded_rect(3, 3, 97, 97, 20), NAVY, scale)
    canvas.fill(stroke([(26, 26), (50, 76), (74, 26)], 15), WHITE, scale)
    return canvas


def kelt(size):
    """Three interlaced rings in a circle, on a 100-unit square."""
    canvas = Canvas(size, size)
    scale = size / 100.0
    canvas.fill(circle(50, 50, 48), (236, 242, 238, 255), scale)
    canvas.fill(ring(50, 50, 44, 5), (40, 120, 70, 255), scale)
    for angle in (90, 210, 330):
        cx = 50 + 14 * math.cos(math.radians(angle))
        cy = 50 - 14 * math.sin(math.radians(angle))
        canvas.fill(ring(cx, cy, 20, 5), (40, 120, 70, 255), scale)
    return canvas


def window_frame(width, height):
    """A window outline: shadowed body, title bar and three buttons."""
    canvas = Canvas(width, height)
    canvas.fill(rounded_rect(2, 4, width - 2, height - 1, 10), (0, 0, 0, 60))
    canvas.fill(rounded_rect(3, 2, width - 3, height - 4, 9), (150, 154, 160, 255))
    canvas.fill(rounded_rect(4, 3, width - 4, height - 5, 8), (246, 246, 247, 255))
    # The title bar: a band at the top, cut by the body's rounded corners.
    body = rounded_rect(4, 3, width - 4, height - 5, 8)
    bar = lambda x, y: max(body(x, y), y - 30.0)
    canvas.fill(bar, (222, 224, 228, 255), box=(0, 0, width, 34))
    canvas.fill(lambda x, y: abs(y - 30.5) - 0.5, (180, 183, 188, 255), box=(4, 29, width - 4, 32))
    for index, color in enumerate(((236, 95, 86, 255), (244, 190, 80, 255), (98, 196, 84, 255))):
        cx = 20 + 20 * index
        canvas.fill(circle(cx, 16.5, 6), color, box=(cx - 8, 8, cx + 8, 25))
    return canvas


def siren(channels, rate, data_bytes):
    """A rising and falling tone, 600 to 1200 Hz, one sweep in 2.3 s."""
    frames = data_bytes // (2 * channels)
    samples = array.array("h", bytes(2 * channels * frames))
    phase = 0.0
    fade = rate // 50
    for i in range(frames):
        t = i / rate
        frequency = 900.0 - 300.0 * math.cos(2.0 * math.pi * t / 2.3)
        phase += 2.0 * math.pi * frequency / rate
        envelope = min(1.0, i / fade, (frames - 1 - i) / fade)
        value = int(round(9000.0 * envelope * math.sin(phase)))
        for c in range(channels):
            samples[i * channels + c] = value
    return samples


# ---------------------------------------------------------------- output


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources")
    files = {
        "images/icons_16x16/normal_16.png": lambda: png(icon_normal()),
        "images/icons_16x16/offline_16.png": lambda: png(icon_offline()),
        "images/icons_16x16/update1_16.png": lambda: png(icon_update(0)),
        "images/icons_16x16/update2_16.png": lambda: png(icon_update(1)),
        "images/icons_16x16/update3_16.png": lambda: png(icon_update(2)),
        "images/icons_16x16/install1_16.png": lambda: png(icon_install(0)),
        "images/icons_16x16/install2_16.png": lambda: png(icon_install(1)),
        "images/uninstall.png": lambda: png(icon_uninstall()),
        "images/windowFrame.png": lambda: png(window_frame(590, 462)),
        "images/tavrin_logo_97x98.png": lambda: png(tavrin_logo(97, 98)),
        "images/tavrin_logo_47x48.png": lambda: png(tavrin_logo(47, 48)),
        "images/kelt.png": lambda: apng([kelt(s) for s in (256, 128, 48, 32, 16)], 100, 1000),
        "images/Vornmark_logo.ico": lambda: ico(
            [(vornmark_logo(256), True), (vornmark_logo(48), False), (vornmark_logo(32), False), (vornmark_logo(16), False)]
        ),
        "sounds/siren.wav": lambda: wav(siren(2, 48000, 888008), 2, 48000),
    }
    for path, make in files.items():
        target = os.path.join(root, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as out:
            out.write(make())
        print(path)


if __name__ == "__main__":
    main()
