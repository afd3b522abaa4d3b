#!/bin/bash
# Measures both plug-ins' run side by side at 48 kHz in 256-frame blocks, in
# the Release build: instructions per sample counted by callgrind on a fixed
# render (the same count on every run of the same binary), nanoseconds per
# sample and real-time factor (Google Benchmark), on each code path of the
# libraries that this processor runs (x86-64: the baseline and x86-64-v3,
# plugin/CodePath.h), each path's figures beside the other's; then the instructions per
# sample of an AArch64 cross build, counted under qemu-aarch64 (valgrind
# does not run there) by the project's TCG plug-in on the same render; then
# the per-component benchmarks. Ends with the studio plug-in's cost at the
# defaults and with every feature on against the classic one's, on each
# path against the classic's on the same path, and fails if either is over
# its budget.
#
# Usage: tools/bench.sh [--quick] [--no-components] [--no-aarch64] [--profile CONFIG]
#   --quick          shorter timing runs (noisier)
#   --no-components  skip the per-component benchmarks
#   --no-aarch64     skip the AArch64 cross build and its counts
#   --profile CONFIG also write callgrind_annotate's per-line profile of one
#                    configuration to build-bench/profile-PLUGIN-CONFIG-PATH.txt,
#                    for each plug-in and code path
# Configurations: defaults; fast, every feature on (speed Fast, doppler 0.75,
# reflections and angle filter); parking, ramp; tail-defaults and tail-fast
# (silence right after loud noise; compare with defaults and fast, which are
# steady noise); and of the studio alone (the classic has neither): drive,
# the defaults with the amplifier at full drive, and bypassed, the defaults
# with the host's bypass on, each against the studio's defaults; and
# defaults-16, the defaults in 16-frame blocks, against the defaults (what
# every run costs besides its frames), checked for both plug-ins; and
# automation-mic and automation-depth, the defaults with the microphone
# angle or the horn depth moved on every block, as by a host's automation
# lane (its glide never at rest), each against the defaults of the same
# plug-in on the same path, checked for both plug-ins. Before
# all that, each plug-in's instance: instantiate and cleanup at 48 kHz,
# instructions (callgrind), heap bytes and time per instance after the
# first, the first's instructions and time beside them (it builds what the
# process shares); fails if the studio's is over its budget. JOBS sets the
# parallel build jobs (default: one per processor).
set -euo pipefail
cd "$(dirname "$0")/.."

min_time=1
components=1
aarch64=1
profile=""
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) min_time=0.2 ;;
    --no-components) components=0 ;;
    --no-aarch64) aarch64=0 ;;
    --profile) profile="$2"; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
jobs=${JOBS:-$(nproc)}

plugins="classic studio"
configs="defaults fast parking ramp tail-defaults tail-fast defaults-16 automation-mic automation-depth"
# Configurations of one plug-in alone.
declare -A own_configs=([studio]="drive bypassed")
# The studio plug-in's instructions per sample at most this many times the
# classic one's: at the defaults, and in fast (every feature on); its
# amplifier at full drive, at most this many more than at the defaults
# (x86-64).
declare -A budget=([defaults]=1.6 [fast]=2.0)
drive_budget=500
# Instructions per sample in 16-frame blocks at most this many times those in
# 256-frame blocks, at the defaults, for each plug-in.
small_block_budget=1.15
# Instructions per sample with a control automated on every block at most
# this many times those at the defaults, for each plug-in.
automation="automation-mic automation-depth"
automation_budget=1.25
# The studio's instance after the first, at most: instructions, heap bytes
# and microseconds.
declare -A instance_budget=([instructions]=300000 [bytes]=12288 [us]=50)

tools/install-deps.sh test

# -g only adds line tables for the profile (DWARF 4, which valgrind reads);
# the code is that of Release.
build="build-bench"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-gdwarf-4 \
  -DROTARY_BUILD_TESTS=OFF -DROTARY_BUILD_BENCH=ON > /dev/null
cmake --build "$build" -j "$jobs" > /dev/null

# The libraries' code paths that this processor runs, each measured on its
# own, the library told which through the tests' variable.
paths=""
while read -r path runs; do
  if [ "$runs" = runs ]; then
    paths="$paths $path"
  else
    echo "The $path code path is not measured: this processor cannot run it."
  fi
