#!/usr/bin/env bash
# Runs a Windows program under wine for ctest: wine-run.sh PREFIX PROGRAM [ARGS...]
# PREFIX is a wine prefix private to the build folder, made on first use. No
# display is needed, and the .NET and HTML engines are switched off so that
# wine never stops to offer their installers.
set -euo pipefail

prefix=$(realpath -m "$1")
shift
program="$1"

export WINEPREFIX="$prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

# PE machine field: 0x8664 for x86-64, 0x014c for i386.
pe_offset=$(od -An -tu4 -j60 -N4 "$program" | tr -d ' ')
machine=$(od -An -tx2 -j$((pe_offset + 4)) -N2 "$program" | tr -d ' ')
case "$machine" in
  8664) wine=/usr/lib/wine/wine64 ;;
  014c) wine=/usr/lib/wine/wine ;;
  *) echo "wine-run: $program is not a Windows x86 program (machine $machine)" >&2; exit 2 ;;
esac
wineserver="$(dirname "$wine")/wineserver"
if [ ! -x "$wine" ]; then
  echo "wine-run: $wine is missing; 32-bit programs need the wine32 package (i386)," \
       "64-bit ones wine64" >&2
  exit 2
fi

# Parallel tests share the prefix; the first one in creates it, the others wait.
if [ ! -f "$prefix/.plinka-ready" ]; then
  mkdir -p "$(dirname "$prefix")"
  exec 9>"$prefix.lock"
  flock 9
  if [ ! -f "$prefix/.plinka-ready" ]; then
    if "$wine" wineboot -i </dev/null >/dev/null 2>&1; then
      "$wineserver" -w 2>/dev/null || true
      touch "$prefix/.plinka-ready"
    fi
  fi
  flock -u 9
  exec 9>&-
fi

# Debian's wineserver quits with its last program, and starting it again with
# wine's background services costs seconds per test program; keep one alive
# for a short while instead (a no-op when one is running already). The
# services outlive the program that starts them and keep its output open, so
# ctest would wait for them: a throwaway command starts them detached first.
"$wineserver" -p20 </dev/null >/dev/null 2>&1 || true
"$wine" cmd /c exit 0 </dev/null >/dev/null 2>&1 || true

# Now and then, on a busy machine, wine fails to start a program at all: it
# ends with a status and not a byte of output. Every program run here says
# something once it runs (GoogleTest always does), so only that is tried once
# more; a program that fails the same way twice still fails.
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
for try in 1 2; do
  status=0
  "$wine" "$@" >"$out" 2>"$err" || status=$?
  if ((status == 0)) || [ -s "$out" ] || [ -s "$err" ] || ((try == 2)); then
    cat "$out"
    cat "$err" >&2
    exit "$status"
  fi
  echo "wine-run: wine ended with status $status and no output before $program ran; starting it once more" >&2
done
