#!/usr/bin/python3
"""Draws Tidewell's skin: the frame, the logo, the button states and the icons.

Run it after changing the look; the files it writes are committed and compiled
into the program, so the build itself never needs Pillow.

    /usr/bin/python3 resources/generate_artwork.py [output folder]
"""

import math
import os
import sys

from PIL import Image, ImageDraw, ImageFilter, ImageFont

OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "images")
SS = 4  # supersampling factor for smooth edges

# Colours the program itself draws with; the panel is laid out around them.
WINDOW = (0x1B, 0x1B, 0x1B)  # the window colour of the demo configuration
FIELD = (0x25, 0x25, 0x25)  # folder text and link background, gauge border
GAUGE = (0x42, 0x42, 0x42)
ACCENT = (0xF6, 0x2E, 0x2E)
SLOT = (0x14, 0x14, 0x14)
EDGE = (0x0A, 0x0A, 0x0A)
TOP_FROM, TOP_TO = (0x30, 0x30, 0x33), (0x1E, 0x1E, 0x20)
TOP_HEIGHT = 35

FONT_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"


def mix(a, b, t):
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


def vertical_gradient(size, top, bottom):
    w, h = size
    img = Image.new("RGB", size)
    d = ImageDraw.Draw(img)
    for y in range(h):
        d.line([(0, y), (w, y)], fill=mix(top, bottom, y / max(1, h - 1)))
    return img


def top_bar(width):
    bar = vertical_gradient((width, TOP_HEIGHT), TOP_FROM, TOP_TO)
    d = ImageDraw.Draw(bar)
    d.line([(0, 0), (width, 0)], fill=EDGE)
    # Red hairline under the bar ties the skin to the accent colour.
    d.line([(0, TOP_HEIGHT - 1), (width, TOP_HEIGHT - 1)], fill=mix(ACCENT, (0, 0, 0), 0.35))
    return bar


def wave(draw, box, colour, width):
    """Two crests across box, the mark of the logo and the icon."""
    x0, y0, x1, y1 = box
    w, h = x1 - x0, y1 - y0
    for i, (lift, shade) in enumerate(((0.0, 1.0), (0.32, 0.6))):
        pts = []
        steps = 60
        for s in range(steps + 1):
            t = s / steps
            y = y0 + h * (0.45 + lift) - math.sin(t * math.pi * 2.0) * h * 0.22
            pts.append((x0 + w * t, y))
        draw.line(pts, fill=mix((0, 0, 0), colour, shade), width=width, joint="curve")


def frame():
    w, h = 620, 500
    img = Image.new("RGB", (w, h), WINDOW)
    img.paste(top_bar(w), (0, 0))
    d = ImageDraw.Draw(img)
    # Behind the web view, in case a page is slow to paint.
    d.rectangle([0, 35, w - 1, 349], fill=(0x10, 0x18, 0x20))
    # Lower panel: a faint lit edge under the page and a slight fall-off.
    lower = vertical_gradient((w, 116), (0x20, 0x20, 0x20), WINDOW)
    img.paste(lower, (0, 350))
    d.rectangle([0, 366, w - 1, 465], fill=WINDOW)
    d.line([(0, 350), (w, 350)], fill=(0x33, 0x33, 0x33))
    d.line([(0, 351), (w, 351)], fill=(0x0E, 0x0E, 0x0E))
    # Recess around the gauge and the folder text.
    d.rectangle([18, 396, 465, 419], outline=SLOT)
    d.rectangle([18, 428, 465, 453], fill=FIELD, outline=SLOT)
    # Slot under the big button.
    d.rounded_rectangle([464, 372, 604, 424], radius=7, fill=SLOT)
    # Footer with the links.
    d.rectangle([0, 466, w - 1, h - 1], fill=FIELD)
    d.line([(0, 466), (w, 466)], fill=(0x0E, 0x0E, 0x0E))
    d.line([(0, 467), (w, 467)], fill=(0x30, 0x30, 0x30))
    d.line([(0, h - 1), (w, h - 1)], fill=(0x10, 0x10, 0x10))
    # A one-pixel outer edge so the borderless window stands off the desktop.
    d.rectangle([0, 0, w - 1, h - 1], outline=EDGE)
    return img


def logo():
    w, h = 101, 30
    big = top_bar(w).crop((0, 0, w, h)).resize((w * SS, h * SS), Image.NEAREST)
    d = ImageDraw.Draw(big)
    wave(d, (8 * SS, 6 * SS, 28 * SS, 24 * SS), ACCENT, 2 * SS)
    try:
        font = ImageFont.truetype(FONT_BOLD, 11 * SS)
        d.text((32 * SS, 8 * SS), "TIDEWELL", font=font, fill=(0xEE, 0xEE, 0xEE))
    except OSError:
        d.rectangle([32 * SS, 13 * SS, 92 * SS, 16 * SS], fill=(0xEE, 0xEE, 0xEE))
    return big.resize((w, h), Image.LANCZOS)


