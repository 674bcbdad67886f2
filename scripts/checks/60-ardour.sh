#!/usr/bin/env bash
# A real host: renders examples/demo.mid inside Ardour 7, headless (its Lua
# session tool with the dummy audio backend), twice: through the release
# build's VST 2.4 module plinka.so and through its LV2 bundle plinka.lv2.
# Each export is held against plinka-render's render of the same file:
# stereo, the same length, RMS level and octave spectrum within 1 dB, every
# onset within one of Ardour's processing blocks. And the two exports are
# held to the same samples, bit for bit: Ardour gives both formats the same
# cycles and the notes at the same frames, and the LV2 door hands each run's
# notes to the instrument at the run's start, as a VST 2.4 host's event list
# before a processing call. (The files themselves differ in the time of
# writing that libsndfile puts into their PEAK chunk.)
#
# Ardour runs in a HOME of its own, so it neither reads nor leaves anything in
# the user's configuration. It finds the module through LXVST_PATH (a folder
# holding only plinka.so) and knows it from its VST scanner's cache (the
# session tool does not scan new modules itself); it finds the bundle through
# LV2_PATH (a folder holding only plinka.lv2 and the bundles that describe LV2
# itself), where no other urn:plinka:plinka can be. It takes the MIDI file
# player and the export preset from scripts/ardour/. For each format one run
# of the session tool makes and saves a session, another loads and exports
# it. Skips only where Ardour cannot be installed.
set -euo pipefail
cd "$(dirname "$0")/../.."

rate=44100
block=512   # the dummy backend's period: the block every plug-in call gets
tail=2      # seconds after the last message, as plinka-render's default
lua_tool=/usr/bin/ardour7-lua
ardour_lib=/usr/lib/ardour7
scanner=$ardour_lib/ardour-vst-scanner

echo "ardour: renders examples/demo.mid through plinka.so and plinka.lv2 in Ardour 7 and compares them with plinka-render's render"

have_ardour() { [ -x "$lua_tool" ] && [ -x "$scanner" ]; }
install_ardour() {
  [ "$(id -u)" -eq 0 ] || return 1
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -qq --no-install-recommends ardour >/dev/null 2>&1 ||
    { apt-get update -qq >/dev/null 2>&1 && apt-get install -y -qq --no-install-recommends ardour >/dev/null 2>&1; }
}
if ! have_ardour; then
  if install_ardour && have_ardour; then
    echo "ardour: installed Debian's ardour package"
  else
    echo "ardour: SKIPPED: Ardour 7 (Debian's ardour package) is not installed and cannot be installed here"
    exit 0
  fi
fi

started=$SECONDS
cmake --preset release >/dev/null
cmake --build --preset release --target plinka plinka_lv2 plinka-render plinka-render-compare
built=$SECONDS

