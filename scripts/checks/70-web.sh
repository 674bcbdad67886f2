#!/usr/bin/env bash
# The browser page in Debian's chromium, headless, driven by playwright-core
# from tests/web (npm ci from its lockfile; no browser is downloaded): its
# renders and its WAV downloads against plinka-render's (release preset) byte
# for byte, live playing from its keyboard for 20 seconds, refused files and
# options with plinka-render's messages, browsers without AudioWorklet or
# WebAssembly, and no console errors. Takes the README's screenshot into
# build/web-tests/web.png (PLINKA_WEB_SCREENSHOT=docs/web.png puts it there).
# Skips, saying so, only where chromium cannot be installed.
set -euo pipefail
cd "$(dirname "$0")/../.."
echo "70-web: the page in chromium: renders equal plinka-render's, live playing, errors"

if ! command -v chromium >/dev/null; then
  scripts/setup.sh test || true
fi
if ! command -v chromium >/dev/null; then
  echo "70-web: SKIPPED: chromium cannot be installed here (Debian's chromium package); the page is untested" >&2
  exit 0
fi
for tool in node npm emcc; do
  command -v "$tool" >/dev/null || { echo "70-web: $tool is missing (scripts/setup.sh test)" >&2; exit 1; }
done

# As in the other checks: configured only when there is no release build yet.
[ -f build/release/CMakeCache.txt ] || cmake --preset release >/dev/null
if ! log=$(cmake --build --preset release --target plinka plinka-render 2>&1); then
  echo "$log" >&2
  echo "70-web: building plinka-render failed" >&2
  exit 1
fi
scripts/web.sh build

(cd tests/web && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
rm -rf build/web-tests
(cd tests/web && node --test --test-concurrency=1 --test-reporter=tap)
echo "70-web: the page is $(du -sb build/web | cut -f1) bytes (build/web)"
