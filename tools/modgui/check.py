"""Checks a pedal face (modgui) and the pictures render.py makes of it.

The faults are lines of text, one per fault: resources the template or the
stylesheet names that the bundle does not serve, requests the page made that
went unanswered, the page's own checks (checks.js: every control and jack
shown, inside the pedal), pictures blank or not of the size the face draws,
jacks a pedalboard cannot find at the screenshot's edges, and committed
pictures that differ from the render.
"""

import os
import re
import struct
import tempfile
import zlib

from . import render

PAGE_CHECKS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "checks.js")

# A pedalboard looks for the jacks of a screenshot in this many outer columns.
JACK_SCAN_COLUMNS = 20
# Mean difference per channel, out of 255, below which two renders of the
# same face count as equal (font rasterisation may differ a little).
RENDER_TOLERANCE = 3.0
# The smallest share of a screenshot that the pedal must cover.
MIN_COVERAGE = 0.5


def page_scripts():
    """The scripts a render.Renderer runs for the page's checks."""
    with open(PAGE_CHECKS, encoding="utf-8") as f:
        return [f.read()]


def resource_references(text):
    return re.findall(r"""(?:url\(\s*["']?|\b(?:src|href)\s*=\s*["'])([^"')\s]+)""", text)


def reference_faults(face):
    """Resources named by the filled template and stylesheet that the
    web interface would not serve from the bundle."""
    faults = []
    for where, text in (("template", face.icon), ("stylesheet", face.css)):
        for ref in resource_references(text):
            if ref.startswith(("data:", "#")):
                continue
            path, _, query = ref.partition("?")
            if not path.startswith("/resources/"):
                faults.append(f"resource '{ref}' ({where}): not served from the bundle")
            elif "?" + query != face.data["ns"]:
                faults.append(f"resource '{path}' ({where}): without the {{{{{{ns}}}}}} parameter")
            elif not os.path.isfile(face.resource_path(path[len("/resources/"):])):
                faults.append(f"resource '{path}' ({where}): missing from the resources directory")
    return faults


def load_faults(face, unanswered, findings):
    """The faults of the face, the requests `unanswered` and the page's
    `findings` (of a render.Load) included."""
    return reference_faults(face) + [f"request '{path}': not found" for path in unanswered] + findings


def read_png(path):
    """(width, height, rows of RGBA bytes) of an 8-bit RGB or RGBA PNG."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        chunk = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", chunk)
        elif kind == b"IDAT":
            idat += chunk
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError(f"{path}: only 8-bit RGB(A) PNGs without interlacing are read")
    bpp = 4 if colour == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        prev = line
        rows.append(bytes(line) if bpp == 4 else bytes(
            v for x in range(width) for v in (*line[x * 3:x * 3 + 3], 255)))
    return width, height, rows


def picture_faults(name, path, size):
    """A picture not of `size` or blank; also returns the picture read."""
    faults = []
    width, height, rows = read_png(path)
    if (width, height) != size:
        faults.append(f"{name}: {width}x{height}, the face is {size[0]}x{size[1]}")
    pixels = width * height
    covered = sum(1 for row in rows for x in range(width) if row[4 * x + 3] > 0)
    colours = {row[4 * x:4 * x + 3] for row in rows[::4] for x in range(0, width, 4)}
    if covered < MIN_COVERAGE * pixels or len(colours) < 16:
        faults.append(f"{name}: blank ({covered} of {pixels} pixels drawn, {len(colours)} colours)")
    return faults, (width, height, rows)


def jack_runs(picture, from_right):
    """The jacks a pedalboard finds in a screenshot: runs of non-black pixels
    in the outermost column that has any, within the outer columns."""
    width, height, rows = picture
    for step in range(min(JACK_SCAN_COLUMNS, width)):
        x = width - 1 - step if from_right else step
        drawn = [any(rows[y][4 * x:4 * x + 3]) for y in range(height)]
        if any(drawn):
            return sum(1 for y in range(height) if drawn[y] and (y == 0 or not drawn[y - 1]))
    return 0


def difference(a, b):
    (width, height, rows_a), (_, _, rows_b) = a, b
    total = sum(abs(p - q) for ra, rb in zip(rows_a, rows_b) for p, q in zip(ra, rb))
    return total / (width * height * 4)


def jack_faults(face, screenshot):
    faults = []
    for what, count, right in (("input", len(face.effect["ports"]["audio"]["input"]), False),
                               ("output", len(face.effect["ports"]["audio"]["output"]), True)):
        runs = jack_runs(screenshot, right)
        if runs != count:
            faults.append(f"screenshot: {runs} {what} jacks at its edge for {count} ports")
    return faults


def comparison_faults(name, picture, committed):
    """The committed picture `committed` missing or unlike `picture`."""
    stored = os.path.basename(committed)
    if not os.path.isfile(committed):
        return [f"{name}: there is no {stored}"]
    ours = read_png(committed)
    if ours[:2] != picture[:2]:
        return [f"{name}: {stored} is {ours[0]}x{ours[1]}, the face renders "
                f"{picture[0]}x{picture[1]}: render it again"]
    if (apart := difference(ours, picture)) > RENDER_TOLERANCE:
        return [f"{name}: {stored} differs from the face by {apart:.1f}/255: render it again"]
    return []


def rendered_faults(face, bbox, shot, thumb, compare_with=None):
    """The faults of a rendered screenshot and thumbnail of the face drawn in
    `bbox`, compared with the face's committed pictures, or with those of the
    same names in the folder `compare_with`."""
    faults = []
    for name, path, size, committed in (
            ("screenshot", shot, render.picture_size(bbox, 1.0), face.gui["screenshot"]),
            ("thumbnail", thumb, render.picture_size(bbox, render.thumbnail_scale(bbox)), face.gui["thumbnail"])):
        found, picture = picture_faults(name, path, size)
        faults += found
        if name == "screenshot":
            faults += jack_faults(face, picture)
        if compare_with:
            committed = os.path.join(compare_with, os.path.basename(committed))
        faults += comparison_faults(name, picture, committed)
    return faults


def check(renderer, compare_with=None):
    """Every fault of the face a render.Renderer shows (made with
    page_scripts()), its pictures rendered afresh."""
    load = renderer.load()
    faults = load_faults(renderer.face, load.unanswered, load.findings)
    with tempfile.TemporaryDirectory(prefix="modgui-check-") as work:
        shot, thumb = os.path.join(work, "screenshot.png"), os.path.join(work, "thumbnail.png")
        renderer.pictures(load.bbox, shot, thumb)
        faults += rendered_faults(renderer.face, load.bbox, shot, thumb, compare_with)
    return faults


def expected(faults, path):
    """Compares the faults with those the file `path` expects (one part of a
    fault's text a line; # starts a comment): the lines to print, and whether
    each expected fault was found exactly once with no other fault."""
    with open(path, encoding="utf-8") as f:
        wanted = [line.strip() for line in f if line.strip() and not line.startswith("#")]
    missed = [e for e in wanted if sum(e in f for f in faults) != 1]
    lines = [f"expected exactly one fault with: {e}" for e in missed]
    ok = not missed and len(faults) == len(wanted)
    lines.append(f"{len(wanted)} faults expected, {len(faults)} found: {'as expected' if ok else 'MISMATCH'}")
    return lines, ok
