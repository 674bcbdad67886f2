#!/usr/bin/env bash
# The framework as a package, used the way a plug-in developer uses it:
#  1. installs the development component of the release build into an empty
#     prefix and checks what lands there;
#  2. builds the three example plug-ins in a folder outside the tree, from a
#     copy of tests/consumer/CMakeLists.txt that knows only that prefix
#     (find_package(Plinka), plinka_add_module, Plinka::helpers), checks their
#     exports and flags, runs the example tests on the modules it made, and
#     checks the LV2 bundles it made beside them (exports, lv2_validate);
#  3. builds the two plug-ins of docs/framework.md (on AudioEffectX and on the
#     helper layer) from the guide's own code blocks the same way, and their
#     bundles;
#  4. the examples again against the windows-x64 build with the mingw-w64
#     toolchain, the tests under wine (skipped with a note where mingw-w64 or
#     wine is missing);
#  5. includes the source tree from a parent project with add_subdirectory,
#     checks that the parent's cache, flags and settings stay its own, loads
#     every module made here with the parent's program on our host library,
#     and checks the parent's LV2 bundle.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "30-consumer: $*" >&2
  exit 1
}
step() { echo "-- $*"; }

# Configures a preset only when it has no build tree yet: configuring again
# could change its cache (PLINKA_WERROR comes from the environment).
build() {
  local preset=$1
  shift
  [ -f "build/$preset/CMakeCache.txt" ] || cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target "$@" >/dev/null
}

# No warning flags of ours, and the floating-point rule, in the compile lines
# of a consumer's modules (those whose source path matches $2).
check_module_flags() {
  local lines
  lines=$(grep '"command"' "$1" | grep -E -- "$2") || fail "no compile lines for $2 in $1"
  if printf '%s\n' "$lines" | grep -Eq -- ' -W(all|extra|error)( |$)'; then
    fail "our warning flags reached a consumer's module: $lines"
  fi
  if printf '%s\n' "$lines" | grep -vq -- '-ffp-contract=off'; then
    fail "plinka_add_module did not set -ffp-contract=off: $lines"
  fi
}

# 1. Install.
step "install the framework into an empty prefix"
build release plinka_framework plinka_entry plinka_lv2_door plinka-lv2-turtle examples_tests
prefix=$work/prefix
cmake --install build/release --prefix "$prefix" --component development >/dev/null
for file in include/plinka/framework/audio_effect.h include/plinka/framework/audio_effect_x.h \
            include/plinka/framework/effect_editor.h include/plinka/framework/aeffect.h \
            include/plinka/framework/denormal_guard.h include/plinka/helpers/effect.h \
            lib/libplinka_framework.a lib/libplinka_helpers.a lib/cmake/Plinka/PlinkaConfig.cmake \
            lib/cmake/Plinka/PlinkaConfigVersion.cmake lib/cmake/Plinka/PlinkaTargets.cmake \
            lib/cmake/Plinka/PlinkaModule.cmake lib/cmake/Plinka/exports.map \
            lib/cmake/Plinka/lv2_exports.map lib/plinka/plinka-lv2-turtle; do
  [ -f "$prefix/$file" ] || fail "the install has no $file"
done
stray=$(cd "$prefix" && find . -type f ! -path './include/plinka/*' ! -path './lib/*' -o -name '*.so' -type f)
[ -z "$stray" ] || fail "the development component installs more than the framework: $stray"

# 2. An out-of-tree consumer.
step "build the examples outside the tree against the installed package"
mkdir "$work/src"
cp tests/consumer/CMakeLists.txt examples/gain/gain.cpp examples/sine/sine.cpp examples/limiter/limiter.cpp \
  "$work/src/"
cmake -S "$work/src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
grep -q "^Plinka_DIR:PATH=$prefix/lib/cmake/Plinka\$" "$work/build/CMakeCache.txt" ||
  fail "the consumer found a Plinka package other than the one just installed"
cmake --build "$work/build" >/dev/null
check_module_flags "$work/build/compile_commands.json" '/(gain|sine|limiter)\.cpp"'
for module in gain sine limiter; do
  sh tests/check_exports.sh "$work/build/$module.so"
  sh tests/check_lv2_bundle.sh "$work/build/$module.lv2" >"$work/validate.log" 2>&1 ||
    { cat "$work/validate.log" >&2; fail "the consumer's $module.lv2 does not pass lv2_validate"; }
done
step "the example tests on the modules the consumer built"
PLINKA_GAIN_MODULE="$work/build/gain.so" PLINKA_SINE_MODULE="$work/build/sine.so" \
  PLINKA_LIMITER_MODULE="$work/build/limiter.so" build/release/tests/examples_tests --gtest_brief=1

