#!/bin/bash
# The amd64 package's files, unpacked into a temporary root instead of
# installed: Debian's lv2ls and lv2info find every plug-in of its bundles
# through LV2_PATH, with the library inside that root, and the packaged
# rotary-render renders a tone through the plug-in into stereo audio in which
# the two microphones differ.
# Usage: check-hosts.sh DEB
set -euo pipefail
deb=$1
fail() { echo "FAIL: $*" >&2; exit 1; }

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
export LV2_PATH=$root/usr/lib/lv2

mapfile -t uris < <(lv2ls)
[ ${#uris[@]} -gt 0 ] || fail "lv2ls finds no plug-in on LV2_PATH=$LV2_PATH"
for uri in "${uris[@]}"; do
  info=$(lv2info "$uri") || fail "lv2info cannot describe <$uri>"
  grep -q "Binary: *file://$root/usr/lib/lv2/[^/]*\.lv2/[^/]*\.so" <<< "$info" ||
    fail "lv2info shows no library inside the package for <$uri>"
  echo "found <$uri>"
done

"$root/usr/bin/rotary-render" --help | grep -q "^Usage: rotary-render" || fail "rotary-render --help"
sox -n -r 48000 -c 1 -b 32 -e float "$root/in.wav" synth 2 sine 3000 sine 300 remix 1,2 vol 0.4
"$root/usr/bin/rotary-render" --quiet --set speed=fast "$root/in.wav" "$root/out.wav" ||
  fail "the packaged rotary-render could not render"
channels=$(soxi -c "$root/out.wav")
[ "$channels" = 2 ] || fail "the render has $channels channels, not 2"
level() { sox "$root/out.wav" -n "$@" stat 2>&1 | awk '/^RMS +amplitude/ {print $3}'; }
rms=$(level)
difference=$(level remix 1,2v-1)
echo "render: RMS $rms, RMS of left minus right $difference"
awk -v a="$rms" -v d="$difference" 'BEGIN { exit !(a > 0.05 && d > 0.01) }' ||
  fail "the render is silent or the microphones do not differ"
