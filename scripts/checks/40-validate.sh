#!/usr/bin/env bash
# plinka-validate at its strictest on the VST2 and LV2 instruments that
# Debian's packages install for the tests (scripts/setup.sh test): their
# reports are printed as information and never fail this check. Our own
# modules and bundles are validated strictly, and must pass, by the release
# preset's ctest (validate_*, registered with plinka_validate_module and
# plinka_validate_bundle in tests/CMakeLists.txt).
# Fails only when plinka-validate itself cannot be built or run.
set -uo pipefail
cd "$(dirname "$0")/../.."

# One line per third-party instrument: what plinka-validate is given, the file
# or folder that shows it is installed, and its Debian package. The LSP
# instruments all share one core library and take a second per instance, so
# one of them stands for the family. Debian 12's amsynth ships no LV2 bundle.
plugins=(
  "/usr/lib/vst/Kars-vst.so                        /usr/lib/vst/Kars-vst.so                    dpf-plugins-vst"
  "/usr/lib/vst/Nekobi-vst.so                      /usr/lib/vst/Nekobi-vst.so                  dpf-plugins-vst"
  "/usr/lib/vst/amsynth_vst.so                     /usr/lib/vst/amsynth_vst.so                 amsynth"
  "/usr/lib/vst/ZynAddSubFX.so                     /usr/lib/vst/ZynAddSubFX.so                 zynaddsubfx-vst"
  "/usr/lib/vst/lsp-plugins/sampler-stereo.so      /usr/lib/vst/lsp-plugins/sampler-stereo.so  lsp-plugins-vst"
  "/usr/lib/lv2/Kars.lv2                           /usr/lib/lv2/Kars.lv2                       dpf-plugins-lv2"
  "/usr/lib/lv2/Nekobi.lv2                         /usr/lib/lv2/Nekobi.lv2                     dpf-plugins-lv2"
  "/usr/lib/lv2/reasonablesynth.lv2                /usr/lib/lv2/reasonablesynth.lv2            ardour-lv2-plugins"
  "/usr/lib/lv2/a-fluidsynth.lv2                   /usr/lib/lv2/a-fluidsynth.lv2               ardour-lv2-plugins"
  "/usr/lib/lv2/ZynAddSubFX.lv2                    /usr/lib/lv2/ZynAddSubFX.lv2                zynaddsubfx-lv2"
  "http://lsp-plug.in/plugins/lv2/sampler_stereo   /usr/lib/lv2/lsp-plugins.lv2                lsp-plugins-lv2"
)

echo "40-validate: plinka-validate --strict on Debian's VST2 and LV2 instruments (information only)"
if ! { cmake --preset release >/dev/null && cmake --build --preset release --target plinka-validate >/dev/null; }; then
  echo "40-validate: cannot build plinka-validate" >&2
  exit 1
fi
validator=build/release/plinka-validate
"$validator" --list >/dev/null || { echo "40-validate: $validator does not run" >&2; exit 1; }

reported=0
for line in "${plugins[@]}"; do
  read -r plugin installed package <<<"$line"
  echo
  if [ ! -e "$installed" ]; then
    echo "--- ${plugin}: not installed (${package}; scripts/setup.sh test installs it)"
    continue
  fi
  echo "--- ${plugin} (${package})"
  "$validator" --strict --timeout 120 "$plugin"
  echo "--- exit status $? (information only)"
  reported=$((reported + 1))
done

echo
echo "40-validate: reported on ${reported} of ${#plugins[@]} third-party instruments; none counts"
exit 0
