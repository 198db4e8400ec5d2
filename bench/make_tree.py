#!/usr/bin/env python3
"""Writes the benchmark's archive content: a few hundred files in nested
folders, about half random (incompressible) and half repetitive text, sized so
that the zip of the tree comes to roughly MIB mebibytes.

usage: make_tree.py FOLDER MIB
"""
import os
import random
import sys

folder, mib = sys.argv[1], int(sys.argv[2])
files = 400
rng = random.Random(1234)
# Random files make up most of the archive; text deflates to about a sixth.
random_total = mib * 0.85 * (1 << 20)
text_total = mib * 0.9 * (1 << 20)


def sizes(total, count):
    weights = [rng.uniform(0.2, 1.8) for _ in range(count)]
    scale = total / sum(weights)
    return [max(1, int(w * scale)) for w in weights]


def text_block(seed):
    # Log-like lines: repetitive, but not a single repeated string.
    lines = []
    size = 0
    n = seed
    while size < (1 << 20):
        n = (n * 1103515245 + 12345) & 0x7FFFFFFF
        line = "%08d INFO tidewell worker %03d block %06d value %d state ok\n" % (
            size, n % 17, n % 9973, n % 1000003)
        lines.append(line)
        size += len(line)
    return "".join(lines).encode()


half = files // 2
for index, size in enumerate(sizes(random_total, half) + sizes(text_total, files - half)):
    path = os.path.join(folder, "d%d" % (index % 7), "s%d" % (index % 5), "t%d" % (index % 3))
    os.makedirs(path, exist_ok=True)
    name = os.path.join(path, "f%03d.%s" % (index, "bin" if index < half else "txt"))
    with open(name, "wb") as out:
        if index < half:
            left = size
            while left > 0:
                chunk = min(left, 8 << 20)
                out.write(os.urandom(chunk))
                left -= chunk
        else:
            block = text_block(index)
            left = size
            while left > 0:
                out.write(block[:left])
                left -= len(block)
