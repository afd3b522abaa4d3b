#!/usr/bin/env python3
"""Renders and checks a plug-in's pedal face (modgui) in headless Chromium.

The template and the stylesheet are filled with pystache the way the
pedalboard web interface fills them: the plug-in's description as lilv reads
it (from rotary-modgui-data), the namespace parameters {{{ns}}} and
{{{cns}}}, brand, label, colour and the face's controls. A small local web
server serves the page and the bundle's modgui resources under /resources/,
as the web interface does, and notes every request it cannot answer.

  --render SHOT THUMB   writes the screenshot (the pedal with its jacks at
                        natural size, transparent around it) and the
                        thumbnail (the same, fitted into 256x64).
  --check               checks the face in the browser and the pictures it
                        renders, and compares them with the bundle's own
                        (or those in --compare-with DIR);
                        prints one line per fault, exits 1 if there is any.
  --expect FILE         with --check: passes when the faults are exactly the
                        lines of FILE (each a part of one fault's text).
"""

import argparse
import html
import http.server
import json
import os
import re
import struct
import subprocess
import sys
import tempfile
import threading
import urllib.parse
import zlib

import pystache

# A pedalboard's thumbnails fit into this box (the modgui vocabulary's limit).
THUMB_MAX = (256, 64)
# A pedalboard looks for the jacks of a screenshot in this many outer columns.
JACK_SCAN_COLUMNS = 20
# Mean difference per channel, out of 255, below which two renders of the
# same face count as equal (font rasterisation may differ a little).
RENDER_TOLERANCE = 3.0
# The smallest share of a screenshot that the pedal must cover.
MIN_COVERAGE = 0.5

