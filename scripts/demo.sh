#!/usr/bin/env bash
# The demo: builds the module and plinka-render (demo preset: release build,
# no tests, no benchmarks, into build/demo), renders examples/demo.mid to
# demo.wav at the top of the repository and draws its spectrogram as demo.png.
# Installs only what that needs (scripts/setup.sh demo).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh demo
cmake --preset demo
cmake --build --preset demo

# Several strings ring at once and their sum passes full scale: normalizing
# puts the peak at -1 dBFS, so any player plays the file as it is.
build/demo/plinka-render --normalize examples/demo.mid demo.wav
# Mixed to mono and shown up to 4 kHz, where the strings' harmonics are.
sox -V1 demo.wav -n remix - rate 8000 spectrogram -x 1200 -y 401 -z 80 \
  -t "Plinka: examples/demo.mid" -c "rendered by plinka-render; 0-4 kHz" -o demo.png

echo "demo: audio in $(pwd)/demo.wav"
echo "demo: spectrogram in $(pwd)/demo.png"
