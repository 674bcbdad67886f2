#!/usr/bin/env bash
# Plinka in the browser: builds the page into build/web/ and serves it.
#   scripts/web.sh          build, then serve on http://localhost:8000 (Ctrl-C stops)
#   scripts/web.sh build    build only: build/web/ is a static site, index.html at its root
#   scripts/web.sh serve    serve what was built
# PLINKA_WEB_PORT picks another port. The engine is the instrument's own C++,
# compiled to WebAssembly by Emscripten (the wasm preset) with the same
# floating-point rules as every other build, so the page renders exactly what
# plinka-render renders.
set -euo pipefail
cd "$(dirname "$0")/.."

out=build/web
port=${PLINKA_WEB_PORT:-8000}

build() {
  scripts/setup.sh web
  # The wasm preset builds the module (web/CMakeLists.txt) with the same
  # floating-point rules as every other build. Configured only when there is
  # no wasm build yet, so that the settings the test command gave it stay.
  [ -f build/wasm/CMakeCache.txt ] || cmake --preset wasm >/dev/null
  cmake --build --preset wasm --target plinka_web
  rm -rf "$out"
  mkdir -p "$out"
  cp build/wasm/web/plinka.wasm web/index.html web/style.css "$out/"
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
