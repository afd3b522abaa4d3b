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

# The command line; modgui/render.py renders the face, modgui/check.py checks
# it.

import argparse
import sys

# Run from the source tree: no bytecode caches beside the modules.
sys.dont_write_bytecode = True

from modgui import check, render  # noqa: E402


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

    face = render.Face(args.data_tool, args.uri, args.icon_template, args.stylesheet)
    # The page's checks run when rendering too: the build warns of a fault.
    with render.Renderer(face, args.chromium, check.page_scripts()) as renderer:
        if args.render:
            load = renderer.load()
            renderer.pictures(load.bbox, *args.render)
            # Every request left unanswered, the pictures' too.
            for f in check.load_faults(face, renderer.unanswered, load.findings):
                print(f"warning: {f}", file=sys.stderr)
            return 0
        faults = check.check(renderer, args.compare_with)
    for f in faults:
        print(f)
    if args.expect:
        lines, ok = check.expected(faults, args.expect)
        for line in lines:
            print(line)
        return 0 if ok else 1
    print(f"{len(faults)} faults" if faults else "pedal face OK")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
