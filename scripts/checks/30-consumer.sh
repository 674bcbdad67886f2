#!/usr/bin/env bash
# Plinka for plug-in developers, used the way the guide (docs/framework.md)
# says:
#  1. builds the `framework` preset (no instrument, tests or benchmarks: it
#     must need no GoogleTest or Google Benchmark) and installs it into an
#     empty prefix; installs the development component of the release build
#     into another and checks that it is only the development files;
#  2. builds the three example plug-ins in a folder outside the tree against
#     the first prefix, from a copy of tests/consumer/CMakeLists.txt that
#     knows only that prefix (find_package(Plinka), plinka_add_module,
#     Plinka::helpers, plinka_add_validation), checks their exports and
#     flags, runs their validation with the installed plinka-validate through
#     ctest, runs the example tests on the modules it made, and checks the LV2
#     bundles it made beside them (exports, lv2_validate);
#  3. renders the gain example's effect on a WAV file with the installed
#     plinka-render (--input, --program, --param) and checks every sample;
#  4. builds the plug-ins of docs/framework.md (on AudioEffectX and on the
#     helper layer, with its validation and its test on the host library)
#     from the guide's own code blocks the same way, and runs their ctest;
#  5. the examples again against the windows-x64 build with the mingw-w64
#     toolchain, the tests under wine (skipped with a note where mingw-w64 or
#     wine is missing);
#  6. includes the source tree from a parent project with add_subdirectory,
#     checks that the parent's cache, flags and settings stay its own and
#     that the instrument is not made, loads every module made here with the
#     parent's program on the host library, and checks the parent's LV2
#     bundle.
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
step "build the framework preset and install it into an empty prefix"
build framework all
if grep -v '^//' build/framework/CMakeCache.txt | grep -Eiq '^(GTest|GMock|benchmark)_DIR|gtest|googletest'; then
  fail "the framework preset looked for GoogleTest or Google Benchmark"
fi
[ ! -e build/framework/plinka.so ] && [ ! -d build/framework/tests ] && [ ! -d build/framework/bench ] ||
  fail "the framework preset built the instrument, tests or benchmarks"
prefix=$work/prefix
cmake --install build/framework --prefix "$prefix" >/dev/null
development="include/plinka/framework/audio_effect.h include/plinka/framework/audio_effect_x.h
  include/plinka/framework/effect_editor.h include/plinka/framework/aeffect.h
  include/plinka/framework/denormal_guard.h include/plinka/helpers/effect.h include/plinka/host/plugin.h
  include/plinka/host/player.h include/plinka/host/vst_host.h
  lib/libplinka_framework.a lib/libplinka_helpers.a lib/libplinka_host.a lib/cmake/Plinka/PlinkaConfig.cmake
  lib/cmake/Plinka/PlinkaConfigVersion.cmake lib/cmake/Plinka/PlinkaTargets.cmake
  lib/cmake/Plinka/PlinkaHostTargets.cmake lib/cmake/Plinka/PlinkaModule.cmake
  lib/cmake/Plinka/PlinkaValidation.cmake lib/cmake/Plinka/exports.map
  lib/cmake/Plinka/lv2_exports.map lib/plinka/plinka-lv2-turtle bin/plinka-validate
  share/doc/plinka/framework.md"
for file in $development bin/plinka-render share/man/man1/plinka-validate.1 share/man/man1/plinka-render.1; do
  [ -f "$prefix/$file" ] || fail "the framework install has no $file"
done
stray=$(cd "$prefix" && find . -name '*.so' -o -path '*/lib/vst*' -o -path '*/lib/lv2*')
[ -z "$stray" ] || fail "the framework install holds plug-ins: $stray"

step "install the release build's development component into another"
build release plinka_framework plinka_entry plinka_lv2_door plinka-lv2-turtle plinka_host plinka-validate \
  examples_tests
devprefix=$work/devprefix
cmake --install build/release --prefix "$devprefix" --component development >/dev/null
for file in $development; do
  [ -f "$devprefix/$file" ] || fail "the development component has no $file"
done
stray=$(cd "$devprefix" && find . -type f ! -path './include/plinka/*' ! -path './lib/*' ! -path './bin/plinka-validate' \
  ! -path './share/doc/plinka/framework.md' -o -name '*.so' -type f)
[ -z "$stray" ] || fail "the development component installs more than the development files: $stray"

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
step "their validation with the installed plinka-validate, through ctest"
ctest --test-dir "$work/build" -L plinka-validate -j 2 --output-on-failure >"$work/ctest.log" 2>&1 ||
  { cat "$work/ctest.log" >&2; fail "the examples' validation failed"; }
grep -q "100% tests passed, 0 tests failed out of 6" "$work/ctest.log" ||
  { cat "$work/ctest.log" >&2; fail "expected six validation tests, one per module and bundle"; }
