#!/bin/bash
# Says whether LV2 hosts find the plug-ins of an installed bundle more than
# once (a source install in ~/.lv2 beside the tumbrel-rotary package, say),
# which copy they use and how to remove one; prints nothing when they find
# one copy and the package is not installed.
# The answer is lilv's own, asked through lv2info in the caller's
# environment: hosts search LV2_PATH or, without it, lilv's default path
# (~/.lv2 before /usr/lib/lv2). With two copies lilv warns "Duplicate
# plugin" and keeps the description of the first folder on the path that
# holds one, but Debian 12's lilv (0.24) loads the library of whichever
# copy's path sorts first, so the two can come from different copies.
# Usage: tools/lv2-copies.sh BUNDLE [REMOVE]
#   BUNDLE  the copy just installed, e.g. ~/.lv2/rotary.lv2
#   REMOVE  the command that removes that copy (default: rm -r BUNDLE)
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: tools/lv2-copies.sh BUNDLE [REMOVE]" >&2; exit 2; }
bundle=$(cd "$1" && pwd) || exit 2
remove=${2:-rm -r $bundle}
package=tumbrel-rotary
packaged=/usr/lib/lv2/rotary.lv2

# The bundle's plug-ins: the manifest's subjects typed lv2:Plugin, one
# statement each as the build writes them.
mapfile -t uris < <(awk '/^<[^>]*>$/ { subject = substr($0, 2, length($0) - 2); next }
  subject != "" && /^[ \t]+a lv2:Plugin/ { print subject } { subject = "" }' "$bundle/manifest.ttl")
[ ${#uris[@]} -gt 0 ] || { echo "lv2-copies: no plug-in in $bundle/manifest.ttl" >&2; exit 2; }

version=$(dpkg-query -W -f='${db:Status-Status} ${Version}' "$package" 2> /dev/null || true)
case "$version" in
  "installed "*) version=${version#installed } ;;
  *) version="" ;;
esac

errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
# Every copy lilv reports, in the order of the path, and the one it uses.
copies=() used="" library=""
for uri in "${uris[@]}"; do
  info=$(lv2info "$uri" 2> "$errors") || continue
  while read -r folder; do
    folder=${folder%/}
    [[ " ${copies[*]:-} " == *" $folder "* ]] || copies+=("$folder")
  done < <(sed -n -e 's|.*\.\.\. found in file://\([^ ]*\).*|\1|p' -e 's|.*\.\.\. and  *file://\([^ ]*\) (ignored).*|\1|p' "$errors")
  if [ -z "$used" ]; then
    # The plug-in's own lines, one tab in; its window's are further in.
    used=$(sed -n 's|^\tBundle:[[:space:]]*file://||p' <<< "$info")
    used=${used%/}
    library=$(sed -n 's|^\tBinary:[[:space:]]*file://||p' <<< "$info")
  fi
done
duplicates=${#copies[@]}
[[ " ${copies[*]:-} " == *" $bundle "* ]] || copies=("$bundle" "${copies[@]}")
[ "$duplicates" -gt 1 ] || [ -n "$version" ] || [ -d "$packaged" ] || exit 0

where="lilv's default path (~/.lv2 first, then /usr/lib/lv2)"
[ -z "${LV2_PATH:-}" ] || where="LV2_PATH=$LV2_PATH"
# Names a copy: this install, the package's or another.
describe() {
  if [ "$1" = "$bundle" ]; then echo "$1 (this install)"
  elif [ "$1" = "$packaged" ] && [ -n "$version" ]; then echo "$1 (the $package package $version)"
  else echo "$1"; fi
}
if [ -n "$version" ]; then
  echo "The $package package $version is installed too, in $packaged."
  [[ " ${copies[*]:-} " == *" $packaged "* ]] || copies+=("$packaged")
elif [ -d "$packaged" ]; then
  echo "Another copy of the bundle is in $packaged."
  [[ " ${copies[*]:-} " == *" $packaged "* ]] || copies+=("$packaged")
fi
if [ "$duplicates" -gt 1 ]; then
  echo "LV2 hosts find $duplicates copies of the plug-ins on $where, and lilv warns \"Duplicate plugin\":"
  for copy in "${copies[@]}"; do echo "  $(describe "$copy")"; done
fi
if [ -z "$used" ]; then
  echo "Hosts find none of them on $where."
else
  echo "On $where, hosts use the copy in $(describe "$used")."
  [ "${library%/*}" = "$used" ] ||
    echo "But lilv loads the library of another copy, $library, with that description."
fi
[ "$duplicates" -gt 1 ] || [ -z "${LV2_PATH:-}" ] || echo "Hosts without LV2_PATH find both copies, and lilv warns \"Duplicate plugin\"."
echo "To keep one copy, remove one of them:"
for copy in "${copies[@]}"; do
  if [ "$copy" = "$bundle" ]; then echo "  this install: $remove"
  elif [ "$copy" = "$packaged" ] && [ -n "$version" ]; then echo "  the package: sudo apt remove $package"
  else echo "  $copy: rm -r $copy"; fi
done
