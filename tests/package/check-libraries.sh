#!/bin/bash
# The libraries a package ships, unpacked: its bundle holds exactly the
# libraries the bundle is built with (the window's UI_LIBRARY and the
# plug-ins' LIBRARY ..., file names), every one is built for the package's
# architecture, a plug-in's exports lv2_descriptor alone and needs only the
# language runtimes, the window's exports lv2ui_descriptor alone and needs
# Xlib and cairo besides, and all keep their hardening through the
# stripping (check-depends.sh checks what the package depends on).
# Usage: check-libraries.sh DEB amd64|arm64 SOURCE_DIR UI_LIBRARY LIBRARY...
set -euo pipefail
deb=$1 arch=$2 source=$3 ui=$4
shift 3
expected=$(IFS=';'; echo "$*")
fail() { echo "FAIL: $*" >&2; exit 1; }

case "$arch" in
  amd64) machine="Advanced Micro Devices X86-64" processor=x86_64 prefix="" ;;
  arm64) machine="AArch64" processor=aarch64 prefix=aarch64-linux-gnu- ;;
  *) fail "unknown architecture $arch" ;;
esac
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"

bundles=()
for b in "$root"/usr/lib/lv2/*.lv2; do [ -d "$b" ] && bundles+=("$b"); done
[ ${#bundles[@]} -eq 1 ] || fail "expected one bundle under /usr/lib/lv2, found ${#bundles[@]}"
for bundle in "${bundles[@]}"; do
  libraries=("$bundle"/*.so)
  [ -e "${libraries[0]}" ] || fail "no library in ${bundle#"$root"}"
  for library in "${libraries[@]}"; do
    found=$(readelf -h "$library" | sed -n 's/^ *Machine: *//p')
    [ "$found" = "$machine" ] || fail "${library#"$root"} is built for '$found', not $machine"
    window=()
    [ "$(basename "$library")" = "$ui" ] && window=(-DEXPORT=lv2ui_descriptor "-DEXTRA_NEEDED=libX11.so.6;libcairo.so.2")
    cmake -DNM=${prefix}nm -DREADELF=${prefix}readelf "${window[@]}" -DLIBRARY="$library" \
      -P "$source/tests/bundle/check_library.cmake"
  done
  cmake -DREADELF=${prefix}readelf -DBUNDLE="$bundle" -DARCH=$processor "-DLIBRARIES=$expected" \
    -P "$source/tests/bundle/check_hardening.cmake"
done

echo "$arch: $* for $machine, one descriptor function each, hardened"
