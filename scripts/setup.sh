#!/usr/bin/env bash
# Installs what Plinka needs from Debian's packages, by purpose:
#   scripts/setup.sh framework  what the framework preset builds for plug-in
#                               developers (no instrument, tests or benchmarks)
#   scripts/setup.sh demo       the module, plinka-render and the demo (small)
#   scripts/setup.sh web        the browser page (scripts/web.sh): Emscripten
#   scripts/setup.sh test       the above, and everything the test matrix runs
# Idempotent: packages already present are not touched. Needs root for apt.
set -euo pipefail

purpose=${1:-test}

framework_packages=(
  cmake ninja-build g++ pkg-config             # build
  libsndfile1-dev libcli11-dev                 # plinka-render, plinka-validate
  liblilv-dev                                  # LV2 plug-ins in the host library (lilv, lv2-dev)
  lv2-dev                                      # the LV2 bundle: the LV2 headers
)
demo_packages=(
  "${framework_packages[@]}"
  libportsmf-dev                               # the demo score's writer
  sox                                          # the demo's spectrogram
)
web_packages=(
  emscripten  # the engine as WebAssembly; brings python3, which serves the page
)
test_packages=(
  g++-multilib qemu-user                    # the 32-bit (i686) build, run under emulation
  libgtest-dev googletest libbenchmark-dev  # tests and benchmarks
  nodejs                                    # the engine in WebAssembly (wasm preset), run under node
  dpf-plugins-vst dpf-plugins-lv2           # third-party plug-ins our host is tested against
  amsynth zynaddsubfx-vst lsp-plugins-vst   # more VST2 instruments, validated as information
  zynaddsubfx-lv2 lsp-plugins-lv2           # and LV2 ones (Ardour brings ardour-lv2-plugins)
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix  # the Windows cross builds
  wine64                                    # runs the 64-bit Windows tests
  dpkg-dev lintian                          # the Debian package: its dependencies, its check
  lilv-utils sordi                          # LV2 bundles read as hosts read them; lv2_validate's checker
  ardour                                    # a real host: renders the demo through plinka.so
  clang-14 libclang-rt-14-dev               # the fuzz targets (libFuzzer, sanitizers)
  chromium                                  # the page's tests, in a real browser
)

case "$purpose" in
  framework) packages=("${framework_packages[@]}") ;;
  demo) packages=("${demo_packages[@]}") ;;
  web) packages=("${web_packages[@]}") ;;
  test) packages=("${demo_packages[@]}" "${web_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: scripts/setup.sh framework|demo|web|test" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# npm is a package of its own in Debian, and part of other builds of nodejs.
if [ "$purpose" = test ] && ! command -v npm >/dev/null; then
  missing+=(npm)
fi

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: these packages are missing and installing them needs root: ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
