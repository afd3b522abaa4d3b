"""Renders a plug-in's pedal face (modgui) in headless Chromium.

The template and the stylesheet are filled with pystache the way the
pedalboard web interface fills them: the plug-in's description as lilv reads
it (from rotary-modgui-data), the namespace parameters {{{ns}}} and
{{{cns}}}, brand, label, colour and the face's controls. A small local web
server serves the page and the bundle's modgui resources under /resources/,
as the web interface does, and notes every request it cannot answer.
"""

import html
import http.server
import json
import os
import re
import subprocess
import sys
import tempfile
import threading
import urllib.parse
from dataclasses import dataclass

import pystache

HERE = os.path.dirname(os.path.abspath(__file__))
PAGE_SCRIPT = os.path.join(HERE, "page.js")
HOST_STYLESHEET = os.path.join(os.path.dirname(HERE), "modgui-host.css")
# The web interface's typeface, which the host stylesheet loads from
# /host-fonts/.
HOST_FONTS = os.path.join(HERE, "fonts")

# A pedalboard's thumbnails fit into this box (the modgui vocabulary's limit).
THUMB_MAX = (256, 64)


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


def read_text(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


class Face:
    """A plug-in's pedal face, its template and stylesheet filled in (or a
    template and a stylesheet given instead of the plug-in's)."""

    def __init__(self, data_tool, uri, icon_template=None, stylesheet=None):
        out = subprocess.run([data_tool, uri], capture_output=True, text=True)
        if out.returncode != 0:
            sys.exit(f"{data_tool}: {out.stderr.strip() or 'no modgui'}")
        self.effect = js_numbers(json.loads(out.stdout))
        self.gui = self.effect["gui"]
        self.resources = os.path.realpath(self.gui["resourcesDirectory"])
        self.data = template_data(self.effect)
        self.icon = pystache.render(read_text(icon_template or self.gui["iconTemplate"]), self.data)
        self.css = pystache.render(read_text(stylesheet or self.gui["stylesheet"]),
                                   {"ns": self.data["ns"], "cns": self.data["cns"]})

    def resource_path(self, relative):
        """The file of the resources directory a /resources/ path names, or ""
        for one outside it."""
        path = os.path.realpath(os.path.join(self.resources, urllib.parse.unquote(relative)))
        return path if path.startswith(self.resources + os.sep) else ""

    def page(self, scripts):
        """The page that shows the face, running `scripts` (texts) before
        page.js."""
        script_tags = "".join(f"<script>{s}</script>" for s in [*scripts, read_text(PAGE_SCRIPT)])
        return (
            '<!doctype html><html><head><meta charset="utf-8"><link rel="icon" href="data:,">'
            f"<style>{read_text(HOST_STYLESHEET)}</style><style>{self.css}</style></head><body>"
            f'<div id="board" style="position: absolute; left: 100px; top: 100px;"><div class="mod-pedal">{self.icon}</div></div>'
            '<pre id="rotary-report" hidden></pre>'
            f"<script>const EFFECT = {json.dumps(self.effect)}; "
            f"const GUI_PORTS = {json.dumps(self.data['controls'])};</script>"
            f"{script_tags}</body></html>").encode()


@dataclass
class Load:
    """What one load of the page found: the page's own findings, the box
    drawn relative to the pedal, and the requests left unanswered meanwhile."""
    findings: list
    bbox: dict
    unanswered: list


def picture_size(bbox, scale):
    return max(1, round(bbox["width"] * scale)), max(1, round(bbox["height"] * scale))


def thumbnail_scale(bbox):
    return min(1.0, THUMB_MAX[0] / bbox["width"], THUMB_MAX[1] / bbox["height"])


class Renderer:
    """Serves a face on a local web server and shows it in headless Chromium.
    Use it in a with block: the server stops at its end."""

    def __init__(self, face, chromium, scripts=()):
        self.face = face
        self.chromium = chromium
        self.page = face.page(scripts)
        self.unanswered = []  # every request the server could not answer, over all loads
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), self._handler())
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/"

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.server.shutdown()
        self.server.server_close()

    def _handler(self):
        renderer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                url = urllib.parse.urlsplit(self.path)
                body, kind = None, "application/octet-stream"
                if url.path == "/":
                    body, kind = renderer.page, "text/html; charset=utf-8"
                elif url.path.startswith(("/resources/", "/host-fonts/")):
                    if url.path.startswith("/resources/"):
                        path = renderer.face.resource_path(url.path[len("/resources/"):])
                    else:
                        path = os.path.join(HOST_FONTS, os.path.basename(url.path))
                    if path and os.path.isfile(path):
                        with open(path, "rb") as f:
                            body = f.read()
                        kind = {".svg": "image/svg+xml", ".png": "image/png", ".css": "text/css",
                                ".js": "text/javascript", ".woff2": "font/woff2"}.get(os.path.splitext(path)[1], kind)
                if body is None:
                    renderer.unanswered.append(url.path)
                    self.send_error(404)
                    return
                self.send_response(200)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        return Handler

    def _run(self, url, *flags):
        with tempfile.TemporaryDirectory(prefix="modgui-chromium-") as profile:
            out = subprocess.run(
                [self.chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                 "--no-first-run", "--hide-scrollbars", "--force-device-scale-factor=1",
                 "--virtual-time-budget=10000", f"--user-data-dir={profile}", *flags, url],
                capture_output=True, text=True, timeout=180)
        if out.returncode != 0:
            sys.exit(f"chromium failed ({out.returncode}): {out.stderr[-2000:]}")
        return out.stdout

    def load(self):
        """Shows the face at the controls' defaults in a large window."""
        start = len(self.unanswered)
        dom = self._run(self.url, "--window-size=1600,1600", "--dump-dom")
        match = re.search(r'<pre id="rotary-report"[^>]*data-done="1"[^>]*>(.*?)</pre>', dom, re.S)
        if not match:
            sys.exit("the page's checks did not finish")
        report = json.loads(html.unescape(match.group(1)))
        return Load(report["findings"], report["bbox"], self.unanswered[start:])

    def screenshot(self, bbox, scale, path):
        """Writes the drawn box at `scale` to the PNG `path`, transparent
        around the pedal."""
        width, height = picture_size(bbox, scale)
        self._run(f"{self.url}?shot={scale}", f"--window-size={width},{height}",
                  "--default-background-color=00000000", f"--screenshot={path}")

    def pictures(self, bbox, shot, thumb):
        """The screenshot (natural size) and the thumbnail (fitted into
        THUMB_MAX)."""
        self.screenshot(bbox, 1.0, shot)
        self.screenshot(bbox, thumbnail_scale(bbox), thumb)
