#!/bin/bash
# Installs the Debian packages one purpose needs, only those that are missing.
# Usage: tools/install-deps.sh main|package|test [extra-package ...]
#   main     build the plug-in, the renderer and the demo (tools/main.sh)
#   package  main, plus what tools/package.sh needs
#   test     package, plus what the tests and benchmarks need
# The lists are tools/packages/PURPOSE.txt, one package a line; a package
# of another architecture (NAME:ARCH) comes through Debian multiarch, and the
# architecture is added to dpkg's when it is not there yet.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
me="install-deps"

die() { echo "$me: $*" >&2; exit 1; }

purpose=${1:-}
case "$purpose" in
  main) lists=(main) ;;
  package) lists=(main package) ;;
  test) lists=(main package test) ;;
  *) echo "usage: tools/install-deps.sh main|package|test [extra-package ...]" >&2; exit 2 ;;
esac
shift

packages=()
for list in "${lists[@]}"; do
  while read -r line; do
    line=${line%%#*}
    [ -n "${line// /}" ] && packages+=($line)
  done < "$here/packages/$list.txt"
done
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

# Foreign architectures the missing packages need that dpkg does not know yet
# (dpkg is asked only when a package names one).
add_arches=()
for p in "${missing[@]}"; do
  [[ "$p" == *:* ]] || continue
  arch=${p##*:}
  [ -n "${known:-}" ] || known=" $(dpkg --print-architecture) $(dpkg --print-foreign-architectures | tr '\n' ' ')"
  [[ "$known" == *" $arch "* ]] || { add_arches+=("$arch"); known+="$arch "; }
done
add_first=""
for arch in "${add_arches[@]}"; do add_first+="dpkg --add-architecture $arch && "; done

command=(apt-get install -y --no-install-recommends "${missing[@]}")
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo > /dev/null ||
    die "packages missing and not root (no sudo either); as root run: ${add_first}apt-get update && ${command[*]}"
  sudo=(sudo)
fi
for arch in "${add_arches[@]}"; do
  echo "$me: adding the architecture $arch to dpkg's (for ${missing[*]})"
  "${sudo[@]}" dpkg --add-architecture "$arch" || die "dpkg --add-architecture $arch failed"
done
echo "$me: installing ${#missing[@]} missing packages: ${missing[*]}"
# Only the updating is quiet; the download and installation show progress.
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q > /dev/null ||
  die "apt-get update failed (see above); check the package sources in /etc/apt/sources.list*"
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive "${command[@]}" ||
  die "apt-get could not install: ${missing[*]} (see above); check the package sources and the network"
