#!/bin/bash
# Builds the Debian packages of the plug-in for amd64 and arm64 into OUTDIR,
# each with the bundle under /usr/lib/lv2 and rotary-render (with its man
# page) under /usr/bin:
#   tumbrel-rotary_VERSION_amd64.deb
#   tumbrel-rotary_VERSION_arm64.deb  cross-built with
#                                     cmake/aarch64-linux-gnu.cmake against
#                                     Debian's arm64 lilv and libsndfile
#                                     (multiarch)
# VERSION is the CMake project version. Depends is computed by dpkg-shlibdeps
# from the symbols files of the architecture's own runtime packages, so the
# versions follow the symbol versions the programs and libraries use.
# Usage: tools/package.sh [OUTDIR]   (default build-package)
set -euo pipefail
cd "$(dirname "$0")/.."
me="package"
die() { echo "$me: $*" >&2; exit 1; }

tools/install-deps.sh package

out=${1:-build-package}
mkdir -p "$out" || die "cannot create $out"
out=$(cd "$out" && pwd)
rm -f "$out"/*.deb
name=tumbrel-rotary
maintainer="Tumbrel developers <dev@tumbrel.audio>"
jobs=$(nproc)
# The packages' dates: that of the last commit, so that a rebuild of the
# same commit gives the same files.
epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2> /dev/null || date +%s)}
export SOURCE_DATE_EPOCH=$epoch

# Configures, builds and installs one architecture into its staging tree.
build() {
  local arch=$1 dir=$out/build-$1
  shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DROTARY_BUILD_TESTS=OFF -DROTARY_BUILD_BENCH=OFF "$@" > "$dir.log" ||
    die "configuring for $arch failed; see $dir.log"
  cmake --build "$dir" -j "$jobs" >> "$dir.log" || die "building for $arch failed; see $dir.log"
}

# Stages, describes and builds the package of one architecture.
package() {
  local arch=$1 strip=$2 dir=$out/build-$1
  local work=$out/work-$arch
  local root=$work/debian/$name
  rm -rf "$work"
  mkdir -p "$root/DEBIAN"
  DESTDIR=$root cmake --install "$dir" > /dev/null || die "installing the $arch build failed"
  local version
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$dir/CMakeCache.txt")
  [ -n "$version" ] || die "no project version in $dir/CMakeCache.txt"

  local doc=$root/usr/share/doc/$name
  rm -f "$doc/LICENSE"
  {
    echo "Tumbrel Rotary, an LV2 rotary loudspeaker cabinet"
    echo "Upstream: https://tumbrel.audio/"
    echo
    cat LICENSE
  } > "$doc/copyright"
  printf '%s (%s) unstable; urgency=medium\n\n  * Release %s.\n\n -- %s  %s\n' \
    "$name" "$version" "$version" "$maintainer" "$(date -u -R -d "@$epoch")" | gzip -9n > "$doc/changelog.gz"
  find "$root/usr/share/man" -type f -name '*.[0-9]' -exec gzip -9n {} + 2> /dev/null || true

  # Every program and library, stripped with the target's binutils; the
  # control-flow property note stays.
  local elves=()
  while IFS= read -r -d '' f; do
    if [ "$(head -c 4 "$f" | od -An -c | tr -d ' ')" = '177ELF' ]; then elves+=("$f"); fi
  done < <(find "$root/usr" -type f -print0)
  [ ${#elves[@]} -gt 0 ] || die "no program or library staged for $arch"
  "$strip" --strip-unneeded --remove-section=.comment "${elves[@]}"

  find "$root" -type d -exec chmod 0755 {} +
  find "$root/usr" -type f -exec chmod 0644 {} +
  [ -d "$root/usr/bin" ] && chmod 0755 "$root"/usr/bin/*

  # dpkg-shlibdeps reads debian/control of a source tree. For arm64 it finds
  # the libraries in the multiarch folder of the arm64 runtime packages
  # (libc6:arm64 and the rest), not in the cross toolchain's: the toolchain's
  # copies (libc6-arm64-cross) come with shlibs files that ask for their
  # own whole version (libc6 >= 2.36) and name the -cross packages.
  printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$name" "$name" > "$work/debian/control"
  local depends
  depends=$(cd "$work" && DEB_HOST_ARCH=$arch dpkg-shlibdeps -O "${elves[@]/#/-e}") ||
    die "dpkg-shlibdeps failed for $arch"
  depends=${depends#shlibs:Depends=}

  cat > "$root/DEBIAN/control" <<CONTROL
Package: $name
Version: $version
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $(du -sk --exclude=DEBIAN "$root" | cut -f1)
Depends: $depends
Provides: lv2-plugin
Section: sound
Priority: optional
Homepage: https://tumbrel.audio/
Description: rotary loudspeaker cabinet LV2 plug-in
 Tumbrel Rotary simulates a rotary loudspeaker cabinet: the treble plays
 through a spinning horn, the bass through a spinning drum, picked up by two
 microphones, with Doppler vibrato, tremolo and stereo motion. Stop, Slow
 and Fast switch motors that ramp, brake and park like real ones.
 .
 It runs in any LV2 host (mono in, stereo out) and is safe for real-time
 use. Its window shows the horn and the drum turning, with the controls.
 .
 rotary-render renders audio files through the plug-in offline.
CONTROL
  (cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum > DEBIAN/md5sums)
  chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"

  local deb=$out/${name}_${version}_$arch.deb
  dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" > /dev/null || die "dpkg-deb failed for $arch"
  echo "$me: $deb"
}

build amd64 &
native=$!
build arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DROTARY_BUILD_TOOLS=ON
wait "$native" || exit 1
package amd64 strip
package arm64 aarch64-linux-gnu-strip
