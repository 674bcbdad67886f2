#!/usr/bin/env bash
# Builds the libFuzzer targets (the fuzz preset: clang-14 with AddressSanitizer
# and UndefinedBehaviorSanitizer) and runs each, one after the other, for as
# long as you like, starting from a copy of its seed corpus.
#
#   scripts/fuzz.sh [seconds] [target...]
#
# seconds   time per target (default 600)
# target    dispatcher_fuzz, event_list_fuzz, value_text_fuzz, ... (default:
#           every target the build has)
#
# A target NAME starts from tests/fuzz/corpus/NAME/ (or .../corpus/NAME
# without its "_fuzz"); the tree is only read. The inputs it grows are kept in
# $PLINKA_FUZZ_WORK/corpus/NAME (default build/fuzz/work) and carried over to
# the next run; a finding is written to $PLINKA_FUZZ_WORK/findings/ with the
# command that replays it. Exit status 1 when any target found something.
# To keep new seeds: NAME -merge=1 tests/fuzz/corpus/NAME WORK/corpus/NAME.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

seconds=${1:-600}
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || ((seconds < 1)); then
  echo "usage: scripts/fuzz.sh [seconds] [target...]" >&2
  exit 2
fi
shift || true
work=${PLINKA_FUZZ_WORK:-$root/build/fuzz/work}

for tool in clang-14 clang++-14; do
  command -v "$tool" >/dev/null || { echo "fuzz: $tool is missing (scripts/setup.sh test installs it)" >&2; exit 2; }
done

echo "fuzz: building the fuzz targets (preset fuzz)"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target plinka_fuzzers -j "$(nproc 2>/dev/null || echo 2)" >/dev/null

bin=$root/build/fuzz/tests/fuzz
targets=("$@")
if ((${#targets[@]} == 0)); then
  for f in "$bin"/*_fuzz; do [ -x "$f" ] && targets+=("$(basename "$f")"); done
fi
if ((${#targets[@]} == 0)); then
  echo "fuzz: no fuzz targets were built" >&2
  exit 2
fi

mkdir -p "$work/findings"
failed=()
summary=()
for t in "${targets[@]}"; do
  if [ ! -x "$bin/$t" ]; then
    echo "fuzz: no target $t (built: $(cd "$bin" && ls -d *_fuzz 2>/dev/null | tr '\n' ' '))" >&2
    exit 2
  fi
  seeds=$root/tests/fuzz/corpus/$t
  [ -d "$seeds" ] || seeds=$root/tests/fuzz/corpus/${t%_fuzz}
  corpus=$work/corpus/$t
  mkdir -p "$corpus"
  [ -d "$seeds" ] && cp -n "$seeds"/* "$corpus"/ 2>/dev/null || true
  log=$work/$t.log
  echo "fuzz: $t for ${seconds} s, from $(ls "$corpus" | wc -l) inputs (log: $log)"
  status=0
  # -timeout: no single input may take this long (the slowest legal ones take
  # well under a second); -rss_limit_mb: far above the targets' own few
  # hundred megabytes.
  (cd "$work" && "$bin/$t" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 \
      -print_final_stats=1 -artifact_prefix="$work/findings/$t-" "$corpus") >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$( (grep -o 'exec/s: [0-9]*' "$log" || true) | tail -1 | cut -d' ' -f2)
  if ((status != 0)); then
    failed+=("$t")
    artifact=$( (grep -o "Test unit written to .*" "$log" || true) | tail -1 | sed 's/Test unit written to //')
    echo "fuzz: $t FOUND A FAULT after ${runs:-?} executions:" >&2
    grep -E "fuzz finding|ERROR: |runtime error|SUMMARY" "$log" >&2 || tail -20 "$log" >&2
    if [ -n "$artifact" ]; then echo "fuzz: replay with: $bin/$t $artifact" >&2; fi
    summary+=("$t: FAULT after ${runs:-?} executions")
  else
    summary+=("$t: ${runs:-?} executions, ${rate:-?}/s, nothing found")
  fi
done

echo "fuzz: summary (${seconds} s per target, $(grep -m1 'model name' /proc/cpuinfo 2>/dev/null | cut -d: -f2 | sed 's/^ //'))"
for line in "${summary[@]}"; do echo "  $line"; done
if ((${#failed[@]})); then
  echo "fuzz: findings in: ${failed[*]} (inputs in $work/findings)" >&2
  exit 1
fi
