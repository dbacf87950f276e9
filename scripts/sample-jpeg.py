#!/usr/bin/env python3
"""Writes a small, valid greyscale JPEG that looks a little like a scan.

usage: sample-jpeg.py OUTPUT SEED [WIDTH HEIGHT]

Baseline JPEG with one component, where every 8x8 block is flat, so only DC
coefficients are coded: a few hundred bytes to a couple of kilobytes, and any
decoder reads it. The same seed always gives the same bytes.
"""

import random
import struct
import sys

QUANT = 8
# The usual luminance DC table: code lengths 1..16, then the categories 0..11.
DC_BITS = [0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0]
DC_VALUES = list(range(12))
# Flat blocks need no AC coefficient: the table codes end-of-block alone.
AC_BITS = [1] + [0] * 15
AC_VALUES = [0x00]


def canonical_codes(bits, values):
    codes, code, k = {}, 0, 0
    for length, count in enumerate(bits, start=1):
        for _ in range(count):
            codes[values[k]] = (code, length)
            code += 1
            k += 1
        code <<= 1
    return codes


class BitWriter:
    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.count = 0

    def put(self, value, length):
        for shift in range(length - 1, -1, -1):
            self.acc = (self.acc << 1) | ((value >> shift) & 1)
            self.count += 1
            if self.count == 8:
                self.out.append(self.acc)
                if self.acc == 0xFF:
                    self.out.append(0x00)
                self.acc = 0
                self.count = 0

    def finish(self):
        if self.count:
            self.put((1 << (8 - self.count)) - 1, 8 - self.count)
        return bytes(self.out)


def segment(marker, payload):
    return struct.pack(">HH", marker, len(payload) + 2) + payload


def block_levels(width, height, seed):
    rng = random.Random(seed)
    cols, rows = width // 8, height // 8
    cx, cy = rng.uniform(0.3, 0.7) * cols, rng.uniform(0.3, 0.7) * rows
    radius = rng.uniform(0.15, 0.3) * min(cols, rows)
    levels = []
    for by in range(rows):
        for bx in range(cols):
            level = 40 + 60 * by / rows
            if (bx - cx) ** 2 + (by - cy) ** 2 < radius**2:
                level += 120
            level += rng.uniform(-10, 10)
            levels.append(max(0, min(255, int(level))))
    return levels


def encode(width, height, seed, comment):
    dc_codes = canonical_codes(DC_BITS, DC_VALUES)
    eob_code, eob_length = canonical_codes(AC_BITS, AC_VALUES)[0x00]
    bits = BitWriter()
    previous = 0
    for level in block_levels(width, height, seed):
        dc = (level - 128) * 8 // QUANT
        diff = dc - previous
        previous = dc
        category = abs(diff).bit_length()
        code, length = dc_codes[category]
        bits.put(code, length)
        if category:
            bits.put(diff if diff >= 0 else diff + (1 << category) - 1, category)
        bits.put(eob_code, eob_length)

    return b"".join([
        b"\xff\xd8",
        segment(0xFFE0, b"JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00"),
        segment(0xFFFE, comment.encode()),
        segment(0xFFDB, bytes([0x00]) + bytes([QUANT] * 64)),
        segment(0xFFC0, struct.pack(">BHHB", 8, height, width, 1) + bytes([1, 0x11, 0])),
        segment(0xFFC4, bytes([0x00] + DC_BITS + DC_VALUES)),
        segment(0xFFC4, bytes([0x10] + AC_BITS + AC_VALUES)),
        segment(0xFFDA, bytes([1, 1, 0x00, 0, 63, 0])),
        bits.finish(),
        b"\xff\xd9",
    ])


def main(argv):
    if len(argv) not in (3, 5):
        sys.exit(__doc__)
    output, seed = argv[1], argv[2]
    width, height = (int(argv[3]), int(argv[4])) if len(argv) == 5 else (320, 240)
    if width % 8 or height % 8 or width <= 0 or height <= 0:
        sys.exit("width and height must be positive multiples of 8")
    with open(output, "wb") as out:
        out.write(encode(width, height, seed, "sample scan " + seed))


if __name__ == "__main__":
    main(sys.argv)
