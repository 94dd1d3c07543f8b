#!/usr/bin/env python3
"""Renders the emblem (frontend/favicon.svg) into every icon the project ships.

Run by hand after changing the emblem, then commit the results:

    python3 shell/tools/make_icons.py

Writes frontend/apple-touch-icon.png and, in shell/icons/, 32x32.png (also the window icon),
128x128.png, 128x128@2x.png, icon.ico and icon.icns. Needs rsvg-convert (librsvg2-bin); the
containers (.ico, .icns) and the PNG background chunk are written here with the standard library.
"""

import pathlib
import struct
import subprocess
import sys
import tempfile
import zlib

ROOT = pathlib.Path(__file__).resolve().parents[2]
EMBLEM = ROOT / "frontend" / "favicon.svg"
ICONS = ROOT / "shell" / "icons"

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
VIOLET = (0x5D, 0x00, 0xFF)


def render(size: int) -> bytes:
    with tempfile.TemporaryDirectory() as tmp:
        out = pathlib.Path(tmp) / "icon.png"
        subprocess.run(
            ["rsvg-convert", "--width", str(size), "--height", str(size), "--format", "png",
             "--output", str(out), str(EMBLEM)],
            check=True)
        return with_white_background_chunk(out.read_bytes())


def chunks(png: bytes):
    """Yields (type, data) of every chunk; https://www.w3.org/TR/png/#5Chunk-layout"""
    if not png.startswith(PNG_SIGNATURE):
        sys.exit("not a PNG file")
    pos = len(PNG_SIGNATURE)
    while pos < len(png):
        (length,) = struct.unpack(">I", png[pos:pos + 4])
        kind = png[pos + 4:pos + 8]
        yield kind, png[pos + 8:pos + 8 + length]
        pos += 12 + length


def chunk(kind: bytes, data: bytes) -> bytes:
    crc = zlib.crc32(kind + data) & 0xFFFFFFFF
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", crc)


def with_white_background_chunk(png: bytes) -> bytes:
    """Rewrites the file with exactly one bKGD chunk of white, placed before the first IDAT."""
    white = struct.pack(">HHH", 255, 255, 255)  # 8-bit samples, stored in 16 bits each
    out = bytearray(PNG_SIGNATURE)
    placed = False
    for kind, data in chunks(png):
        if kind == b"bKGD":
            continue
        if kind == b"IDAT" and not placed:
            out += chunk(b"bKGD", white)
            placed = True
        out += chunk(kind, data)
    return bytes(out)


def rgba_pixels(png: bytes):
    """Decodes a non-interlaced 8-bit RGBA PNG into rows of bytes (for the checks below)."""
    header = next(data for kind, data in chunks(png) if kind == b"IHDR")
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", header)
    if (depth, colour, interlace) != (8, 6, 0):
        sys.exit(f"expected 8-bit RGBA without interlacing, got {depth}/{colour}/{interlace}")
    raw = zlib.decompress(b"".join(data for kind, data in chunks(png) if kind == b"IDAT"))
    stride = width * 4
    rows, previous, pos = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[pos], bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            left = line[i - 4] if i >= 4 else 0
            up = previous[i]
            up_left = previous[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - up_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - up_left)
                best = left if pa <= pb and pa <= pc else (up if pb <= pc else up_left)
                line[i] = (line[i] + best) & 0xFF
        rows.append(bytes(line))
        previous = line
    return width, height, rows


def check_picture(png: bytes, size: int) -> None:
    width, height, rows = rgba_pixels(png)
    if (width, height) != (size, size):
        sys.exit(f"rendered {width}x{height}, wanted {size}x{size}")
    corner = rows[0][0:4]
    if corner[3] != 0:
        sys.exit(f"{size}px: the corner outside the rounded square is not transparent")
    # A point inside the square, right of the emblem: opaque violet.
    x, y = size // 2, size // 14
    if tuple(rows[y][x * 4:x * 4 + 4]) != (*VIOLET, 255):
        sys.exit(f"{size}px: ({x},{y}) is {rows[y][x * 4:x * 4 + 4].hex()}, not opaque #5d00ff")


def ico(images: dict) -> bytes:
    """An icon directory whose entries are PNG images (accepted since Windows Vista)."""
    count = len(images)
    header = struct.pack("<HHH", 0, 1, count)
    entries, bodies = b"", b""
    offset = 6 + 16 * count
    for size, png in sorted(images.items()):
        side = 0 if size >= 256 else size  # 0 means 256 in the directory entry
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(png), offset)
        bodies += png
        offset += len(png)
    return header + entries + bodies


def icns(images: dict) -> bytes:
    """Apple icon image: 'icns', total length, then (type, length, PNG) elements."""
    types = {16: b"icp4", 32: b"icp5", 64: b"icp6", 128: b"ic07", 256: b"ic08", 512: b"ic09"}
    body = b"".join(types[size] + struct.pack(">I", 8 + len(png)) + png
                    for size, png in sorted(images.items()))
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def main() -> None:
    sizes = (16, 24, 32, 48, 64, 128, 180, 256, 512)
    rendered = {size: render(size) for size in sizes}
    for size, png in rendered.items():
        check_picture(png, size)

    outputs = {
        ROOT / "frontend" / "apple-touch-icon.png": rendered[180],
        ICONS / "32x32.png": rendered[32],
        ICONS / "128x128.png": rendered[128],
        ICONS / "128x128@2x.png": rendered[256],
        ICONS / "icon.ico": ico({s: rendered[s] for s in (16, 24, 32, 48, 64, 128, 256)}),
        ICONS / "icon.icns": icns({s: rendered[s] for s in (16, 32, 64, 128, 256, 512)}),
    }
    ICONS.mkdir(parents=True, exist_ok=True)
    for path, data in outputs.items():
        path.write_bytes(data)
        print(f"{path.relative_to(ROOT)}: {len(data)} bytes")


if __name__ == "__main__":
    main()
