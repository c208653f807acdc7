#!/usr/bin/env bash
# Runs a command with DISPLAY set to a fresh Xvfb server without a window
# manager, and ends the server on every way out.
#
#   XvfbRun.sh COMMAND [ARGS...]
set -u
[ $# -ge 1 ] || { echo "usage: $0 COMMAND [ARGS...]" >&2; exit 2; }

xvfb_pid=
cleanup() {
    if [ -n "$xvfb_pid" ]; then
        kill -TERM "$xvfb_pid" 2>/dev/null
        wait "$xvfb_pid" 2>/dev/null
    fi
}
trap cleanup EXIT

# A display number nobody uses: the lock file tells.
for number in $(seq 200 299); do
    [ -e /tmp/.X$number-lock ] && continue
    Xvfb ":$number" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do
        [ -e "/tmp/.X11-unix/X$number" ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    if [ -e "/tmp/.X11-unix/X$number" ]; then
        DISPLAY=":$number" "$@"
        exit $?
    fi
    wait "$xvfb_pid" 2>/dev/null
    xvfb_pid=
done
echo "XvfbRun.sh: no Xvfb server could be started" >&2
exit 1
