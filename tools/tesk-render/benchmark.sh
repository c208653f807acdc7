#!/bin/bash
# Real-time factor and peak memory of tesk-render on a 64-bar drum pattern at
# 120 bpm, once per factory kit. Usage: benchmark.sh BUILD_DIR (a configured
# and built tree with the factory content, e.g. build/release).
set -euo pipefail
build=${1:?usage: benchmark.sh BUILD_DIR}
content=$build/content
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# kits.txt lists each kit's file stem and keyswitch.
while read -r kit keyswitch; do
  "$build/content/tesk-kitgen" groove --bars 64 --tempo 120 --keyswitch "$keyswitch" -o "$work/$kit.mid"
  echo "== $kit"
  "$build/tools/tesk-render/tesk-render" --content "$content/TEInstrument.blob" --midi "$work/$kit.mid" \
    -o "$work/$kit.wav" 2>/dev/null
done < "$content/kits.txt"