work=$(mktemp -d "${TMPDIR:-/tmp}/plinka-ardour.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home/.config/ardour7/scripts" "$work/home/.config/ardour7/export" \
         "$work/home/.cache" "$work/lxvst" "$work/lv2" "$work/out"
cp build/release/plinka.so "$work/lxvst/"
cp -r build/release/plinka.lv2 "$work/lv2/"
# The LV2 vocabulary itself (lv2-dev's bundles: core, atom, midi, ...), so
# that lilv knows what the bundle's Turtle says; no other plug-in.
for bundle in $(dpkg -L lv2-dev 2>/dev/null | grep '/lv2/[^/]*\.lv2$'); do
  ln -s "$bundle" "$work/lv2/"
done
# Ardour trusts a scan only when its cache is newer than the module; written
# in the same second, it would count the module as changed since and leave
# it out.
touch -d '1 minute ago' "$work/lxvst/plinka.so"
cp scripts/ardour/midi_file_player.lua "$work/home/.config/ardour7/scripts/"
cp scripts/ardour/plinka_check.format scripts/ardour/plinka_check.preset "$work/home/.config/ardour7/export/"

# Everything Ardour runs gets the private HOME and no session bus.
in_ardour_home() {
  env -u DBUS_SESSION_BUS_ADDRESS -u XDG_RUNTIME_DIR \
    HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache" \
    XDG_DATA_HOME="$work/home/.local/share" LXVST_PATH="$work/lxvst" LV2_PATH="$work/lv2" "$@"
}

# Runs Ardour's session tool on a script, up to `tries` times while Ardour
# dies of a signal, each time without `product` (the session folder or the
# exported file) left from the try before. Debian's Ardour 7.3 corrupts its
# heap now and then in its headless export (about one run in five on a quiet
# machine, three in four on a busy one; just as often with Ardour's own synth
# in place of Plinka or with no plug-in at all) and crashes on it; making a
# session aborts now and then too. A try costs seconds, so there are many. An
# ordinary failure is not retried, and a module that crashed Ardour every time
# would still fail the check.
run_ardour() {
  local name=$1 tries=$2 product=$3 try status
  shift 3
  for ((try = 1; try <= tries; ++try)); do
    rm -rf "$product"
    status=0
    in_ardour_home timeout 900 "$lua_tool" "$@" >"$work/$name.log" 2>&1 || status=$?
    grep '^ardour ' "$work/$name.log" || true
    ((status == 0)) && return 0
    if ((status <= 128 || try == tries)); then
      tail -n 30 "$work/$name.log" >&2
      echo "ardour: FAILED: Ardour's $name run ended with status $status" >&2
      return 1
    fi
    echo "ardour: Ardour crashed (signal $((status - 128))) in its $name run, try $try of $tries; once more"
  done
}

if ! in_ardour_home env LD_LIBRARY_PATH="$ardour_lib" "$scanner" -f "$work/lxvst/plinka.so" >"$work/scan.log" 2>&1; then
  cat "$work/scan.log" >&2
  echo "ardour: FAILED: Ardour's VST scanner refused plinka.so" >&2
  exit 1
fi

build/release/plinka-render -q --rate "$rate" --tail "$tail" examples/demo.mid "$work/reference.wav"

# One format's render into $work/out/FORMAT/plinka-demo.wav: a session of
# its own, made in one run and exported in another.
render_in_ardour() {
  local format=$1 session=$work/session-$1 out=$work/out/$1
  mkdir -p "$out"
  run_ardour "$format-session" 6 "$session" \
    scripts/ardour/make_session.lua "$session" examples/demo.mid "$rate" "$block" "$format" || return 1
  run_ardour "$format-export" 12 "$out/plinka-demo.wav" \
    scripts/ardour/export_session.lua "$session" "$out" plinka-demo "$rate" "$block" "$tail" || return 1
  if [ ! -s "$out/plinka-demo.wav" ]; then
    echo "ardour: FAILED: Ardour reported an export through $format but wrote no file" >&2
    return 1
  fi
}

failed=()
timing=""
for format in lxvst lv2; do
  started_format=$SECONDS
  if ! render_in_ardour "$format"; then
    failed+=("$format")
    continue
  fi
  timing+=", $format $((SECONDS - started_format)) s"
  echo "ardour: $format: Ardour's render against plinka-render's"
  if ! build/release/plinka-render-compare --block "$block" "$work/reference.wav" "$work/out/$format/plinka-demo.wav"; then
    echo "ardour: FAILED: Ardour's render through $format differs from plinka-render's" >&2
    failed+=("$format")
  fi
done
if [ -s "$work/out/lxvst/plinka-demo.wav" ] && [ -s "$work/out/lv2/plinka-demo.wav" ]; then
  echo "ardour: Ardour's render through lv2 against its render through lxvst"
  if ! build/release/plinka-render-compare --same "$work/out/lxvst/plinka-demo.wav" "$work/out/lv2/plinka-demo.wav"; then
    echo "ardour: FAILED: Ardour's LV2 and VST 2.4 renders are not the same samples" >&2
    failed+=("lv2-against-lxvst")
  fi
fi
echo "ardour: build $((built - started)) s; Ardour's sessions and exports: ${timing#, }"
if ((${#failed[@]})); then
  echo "ardour: FAILED in: ${failed[*]}" >&2
  exit 1
fi
echo "ardour: passed"
