#!/bin/bash
# Measures the plug-in's run at 48 kHz in 256-frame blocks, in the Release
# build: nanoseconds per sample and real-time factor (Google Benchmark), and
# instructions per sample counted by callgrind on a fixed render (the same
# count on every run of the same binary). Then the per-component benchmarks.
#
# Usage: tools/bench.sh [--quick] [--no-components] [--profile CONFIG]
#   --quick          shorter timing runs (noisier)
#   --no-components  skip the per-component benchmarks
#   --profile CONFIG also write callgrind_annotate's per-line profile of one
#                    configuration to build-bench/profile-CONFIG.txt
# Configurations: defaults, fast (speed Fast, doppler 0.75, reflections and
# angle filter on), parking, ramp, tail-defaults and tail-fast (silence right
# after loud noise; compare with defaults and fast, which are steady noise).
set -euo pipefail
cd "$(dirname "$0")/.."

min_time=1
components=1
profile=""
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) min_time=0.2 ;;
    --no-components) components=0 ;;
    --profile) profile="$2"; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

tools/install-deps.sh test

# -g only adds line tables for the profile (DWARF 4, which valgrind reads);
# the code is that of Release.
build=build-bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-gdwarf-4 \
  -DROTARY_BUILD_TESTS=OFF -DROTARY_BUILD_BENCH=ON > /dev/null
cmake --build "$build" -j "$(nproc)" > /dev/null

configs="defaults fast parking ramp tail-defaults tail-fast"
declare -A instructions
for c in $configs; do
  out="$build/callgrind-$c.out"
  frames=$(valgrind --tool=callgrind --callgrind-out-file="$out" --collect-atstart=no \
             --toggle-collect=rotary_measured_blocks "$build/bench/callgrind_render" "$c" 2>/dev/null | awk '{print $2}')
  total=$(awk '/^(summary|totals):/ {print $2; exit}' "$out")
  instructions[$c]=$(awk -v t="$total" -v f="$frames" 'BEGIN {printf "%.1f", t / f}')
done
if [ -n "$profile" ]; then
  callgrind_annotate --auto=yes --inclusive=no "$build/callgrind-$profile.out" > "$build/profile-$profile.txt"
  echo "Per-line profile of $profile: $build/profile-$profile.txt"
fi

csv="$build/plugin-bench.csv"
"$build/bench/plugin_bench" --benchmark_min_time="$min_time" \
  --benchmark_out="$csv" --benchmark_out_format=csv
if [ "$components" = 1 ]; then
  "$build/bench/component_bench" --benchmark_min_time="$min_time"
fi

echo
echo "run() at 48 kHz, 256-frame blocks"
printf '%-14s %14s %10s %12s\n' configuration instr/sample ns/sample realtime-x
for c in $configs; do
  awk -F, -v name="run/$c/manual_time" -v ir="${instructions[$c]}" '
    NR == 1 || /^name,/ { for (i = 1; i <= NF; ++i) col[$i] = i; next }
    { n = $1; gsub(/"/, "", n) }
    n == name { printf "%-14s %14s %10.1f %12.1f\n", substr(name, 5, length(name) - 16), ir,
                $col["\"ns/sample\""], $col["\"xRealTime\""] }' "$csv"
done
awk -v a="${instructions[tail-defaults]}" -v b="${instructions[defaults]}" \
    -v c="${instructions[tail-fast]}" -v d="${instructions[fast]}" \
    'BEGIN {printf "tail / steady noise, instructions: defaults %.3f, fast %.3f\n", a / b, c / d}'
awk -F, '
  NR == 1 || /^name,/ { for (i = 1; i <= NF; ++i) col[$i] = i; next }
  { n = $1; gsub(/"/, "", n); ns[n] = $col["\"ns/sample\""] }
  END { printf "tail / steady noise, time: defaults %.3f, fast %.3f\n",
        ns["run/tail-defaults/manual_time"] / ns["run/defaults/manual_time"],
        ns["run/tail-fast/manual_time"] / ns["run/fast/manual_time"] }' "$csv"
