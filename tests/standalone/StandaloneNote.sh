#!/usr/bin/env bash
# The built Standalone plays a note when a key of its on-screen keyboard is
# clicked, as a user would: a headless X server (Xvfb), a JACK server on the
# dummy driver, the Standalone playing into it, a click on key 36 (the kick
# one-shot) with xdotool, and its JACK output recorded before and after.
#
#   StandaloneNote.sh STANDALONE RECORDER CONTENT WORKDIR
#
# STANDALONE the built PM-TESK executable, RECORDER tesk_jack_record, CONTENT
# the content file it plays, WORKDIR a folder in the build tree. Every run
# works in its own folder below WORKDIR (scratch home, logs, the recording),
# removed when the run passes. Every process the script starts is ended on
# every way out; each wait has its own time limit, the whole run stays well
# under a minute.
set -u

[ $# = 4 ] || { echo "usage: $0 STANDALONE RECORDER CONTENT WORKDIR" >&2; exit 2; }
# Absolute paths: the processor takes the content only by one.
standalone=$(realpath -m "$1") recorder=$(realpath -m "$2") content=$(realpath -m "$3") workdir=$(realpath -m "$4")

# Silence before the click must stay below this; the note must rise above the other.
SILENT_DBFS=-80
SOUND_DBFS=-40
EDITOR_WIDTH=1096       # the drummer editor's fixed size
EDITOR_HEIGHT=632
KEY36_X=58              # key 36 in the editor, near its top: a loud hit (EditorKeyboardTest)
KEY36_Y=533

run=$workdir/run-$$
server=tesk-standalone-$$
TAG=standalone.note LOG_LINES=80
source "$(dirname "${BASH_SOURCE[0]}")/StandaloneCommon.sh"
# The whole run stays well within a minute.
start_watchdog 45

for tool in Xvfb xdotool jackd jack_wait jack_lsp; do
    command -v "$tool" >/dev/null || fail "$tool is missing (make deps-test installs it)"
done
[ -x "$standalone" ] || fail "no Standalone at $standalone"
[ -x "$recorder" ] || fail "no recorder at $recorder"
[ -f "$content" ] || fail "no content at $content"

make_scratch_home "$content"
export JACK_DEFAULT_SERVER=$server
unset JACK_PROMISCUOUS_SERVER

start_xvfb
log "Xvfb on $DISPLAY"

# ---- JACK server on the dummy driver, under a name of this run's own
jackd --no-realtime -n "$server" -d dummy -r 48000 -p 512 >"$run/jackd.log" 2>&1 &
pids+=($!)
jack_wait -w -t 10 >/dev/null 2>&1 &
wait $! || fail "the JACK server $server did not start within 10s"
log "JACK server $server running"

# The Standalone's audio settings: the JACK device type, playing into the
# dummy driver's ports. Without them JUCE takes the first device type that
# lists a device, ALSA on a machine with a sound card.
cat >"$HOME/.config/PM-TESK.settings" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>

<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName=""
                 audioDeviceRate="48000.0" audioDeviceBufferSize="512"/>
  </VALUE>
  <VALUE name="shouldMuteInput" val="1"/>
</PROPERTIES>
EOF

# ---- the Standalone
start_standalone "$standalone"
log "window $window"

ports_ready() { [ "$(jack_lsp 'PM-TESK:out_' 2>/dev/null | wc -l)" -ge 2 ]; }
wait_for 15 "the Standalone's JACK output ports" ports_ready
jack_lsp -c >"$run/ports.txt" 2>&1

# ---- before the click: silence
"$recorder" --seconds 1 --silent-below "$SILENT_DBFS" --out "$run/before.wav" \
    PM-TESK:out_1 PM-TESK:out_2 >"$run/before.log" 2>&1 &
pids+=($!)
wait $!
status=$?
cat "$run/before.log"
[ "$status" = 0 ] || fail "the Standalone was not silent before the click"

# ---- the click, while recording
"$recorder" --seconds 3 --sound-above "$SOUND_DBFS" --out "$run/note.wav" \
    PM-TESK:out_1 PM-TESK:out_2 >"$run/note.log" 2>&1 &
recorder_pid=$!
pids+=("$recorder_pid")
wait_for 10 "the recorder" grep -q '^recording' "$run/note.log"

# Only the main window may be open: a dialog (the content could not be
# found, say) has the same name and would take the click.
windows=$(xdotool search --onlyvisible --name '^PM-TESK$' 2>/dev/null | wc -l)
[ "$windows" = 1 ] || fail "$windows windows named PM-TESK are open, a dialog among them"

# Key 36 is the leftmost key of the keyboard near the editor's bottom edge;
# the editor fills the window below its title bar, so count from the bottom.
eval "$(xdotool getwindowgeometry --shell "$window")"
[ "${WIDTH:-0}" -ge "$EDITOR_WIDTH" ] && [ "${HEIGHT:-0}" -ge "$EDITOR_HEIGHT" ] ||
    fail "window geometry ${WIDTH:-?}x${HEIGHT:-?} is not the editor's"
x=$KEY36_X
y=$((HEIGHT - (EDITOR_HEIGHT - KEY36_Y)))
log "window ${WIDTH}x${HEIGHT}: clicking key 36 at $x,$y"
xdotool mousemove --window "$window" "$x" "$y" mousedown 1 sleep 0.2 mouseup 1 ||
    fail "xdotool could not click"

wait "$recorder_pid"
status=$?
cat "$run/note.log"
[ "$status" = 0 ] || fail "the click on key 36 did not sound (peak must be above $SOUND_DBFS dBFS, all samples finite)"

# ---- the Standalone quits cleanly on SIGINT (JUCE asks the application to
# quit); the sanitizers' exit checks, leaks included, run then.
kill -INT "$standalone_pid"
for ((n = 0; n < 150; n++)); do
    kill -0 "$standalone_pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$standalone_pid" 2>/dev/null && fail "the Standalone did not quit within 15s of SIGINT"
wait "$standalone_pid"
status=$?
[ "$status" = 0 ] || fail "the Standalone exited with status $status"
if grep -Eq 'ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:' "$run/standalone.log"; then
    fail "sanitizer reports in the Standalone's output"
fi

passed=1
log "passed"
