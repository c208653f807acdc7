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
pids=()
passed=0

log() { echo "[standalone.note] $*"; }

cleanup() {
    local pid
    # Newest first: the Standalone and the recorder before the JACK and X servers they use.
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        pid=${pids[i]}
        kill -TERM "$pid" 2>/dev/null
    done
    for pid in "${pids[@]}"; do
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    if [ "$passed" = 1 ]; then
        rm -rf "$run"
    else
        # JUCE logs every X error; without a window manager it asks for
        # atoms that do not exist (BadAtom), harmless and left out here.
        for f in "$run"/*.log; do
            [ -s "$f" ] || continue
            echo "---- $(basename "$f") (last 80 lines, X BadAtom errors left out)"
            grep -v 'BadAtom' "$f" | tail -n 80
        done
        log "files kept in $run"
    fi
}
trap cleanup EXIT
trap 'log "FAIL: interrupted or out of time"; exit 130' INT TERM

# Whatever hangs, the run ends (and cleans up) well within a minute: the
# watchdog signals the script after WATCHDOG_SECONDS. The script only ever
# waits in short sleeps or in `wait`, which a signal interrupts at once.
WATCHDOG_SECONDS=45
(
    trap 'kill "$sleeper" 2>/dev/null; exit 0' TERM
    sleep "$WATCHDOG_SECONDS" &
    sleeper=$!
    wait "$sleeper" && kill -TERM $$
) >/dev/null 2>&1 &
pids+=($!)

fail() { log "FAIL: $*"; exit 1; }

# wait_for SECONDS DESCRIPTION COMMAND...: runs COMMAND every 0.1 s until it succeeds.
wait_for() {
    local seconds=$1 what=$2
    shift 2
    local tries=$((seconds * 10))
    for ((n = 0; n < tries; n++)); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    fail "timed out after ${seconds}s waiting for $what"
}

for tool in Xvfb xdotool jackd jack_wait jack_lsp; do
    command -v "$tool" >/dev/null || fail "$tool is missing (make deps-test installs it)"
done
[ -x "$standalone" ] || fail "no Standalone at $standalone"
[ -x "$recorder" ] || fail "no recorder at $recorder"
[ -f "$content" ] || fail "no content at $content"

rm -rf "$run"
mkdir -p "$run/home/.config" "$run/home/.local/share" "$run/home/.cache" "$run/etc-xdg" "$run/usr-share" || exit 1

# A scratch home: nothing the Standalone saves (its settings, the content's
# location) may reach the real one.
export HOME=$run/home
export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache
export XDG_CONFIG_DIRS=$run/etc-xdg XDG_DATA_DIRS=$run/usr-share
export TESK_CONTENT_FILE=$content
export JACK_DEFAULT_SERVER=$server
unset WAYLAND_DISPLAY JACK_PROMISCUOUS_SERVER

# ---- X server on a free display
exec {displayfd}>"$run/display"
Xvfb -displayfd "$displayfd" -screen 0 1280x1024x24 -nolisten tcp >"$run/xvfb.log" 2>&1 &
pids+=($!)
exec {displayfd}>&-
wait_for 10 "Xvfb to choose a display" test -s "$run/display"
export DISPLAY=:$(head -n 1 "$run/display")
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
# JUCE loads libX11 itself and unloads it when the application ends; memory
# that libX11 still refers to from its own data then looks unreachable, and
# LeakSanitizer reports it from an unloaded library, without symbols to
# suppress it by. Preloading libX11 (after the ASan runtime, which must come
# first) keeps it loaded to the end, so only real leaks are reported.
preload=
asan_runtime=$(ldd "$standalone" 2>/dev/null | awk '/libasan\.so/ { print $3; exit }')
[ -n "$asan_runtime" ] && preload="$asan_runtime libX11.so.6"
LD_PRELOAD=$preload "$standalone" >"$run/standalone.log" 2>&1 &
standalone_pid=$!
pids+=("$standalone_pid")

window=
for ((n = 0; n < 300; n++)); do
    window=$(xdotool search --onlyvisible --name '^PM-TESK$' 2>/dev/null | head -n 1)
    [ -n "$window" ] && break
    kill -0 "$standalone_pid" 2>/dev/null || fail "the Standalone exited before showing its window"
    sleep 0.1
done
[ -n "$window" ] || fail "timed out after 30s waiting for the Standalone's window"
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
