#!/usr/bin/env python3
"""Writes the hostile files of tests/data/hostile that are made rather than found: small files
whose cost, not whose bytes, is the fault. Run from the source root; the files are kept in the
repository, so this only records how they were made."""
import struct
import sys
from pathlib import Path

out = Path(sys.argv[1] if len(sys.argv) > 1 else "tests/data/hostile")


def segment(marker, body):
    return bytes([0xFF, marker]) + struct.pack(">H", len(body) + 2) + body


def progressive_jpeg_of_many_scans(size=1024):
    """A grey progressive JPEG whose every coefficient band has its own scan and each band is sent
    one bit at a time: a valid progression of 1 + 63 * 14 = 883 scans in about 13 KB, all pixels
    grey. Each AC scan is a single end-of-band run over all the blocks."""
    blocks = (size // 8) ** 2
    assert blocks == 1 << 14, "one EOB14 run covers the picture"
    data = b"\xFF\xD8"
    data += segment(0xDB, b"\x00" + bytes([1] * 64))                       # quantisers of 1
    data += segment(0xC2, struct.pack(">BHHB", 8, size, size, 1) + b"\x01\x11\x00")
    data += segment(0xC4, b"\x00" + bytes([1] + [0] * 15) + b"\x00")       # DC: category 0 is "0"
    data += segment(0xC4, b"\x10" + bytes([1] + [0] * 15) + b"\xE0")       # AC: EOB14 is "0"
    # DC first scan: a zero difference for every block, one bit each.
    data += segment(0xDA, b"\x01\x01\x00\x00\x00\x00") + bytes(blocks // 8)
    eob_run = b"\x00\x01"  # "0" for EOB14, 14 zero bits (a run of 16384), padding ones
    for band in range(1, 64):
        data += segment(0xDA, bytes([1, 1, 0x00, band, band, 13])) + eob_run
        for bit in range(12, -1, -1):
            data += segment(0xDA, bytes([1, 1, 0x00, band, band, ((bit + 1) << 4) | bit])) + eob_run
    return data + b"\xFF\xD9"


def gif_screen(width, height, background, image=True, cut=False):
    """A GIF89a with a two-colour global table (black, red), the given background index and one
    1 x 1 image at 0,0 (whole, cut inside its LZW data, or absent)."""
    data = b"GIF89a" + struct.pack("<HHBBB", width, height, 0x80, background, 0)
    data += bytes([0, 0, 0, 255, 0, 0])
    if image:
        data += b"\x2C" + struct.pack("<HHHHB", 0, 0, 1, 1, 0) + b"\x02"
        data += b"\x01\x04" if cut else b"\x02\x44\x01\x00"
    return data + (b"" if cut else b"\x3B")


files = {
    "jpeg_progressive_883_scans_over_scan_limit.jpg": progressive_jpeg_of_many_scans(),
    "gif_65535_screen_red_background_past_raster_limit.gif": gif_screen(65535, 65535, 1),
    "gif_16384_screen_red_background_cut_first_image.gif": gif_screen(16384, 16384, 1, cut=True),
}
out.mkdir(parents=True, exist_ok=True)
for name, data in files.items():
    (out / name).write_bytes(data)
    print(f"{name}: {len(data)} bytes")