grep -q -- "$prefix/bin/plinka-validate" "$work/build/CTestTestfile.cmake" ||
  fail "the consumer's validation does not run the installed plinka-validate"
step "the example tests on the modules the consumer built"
PLINKA_GAIN_MODULE="$work/build/gain.so" PLINKA_SINE_MODULE="$work/build/sine.so" \
  PLINKA_LIMITER_MODULE="$work/build/limiter.so" build/release/tests/examples_tests --gtest_brief=1

# 3. The effect on a sound file, through the installed renderer.
step "the gain example on a WAV file, through the installed plinka-render"
sox -V1 -n -r 44100 -c 2 -b 16 "$work/in.wav" synth 1 sine 440 sine 660 gain -3
"$prefix/bin/plinka-render" --quiet --plugin "$work/build/gain.so" --input "$work/in.wav" \
  --program Quiet --param Invert=1 --tail 0 --bits 32f "$work/out.wav"
# "Quiet" is -12 dB, a factor of 0.25, and Invert flips the sign: every
# sample is the input's times -0.25, exactly, which sox's 32-bit integers
# hold for 16-bit input.
sox -V1 "$work/in.wav" -t s32 "$work/expected.raw" vol -0.25
sox -V1 "$work/out.wav" -t s32 "$work/out.raw"
cmp "$work/expected.raw" "$work/out.raw" ||
  fail "the gain example's render with --program Quiet --param Invert=1 is not its input times -0.25"

# 4. The guide's plug-ins, built from the guide's text.
step "build the plug-ins of docs/framework.md from its code blocks"
# The first block in language $2 after the heading $1.
block() {
  awk -v section="$1" -v lang="$2" '
    $0 == section { in_section = 1; next }
    in_section && $0 == "```" lang { copying = 1; next }
    copying && $0 == "```" { exit }
    copying { print }' docs/framework.md
}
mkdir "$work/guide"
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
# The helper layer's trim, its validation and its test on the host library:
# the test's CMake lines go at the end of the trim's project, as the guide says.
mkdir "$work/guide-helpers"
block "## Write on the helper layer" cpp >"$work/guide-helpers/trim.cpp"
block "## Write on the helper layer" cmake >"$work/guide-helpers/CMakeLists.txt"
block "### Your own tests on the host library" cpp >"$work/guide-helpers/trim_test.cpp"
block "### Your own tests on the host library" cmake >>"$work/guide-helpers/CMakeLists.txt"
[ -s "$work/guide-helpers/trim.cpp" ] && [ -s "$work/guide-helpers/trim_test.cpp" ] ||
  fail "docs/framework.md has no helper-layer code block to build"
grep -q plinka_add_validation "$work/guide-helpers/CMakeLists.txt" ||
  fail "the guide's helper-layer project does not validate its plug-in"
cmake -S "$work/guide-helpers" -B "$work/guide-helpers/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/guide-helpers/build" >/dev/null
sh tests/check_exports.sh "$work/guide-helpers/build/trim.so"
sh tests/check_lv2_bundle.sh "$work/guide-helpers/build/trim.lv2" >"$work/validate.log" 2>&1 ||
  { cat "$work/validate.log" >&2; fail "the guide's trim.lv2 does not pass lv2_validate"; }
ctest --test-dir "$work/guide-helpers/build" --output-on-failure >"$work/ctest.log" 2>&1 ||
  { cat "$work/ctest.log" >&2; fail "the guide's trim fails its validation or its test"; }
for test in validate_trim validate_trim_lv2 trim_test; do
  grep -Eq "Test +#[0-9]+: $test \.+ +Passed" "$work/ctest.log" ||
    { cat "$work/ctest.log" >&2; fail "the guide's project has no passing $test"; }
done

# 5. The examples for 64-bit Windows.
if command -v x86_64-w64-mingw32-g++-posix >/dev/null && [ -x /usr/lib/wine/wine64 ]; then
  step "the same with the mingw-w64 toolchain, tests under wine"
  build windows-x64 plinka_framework plinka_entry plinka_host examples_tests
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

# 6. A parent project that includes the source tree.
step "include the source tree from a parent project"
cmake -S tests/consumer/parent -B "$work/parent" -G Ninja -DPLINKA_SOURCE_DIR="$root" \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null || fail "the parent project's checks failed (above)"
# Everything the parent builds: of Plinka only what its targets use.
cmake --build "$work/parent" >/dev/null
for source in uses_framework.cpp load_module.cpp; do
  plain=$(grep '"command"' "$work/parent/compile_commands.json" | grep "$source") ||
    fail "no compile line for the parent's own $source"
  if printf '%s\n' "$plain" | grep -Eq -- " -W| -f| -m| -I$root( |/(framework|vst2|host|instrument)?( |$))"; then
    fail "Plinka's flags reached a parent target that links Plinka::framework or Plinka::host: $plain"
  fi
done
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

echo "30-consumer: the framework preset, the installed package, the guide, the Windows cross build and add_subdirectory all work"
