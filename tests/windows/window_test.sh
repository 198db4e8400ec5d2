#!/usr/bin/env bash
# tidewell.exe as a player meets it, under Wine on the X server of the caller
# (DISPLAY, WINEPREFIX set): the window opens on the built-in documents, and a
# second copy refuses with an "Error" box and ends once it is answered while
# the first keeps running.
#   tests/windows/window_test.sh BUILD_FOLDER
set -euo pipefail
exe="$1/app/tidewell.exe"
wine=/usr/lib/wine/wine64
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
}
trap cleanup EXIT

# Waits up to $2 seconds for a window named exactly $1.
wait_window() {
    for _ in $(seq "$2"); do
        if xdotool search --name "^$1\$" >/dev/null 2>&1; then
            return 0
        fi
        sleep 1
    done
    echo "window_test: no window named $1 within $2 s" >&2
    return 1
}

"$wine" "$exe" &
pids+=($!)
first=$!
wait_window "Tidewell Demo" 60
echo "window_test: the window opened"

"$wine" "$exe" &
pids+=($!)
second=$!
wait_window "Error" 30
xdotool search --name "^Error\$" | head -1 | xargs -I{} xdotool windowfocus --sync {} key Return
for _ in $(seq 30); do
    kill -0 "$second" 2>/dev/null || break
    sleep 1
done
if kill -0 "$second" 2>/dev/null; then
    echo "window_test: the second copy did not end after its box was answered" >&2
    exit 1
fi
kill -0 "$first"
echo "window_test: a second copy refused with an Error box and ended; the first runs on"
