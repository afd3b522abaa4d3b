#!/bin/bash
# A package's Depends against what its programs and libraries really use:
# it names the plain runtime packages of its architecture (no build-machine
# package: no architecture qualifier, no -cross suffix); its libc6 minimum is
# the highest GLIBC_ symbol version any of its ELF files needs, and higher
# only where that is older than 2.28 (Debian's symbols files raise a few
# symbols of the oldest versions: sysconf@GLIBC_2.17 asks for 2.34 on
# arm64); libstdc++6 has a minimum too.
# Usage: check-depends.sh DEB amd64|arm64
set -euo pipefail
deb=$1 arch=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
case "$arch" in
  amd64) prefix="" ;;
  arm64) prefix=aarch64-linux-gnu- ;;
  *) fail "unknown architecture $arch" ;;
esac
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
[[ "$depends" != *:* && "$depends" != *-cross* ]] || fail "Depends names build-machine packages"
[[ "$depends" =~ (^|, )libc6\ \(\>=\ ([0-9.]+)\) ]] || fail "Depends names no versioned libc6"
libc=${BASH_REMATCH[2]}
[[ "$depends" =~ (^|, )libstdc\+\+6\ \(\>=\ [^\)]+\) ]] || fail "Depends names no versioned libstdc++6"

# The symbol versions each ELF file needs (readelf's "Version needs"
# section); the highest of all of them.
needed=""
while IFS= read -r -d '' f; do
  [ "$(head -c 4 "$f" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
  versions=$("${prefix}readelf" --version-info --wide "$f" | grep -o 'Name: GLIBC_[0-9.]*' | sed 's/.*GLIBC_//' || true)
  [ -n "$versions" ] || fail "${f#"$root"} needs no GLIBC_ version"
  highest=$(sort -V <<< "$versions" | tail -n 1)
  echo "${f#"$root"}: GLIBC_$highest"
  needed=$(printf '%s\n%s\n' "$needed" "$highest" | sed '/^$/d' | sort -V | tail -n 1)
done < <(find "$root/usr" -type f -print0)
[ -n "$needed" ] || fail "no ELF file in the package"

older() { [ "$1" != "$2" ] && [ "$(printf '%s\n%s\n' "$1" "$2" | sort -V | head -n 1)" = "$1" ]; }
older "$libc" "$needed" && fail "libc6 (>= $libc) is older than GLIBC_$needed, which the package needs"
if [ "$libc" != "$needed" ] && ! older "$needed" 2.28; then
  fail "libc6 (>= $libc) asks for more than GLIBC_$needed, the highest version the package needs"
fi
echo "$arch: libc6 (>= $libc) for GLIBC_$needed"
