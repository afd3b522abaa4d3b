#!/bin/bash
# Installs what is missing, builds and runs every test, in stages: native,
# Debian packages, sanitizers, threads, fuzzer, AArch64. It stops at the
# first stage that fails and ends with a table of the stages, why each
# skipped test was skipped, and one verdict line over all of them; the exit
# status is non-zero when anything failed.
# The hour-long soak is left out (label "soak"); run it with
#   ctest --test-dir build -L soak -V
# FUZZ_SECONDS sets how long the fuzzers run in all (default 60, shared
# equally by the plug-ins' fuzzers).
set -euo pipefail
cd "$(dirname "$0")/.."

# --- Bookkeeping for the summary --------------------------------------------
summary=$(mktemp -d)
stages=(native package asan tsan fuzz aarch64)
current=""
# Starts a stage: its counts go to $summary/STAGE.
stage() { current=$1; : > "$summary/$current"; }
# Records one check of the current stage that is not a CTest test (the
# fuzzer's runs): reaching the line after the command means it passed.
passed_check() { echo "check passed 1" >> "$summary/$current"; }
# ctest as usual, with its output also kept, so that the counts, the skipped
# tests and their reasons (from the test's own output) can be summed up. A
# selection that finds no test is an error, not a pass.
ctest() {
  local dir="" args=("$@") status=0 i
  for ((i = 0; i < ${#args[@]}; ++i)); do
    [ "${args[i]}" = --test-dir ] && dir=${args[i + 1]}
  done
  command ctest --no-tests=error "$@" 2>&1 | tee "$summary/ctest.out" || status=$?
  awk -v dir="$dir" '
    / tests passed, [0-9]+ tests? failed out of [0-9]+/ { total = $NF; failed = $(NF - 5) }
    /^[ \t]+[0-9]+ - .* \(Skipped\)$/ { sub(/^[ \t]+[0-9]+ - /, ""); sub(/ \(Skipped\)$/, ""); skipped[++n] = $0 }
    END {
      print "ctest total " total + 0
      print "ctest failed " failed + 0
      print "ctest skipped " n + 0
      for (i = 1; i <= n; ++i) print "skip " dir " " skipped[i]
    }' "$summary/ctest.out" >> "$summary/$current"
  return "$status"
}
# Why a test was skipped: the lines GoogleTest prints after "Skipped".
skip_reason() {
  local log=$1/Testing/Temporary/LastTest.log name=$2
  [ -f "$log" ] || { echo "(no log)"; return; }
  awk -v name="$name" '
    $0 ~ "^[0-9]+/[0-9]+ Test: " && substr($0, index($0, ": ") + 2) == name { inside = 1; next }
    inside && /^<end of output>$/ { exit }
    inside && /: Skipped$/ { reading = 1; next }
    inside && reading && (/^$/ || /^\[  SKIPPED \]/) { exit }
    inside && reading { printf "%s%s", (said++ ? " " : ""), $0 }
    END { if (!said) printf "(no reason given)"; print "" }' "$log"
}
report() {
  local status=$? name total passed failed skipped result
  local all_passed=0 all_failed=0 all_skipped=0 reasons=""
  echo
  echo "=== Summary ==="
  printf '%-9s %7s %7s %8s  %s\n' stage passed failed skipped result
  for name in "${stages[@]}"; do
    if [ ! -f "$summary/$name" ]; then
      printf '%-9s %7s %7s %8s  %s\n' "$name" - - - "not run"
      continue
    fi
    total=$(awk '/^ctest total/ {t += $3} /^check passed/ {t += $3} END {print t + 0}' "$summary/$name")
    failed=$(awk '/^ctest failed/ {f += $3} END {print f + 0}' "$summary/$name")
    skipped=$(awk '/^ctest skipped/ {s += $3} END {print s + 0}' "$summary/$name")
    passed=$((total - failed - skipped))
    result=passed
    if [ "$total" -eq 0 ] || { [ "$name" = "$current" ] && [ "$status" -ne 0 ]; }; then
      result=FAILED
      # A build or a command that is not a test failed, or the stage ran
      # nothing and so checked nothing: count it as one failure.
      [ "$failed" -eq 0 ] && failed=1
      [ "$total" -eq 0 ] && result="FAILED (no test ran)" && status=1
    fi
    printf '%-9s %7d %7d %8d  %s\n' "$name" "$passed" "$failed" "$skipped" "$result"
    all_passed=$((all_passed + passed)); all_failed=$((all_failed + failed)); all_skipped=$((all_skipped + skipped))
    while read -r _ dir test; do
      reasons+="  $name: $test: $(skip_reason "$dir" "$test")"$'\n'
    done < <(grep '^skip ' "$summary/$name" || true)
  done
  if [ -n "$reasons" ]; then
    echo "Skipped tests:"
    printf '%s' "$reasons"
  fi
  rm -rf "$summary"
  echo "verdict: $all_passed passed, $all_failed failed, $all_skipped skipped"
  exit "$status"
}
trap report EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

tools/install-deps.sh test

jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-60}

stage native
echo "=== native build and tests (x86-64) ==="
# The main job configures the same tree without tests and benchmarks.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DROTARY_BUILD_TESTS=ON -DROTARY_BUILD_BENCH=ON
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure -LE soak

# The .deb packages for amd64 and arm64, checked by lintian, unpacked, in
# Debian's hosts.
stage package
echo "=== Debian packages (amd64, arm64) ==="
tools/package.sh build-package
cmake -S tests/package -B build-package/tests -DPACKAGE_DIR=build-package > /dev/null
ctest --test-dir build-package/tests -j "$jobs" --output-on-failure

# The same suite with every memory error, leak and undefined operation fatal.
stage asan
echo "=== AddressSanitizer + UndefinedBehaviorSanitizer build and tests ==="
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DROTARY_SANITIZE=address,undefined
cmake --build build-asan -j "$jobs"
# Debian's own hosts (lv2apply, lv2bench, jalv) lack the sanitizer runtime
# that a sanitized plug-in library needs, so they cannot load this build's
# bundle (label foreign-host); the native run above covers them.
ctest --test-dir build-asan -j "$jobs" --output-on-failure -LE 'soak|foreign-host'


# Instances on many threads, with every data race reported.
stage tsan
echo "=== ThreadSanitizer: many instances on many threads ==="
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DROTARY_SANITIZE=thread
cmake --build build-tsan -j "$jobs" --target instance_tests
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -L threads

# Each plug-in's fuzzer replays the committed corpus, then fuzzes from it for
# its share of the time. New inputs go to build-fuzz/corpus, which the
# fuzzers share (their scripts are the same); crashes are written to
# build-fuzz/.
stage fuzz
echo "=== libFuzzer: a fuzzer for each plug-in library ==="
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DROTARY_SANITIZE=address,undefined,fuzzer-no-link -DROTARY_BUILD_TESTS=OFF -DROTARY_BUILD_FUZZER=ON
cmake --build build-fuzz -j "$jobs" --target fuzzers
mapfile -t fuzzers < build-fuzz/fuzz/fuzzers.txt
[ ${#fuzzers[@]} -gt 0 ] || { echo "no fuzzer was built" >&2; exit 1; }
share=$(((fuzz_seconds + ${#fuzzers[@]} - 1) / ${#fuzzers[@]}))
echo "=== replay of the corpus, then ${share} s of fuzzing, for each of ${fuzzers[*]} ==="
mkdir -p build-fuzz/corpus
for fuzzer in "${fuzzers[@]}"; do
  "build-fuzz/fuzz/$fuzzer" -runs=0 fuzz/corpus
  passed_check
done
for fuzzer in "${fuzzers[@]}"; do
  "build-fuzz/fuzz/$fuzzer" -max_total_time="$share" -timeout=30 -print_final_stats=1 \
    -artifact_prefix=build-fuzz/ build-fuzz/corpus fuzz/corpus
  passed_check
done

# Last, so that ctest's summary of the Arm run closes the output. The cross
# build makes its own native renderer for the differential test.
stage aarch64
echo "=== AArch64 cross build, tests under qemu-aarch64 ==="
tools/build-aarch64.sh build-aarch64
ctest --test-dir build-aarch64 -j "$jobs" --output-on-failure -LE soak
