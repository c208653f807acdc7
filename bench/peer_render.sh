#!/bin/bash
# Renders one drum pattern offline with tesk-render (the factory content) and
# with fluidsynth (a General MIDI drum soundfont), both at 48 kHz to a WAV
# file, and prints each one's CPU time (user + system) and peak resident
# memory, and the ratios tesk-render / fluidsynth (below 1: tesk-render uses
# less).
#   bench/peer_render.sh [build folder with tools/ and content/]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build/bench}
render=$build/tools/tesk-render/tesk-render
pattern=$build/tools/tesk-pattern
content=$build/content/TEInstrument.blob
# The drum kit soundfont's presets sit in bank 0, not the drum bank channel 10
# asks for: channel 10 is pointed at its first preset, and the file player is
# told not to reset that choice.
soundfont=/usr/share/sounds/sf2/Red_Zeppelin_4_LV2.sf2
for need in "$render" "$pattern" "$content" "$soundfont" /usr/bin/time "$(command -v fluidsynth || echo fluidsynth)"; do
  if [ ! -e "$need" ]; then
    echo "peer_render: missing $need (make bench builds and installs what this needs)" >&2
    exit 1
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$pattern" --bars 64 --tempo 120 -o "$work/pattern.mid"
echo "select 9 1 0 0" > "$work/fluidsynth.cmd"

# Prints "cpu_seconds peak_kb" of a command, whose output goes to a log.
measure() {
  /usr/bin/time -f "%U %S %M" -o "$work/time" "$@" > "$work/log" 2>&1 || { cat "$work/log" >&2; exit 1; }
  awk '{ printf "%.3f %d\n", $1 + $2, $3 }' "$work/time"
}

read -r tesk_cpu tesk_kb < <(measure "$render" --content "$content" --midi "$work/pattern.mid" --rate 48000 \
  -o "$work/tesk.wav")
read -r fs_cpu fs_kb < <(measure fluidsynth -ni -q -o player.reset-synth=0 -f "$work/fluidsynth.cmd" \
  -F "$work/fluidsynth.wav" -r 48000 -T wav "$soundfont" "$work/pattern.mid")

awk -v tc="$tesk_cpu" -v tk="$tesk_kb" -v fc="$fs_cpu" -v fk="$fs_kb" 'BEGIN {
  printf "tesk-render: %.2f s CPU, peak %.1f MB\n", tc, tk / 1024
  printf "fluidsynth:  %.2f s CPU, peak %.1f MB\n", fc, fk / 1024
  printf "ratio CPU %.2f (goal <= 0.5), ratio peak memory %.2f (goal <= 1.0)\n", tc / fc, tk / fk
}'
