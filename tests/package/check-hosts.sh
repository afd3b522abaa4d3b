#!/bin/bash
# A package's files, unpacked into a temporary root instead of installed:
# Debian's lv2ls and lv2info find one plug-in in each library the bundle is
# built with (LIBRARY ..., file names), each plug-in in a library of its own
# inside that root, through LV2_PATH. They read the descriptions alone, so
# they check the arm64 package on any machine.
# Usage: check-hosts.sh DEB LIBRARY...
set -euo pipefail
deb=$1
shift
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
  binary=$(sed -n 's|^\tBinary:[[:space:]]*file://||p' <<< "$info")  # the plug-in's, not its window's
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
