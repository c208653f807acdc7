# SPDX-License-Identifier: GPL-3.0-or-later
# What the Standalone scripts share, sourced by them: a run folder with a
# scratch home, a watchdog, clean-up of every process started on every way
# out, a headless X server, and the Standalone started and its window found.
#
# The sourcing script sets before sourcing:
#   TAG        its log prefix            run        its run folder
#   LOG_LINES  log lines shown on failure
# and appends each process it starts to `pids`; it sets passed=1 when done.

pids=()
passed=0

log() { echo "[$TAG] $*"; }
fail() { log "FAIL: $*"; exit 1; }

cleanup() {
    local pid
    # A child signalled before it dropped the script's traps runs them too:
    # only the script itself cleans up.
    [ "$BASHPID" = "$$" ] || return 0
    # Newest first: the Standalone and its helpers before the servers they use.
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill -TERM "${pids[i]}" 2>/dev/null; done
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
            echo "---- $(basename "$f") (last $LOG_LINES lines, X BadAtom errors left out)"
            grep -v 'BadAtom' "$f" | tail -n "$LOG_LINES"
        done
        log "files kept in $run"
    fi
}

# Whatever hangs, the run ends (and cleans up) in time: the watchdog signals
# the script after the given seconds. The script only ever waits in short
# sleeps or in `wait`, which a signal interrupts at once.
start_watchdog() {
    local seconds=$1
    trap cleanup EXIT
    trap 'log "FAIL: interrupted or out of time"; exit 130' INT TERM
    (
        trap 'kill "$sleeper" 2>/dev/null; exit 0' TERM
        sleep "$seconds" &
        sleeper=$!
        wait "$sleeper" && kill -TERM $$
    ) >/dev/null 2>&1 &
    pids+=($!)
}

# wait_for SECONDS DESCRIPTION COMMAND...: runs COMMAND every 0.1 s until it succeeds.
wait_for() {
    local seconds=$1 what=$2
    shift 2
    for ((n = 0; n < seconds * 10; n++)); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    fail "timed out after ${seconds}s waiting for $what"
}

# A scratch home: nothing the Standalone saves (its settings, the content's
# location) may reach the real one.
make_scratch_home() {
    local content=$1
    rm -rf "$run"
    mkdir -p "$run/home/.config" "$run/home/.local/share" "$run/home/.cache" "$run/etc-xdg" "$run/usr-share" || exit 1
    export HOME=$run/home
    export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache
    export XDG_CONFIG_DIRS=$run/etc-xdg XDG_DATA_DIRS=$run/usr-share
    export TESK_CONTENT_FILE=$content
    unset WAYLAND_DISPLAY
}

# An X server on a free display; exports DISPLAY.
start_xvfb() {
    exec {displayfd}>"$run/display"
    Xvfb -displayfd "$displayfd" -screen 0 1280x1024x24 -nolisten tcp >"$run/xvfb.log" 2>&1 &
    pids+=($!)
    exec {displayfd}>&-
    wait_for 10 "Xvfb to choose a display" test -s "$run/display"
    export DISPLAY=:$(head -n 1 "$run/display")
}

# start_standalone STANDALONE [ENV=VALUE...]: starts it and sets `window` to
# its window once shown (30 s at most).
# JUCE loads libX11 itself and unloads it when the application ends; memory
# that libX11 still refers to from its own data then looks unreachable, and
# LeakSanitizer reports it from an unloaded library, without symbols to
# suppress it by. Preloading libX11 (after the ASan runtime, which must come
# first) keeps it loaded to the end, so only real leaks are reported.
start_standalone() {
    local standalone=$1 preload= asan_runtime
    shift
    asan_runtime=$(ldd "$standalone" 2>/dev/null | awk '/libasan\.so/ { print $3; exit }')
    [ -n "$asan_runtime" ] && preload="$asan_runtime libX11.so.6"
    env LD_PRELOAD="$preload" "$@" "$standalone" >"$run/standalone.log" 2>&1 &
    standalone_pid=$!
    pids+=("$standalone_pid")
    window=
    for ((n = 0; n < 300; n++)); do
        window=$(xdotool search --onlyvisible --name '^PM-TESK$' 2>/dev/null | head -n 1)
        [ -n "$window" ] && return 0
        kill -0 "$standalone_pid" 2>/dev/null || fail "the Standalone exited before showing its window"
        sleep 0.1
    done
    fail "timed out after 30s waiting for the Standalone's window"
}
