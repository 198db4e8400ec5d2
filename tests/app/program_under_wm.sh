#!/usr/bin/env bash
# Runs the program-under-window-manager cases on a private X display with
# openbox: program_under_wm.sh PROGRAM CONFIG REPORT_SERVICE KEY CLOSE_REQUEST
# DOUBLE_CLICK PACK CHANNEL_PROGRAM CHANNEL_BASE
set -u
here="$(cd "$(dirname "$0")" && pwd)"
python=/usr/bin/python3
if ! command -v xdotool >/dev/null || ! command -v openbox >/dev/null ||
    ! "$python" -c 'from PIL import ImageGrab' 2>/dev/null; then
    echo "no xdotool, openbox or python3-pil: skipped"
    exit 77
fi
# A private X server, so that the keys and clicks reach only this program.
if [ -z "${TIDEWELL_PRIVATE_DISPLAY:-}" ]; then
    # From a random display number: runs beside each other that all took the
    # first free one raced for it.
    exec env TIDEWELL_PRIVATE_DISPLAY=1 xvfb-run -a -n $((100 + RANDOM % 800)) -s "-screen 0 1280x1024x24" "$0" "$@"
fi
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
trap 'kill $wm 2>/dev/null; wait $wm 2>/dev/null' EXIT
# Until openbox manages the screen, a close request would find nobody.
for _ in $(seq 1 100); do
    if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
        break
    fi
    sleep 0.05
done
# The cases' report stays beside the program for a look after a failure.
"$python" "$here/program_under_wm.py" "$@" 2>&1 | tee "$(dirname "$2")/last-run.log"
exit "${PIPESTATUS[0]}"
