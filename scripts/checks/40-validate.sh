#!/usr/bin/env bash
# plinka-validate at its strictest on the VST2 instruments that Debian's
# packages install for the tests (scripts/setup.sh test): their reports are
# printed as information and never fail this check. Our own modules are
# validated strictly, and must pass, by the release preset's ctest
# (validate_*, registered with plinka_validate_module in tests/CMakeLists.txt).
# Fails only when plinka-validate itself cannot be built or run.
set -uo pipefail
cd "$(dirname "$0")/../.."

# One line per third-party instrument, with its Debian package. The LSP
# instruments all share one core library and take a second per instance, so
# one of them stands for the family.
modules=(
  /usr/lib/vst/Kars-vst.so                    # dpf-plugins-vst
  /usr/lib/vst/Nekobi-vst.so                  # dpf-plugins-vst
  /usr/lib/vst/amsynth_vst.so                 # amsynth
  /usr/lib/vst/ZynAddSubFX.so                 # zynaddsubfx-vst
  /usr/lib/vst/lsp-plugins/sampler-stereo.so  # lsp-plugins-vst
)

echo "40-validate: plinka-validate --strict on Debian's VST2 instruments (information only)"
if ! { cmake --preset release >/dev/null && cmake --build --preset release --target plinka-validate >/dev/null; }; then
  echo "40-validate: cannot build plinka-validate" >&2
  exit 1
fi
validator=build/release/plinka-validate
"$validator" --list >/dev/null || { echo "40-validate: $validator does not run" >&2; exit 1; }

reported=0
for module in "${modules[@]}"; do
  echo
  if [ ! -e "$module" ]; then
    echo "--- ${module}: not installed (scripts/setup.sh test installs it)"
    continue
  fi
  echo "--- ${module}"
  "$validator" --strict --timeout 120 "$module"
  echo "--- exit status $? (information only)"
  reported=$((reported + 1))
done

echo
echo "40-validate: reported on ${reported} of ${#modules[@]} third-party instruments; none counts"
exit 0
