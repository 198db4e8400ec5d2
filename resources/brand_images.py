#!/usr/bin/python3
"""The skin with a publisher's logo and icon, made at build time.

    brand_images.py --skin DIR --out DIR [--logo FILE] [--icon FILE] [--ico FILE]

Copies the skin's pictures into --out and replaces logo.jpg with --logo, fitted
into the logo's place over the frame's own top bar, and icon_16.png ...
icon_256.png with --icon, made square and scaled. --logo and --icon are PNG
or SVG (drawn by rsvg-convert). --ico writes the Windows icon of --out's
icons. Only files whose bytes change are rewritten, so a build that runs it
again recompiles nothing.
"""

import argparse
import io
import os
import shutil
import subprocess
import sys

from PIL import Image

ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)
LOGO_BOX = (101, 30)  # the logo's place at 0,0 of frame.png


def fail(message):
    sys.exit("brand_images.py: " + message)


def load(path, width, height):
    """The picture as RGBA; an SVG drawn to fit width x height."""
    if path.lower().endswith(".svg"):
        drawn = subprocess.run(
            ["rsvg-convert", "--keep-aspect-ratio", "-w", str(width), "-h", str(height),
             "-b", "none", "-f", "png", path],
            stdout=subprocess.PIPE, check=False)
        if drawn.returncode != 0:
            fail("rsvg-convert cannot draw " + path)
        data = io.BytesIO(drawn.stdout)
    else:
        data = path
    try:
        return Image.open(data).convert("RGBA")
    except OSError as error:
        fail("cannot read %s: %s" % (path, error))


def fit(image, width, height):
    """image scaled to fit within width x height, keeping its proportions."""
    scale = min(width / image.width, height / image.height)
    size = (max(1, round(image.width * scale)), max(1, round(image.height * scale)))
    return image.resize(size, Image.LANCZOS)


def write_if_changed(path, data):
    if os.path.exists(path):
        with open(path, "rb") as old:
            if old.read() == data:
                return
    with open(path + ".tmp", "wb") as new:
        new.write(data)
    os.replace(path + ".tmp", path)


def encoded(image, kind, **options):
    out = io.BytesIO()
    image.save(out, kind, **options)
    return out.getvalue()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--skin", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--logo")
    parser.add_argument("--icon")
    parser.add_argument("--ico")
    args = parser.parse_args()

    os.makedirs(args.out, exist_ok=True)
    for name in sorted(os.listdir(args.skin)):
        if name.endswith((".png", ".jpg")):
            with open(os.path.join(args.skin, name), "rb") as source:
                write_if_changed(os.path.join(args.out, name), source.read())

    if args.logo:
        # Drawn large, then scaled, for smooth edges.
        logo = fit(load(args.logo, LOGO_BOX[0] * 4, LOGO_BOX[1] * 4), *LOGO_BOX)
        with Image.open(os.path.join(args.skin, "frame.png")) as frame:
            bar = frame.convert("RGBA").crop((0, 0) + LOGO_BOX)
        bar.alpha_composite(logo, ((LOGO_BOX[0] - logo.width) // 2,
                                   (LOGO_BOX[1] - logo.height) // 2))
        write_if_changed(os.path.join(args.out, "logo.jpg"),
                         encoded(bar.convert("RGB"), "JPEG", quality=95, subsampling=0))

    if args.icon:
        icon = load(args.icon, 1024, 1024)
        side = max(icon.width, icon.height)
        square = Image.new("RGBA", (side, side))
        square.alpha_composite(icon, ((side - icon.width) // 2, (side - icon.height) // 2))
        for size in ICON_SIZES:
            write_if_changed(os.path.join(args.out, "icon_%d.png" % size),
                             encoded(square.resize((size, size), Image.LANCZOS), "PNG"))

    if args.ico:
        with Image.open(os.path.join(args.out, "icon_256.png")) as largest:
            data = encoded(largest.convert("RGBA"), "ICO",
                           sizes=[(size, size) for size in ICON_SIZES])
        write_if_changed(args.ico, data)


main()
