#!/usr/bin/env python3
"""Writes a zip archive of COUNT entries of SIZE bytes each, straight from
memory (no tree on disk): every other entry random (stored, as zip tools
store what does not shrink), the others log-like text (deflated).

usage: make_zip.py ARCHIVE COUNT SIZE
"""
import os
import random
import sys
import zipfile

archive, count, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(99)


def text(length, seed):
    out = bytearray()
    n = seed
    while len(out) < length:
        n = (n * 1103515245 + 12345) & 0x7FFFFFFF
        out += b"%08d INFO entry %06d value %d state ok\n" % (len(out), n % 99991, n % 1000003)
    return bytes(out[:length])


# Chunks reused across entries keep the generator fast; a different slice
# per entry keeps the entries different.
noise = os.urandom(size + 65536)
words = text(size + 65536, 7)
with zipfile.ZipFile(archive, "w", allowZip64=True) as z:
    for index in range(count):
        start = rng.randrange(65536)
        name = "d%03d/e%06d.%s" % (index % 100, index, "bin" if index % 2 == 0 else "txt")
        if index % 2 == 0:
            z.writestr(name, noise[start:start + size], zipfile.ZIP_STORED)
        else:
            z.writestr(name, words[start:start + size], zipfile.ZIP_DEFLATED, 6)
