#!/bin/bash
# The packaged rotary-render, run from a package's unpacked files: it names
# each plug-in lv2ls finds there with --list and renders a tone through it
# into stereo audio in which the two microphones differ, and man finds its
# page in the package's layout.
# The arm64 renderer runs under qemu-aarch64 -L ROOT, ROOT being the
# unpacked package: the emulator looks up every path in ROOT first and falls
# back to the build machine's own tree, where the arm64 loader
# (/lib/ld-linux-aarch64.so.1) and the runtime libraries under
# /usr/lib/aarch64-linux-gnu come from Debian's :arm64 packages.
# Usage: check-renderer.sh DEB amd64|arm64
set -euo pipefail
deb=$1 arch=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
export LV2_PATH=$root/usr/lib/lv2
case "$arch" in
  amd64) run=() ;;
  arm64) run=(qemu-aarch64 -L "$root") ;;
  *) fail "unknown architecture $arch" ;;
esac
render=("${run[@]}" "$root/usr/bin/rotary-render")
[ -f "$root/usr/bin/rotary-render" ] || fail "the package has no /usr/bin/rotary-render"

page=$(MANPATH=$root/usr/share/man man -w rotary-render) || fail "man finds no page for rotary-render"
[ "$page" = "$root/usr/share/man/man1/rotary-render.1.gz" ] || fail "man finds the page at $page"
MANWIDTH=80 man -l "$page" 2> /dev/null | grep -q '^NAME' || fail "man cannot format $page"

mapfile -t uris < <(lv2ls)
[ ${#uris[@]} -gt 0 ] || fail "lv2ls finds no plug-in in the package"
sox -n -r 48000 -c 1 -b 32 -e float "$root/in.wav" synth 2 sine 3000 sine 300 remix 1,2 vol 0.4
level() { sox "$root/out.wav" -n "$@" stat 2>&1 | awk '/^RMS +amplitude/ {print $3}'; }
for uri in "${uris[@]}"; do
  listing=$("${render[@]}" --uri "$uri" --list) || fail "rotary-render --list fails for <$uri>"
  [[ "${listing%%$'\n'*}" == "Plug-in: "*" <$uri>" ]] ||
    fail "rotary-render --uri $uri --list names another plug-in: ${listing%%$'\n'*}"
  "${render[@]}" --quiet --uri "$uri" --set speed=fast "$root/in.wav" "$root/out.wav" ||
    fail "the packaged rotary-render could not render through <$uri>"
  channels=$(soxi -c "$root/out.wav")
  [ "$channels" = 2 ] || fail "the render through <$uri> has $channels channels, not 2"
  rms=$(level)
  difference=$(level remix 1,2v-1)
  echo "$arch render through <$uri>: RMS $rms, RMS of left minus right $difference"
  awk -v a="$rms" -v d="$difference" 'BEGIN { exit !(a > 0.05 && d > 0.01) }' ||
    fail "the render through <$uri> is silent or the microphones do not differ"
done
