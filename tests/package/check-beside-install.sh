#!/bin/bash
# A source install beside the package: the unpacked package's bundle stands
# for the package, a copy of it in a home's .lv2 for the install that
# tools/main.sh makes, and LV2_PATH orders the two as lilv's default path
# (~/.lv2 first) or the other way. For each order Debian's lv2ls lists each
# plug-in once and lv2info warns "Duplicate plugin"; tools/lv2-copies.sh,
# which main.sh runs after installing, names both copies, the one hosts use
# (the first on the path), the one whose library lilv loads when that is
# the other (the path that sorts first: home/ before pkg/ here), and how to
# remove each; with the install alone it says nothing.
# Usage: check-beside-install.sh DEB SOURCE_DIR
set -euo pipefail
deb=$1 source=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/pkg"
package=$work/pkg/usr/lib/lv2
home=$work/home/.lv2
mkdir -p "$home"
cp -r "$package/rotary.lv2" "$home/"
export HOME=$work/home
remove="cmake --build build --target uninstall"
mapfile -t uris < <(LV2_PATH=$package lv2ls)
[ ${#uris[@]} -gt 0 ] || fail "lv2ls finds no plug-in in the package"

# case | LV2_PATH | lines the report must hold ('|'-separated)
cases=(
  "install first|$home:$package|On LV2_PATH=$home:$package, hosts use the copy in $home/rotary.lv2 (this install).|  $home/rotary.lv2 (this install)|  $package/rotary.lv2|  this install: $remove|  $package/rotary.lv2: rm -r $package/rotary.lv2"
  "package first|$package:$home|On LV2_PATH=$package:$home, hosts use the copy in $package/rotary.lv2.|But lilv loads the library of another copy, $home/rotary.lv2/${uris[0]##*/}.so, with that description.|  this install: $remove"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name path expected <<< "$entry"
  export LV2_PATH=$path
  listed=$(lv2ls 2> /dev/null | sort)
  [ "$listed" = "$(printf '%s\n' "${uris[@]}" | sort)" ] || fail "$name: lv2ls lists $listed"
  warnings=$(lv2info "${uris[0]}" 2>&1 > /dev/null)
  grep -qF "warning: Duplicate plugin <${uris[0]}>" <<< "$warnings" || fail "$name: lv2info gives no duplicate warning"
  report=$("$source/tools/lv2-copies.sh" "$home/rotary.lv2" "$remove")
  grep -qF "LV2 hosts find 2 copies of the plug-ins on LV2_PATH=$path" <<< "$report" ||
    fail "$name: the report does not count the copies: $report"
  IFS='|' read -r -a lines <<< "$expected"
  for line in "${lines[@]}"; do
    grep -qxF -- "$line" <<< "$report" || fail "$name: no line '$line' in: $report"
  done
  [ "$name" != "install first" ] || ! grep -q "library of another copy" <<< "$report" ||
    fail "$name: reports a library of another copy: $report"
  echo "$name: ok"
done

export LV2_PATH=$home
report=$("$source/tools/lv2-copies.sh" "$home/rotary.lv2" "$remove")
status=$(dpkg-query -W -f='${db:Status-Status}' tumbrel-rotary 2> /dev/null || true)
if [ "$status" = installed ] || [ -d /usr/lib/lv2/rotary.lv2 ]; then
  # This machine has the package's copy: the report names it.
  grep -q "in /usr/lib/lv2/rotary.lv2.$" <<< "$report" || fail "install alone: the installed package goes unsaid: $report"
else
  [ -z "$report" ] || fail "install alone: reports $report"
fi
echo "install alone: ok"