def caption_button(glyph, state):
    """A 35 x 35 button of the top bar: opaque, so it matches the bar behind it."""
    n = 35
    base = top_bar(n).crop((0, 0, n, n))
    big = base.resize((n * SS, n * SS), Image.NEAREST)
    d = ImageDraw.Draw(big)
    ink = (0xB8, 0xB8, 0xB8)
    if state == "hover":
        fill = (0xC4, 0x22, 0x22) if glyph == "close" else (0x44, 0x44, 0x48)
        d.rectangle([0, SS, n * SS, (n - 1) * SS - 1], fill=fill)
        ink = (0xFF, 0xFF, 0xFF)
    elif state == "pressed":
        fill = (0x8E, 0x16, 0x16) if glyph == "close" else (0x16, 0x16, 0x18)
        d.rectangle([0, SS, n * SS, (n - 1) * SS - 1], fill=fill)
        ink = (0xFF, 0xFF, 0xFF) if glyph == "close" else ACCENT
    c = n * SS // 2
    r = 5 * SS
    if glyph == "close":
        d.line([(c - r, c - r), (c + r, c + r)], fill=ink, width=2 * SS)
        d.line([(c - r, c + r), (c + r, c - r)], fill=ink, width=2 * SS)
    else:
        d.line([(c - r, c + 3 * SS), (c + r, c + 3 * SS)], fill=ink, width=2 * SS)
    img = big.resize((n, n), Image.LANCZOS)
    # Keep the bar's edge rows exact where the button meets them.
    img.paste(base.crop((0, 0, n, 1)), (0, 0))
    img.paste(base.crop((0, n - 1, n, n)), (0, n - 1))
    return img


def action_button(face_top, face_bottom, state):
    """135 x 47: a face with a 5-pixel lip; the program centres its label on the face."""
    w, h = 135, 47
    lip = 5
    big = Image.new("RGB", (w * SS, h * SS), SLOT)
    d = ImageDraw.Draw(big)
    if state == "hover":
        face_top, face_bottom = mix(face_top, (255, 255, 255), 0.18), mix(face_bottom, (255, 255, 255), 0.12)
    drop = 0
    if state == "pressed":
        face_top, face_bottom = mix(face_top, (0, 0, 0), 0.25), mix(face_bottom, (0, 0, 0), 0.2)
        drop = 3
    radius = 6 * SS
    lip_colour = mix(face_bottom, (0, 0, 0), 0.45)
    d.rounded_rectangle([0, (drop + lip) * SS, w * SS - 1, h * SS - 1], radius=radius, fill=lip_colour)
    face = vertical_gradient((w * SS, (h - lip) * SS), face_top, face_bottom)
    mask = Image.new("L", face.size, 0)
    ImageDraw.Draw(mask).rounded_rectangle([0, 0, face.size[0] - 1, face.size[1] - 1], radius=radius, fill=255)
    big.paste(face, (0, drop * SS), mask)
    # A soft highlight along the top edge of the face.
    hl = Image.new("L", face.size, 0)
    ImageDraw.Draw(hl).rounded_rectangle([SS * 2, SS, face.size[0] - SS * 2, SS * 3], radius=SS, fill=70)
    hl = hl.filter(ImageFilter.GaussianBlur(SS))
    big.paste((255, 255, 255), (0, drop * SS), hl)
    return big.resize((w, h), Image.LANCZOS)


def icon(size):
    big_n = max(size, 64) * SS
    big = Image.new("RGBA", (big_n, big_n), (0, 0, 0, 0))
    d = ImageDraw.Draw(big)
    pad = big_n // 16
    d.ellipse([pad, pad, big_n - pad, big_n - pad], fill=(0x22, 0x22, 0x25, 255),
              outline=ACCENT + (255,), width=max(SS, big_n // 20))
    inner = big_n // 4
    wave(d, (inner, inner, big_n - inner, big_n - inner), (0xFF, 0x4A, 0x4A), max(SS, big_n // 14))
    return big.resize((size, size), Image.LANCZOS)


def save(img, name, **kw):
    path = os.path.join(OUT, name)
    img.save(path, optimize=True, **kw)
    print(path, os.path.getsize(path))


def main():
    os.makedirs(OUT, exist_ok=True)
    save(frame(), "frame.png")
    save(logo().convert("RGB"), "logo.jpg", quality=92)
    for glyph in ("minimise", "close"):
        for state in ("normal", "hover", "pressed"):
            save(caption_button(glyph, state), f"{glyph}_{state}.png")
    for name, top, bottom in (("download", (0xFF, 0x4A, 0x4A), (0xC8, 0x1C, 0x1C)),
                              ("pause", (0x5C, 0x5C, 0x60), (0x38, 0x38, 0x3B))):
        for state in ("normal", "hover", "pressed"):
            save(action_button(top, bottom, state), f"{name}_{state}.png")
    for size in (16, 24, 32, 48, 64, 128, 256):
        save(icon(size), f"icon_{size}.png")


if __name__ == "__main__":
    main()
