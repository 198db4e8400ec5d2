#!/usr/bin/env bash
# The built program installs the demo game that tidewell-pack packed, as a
# player meets it: demo/serve generates and packs the game and serves it
# unthrottled on 127.0.0.1:8765 (the port the compiled-in demo configuration
# names), the program starts under a private X display, the Download button
# is clicked, and the program must end by itself with the game installed
# byte for byte, started (it writes installed.txt) and its pieces gone.
# Every wait is bounded.
# demo_install.sh PROGRAM PACK
set -u
program="$1"
pack="$2"
serve="$(cd "$(dirname "$0")/../.." && pwd)/demo/serve"
if ! command -v xdotool >/dev/null; then
    echo "no xdotool: skipped"
    exit 77
fi
# A private network, where possible, so that port 8765 is this test's alone
# whatever else runs on the machine; otherwise the port must be free.
if [ -z "${TIDEWELL_PRIVATE_NET:-}" ] && command -v unshare >/dev/null && command -v ip >/dev/null; then
    for flags in -n -rn; do
        if unshare $flags true 2>/dev/null; then
            exec env TIDEWELL_PRIVATE_NET=1 unshare $flags sh -c 'ip link set lo up && exec "$0" "$@"' "$0" "$@"
        fi
    done
fi
if [ -z "${TIDEWELL_PRIVATE_DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
    # From a random display number: runs beside each other that all took the
    # first free one raced for it.
    exec env TIDEWELL_PRIVATE_DISPLAY=1 xvfb-run -a -n $((100 + RANDOM % 800)) -s "-screen 0 1280x1024x24" "$0" "$@"
fi
if [ -z "${DISPLAY:-}" ]; then
    echo "no X display: skipped"
    exit 77
fi
if ! python3 -c 'import socket; socket.create_server(("127.0.0.1", 8765)).close()' 2>/dev/null; then
    echo "127.0.0.1:8765 is in use (a demo running?): skipped"
    exit 77
fi

work="$(mktemp -d)"
server=""
app=""
cleanup() {
    for pid in $app $server; do
        kill -9 "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    # What the program saw and did, for a failure on a machine nobody watches.
    echo "download folder:"
    ls -la "$HOME/download" "$HOME/download/TidewellDemo" 2>&1 | head -40
    for log in $(find "$XDG_STATE_HOME" -type f 2>/dev/null); do
        echo "--- $log"
        tail -40 "$log"
    done
    exit 1
}

export HOME="$work/home" XDG_STATE_HOME="$work/state"
# As in the other program tests: no session bus to wait for, and no GL
# compositing for the web view on a bare X server.
export DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent" WEBKIT_DISABLE_COMPOSITING_MODE=1
mkdir -p "$HOME"
"$serve" --prepare-only --files "$work/files" --pack "$pack" || fail "the demo game was not packed"
"$serve" --files "$work/files" --pack "$pack" --rate 0 &
server=$!
for _ in $(seq 1 100); do
    curl -sf -o /dev/null http://127.0.0.1:8765/ && break
    sleep 0.1
done

"$program" &
app=$!
window=""
for _ in $(seq 1 200); do
    kill -0 "$app" 2>/dev/null || fail "the program ended before showing its window"
    for w in $(xdotool search --onlyvisible --pid "$app" 2>/dev/null); do
        if xdotool getwindowgeometry "$w" 2>/dev/null | grep -q 'Geometry: 620x500'; then
            window="$w"
        fi
    done
    [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || fail "no 620x500 window"
# The Download button: 135x47 at 467,375 of the window.
sleep 1
xdotool mousemove --sync --window "$window" 534 398 click 1
# A slow or busy machine may take long: wait while the download folder keeps
# changing, and give up after 30 s without a change or 240 s in all.
last=""
still=0
for _ in $(seq 1 2400); do
    kill -0 "$app" 2>/dev/null || break
    now="$(du -sb "$HOME/download" 2>/dev/null)"
    if [ "$now" = "$last" ]; then
        still=$((still + 1))
        [ "$still" -ge 300 ] && break
    else
        still=0
        last="$now"
    fi
    sleep 0.1
done
kill -0 "$app" 2>/dev/null && fail "the program did not end after the click (folder still for $((still / 10)) s)"
wait "$app"
status=$?
app=""
[ "$status" -eq 0 ] || fail "the program ended with status $status"

installed="$HOME/download/TidewellDemo"
for _ in $(seq 1 50); do
    [ -f "$installed/installed.txt" ] && break
    sleep 0.1
done
[ -f "$installed/installed.txt" ] || fail "the game was not started (no installed.txt)"
diff -r --exclude=installed.txt "$work/files/game/TidewellDemo" "$installed" ||
    fail "the installed game differs from the packed folder"
[ "$(stat -c %a "$installed/start-game.sh")" = 755 ] || fail "start-game.sh lost its mode"
ls "$HOME/download" | grep -q 'zip' && fail "pieces left in the download folder: $(ls "$HOME/download")"
echo "PASS"
exit 0