# 3. The guide's plug-in, built from the guide's text.
step "build the plug-in of docs/framework.md from its code blocks"
mkdir "$work/guide"
# The first cpp block after "## Write" and the first cmake block after "## Build".
block() {
  awk -v section="$1" -v lang="$2" '
    $0 == section { in_section = 1; next }
    in_section && $0 == "```" lang { copying = 1; next }
    copying && $0 == "```" { exit }
    copying { print }' docs/framework.md
}
block "## Write" cpp >"$work/guide/quieter.cpp"
block "## Build" cmake >"$work/guide/CMakeLists.txt"
[ -s "$work/guide/quieter.cpp" ] && [ -s "$work/guide/CMakeLists.txt" ] ||
  fail "docs/framework.md has no code block to build"
cmake -S "$work/guide" -B "$work/guide/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/guide/build" >/dev/null
sh tests/check_exports.sh "$work/guide/build/quieter.so"
sh tests/check_lv2_bundle.sh "$work/guide/build/quieter.lv2" >"$work/validate.log" 2>&1 ||
  { cat "$work/validate.log" >&2; fail "the guide's quieter.lv2 does not pass lv2_validate"; }
mkdir "$work/guide-helpers"
block "## Write on the helper layer" cpp >"$work/guide-helpers/trim.cpp"
block "## Write on the helper layer" cmake >"$work/guide-helpers/CMakeLists.txt"
[ -s "$work/guide-helpers/trim.cpp" ] && [ -s "$work/guide-helpers/CMakeLists.txt" ] ||
  fail "docs/framework.md has no helper-layer code block to build"
cmake -S "$work/guide-helpers" -B "$work/guide-helpers/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/guide-helpers/build" >/dev/null
sh tests/check_exports.sh "$work/guide-helpers/build/trim.so"
sh tests/check_lv2_bundle.sh "$work/guide-helpers/build/trim.lv2" >"$work/validate.log" 2>&1 ||
  { cat "$work/validate.log" >&2; fail "the guide's trim.lv2 does not pass lv2_validate"; }

# 4. The examples for 64-bit Windows.
if command -v x86_64-w64-mingw32-g++-posix >/dev/null && [ -x /usr/lib/wine/wine64 ]; then
  step "the same with the mingw-w64 toolchain, tests under wine"
  build windows-x64 plinka_framework plinka_entry examples_tests
  cmake --install build/windows-x64 --prefix "$work/prefix-win" --component development >/dev/null
  # The toolchain looks for packages only under the mingw-w64 root, so the
  # package is named directly, as a cross-compiling developer would.
  cmake -S "$work/src" -B "$work/build-win" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DPlinka_DIR="$work/prefix-win/lib/cmake/Plinka" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
  cmake --build "$work/build-win" >/dev/null
  check_module_flags "$work/build-win/compile_commands.json" '/(gain|sine|limiter)\.cpp"'
  for module in gain sine limiter; do
    sh tests/check_dll.sh x86_64-w64-mingw32-objdump "$work/build-win/$module.dll"
  done
  PLINKA_GAIN_MODULE="$work/build-win/gain.dll" PLINKA_SINE_MODULE="$work/build-win/sine.dll" \
    PLINKA_LIMITER_MODULE="$work/build-win/limiter.dll" cmake/wine-run.sh build/windows-x64/wine-prefix \
    build/windows-x64/tests/examples_tests.exe --gtest_brief=1
else
  step "no mingw-w64 or wine here: the Windows consumer is not built"
fi

# 5. A parent project that includes the source tree.
step "include the source tree from a parent project"
cmake -S tests/consumer/parent -B "$work/parent" -G Ninja -DPLINKA_SOURCE_DIR="$root" \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null || fail "the parent project's checks failed (above)"
cmake --build "$work/parent" --target parent_plain parent_gain parent_load_module >/dev/null
plain=$(grep '"command"' "$work/parent/compile_commands.json" | grep 'uses_framework.cpp') ||
  fail "no compile line for the parent's own source"
if printf '%s\n' "$plain" | grep -Eq -- " -W| -f| -m| -I$root( |/(framework|vst2|instrument)?( |$))"; then
  fail "Plinka's flags reached a parent target that links Plinka::framework: $plain"
fi
check_module_flags "$work/parent/compile_commands.json" '/gain\.cpp"'
sh tests/check_exports.sh "$work/parent/parent_gain.so"
[ ! -e "$work/parent/CPackConfig.cmake" ] || fail "Plinka set up packaging for the parent"
PLINKA_GAIN_MODULE="$work/parent/parent_gain.so" build/release/tests/examples_tests --gtest_brief=1 \
  --gtest_filter='GainTest.*'
sh tests/check_lv2_bundle.sh "$work/parent/parent_gain.lv2" >"$work/validate.log" 2>&1 ||
  { cat "$work/validate.log" >&2; fail "the parent's parent_gain.lv2 does not pass lv2_validate"; }
step "load every module made here in the parent's program"
"$work/parent/parent_load_module" "$work/guide/build/quieter.so" "$work/guide-helpers/build/trim.so" \
  "$work/build/gain.so" "$work/build/sine.so" "$work/build/limiter.so" "$work/parent/parent_gain.so"

echo "30-consumer: the installed package, the guide, the Windows cross build and add_subdirectory all work"
