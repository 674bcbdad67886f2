#!/usr/bin/env bash
# Draws docs/pitch.png: the fundamental that the built module plays for every
# note from 84 to 127 at 44.1 and 48 kHz, measured from its output by
# plinka-measure, in Hz and in cents from the nearest equal-tempered note;
# prints the measurements as a table. Checks the measurement against known
# signals first. Needs gnuplot (Debian: gnuplot-nox); builds in build/demo.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v gnuplot >/dev/null; then
  echo "pitch: gnuplot is missing (Debian: apt-get install gnuplot-nox)" >&2
  exit 1
fi
cmake --preset demo >/dev/null
cmake --build --preset demo --target plinka plinka-measure >/dev/null
build/demo/plinka-measure check | tail -n 1

data=build/demo/pitch
mkdir -p "$data"
for rate in 44100 48000; do
  build/demo/plinka-measure pitch build/demo/plinka.so "$rate" 84 127 > "$data/$rate.tsv"
done

# Top: the pitch each note sounds, on a scale of notes (Hz on the right),
# against the note four octaves below the one played. Bottom: how far that
# pitch lies from the nearest equal-tempered note (points only: a pitch that
# passes a quarter tone jumps from +50 to -50 cents).
gnuplot <<EOF
set terminal pngcairo size 1000,760 font "DejaVu Sans,11"
set output "docs/pitch.png"
set datafile separator "\t"
set datafile commentschars "#"
set multiplot layout 2,1 title "Plinka: the pitch of each note, measured from the module's output" font ",13"
set xrange [83.5:127.5]
set xtics 84,2,127 nomirror
set mxtics 2
set grid xtics ytics mxtics
set key top left box opaque

set ylabel "sounds as (MIDI note; 60 = C4)"
set yrange [34:82]
set ytics ("C2 36" 36, "C3 48" 48, "C4 60" 60, "C5 72" 72, "G5 79" 79) nomirror
set y2label "fundamental (Hz)"
set link y2 via 440*2**((y-69)/12.0) inverse 69+12*log(y/440)/log(2)
set y2tics ("65" 65.4, "100" 100, "130" 130.8, "200" 200, "262" 261.6, "400" 400, "523" 523.3, "800" 800)
set format x ""
unset xlabel
plot x-48 with lines dashtype 2 lc rgb "#888888" title "four octaves below the note played", \
     "$data/44100.tsv" using 2:(69+12*log(\$4/440)/log(2)) with linespoints pt 7 ps 0.8 lc rgb "#1f77b4" title "44.1 kHz", \
     "$data/48000.tsv" using 2:(69+12*log(\$4/440)/log(2)) with linespoints pt 5 ps 0.7 lc rgb "#d62728" title "48 kHz"

unset link y2
unset y2tics
unset y2label
set format x "%g"
set xlabel "note played (MIDI note number)"
set ylabel "cents from the nearest note"
set yrange [-50:50]
set ytics -50,10,50
set key top left box opaque
plot 0 with lines lc rgb "#888888" notitle, \
     "$data/44100.tsv" using 2:8 with points pt 7 ps 1.1 lc rgb "#1f77b4" title "44.1 kHz", \
     "$data/48000.tsv" using 2:8 with points pt 5 ps 1.0 lc rgb "#d62728" title "48 kHz"
unset multiplot
EOF

# note, 44.1 kHz: Hz, sounds as, cents; 48 kHz: Hz, sounds as, cents
echo "note played | 44.1 kHz: Hz  sounds as  cents | 48 kHz: Hz  sounds as  cents | loop (samples)"
paste "$data/44100.tsv" "$data/48000.tsv" | awk -F'\t' '!/^#/ {
  printf "%3d %-4s | %8s  %-4s %6s | %8s  %-4s %6s | %s\n", $2, $3, $4, $7, $8, $14, $17, $18, $5 }'
echo "pitch: plot in $(pwd)/docs/pitch.png, measurements in $(pwd)/$data"