PAGE_SCRIPT = r"""
(async function () {
    const query = new URLSearchParams(location.search);
    const ports = {};
    for (const p of EFFECT.ports.control.input) ports[p.symbol] = p;
    const findings = [];
    const pedal = document.querySelector('.mod-pedal');
    const root = pedal.firstElementChild;

    // The widgets' state at the controls' defaults, as the web interface
    // sets it when it shows a new pedal.
    const scaled = (port, v) => port.properties.includes('logarithmic') ? Math.log2(v) : v;
    const films = [...pedal.querySelectorAll('[mod-role="input-control-port"]')]
        .filter(el => (el.getAttribute('mod-widget') || 'film') === 'film');
    await Promise.all(films.map(el => new Promise(resolve => {
        const port = ports[el.getAttribute('mod-port-symbol')];
        const match = /url\("?([^")]*)"?\)/.exec(getComputedStyle(el).backgroundImage);
        if (!port || !match) return resolve();
        const img = new Image();
        img.onload = () => {
            const frames = Math.round(img.naturalWidth / img.naturalHeight);
            const lo = scaled(port, port.ranges.minimum), hi = scaled(port, port.ranges.maximum);
            const step = Math.trunc((scaled(port, port.ranges.default) - lo) * (frames - 1) / (hi - lo));
            el.style.backgroundPosition = (-step * el.clientWidth) + 'px 0px';
            resolve();
        };
        img.onerror = () => { findings.push(`film '${port.symbol}': its strip does not load`); resolve(); };
        img.src = match[1];
    })));
    for (const el of pedal.querySelectorAll('[mod-widget="switch"]')) {
        const port = ports[el.getAttribute('mod-port-symbol')];
        if (port) el.classList.add(port.ranges.default === port.ranges.minimum ? 'off' : 'on');
    }
    for (const el of pedal.querySelectorAll('[mod-widget="custom-select"]')) {
        const port = ports[el.getAttribute('mod-port-symbol')];
        const pick = port && el.querySelector(`[mod-role="enumeration-option"][mod-port-value="${port.ranges.default}"]`);
        if (pick) pick.classList.add('selected');
    }
    pedal.querySelectorAll('[mod-role="bypass"]').forEach(el => el.classList.add('off'));
    pedal.querySelectorAll('[mod-role="bypass-light"]').forEach(el => el.classList.add('on'));
    await document.fonts.ready;

    // Everything drawn, the jacks included, relative to the pedal.
    const origin = pedal.getBoundingClientRect();
    let box = null;
    for (const el of [pedal, ...pedal.querySelectorAll('*')]) {
        const r = el.getBoundingClientRect();
        if (r.width < 1 || r.height < 1) continue;
        box = box ? { left: Math.min(box.left, r.left), top: Math.min(box.top, r.top),
                      right: Math.max(box.right, r.right), bottom: Math.max(box.bottom, r.bottom) }
                  : { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
    }
    const bbox = { x: Math.floor(box.left - origin.left), y: Math.floor(box.top - origin.top) };
    bbox.width = Math.ceil(box.right - origin.left) - bbox.x;
    bbox.height = Math.ceil(box.bottom - origin.top) - bbox.y;

    if (query.has('shot')) {
        const s = parseFloat(query.get('shot'));
        const board = document.getElementById('board');
        board.style.left = board.style.top = '0';
        board.style.transformOrigin = '0 0';
        board.style.transform = `translate(${-bbox.x * s}px, ${-bbox.y * s}px) scale(${s})`;
    } else {
        const face = root.getBoundingClientRect();
        const describe = el => el ? (el.className || el.tagName).toString() : 'nothing';
        const problem = el => {
            const r = el.getBoundingClientRect();
            if (r.width < 1 || r.height < 1) return 'has no size';
            for (let e = el; e; e = e.parentElement) {
                const s = getComputedStyle(e);
                if (s.display === 'none' || s.visibility !== 'visible' || parseFloat(s.opacity) === 0)
                    return 'is hidden';
            }
            const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
            if (!hit || !(hit === el || el.contains(hit))) return 'is covered by ' + describe(hit);
            return null;
        };
        const inside = el => {
            const r = el.getBoundingClientRect();
            return r.left >= face.left - 0.5 && r.top >= face.top - 0.5 &&
                   r.right <= face.right + 0.5 && r.bottom <= face.bottom + 0.5;
        };
        const one = (what, selector, onFace) => {
            const els = pedal.querySelectorAll(selector);
            if (els.length !== 1) { findings.push(`${what}: ${els.length} elements`); return null; }
            const why = problem(els[0]);
            if (why) findings.push(`${what}: ${why}`);
            else if (onFace && !inside(els[0])) findings.push(`${what}: outside the pedal`);
            return els[0];
        };
        for (const gp of GUI_PORTS) {
            if (!ports[gp.symbol]) { findings.push(`control '${gp.symbol}': no such control port`); continue; }
            const el = one(`control '${gp.symbol}'`,
                           `[mod-role="input-control-port"][mod-port-symbol="${gp.symbol}"]`, true);
            const port = ports[gp.symbol];
            if (el && el.getAttribute('mod-widget') === 'custom-select') {
                const options = [...el.querySelectorAll('[mod-role="enumeration-option"]')];
                const values = port.scalePoints.map(p => String(p.value));
                if (options.length !== values.length)
                    findings.push(`control '${gp.symbol}': ${options.length} options for ${values.length} scale points`);
                for (const o of options) {
                    const v = o.getAttribute('mod-port-value');
                    if (!values.includes(v)) findings.push(`control '${gp.symbol}': option value ${v} is no scale point`);
                    const why = problem(o);
                    if (why) findings.push(`control '${gp.symbol}': option ${v} ${why}`);
                }
            }
        }
        for (const el of pedal.querySelectorAll('[mod-role="input-control-port"]')) {
            const s = el.getAttribute('mod-port-symbol');
            if (!ports[s]) findings.push(`element for '${s}': no such control port`);
            else if (!GUI_PORTS.some(g => g.symbol === s)) findings.push(`control '${s}': on the face, not in modgui.ttl`);
        }
        for (const [dir, role] of [['input', 'input-audio-port'], ['output', 'output-audio-port']])
            for (const p of EFFECT.ports.audio[dir])
                one(`audio ${dir} '${p.symbol}'`, `[mod-role="${role}"][mod-port-symbol="${p.symbol}"]`, false);
        one('bypass footswitch', '[mod-role="bypass"]', true);
        one('bypass light', '[mod-role="bypass-light"]', true);
        if (!pedal.querySelector('[mod-role="drag-handle"]')) findings.push('drag handle: 0 elements');
    }
    const report = document.getElementById('rotary-report');
    report.textContent = JSON.stringify({ findings, bbox });
    report.setAttribute('data-done', '1');
})();
"""


def js_escape(text):
    """JavaScript's escape(), which the web interface builds {{{ns}}} with."""
    return urllib.parse.quote(text, safe="@*_+-./")


def js_numbers(value):
    """Whole floats as integers, as JavaScript prints them ("1", not "1.0")."""
    if isinstance(value, float) and value.is_integer():
        return int(value)
    if isinstance(value, list):
        return [js_numbers(v) for v in value]
    if isinstance(value, dict):
        return {k: js_numbers(v) for k, v in value.items()}
    return value


