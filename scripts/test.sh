#!/usr/bin/env bash
# Builds and runs every test suite in every build flavour that runs on this
# machine. Usage: scripts/test.sh [preset ...]   (default: all of them)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh test

presets=("$@")
if ((${#presets[@]} == 0)); then
  presets=(release asan tsan i686 windows-x64 windows-x86 wasm)
fi
# Built but not run: this machine's wine runs only 64-bit Windows programs.
build_only=" windows-x86 "
# The user packages (module, README, licence) are made from these builds.
packaged=" release windows-x64 "

export PLINKA_WERROR=ON
jobs=$(nproc 2>/dev/null || echo 2)
failed=()
for preset in "${presets[@]}"; do
  echo "=== ${preset}"
  if cmake --preset "$preset" >/dev/null &&
     cmake --build --preset "$preset" -j "$jobs" &&
     { [[ "$build_only" == *" $preset "* ]] || ctest --preset "$preset" -j "$jobs"; } &&
     { [[ "$packaged" != *" $preset "* ]] || cmake --build --preset "$preset" --target package; }; then
    :
  else
    failed+=("$preset")
  fi
done

# Checks that need more than one preset's build (packages, fuzzing, real
# hosts): every scripts/checks/*.sh in name order, from the top of the tree,
# after the presets. Each says what it checks and exits non-zero on failure.
if ((${#failed[@]} == 0)); then
  for check in scripts/checks/*.sh; do
    [ -e "$check" ] || continue
    echo "=== ${check}"
    bash "$check" || failed+=("$check")
  done
fi

if ((${#failed[@]})); then
  echo "test: failed in: ${failed[*]}" >&2
  exit 1
fi
echo "test: all presets and checks passed: ${presets[*]}"
