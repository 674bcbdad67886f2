#!/usr/bin/env bash
# Fuzzing: builds the libFuzzer targets (clang-14, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for about a minute from a copy of
# its seed corpus in tests/fuzz/corpus/. Fails on any finding; the inputs the
# run grows are thrown away, a finding's input is kept and named.
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${PLINKA_FUZZ_SECONDS:-60}
work=$(mktemp -d "${TMPDIR:-/tmp}/plinka-fuzz.XXXXXX")
echo "50-fuzz: every fuzz target for ${seconds} s"
if PLINKA_FUZZ_WORK=$work scripts/fuzz.sh "$seconds"; then
  rm -rf "$work"
else
  echo "50-fuzz: failed; the findings and logs are in $work" >&2
  exit 1
fi