def template_data(effect):
    """What the web interface passes to a pedal template."""
    uri = effect["uri"]
    gui = effect["gui"]
    for port in effect["ports"]["control"]["input"]:
        props = port["properties"]
        port["scalePoints"].sort(key=lambda p: p["value"])
        port.update(enumeration="enumeration" in props, integer="integer" in props,
                    logarithmic="logarithmic" in props, toggle="toggled" in props, trigger="trigger" in props)
    by_symbol = {p["symbol"]: p for p in effect["ports"]["control"]["input"]}
    controls = [dict(c, scalePoints=by_symbol.get(c["symbol"], {}).get("scalePoints", []))
                for c in sorted(gui["ports"], key=lambda c: c["index"] if c["index"] is not None else -1)]
    return {
        "effect": effect,
        "ns": "?uri=" + js_escape(uri),
        "cns": "_" + js_escape(uri).replace("/", "_").replace("%", "_").replace(".", "_"),
        "brand": gui["brand"],
        "label": gui["label"],
        "color": gui["color"],
        "controls": controls,
    }


def resource_references(text):
    return re.findall(r"""(?:url\(\s*["']?|\b(?:src|href)\s*=\s*["'])([^"')\s]+)""", text)


class Face:
    """A pedal face filled in and served as the web interface would."""

    def __init__(self, args):
        out = subprocess.run([args.data_tool, args.uri], capture_output=True, text=True)
        if out.returncode != 0:
            sys.exit(f"{args.data_tool}: {out.stderr.strip() or 'no modgui'}")
        self.effect = js_numbers(json.loads(out.stdout))
        self.gui = self.effect["gui"]
        self.resources = os.path.realpath(self.gui["resourcesDirectory"])
        self.data = template_data(self.effect)
        self.findings = []
        template = args.icon_template or self.gui["iconTemplate"]
        stylesheet = args.stylesheet or self.gui["stylesheet"]
        with open(template, encoding="utf-8") as f:
            self.icon = pystache.render(f.read(), self.data)
        with open(stylesheet, encoding="utf-8") as f:
            self.css = pystache.render(f.read(), {"ns": self.data["ns"], "cns": self.data["cns"]})
        with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "modgui-host.css"), encoding="utf-8") as f:
            host_css = f.read()
        self.check_references()
        self.page = (
            '<!doctype html><html><head><meta charset="utf-8"><link rel="icon" href="data:,">'
            f"<style>{host_css}</style><style>{self.css}</style></head><body>"
            f'<div id="board" style="position: absolute; left: 100px; top: 100px;"><div class="mod-pedal">{self.icon}</div></div>'
            '<pre id="rotary-report" hidden></pre>'
            f"<script>const EFFECT = {json.dumps(self.effect)}; "
            f"const GUI_PORTS = {json.dumps(self.data['controls'])};</script>"
            f"<script>{PAGE_SCRIPT}</script></body></html>").encode()

    def check_references(self):
        for where, text in (("template", self.icon), ("stylesheet", self.css)):
            for ref in resource_references(text):
                if ref.startswith(("data:", "#")):
                    continue
                path, _, query = ref.partition("?")
                if not path.startswith("/resources/"):
                    self.findings.append(f"resource '{ref}' ({where}): not served from the bundle")
                elif "?" + query != self.data["ns"]:
                    self.findings.append(f"resource '{path}' ({where}): without the {{{{{{ns}}}}}} parameter")
                elif not os.path.isfile(self.resource_path(path[len("/resources/"):])):
                    self.findings.append(f"resource '{path}' ({where}): missing from the resources directory")

    def resource_path(self, relative):
        path = os.path.realpath(os.path.join(self.resources, urllib.parse.unquote(relative)))
        return path if path.startswith(self.resources + os.sep) else ""

    def serve(self):
        face = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                url = urllib.parse.urlsplit(self.path)
                body, kind = None, "application/octet-stream"
                if url.path == "/":
                    body, kind = face.page, "text/html; charset=utf-8"
                elif url.path.startswith("/resources/"):
                    path = face.resource_path(url.path[len("/resources/"):])
                    if path and os.path.isfile(path):
                        with open(path, "rb") as f:
                            body = f.read()
                        kind = {".svg": "image/svg+xml", ".png": "image/png", ".css": "text/css",
                                ".js": "text/javascript"}.get(os.path.splitext(path)[1], kind)
                if body is None:
                    face.findings.append(f"request '{url.path}': not found")
                    self.send_error(404)
                    return
                self.send_response(200)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/"

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def chromium(args, url, *flags):
    with tempfile.TemporaryDirectory(prefix="modgui-chromium-") as profile:
        out = subprocess.run(
            [args.chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage", "--no-first-run",
             "--hide-scrollbars", "--force-device-scale-factor=1", "--virtual-time-budget=10000",
             f"--user-data-dir={profile}", *flags, url],
            capture_output=True, text=True, timeout=180)
    if out.returncode != 0:
        sys.exit(f"chromium failed ({out.returncode}): {out.stderr[-2000:]}")
    return out.stdout


