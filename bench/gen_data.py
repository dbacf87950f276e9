#!/usr/bin/env python3
"""Writes a folder of scans named <egn>_<YYYY-MM-DD>_<n>.jpg for the benchmarks.

The bytes are pseudo-random, so neither the database nor the disk can compress
them, and everything (names, sizes, bytes) follows from the seed alone: the
same command gives the same folder on every machine.

  gen_data.py OUT_DIR SET          SET: big, small, mem20m or mem2g
  gen_data.py OUT_DIR custom --count N --sizes SIZES [--seed S]

SIZES is "lognormal:MEDIAN:SIGMA:MIN:MAX" or "uniform:MIN:MAX" (bytes).
Identity numbers and days are those of the bench database (bench/bench-data.sql):
patients 1000001..1000500, days 2019-01-01..2023-12-31.

Prints one line: files=N bytes=B dir=OUT_DIR.
"""
import argparse
import datetime
import math
import os
import random
import sys

FIRST_EGN = 1000001
PATIENTS = 500
FIRST_DAY = datetime.date(2019, 1, 1)
DAYS = 5 * 365

# About 1 MB on average, 50 KB to 3 MB, most of them near 850 KB.
SCANS = "lognormal:850000:0.6:51200:3145728"

SETS = {
    "big": (300, SCANS, 11),
    "small": (2000, "uniform:40960:61440", 12),
    "mem20m": (20, SCANS, 13),
    "mem2g": (2000, SCANS, 14),
}

CHUNK = 1 << 20


def size_picker(sizes, rng):
    kind, *numbers = sizes.split(":")
    if kind == "lognormal" and len(numbers) == 4:
        median, sigma = float(numbers[0]), float(numbers[1])
        low, high = int(numbers[2]), int(numbers[3])
        return lambda: min(high, max(low, int(rng.lognormvariate(math.log(median), sigma))))
    if kind == "uniform" and len(numbers) == 2:
        low, high = int(numbers[0]), int(numbers[1])
        return lambda: rng.randint(low, high)
    sys.exit(f"gen_data.py: unknown sizes {sizes!r}")


def write_scan(path, size, noise):
    with open(path, "wb") as out:
        # A JPEG's start-of-image and end-of-image markers: the command line takes nothing else for a scan.
        head, tail = b"\xff\xd8\xff\xe0", b"\xff\xd9"
        out.write(head)
        left = size - len(head) - len(tail)
        while left > 0:
            piece = min(left, CHUNK)
            out.write(noise.randbytes(piece))
            left -= piece
        out.write(tail)


def generate(out_dir, count, sizes, seed):
    names = random.Random(seed)
    noise = random.Random(seed * 7919 + 1)
    pick_size = size_picker(sizes, names)
    os.makedirs(out_dir, exist_ok=True)
    taken = {}
    total = 0
    for _ in range(count):
        egn = FIRST_EGN + names.randrange(PATIENTS)
        day = FIRST_DAY + datetime.timedelta(days=names.randrange(DAYS))
        taken[(egn, day)] = n = taken.get((egn, day), 0) + 1
        size = pick_size()
        write_scan(os.path.join(out_dir, f"{egn}_{day.isoformat()}_{n}.jpg"), size, noise)
        total += size
    print(f"files={count} bytes={total} dir={out_dir}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out_dir")
    parser.add_argument("set", choices=sorted(SETS) + ["custom"])
    parser.add_argument("--count", type=int)
    parser.add_argument("--sizes")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    if args.set == "custom":
        if args.count is None or args.sizes is None:
            parser.error("custom needs --count and --sizes")
        generate(args.out_dir, args.count, args.sizes, args.seed)
    else:
        count, sizes, seed = SETS[args.set]
        generate(args.out_dir, count, sizes, seed)


if __name__ == "__main__":
    main()
