#!/usr/bin/env bash
# Runs the built program on its compiled-in documents under a private X
# display: the first copy must show its 620x500 window and start its daily
# log and carry the program's name as its window class whatever the started
# file is called, a second copy must refuse with an "Error" box and end once
# it is answered. Every wait is bounded.
# run_tidewell.sh PROGRAM PROGRAM_NAME
set -u
program="$1"
name="$2"
if ! command -v xdotool >/dev/null; then
    echo "no xdotool: skipped"
    exit 77
fi
# A private X server: the keys sent below must reach this program's box and
# nothing of a test running beside it.
if [ -z "${TIDEWELL_PRIVATE_DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
    # From a random display number: runs beside each other that all took the
    # first free one raced for it.
    exec env TIDEWELL_PRIVATE_DISPLAY=1 xvfb-run -a -n $((100 + RANDOM % 800)) -s "-screen 0 1280x1024x24" "$0" "$@"
fi
if [ -z "${DISPLAY:-}" ]; then
    echo "no X display: skipped"
    exit 77
fi

state="$(mktemp -d)"
first=""
second=""
cleanup() {
    for pid in $second $first; do
        kill -9 "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    rm -rf "$state"
}
trap cleanup EXIT

# Polls for a visible window of process $1 whose name matches $2 and whose
# geometry line matches $3; prints its id.
wait_window() {
    for _ in $(seq 1 200); do
        if ! kill -0 "$1" 2>/dev/null; then
            return 1
        fi
        for w in $(xdotool search --onlyvisible --pid "$1" 2>/dev/null); do
            if xdotool getwindowname "$w" 2>/dev/null | grep -Eq "$2" &&
                xdotool getwindowgeometry "$w" 2>/dev/null | grep -Eq "$3"; then
                echo "$w"
                return 0
            fi
        done
        sleep 0.1
    done
    return 1
}

export XDG_STATE_HOME="$state"
# Started through a link of another name: the window class must not follow it.
ln -s "$program" "$state/started-as"
"$state/started-as" &
first=$!
window="$(wait_window "$first" '' 'Geometry: 620x500')" ||
    { echo "FAIL: the first copy showed no 620x500 window"; exit 1; }
class="$(xprop -id "$window" WM_CLASS)"
[ "$class" = "WM_CLASS(STRING) = \"$name\", \"$name\"" ] ||
    { echo "FAIL: window class is $class, not $name"; exit 1; }

log="$(find "$state/QORVAN/$(basename "$program")" -name "$(date +%Y-%m-%d).log" | head -n 1)"
[ -n "$log" ] || { echo "FAIL: no daily log below $state"; exit 1; }

"$program" &
second=$!
box="$(wait_window "$second" '^Error$' '')" || { echo "FAIL: the second copy showed no Error box"; exit 1; }
# Answering the box ends the second copy with a failure status.
xdotool windowfocus --sync "$box" && xdotool key --clearmodifiers Return
for _ in $(seq 1 100); do
    kill -0 "$second" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$second" 2>/dev/null; then
    echo "FAIL: the second copy still runs after its box was answered"
    exit 1
fi
wait "$second"
status=$?
second=""
[ "$status" -ne 0 ] || { echo "FAIL: the refused copy exited with status 0"; exit 1; }
kill -0 "$first" || { echo "FAIL: the first copy ended"; exit 1; }
echo "PASS"
exit 0
