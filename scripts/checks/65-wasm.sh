#!/usr/bin/env bash
# The engine compiled to WebAssembly renders what the native module renders,
# byte for byte: plinka-render playing the release build's plinka.so, against
# the wasm preset's plinka-session-render under node on each of its render
# targets, with the same events and the same block partition. The demo at two
# rates and block sizes, and sixteen high notes left to decay for four
# minutes: they must end in exact silence, which WebAssembly (it keeps
# subnormal numbers) reaches only by flushing by hand as x86's control word
# does. The wasm preset's own tests run with the presets (scripts/test.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}  # Debian's emscripten finds its node modules there

echo "65-wasm: the WebAssembly engine against the native module, byte for byte"
cmake --preset release >/dev/null
cmake --build --preset release --target plinka plinka-render >/dev/null
cmake --preset wasm >/dev/null
cmake --build --preset wasm --target plinka-session-render >/dev/null
native=build/release/plinka-render
wasm=(node build/wasm/plinka-session-render.js)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Format 0, 96 ticks a quarter: notes 112 to 127 on channels 1 to 16 at once.
{
  printf 'MThd\x00\x00\x00\x06\x00\x00\x00\x01\x00\x60MTrk\x00\x00\x00\x44'
  for c in $(seq 0 15); do printf "\\x00\\x$(printf %x $((0x90 + c)))\\x$(printf %x $((112 + c)))\\x64"; done
  printf '\x00\xff\x2f\x00'
} >"$work/sixteen.mid"

targets=$("${wasm[@]}" --targets)
failed=0
# file rate block tail, and whether the render must end in exact silence
while read -r midi rate block tail silence; do
  "$native" -q --format raw --bits 32f --rate "$rate" --block "$block" --tail "$tail" "$midi" "$work/native.raw"
  for target in $targets; do
    report=$("${wasm[@]}" "$target" "$rate" "$block" "$tail" "$midi" "$work/wasm.raw")
    echo "65-wasm: $report"
    if ! cmp "$work/native.raw" "$work/wasm.raw"; then
      echo "65-wasm: $target differs from the native module: $midi at $rate Hz, $block-frame blocks" >&2
      failed=1
    fi
    if [ "$silence" = silent ] && [[ "$report" != *"exact silence from"* ]]; then
      echo "65-wasm: $target never reaches exact silence on $midi" >&2
      failed=1
    fi
  done
done <<END
examples/demo.mid 48000 128 2 -
examples/demo.mid 44100 1000 2 -
$work/sixteen.mid 48000 128 240 silent
END
exit "$failed"
