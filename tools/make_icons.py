#!/usr/bin/env python3
"""Draws the application icon and writes the packaging icons and the window icon's pixels.

Run once from the repository root when the icon changes; the outputs are committed:
icons/32x32.png, icons/128x128.png, icons/128x128@2x.png, icons/icon.ico, icons/icon.icns and
config/window_icon_pixels.inc (the 32 x 32 RGBA pixels as a C array).
"""
import struct
import zlib
from pathlib import Path

BACKGROUND = (29, 36, 51)
MARK = (94, 177, 255)


def coverage(x, y, size):
    """How much of the pixel (x, y) the drawing covers: a rounded square with a 'K' mark."""
    u, v = (x + 0.5) / size, (y + 0.5) / size
    radius, inset = 0.2, 0.04
    cu = min(max(u, inset + radius), 1 - inset - radius)
    cv = min(max(v, inset + radius), 1 - inset - radius)
    inside = (u - cu) ** 2 + (v - cv) ** 2 <= radius**2 and inset <= u <= 1 - inset and inset <= v <= 1 - inset
    if not inside:
        return None
    stem = 0.3 <= u <= 0.42 and 0.22 <= v <= 0.78
    # The two arms of the K, as bands around the lines from the stem's middle to the corners.
    def near(ax, ay, bx, by):
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((u - ax) * dx + (v - ay) * dy) / (dx * dx + dy * dy)))
        return ((u - ax - t * dx) ** 2 + (v - ay - t * dy) ** 2) ** 0.5 <= 0.065
    arms = near(0.4, 0.52, 0.72, 0.24) or near(0.46, 0.46, 0.74, 0.77)
    return MARK if stem or arms else BACKGROUND


def rgba(size):
    samples = 4
    pixels = bytearray()
    for y in range(size):
        for x in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(samples):
                for sx in range(samples):
                    colour = coverage(x + (sx + 0.5) / samples - 0.5, y + (sy + 0.5) / samples - 0.5, size)
                    if colour:
                        acc[0] += colour[0]
                        acc[1] += colour[1]
                        acc[2] += colour[2]
                        acc[3] += 255
            n = samples * samples
            covered = acc[3] // 255
            if covered:
                pixels += bytes([acc[0] // covered, acc[1] // covered, acc[2] // covered, acc[3] // n])
            else:
                pixels += bytes(4)
    return bytes(pixels)


def png(size):
    raw = rgba(size)
    rows = b"".join(b"\0" + raw[y * size * 4:(y + 1) * size * 4] for y in range(size))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")


def ico(images):
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, blobs = b"", b""
    for size, data in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset + len(blobs))
        blobs += data
    return header + entries + blobs


def icns(images):
    body = b"".join(kind + struct.pack(">I", len(data) + 8) + data for kind, data in images)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def main():
    root = Path(__file__).resolve().parent.parent
    icons = root / "icons"
    icons.mkdir(exist_ok=True)
    p32, p128, p256 = png(32), png(128), png(256)
    (icons / "32x32.png").write_bytes(p32)
    (icons / "128x128.png").write_bytes(p128)
    (icons / "128x128@2x.png").write_bytes(p256)
    (icons / "icon.ico").write_bytes(ico([(32, p32), (128, p128), (256, p256)]))
    (icons / "icon.icns").write_bytes(icns([(b"ic07", p128), (b"ic08", p256)]))

    pixels = rgba(32)
    lines = [", ".join(f"0x{b:02x}" for b in pixels[i:i + 16]) + "," for i in range(0, len(pixels), 16)]
    (root / "config" / "window_icon_pixels.inc").write_text(
        "// 32 x 32 RGBA pixels of the window icon, written by tools/make_icons.py.\n" + "\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