done < <("$build/bench/callgrind_render" --code-paths)
paths=${paths# }


# The instance: instance_bench prints PLUGIN COUNT BYTES ALLOCATIONS NS
# FIRST_NS; callgrind counts the COUNT instances after the first, then the
# first alone.
declare -A instance
count_instructions() {
  valgrind --tool=callgrind --callgrind-out-file="$build/callgrind-$1-instance.out" --collect-atstart=no \
    --toggle-collect="$2" "$build/bench/instance_bench" "$1" > /dev/null 2>&1
  awk '/^(summary|totals):/ {print $2; exit}' "$build/callgrind-$1-instance.out"
}
for p in $plugins; do
  read -r _ count bytes allocations ns first_ns < <("$build/bench/instance_bench" "$p")
  instance[$p/first]=$(count_instructions "$p" rotary_first_instance)
  instance[$p/instructions]=$(awk -v t="$(count_instructions "$p" rotary_measured_instances)" -v n="$count" \
                                'BEGIN {printf "%.0f", t / n}')
  instance[$p/bytes]=$bytes
  instance[$p/allocations]=$allocations
  instance[$p/us]=$(awk -v n="$ns" 'BEGIN {printf "%.2f", n / 1000}')
  instance[$p/first_us]=$(awk -v n="$first_ns" 'BEGIN {printf "%.0f", n / 1000}')
done

# instructions[PATH/PLUGIN/CONFIG] (x86-64, callgrind) and arm[PLUGIN/CONFIG]
# (AArch64, qemu), per sample.
declare -A instructions arm
per_sample() { awk -v t="$1" -v f="$2" 'BEGIN {printf "%.1f", t / f}'; }
for path in $paths; do
  for p in $plugins; do
    for c in $configs ${own_configs[$p]:-}; do
      out="$build/callgrind-$p-$c-$path.out"
      frames=$(ROTARY_TEST_CODE_PATH=$path valgrind --tool=callgrind --callgrind-out-file="$out" \
                 --collect-atstart=no --toggle-collect=rotary_measured_blocks \
                 "$build/bench/callgrind_render" "$p" "$c" 2>/dev/null | awk '{print $3}')
      instructions[$path/$p/$c]=$(per_sample "$(awk '/^(summary|totals):/ {print $2; exit}' "$out")" "$frames")
    done
    if [ -n "$profile" ]; then
      callgrind_annotate --auto=yes --inclusive=no "$build/callgrind-$p-$profile-$path.out" \
        > "$build/profile-$p-$profile-$path.txt"
      echo "Per-line profile of $p in $profile on $path: $build/profile-$p-$profile-$path.txt"
    fi
  done
done

# ns[PATH/PLUGIN/CONFIG] and realtime[PATH/PLUGIN/CONFIG] from the CSV of
# each path.
declare -A ns realtime
for path in $paths; do
  csv="$build/plugin-bench-$path.csv"
  ROTARY_TEST_CODE_PATH=$path "$build/bench/plugin_bench" --benchmark_min_time="$min_time" \
    --benchmark_out="$csv" --benchmark_out_format=csv
  while read -r name n x; do
    ns[$path/$name]=$n
    realtime[$path/$name]=$x
  done < <(awk -F, '
    NR == 1 || /^name,/ { for (i = 1; i <= NF; ++i) col[$i] = i; next }
    { n = $1; gsub(/"/, "", n) }
    n ~ /^run\/.*\/manual_time$/ { sub(/^run\//, "", n); sub(/\/manual_time$/, "", n)
                                   print n, $col["\"ns/sample\""], $col["\"xRealTime\""] }' "$csv")
done

if [ "$aarch64" = 1 ]; then
  # The fixed render alone (no Google Benchmark for the target), run under
  # the toolchain's emulator with the counter built above for this machine.
  cross="build-bench-aarch64"
  JOBS=$jobs TARGETS=callgrind_render tools/build-aarch64.sh "$cross" \
    -DROTARY_BUILD_TESTS=OFF -DROTARY_BUILD_BENCH=ON > /dev/null
  read -r -a emulator < "$cross/bench/emulator"
  count() {
    "${emulator[@]}" -plugin "$build/bench/qemu_insn_count.so,out=$cross/count" \
      "$cross/bench/callgrind_render" "$@" > "$cross/frames"
    cat "$cross/count"
  }
  for p in $plugins; do
    for c in $configs ${own_configs[$p]:-}; do
      measured=$(count "$p" "$c")
      baseline=$(count "$p" "$c" --baseline)
      arm[$p/$c]=$(per_sample "$((measured - baseline))" "$(awk '{print $3}' "$cross/frames")")
    done
  done
fi

if [ "$components" = 1 ]; then
  "$build/bench/component_bench" --benchmark_min_time="$min_time"
fi

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
# For the verdicts: four places, so that a ratio rounded onto its budget is
# not passed.
exact_ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.4f", a / b}'; }
echo
echo "instantiate + cleanup at 48 kHz, x86-64: per instance after the first (callgrind; heap bytes asked for; time on one core), and the first"
printf '%-10s %14s %12s %12s %10s %16s %12s\n' plug-in instructions "heap bytes" allocations us "first instr" "first us"
for p in $plugins; do
  printf '%-10s %14s %12s %12s %10s %16s %12s\n' "$p" "${instance[$p/instructions]}" "${instance[$p/bytes]}" \
    "${instance[$p/allocations]}" "${instance[$p/us]}" "${instance[$p/first]}" "${instance[$p/first_us]}"
done
echo
for path in $paths; do
  echo
  echo "run() at 48 kHz, 256-frame blocks; x86-64, $path code path: instructions per sample (callgrind) and time on one core"
  printf '%-14s %14s %14s %6s %12s %12s %6s %12s %12s\n' scenario "classic instr" "studio instr" ratio \
    "classic ns" "studio ns" ratio "classic rt-x" "studio rt-x"
  for c in $configs; do
    printf '%-14s %14s %14s %6s %12.1f %12.1f %6s %12.1f %12.1f\n' "$c" \
      "${instructions[$path/classic/$c]}" "${instructions[$path/studio/$c]}" \
      "$(ratio "${instructions[$path/studio/$c]}" "${instructions[$path/classic/$c]}")" \
      "${ns[$path/classic/$c]}" "${ns[$path/studio/$c]}" "$(ratio "${ns[$path/studio/$c]}" "${ns[$path/classic/$c]}")" \
      "${realtime[$path/classic/$c]}" "${realtime[$path/studio/$c]}"
  done
  # The classic plug-in has no bypass of its own: its row is its defaults.
  echo "bypassed / active, studio: instructions $(ratio "${instructions[$path/studio/bypassed]}" "${instructions[$path/studio/defaults]}"), time $(ratio "${ns[$path/studio/bypassed]}" "${ns[$path/studio/defaults]}") (at most 0.15)"
  for p in $plugins; do
    for c in ${own_configs[$p]:-}; do
      printf '%-14s %14s %14s %6s %12s %12.1f %6s %12s %12.1f\n' "$c" - "${instructions[$path/$p/$c]}" - - \
        "${ns[$path/$p/$c]}" - - "${realtime[$path/$p/$c]}"
    done
  done
  for p in $plugins; do
    echo "tail / steady noise, $p: instructions defaults $(ratio "${instructions[$path/$p/tail-defaults]}" "${instructions[$path/$p/defaults]}"), fast $(ratio "${instructions[$path/$p/tail-fast]}" "${instructions[$path/$p/fast]}"); time defaults $(ratio "${ns[$path/$p/tail-defaults]}" "${ns[$path/$p/defaults]}"), fast $(ratio "${ns[$path/$p/tail-fast]}" "${ns[$path/$p/fast]}")"
  done
done
# The paths side by side: instructions per sample on each, in the order
# the libraries list them.
if [ "$(wc -w <<< "$paths")" -gt 1 ]; then
  echo
  echo "x86-64 instructions per sample by code path ($(sed 's/ / | /g' <<< "$paths"))"
  printf '%-14s %-30s %-30s\n' scenario classic studio
  for c in $configs drive bypassed; do
    row_classic="" row_studio=""
    for path in $paths; do
      row_classic="$row_classic${row_classic:+ | }${instructions[$path/classic/$c]:--}"
      row_studio="$row_studio${row_studio:+ | }${instructions[$path/studio/$c]:--}"
    done
    printf '%-14s %-30s %-30s\n' "$c" "$row_classic" "$row_studio"
  done
fi
for path in $paths; do
  for p in $plugins; do
    echo "16-frame / 256-frame blocks at the defaults, $p, $path: instructions $(ratio "${instructions[$path/$p/defaults-16]}" "${instructions[$path/$p/defaults]}"), time $(ratio "${ns[$path/$p/defaults-16]}" "${ns[$path/$p/defaults]}")"
    for c in $automation; do
      echo "$c / defaults, $p, $path: instructions $(ratio "${instructions[$path/$p/$c]}" "${instructions[$path/$p/defaults]}"), time $(ratio "${ns[$path/$p/$c]}" "${ns[$path/$p/defaults]}")"
    done
  done
done
if [ "$aarch64" = 1 ]; then
  echo
  echo "AArch64: instructions per sample, counted under qemu-aarch64 (guest instructions, the same render)"
  printf '%-14s %14s %14s %6s\n' scenario "classic instr" "studio instr" ratio
  for c in $configs; do
    printf '%-14s %14s %14s %6s\n' "$c" "${arm[classic/$c]}" "${arm[studio/$c]}" \
      "$(ratio "${arm[studio/$c]}" "${arm[classic/$c]}")"
  done
  printf '%-14s %14s %14s %6s\n' drive - "${arm[studio/drive]}" -
fi

echo
status=0
# A figure against its budget: within, or OVER (and the script fails).
check() {
  local what=$1 value=$2 budget=$3
  if awk -v v="$value" -v b="$budget" 'BEGIN {exit !(v <= b)}'; then
    echo "$what: $value (budget $budget): within"
  else
    echo "$what: $value (budget $budget): OVER"
    status=1
  fi
}
for c in defaults fast; do
  for path in $paths; do
    check "studio / classic in $c, x86-64 $path" \
      "$(exact_ratio "${instructions[$path/studio/$c]}" "${instructions[$path/classic/$c]}")" "${budget[$c]}"
  done
  [ "$aarch64" = 0 ] || check "studio / classic in $c, AArch64" "$(exact_ratio "${arm[studio/$c]}" "${arm[classic/$c]}")" \
    "${budget[$c]}"
done
for path in $paths; do
  check "studio at full drive, x86-64 $path: instructions per sample more than at the defaults" \
    "$(awk -v a="${instructions[$path/studio/drive]}" -v b="${instructions[$path/studio/defaults]}" \
      'BEGIN {printf "%.1f", a - b}')" "$drive_budget"
done
for p in $plugins; do
  for path in $paths; do
    check "$p in 16-frame / 256-frame blocks, x86-64 $path" \
      "$(exact_ratio "${instructions[$path/$p/defaults-16]}" "${instructions[$path/$p/defaults]}")" "$small_block_budget"
  done
  [ "$aarch64" = 0 ] || check "$p in 16-frame / 256-frame blocks, AArch64" \
    "$(exact_ratio "${arm[$p/defaults-16]}" "${arm[$p/defaults]}")" "$small_block_budget"
  for c in $automation; do
    for path in $paths; do
      check "$p in $c / defaults, x86-64 $path" \
        "$(exact_ratio "${instructions[$path/$p/$c]}" "${instructions[$path/$p/defaults]}")" "$automation_budget"
    done
    [ "$aarch64" = 0 ] || check "$p in $c / defaults, AArch64" \
      "$(exact_ratio "${arm[$p/$c]}" "${arm[$p/defaults]}")" "$automation_budget"
  done
done
for measure in instructions bytes us; do
  check "studio instance after the first, $measure" "${instance[studio/$measure]}" "${instance_budget[$measure]}"
done
[ "$aarch64" = 0 ] || echo "studio at full drive, AArch64: $(awk -v a="${arm[studio/drive]}" -v b="${arm[studio/defaults]}" 'BEGIN {printf "%.1f", a - b}') instructions per sample more than at the defaults"
exit "$status"
