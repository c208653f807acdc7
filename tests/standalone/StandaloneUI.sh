#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The built Standalone's window as a user meets it: a headless X server
# (Xvfb) with a window manager (matchbox, which fills the screen with the
# window; the editor stays at its top left), screenshots of the default view,
# the About overlay, the save dialog with an error and the MIDI-learn menu
# against references, then xdotool picks a character, drags the filter knob,
# clicks mute and key 38, and closes the window with JUCE's title-bar close
# button, which saves the plug-in state in ~/.config/PM-TESK.settings
# ("filterState"); the values are read back from there.
#
#   StandaloneUI.sh STANDALONE STATE_DUMP CONTENT GOLDEN_DIR WORKDIR
#
# TESK_UPDATE_GOLDEN=1 rewrites the references (compare them by eye first).
set -u

[ $# = 5 ] || { echo "usage: $0 STANDALONE STATE_DUMP CONTENT GOLDEN_DIR WORKDIR" >&2; exit 2; }
standalone=$(realpath -m "$1") dump=$(realpath -m "$2") content=$(realpath -m "$3")
golden=$(realpath -m "$4") workdir=$(realpath -m "$5")

# Where JUCE's window puts the editor (measured): a 1-pixel border and its
# 26-pixel title bar above it.
OX=1 OY=27
EDITOR_W=1096 EDITOR_H=632
# Screenshots are compared at half size; a pixel differs when a channel is
# off by more than FUZZ, and at most MAX_DIFFERENT_PERCENT of them may.
FUZZ=15%
MAX_DIFFERENT_PERCENT=2

run=$workdir/ui-run-$$
TAG=standalone.ui LOG_LINES=40
source "$(dirname "${BASH_SOURCE[0]}")/StandaloneCommon.sh"
start_watchdog 100

for tool in Xvfb xdotool matchbox-window-manager xwd convert compare; do
    command -v "$tool" >/dev/null || fail "$tool is missing (make deps-test installs it)"
done
[ -x "$standalone" ] || fail "no Standalone at $standalone"
[ -x "$dump" ] || fail "no state dump tool at $dump"
[ -f "$content" ] || fail "no content at $content"

make_scratch_home "$content"
start_xvfb
matchbox-window-manager -use_titlebar no >"$run/wm.log" 2>&1 &
pids+=($!)
sleep 0.5

# No audio device is needed: only the window is looked at.
cat >"$HOME/.config/PM-TESK.settings" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>

<PROPERTIES>
  <VALUE name="shouldMuteInput" val="1"/>
</PROPERTIES>
XML

start_standalone "$standalone" ASAN_OPTIONS=detect_leaks=0
sleep 2
eval "$(xdotool getwindowgeometry --shell "$window")"
log "window ${WIDTH}x${HEIGHT} at ${X},${Y}"

# click X Y [BUTTON]: editor coordinates
click() { xdotool mousemove --window "$window" $((OX + $1)) $((OY + $2)) click "${3:-1}"; sleep 0.6; }

failures=0
shot() {
    local name=$1
    xwd -root -silent | convert xwd:- -crop "${EDITOR_W}x${EDITOR_H}+$((X + OX))+$((Y + OY))" +repage \
        -resize 50% "$run/$name.png" || fail "no screenshot $name"
    if [ "${TESK_UPDATE_GOLDEN:-}" = 1 ]; then
        cp "$run/$name.png" "$golden/$name.png"
        return
    fi
    [ -f "$golden/$name.png" ] || { log "no reference $golden/$name.png (TESK_UPDATE_GOLDEN=1 writes it)"; failures=1; return; }
    local different
    different=$(compare -metric AE -fuzz "$FUZZ" "$run/$name.png" "$golden/$name.png" null: 2>&1)
    local limit=$(((EDITOR_W / 2) * (EDITOR_H / 2) * MAX_DIFFERENT_PERCENT / 100))
    if [ "${different%%.*}" -le "$limit" ] 2>/dev/null; then
        log "$name: $different pixels differ (at most $limit)"
    else
        log "$name: $different pixels differ, more than $limit"
        failures=1
    fi
}

shot default
click 1068 20                      # the About button
shot about
click $((253 + 562)) $((58 + 28))  # its close button
click 523 20                       # "Save as..."
click $((368 + 262)) $((111 + 366)) # SAVE with no name: an error
shot save-error
click $((368 + 98)) $((111 + 366))  # CANCEL
click 356 356 3                    # right click on the filter knob: the MIDI-learn menu
shot midi-learn
xdotool key Escape; sleep 0.5

click 224 249                      # "Funk" on the character selector
xdotool mousemove --window "$window" $((OX + 356)) $((OY + 356)) mousedown 1 sleep 0.2 \
    mousemove --window "$window" $((OX + 356)) $((OY + 300)) sleep 0.2 \
    mousemove --window "$window" $((OX + 356)) $((OY + 250)) sleep 0.2 mouseup 1
sleep 0.5
click 540 118                      # mute of the shown instrument (bass drum 1)
click 98 538                       # key 38

# JUCE's close button at the right end of its title bar saves the state.
xdotool mousemove --window "$window" $((WIDTH - 14)) 14 click 1
for ((n = 0; n < 100; n++)); do kill -0 "$standalone_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$standalone_pid" 2>/dev/null && fail "the Standalone did not close from its title bar"

state=$("$dump" "$HOME/.config/PM-TESK.settings") || fail "no state saved"
printf '%s\n' "$state" >"$run/state.log"
value() { printf '%s\n' "$state" | awk -v key="\"$1\"" '$1 == "\"key\":" && $2 ~ key { found = 1; next } found && $1 == "\"value\":" { print $2; exit }' | tr -d ','; }
character=$(printf '%s\n' "$state" | awk '$2 == "\"character\"," { found = 1; next } found && $1 == "\"step\":" { print $2; exit }' | tr -d '",')
log "character $character, filter $(value filter), mute1 $(value mute1)"
[ "$character" = Funk ] || fail "the character selector did not choose Funk"
awk -v v="$(value filter)" 'BEGIN { exit !(v > 0.05) }' || fail "dragging the filter knob did not raise it"
[ "$(value mute1)" = 1 ] || fail "mute did not switch on"
printf '%s\n' "$state" | grep -q '"Last_One_Shot_Key_Pressed": 38' || fail "key 38 is not the last one-shot key"
[ "$failures" = 0 ] || fail "screenshots differ from their references"
passed=1
log "PASS"