def inspect(args, face):
    dom = chromium(args, face.url, "--window-size=1600,1600", "--dump-dom")
    match = re.search(r'<pre id="rotary-report"[^>]*data-done="1"[^>]*>(.*?)</pre>', dom, re.S)
    if not match:
        sys.exit("the page's checks did not finish")
    return json.loads(html.unescape(match.group(1)))


def picture_size(bbox, scale):
    return max(1, round(bbox["width"] * scale)), max(1, round(bbox["height"] * scale))


def thumbnail_scale(bbox):
    return min(1.0, THUMB_MAX[0] / bbox["width"], THUMB_MAX[1] / bbox["height"])


def screenshot(args, face, bbox, scale, path):
    width, height = picture_size(bbox, scale)
    chromium(args, f"{face.url}?shot={scale}", f"--window-size={width},{height}",
             "--default-background-color=00000000", f"--screenshot={path}")


def render(args, face, bbox, shot, thumb):
    screenshot(args, face, bbox, 1.0, shot)
    screenshot(args, face, bbox, thumbnail_scale(bbox), thumb)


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


def check(args, face):
    report = inspect(args, face)
    faults = face.findings + report["findings"]
    bbox = report["bbox"]
    with tempfile.TemporaryDirectory(prefix="modgui-check-") as work:
        shot, thumb = os.path.join(work, "screenshot.png"), os.path.join(work, "thumbnail.png")
        render(args, face, bbox, shot, thumb)
        for name, path, size, committed in (
                ("screenshot", shot, picture_size(bbox, 1.0), face.gui["screenshot"]),
                ("thumbnail", thumb, picture_size(bbox, thumbnail_scale(bbox)), face.gui["thumbnail"])):
            found, picture = picture_faults(name, path, size)
            faults += found
            if name == "screenshot":
                for what, count, right in (("input", len(face.effect["ports"]["audio"]["input"]), False),
                                           ("output", len(face.effect["ports"]["audio"]["output"]), True)):
                    runs = jack_runs(picture, right)
                    if runs != count:
                        faults.append(f"screenshot: {runs} {what} jacks at its edge for {count} ports")
            if args.compare_with:
                committed = os.path.join(args.compare_with, os.path.basename(committed))
            stored = os.path.basename(committed)
            if not os.path.isfile(committed):
                faults.append(f"{name}: there is no {stored}")
                continue
            ours = read_png(committed)
            if ours[:2] != picture[:2]:
                faults.append(f"{name}: {stored} is {ours[0]}x{ours[1]}, the face renders "
                              f"{picture[0]}x{picture[1]}: render it again")
            elif (apart := difference(ours, picture)) > RENDER_TOLERANCE:
                faults.append(f"{name}: {stored} differs from the face by {apart:.1f}/255: render it again")
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--chromium", default="chromium")
    parser.add_argument("--data-tool", required=True, help="the rotary-modgui-data program")
    parser.add_argument("--uri", required=True, help="the plug-in (found through LV2_PATH)")
    parser.add_argument("--icon-template", help="a template instead of the plug-in's")
    parser.add_argument("--stylesheet", help="a stylesheet instead of the plug-in's")
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument("--render", nargs=2, metavar=("SHOT", "THUMB"))
    mode.add_argument("--check", action="store_true")
    parser.add_argument("--compare-with", metavar="DIR",
                        help="with --check: compare with the pictures in DIR, not the bundle's")
    parser.add_argument("--expect", help="with --check: the faults expected, one per line")
    args = parser.parse_args()

    face = Face(args)
    face.serve()
    try:
        if args.render:
            report = inspect(args, face)
            render(args, face, report["bbox"], *args.render)
            faults = face.findings + report["findings"]
            for f in faults:
                print(f"warning: {f}", file=sys.stderr)
            return 0
        faults = check(args, face)
    finally:
        face.close()
    for f in faults:
        print(f)
    if args.expect:
        with open(args.expect, encoding="utf-8") as f:
            expected = [line.strip() for line in f if line.strip() and not line.startswith("#")]
        missed = [e for e in expected if sum(e in f for f in faults) != 1]
        for e in missed:
            print(f"expected exactly one fault with: {e}")
        ok = not missed and len(faults) == len(expected)
        print(f"{len(expected)} faults expected, {len(faults)} found: {'as expected' if ok else 'MISMATCH'}")
        return 0 if ok else 1
    print(f"{len(faults)} faults" if faults else "pedal face OK")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
