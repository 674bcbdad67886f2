#!/usr/bin/env bash
# Plinka in the browser: builds the page into build/web/ and serves it.
#   scripts/web.sh          build, then serve on http://localhost:8000 (Ctrl-C stops)
#   scripts/web.sh build    build only: build/web/ is a static site, index.html at its root
#   scripts/web.sh serve    serve what was built
# PLINKA_WEB_PORT picks another port. The engine is the instrument's own C++,
# compiled to WebAssembly by Emscripten with the same floating-point rules as
# every other build, so the page renders exactly what plinka-render renders.
set -euo pipefail
cd "$(dirname "$0")/.."

out=build/web
port=${PLINKA_WEB_PORT:-8000}

build() {
  scripts/setup.sh web
  export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}  # Debian's emscripten finds its node modules there
  local werror=()
  [ "${PLINKA_WERROR:-}" = ON ] && werror=(-Werror)
  rm -rf "$out"
  mkdir -p "$out"
  # No JavaScript glue: the page instantiates the module itself, in the
  # worklet as in a worker. -ffp-contract=off and no fast-math, as everywhere.
  emcc -std=c++17 -O3 -ffp-contract=off -fno-fast-math -Wall -Wextra "${werror[@]}" -Wno-unused-variable -I. \
    web/engine/exports.cpp web/engine/file_render.cpp \
    instrument/plucked_strings.cpp instrument/block_renderer.cpp instrument/zeroed_storage.cpp host/schedule.cpp \
    tools/render/midi_file.cpp tools/render/midi_input.cpp tools/render/option_values.cpp \
    tools/render/signal_level.cpp \
    -mbulk-memory --no-entry -sSTANDALONE_WASM -sALLOW_MEMORY_GROWTH -sMAXIMUM_MEMORY=4GB \
    -sEXPORTED_FUNCTIONS=_malloc,_free \
    -o "$out/plinka.wasm"
  cp web/index.html web/style.css "$out/"
  cp -r web/js "$out/js"
  echo "web: built $out ($(du -sb "$out" | cut -f1) bytes)"
}

serve() {
  [ -e "$out/index.html" ] || { echo "web: nothing built in $out; run scripts/web.sh build" >&2; exit 1; }
  echo "web: Plinka plays at http://localhost:${port}/ (Ctrl-C stops the server)"
  # Any static file server will do; python3 comes with emscripten.
  exec python3 -m http.server --bind 127.0.0.1 --directory "$out" "$port"
}

case "${1:-}" in
  build) build ;;
  serve) serve ;;
  "") build && serve ;;
  *) echo "usage: scripts/web.sh [build|serve]" >&2; exit 2 ;;
esac
