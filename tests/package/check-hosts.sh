#!/bin/bash
# A package's files, unpacked into a temporary root instead of installed:
# Debian's lv2ls and lv2info find one plug-in in each library the bundle is
# built with (LIBRARY ..., file names), each plug-in in a library of its own
# inside that root, through LV2_PATH. On amd64, which ships rotary-render,
# the packaged renderer renders a tone through each of them into stereo
# audio in which the two microphones differ.
# Usage: check-hosts.sh DEB amd64|arm64 LIBRARY...
set -euo pipefail
deb=$1 arch=$2
shift 2
libraries=("$@")
fail() { echo "FAIL: $*" >&2; exit 1; }
[ ${#libraries[@]} -gt 0 ] || fail "no library named to look for"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
export LV2_PATH=$root/usr/lib/lv2

mapfile -t uris < <(lv2ls)
[ ${#uris[@]} -eq ${#libraries[@]} ] ||
  fail "lv2ls finds ${#uris[@]} plug-in(s) on LV2_PATH=$LV2_PATH, expected one in each of ${libraries[*]}"
declare -A holder
for uri in "${uris[@]}"; do
  info=$(lv2info "$uri") || fail "lv2info cannot describe <$uri>"
  binary=$(sed -n 's|^[[:space:]]*Binary:[[:space:]]*file://||p' <<< "$info")
  [[ "$binary" == "$root"/usr/lib/lv2/*.lv2/*.so ]] || fail "lv2info shows no library inside the package for <$uri>"
  [ -f "$binary" ] || fail "the library of <$uri> is not in the package: ${binary#"$root"}"
  name=${binary##*/}
  [ -z "${holder[$name]:-}" ] || fail "<$uri> and <${holder[$name]}> share $name"
  holder[$name]=$uri
  echo "found <$uri> in ${binary#"$root"}"
done
for library in "${libraries[@]}"; do
  [ -n "${holder[$library]:-}" ] || fail "no plug-in found in $library"
done

[ "$arch" = amd64 ] || exit 0
"$root/usr/bin/rotary-render" --help | grep -q "^Usage: rotary-render" || fail "rotary-render --help"
sox -n -r 48000 -c 1 -b 32 -e float "$root/in.wav" synth 2 sine 3000 sine 300 remix 1,2 vol 0.4
level() { sox "$root/out.wav" -n "$@" stat 2>&1 | awk '/^RMS +amplitude/ {print $3}'; }
for uri in "${uris[@]}"; do
  "$root/usr/bin/rotary-render" --quiet --uri "$uri" --set speed=fast "$root/in.wav" "$root/out.wav" ||
    fail "the packaged rotary-render could not render through <$uri>"
  channels=$(soxi -c "$root/out.wav")
  [ "$channels" = 2 ] || fail "the render through <$uri> has $channels channels, not 2"
  rms=$(level)
  difference=$(level remix 1,2v-1)
  echo "render through <$uri>: RMS $rms, RMS of left minus right $difference"
  awk -v a="$rms" -v d="$difference" 'BEGIN { exit !(a > 0.05 && d > 0.01) }' ||
    fail "the render through <$uri> is silent or the microphones do not differ"
done
