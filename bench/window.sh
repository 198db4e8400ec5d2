#!/usr/bin/env bash
# The GUI thread during a whole download of the demo game (download, join,
# extraction, finish): the longest gap between the ticks of a 10 ms timer on
# the GUI thread, with
#   normal  : a report service that answers
#   silent  : a report service that accepts and never answers
#   stall   : a file server that holds a transfer for 10 s
# Target: at most 100 ms in every case. Runs under its own Xvfb with openbox.
#
# Environment:
#   TIDEWELL_BENCH_BUILD   build folder (default <repo>/build-bench)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${TIDEWELL_BENCH_BUILD:-$ROOT/build-bench}
if [ -z "${TIDEWELL_PRIVATE_DISPLAY:-}" ]; then
    exec env TIDEWELL_PRIVATE_DISPLAY=1 xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi
if [ -f "$BUILD/CMakeCache.txt" ]; then
    cmake -S "$ROOT" -B "$BUILD" >/dev/null
else
    cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$BUILD" -j6 --target tidewell_window_bench tidewell-report-service tidewell-pack \
    >/dev/null
export TIDEWELL_PACK=$BUILD/tools/pack/tidewell-pack
DRIVER=$BUILD/bench/tidewell_window_bench
SERVICE=$BUILD/tools/report_service/tidewell-report-service
WORK=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT
command -v openbox >/dev/null && { openbox --sm-disable >/dev/null 2>&1 & pids+=($!); }

start() {  # start NAME COMMAND...: runs it, waits for its port file
    local name=$1
    shift
    "$@" &
    pids+=($!)
    for _ in $(seq 1 100); do
        [ -s "$WORK/$name.port" ] && return 0
        sleep 0.05
    done
    echo "window.sh: $name did not start" >&2
    exit 1
}

"$SERVICE" --key "$ROOT/tests/data/report/report-test-key.pem" --log "$WORK/reports.jsonl" \
    --interval 0 >"$WORK/service.out" &
pids+=($!)
for _ in $(seq 1 100); do grep -qE '[0-9]+' "$WORK/service.out" 2>/dev/null && break; sleep 0.05; done
service_port=$(grep -oE '[0-9]+' "$WORK/service.out" | tail -n 1)
start silent python3 "$ROOT/bench/window_servers.py" silent "$WORK/silent.port"
start files python3 "$ROOT/bench/window_servers.py" files "$WORK/files.port"
start stalling python3 "$ROOT/bench/window_servers.py" files "$WORK/stalling.port" 10

run() {  # run CASE FILES_PORT REPORTS_PORT
    local case=$1 files=$2 reports=$3 home="$WORK/$1"
    mkdir -p "$home"
    sed -e "s#http://127.0.0.1:8765/#http://127.0.0.1:$files/#g" \
        -e "s#http://127.0.0.1:8766/getthrowinterval#http://127.0.0.1:$service_port/getthrowinterval#" \
        -e "s#http://127.0.0.1:8766/#http://127.0.0.1:$reports/#g" \
        "$ROOT/demo/game.xml" >"$home/game.xml"
    local started=$SECONDS
    HOME=$home XDG_STATE_HOME=$home/state XDG_CONFIG_HOME=$home/.config \
        XDG_DATA_HOME=$home/.local/share DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent \
        WEBKIT_DISABLE_COMPOSITING_MODE=1 \
        timeout 180 "$DRIVER" "$home/game.xml" "$ROOT/demo/language.xml" >"$home/out" 2>/dev/null || true
    local gap
    gap=$(grep -oE 'longest_gap_ms=[0-9]+' "$home/out" | tail -n 1 | cut -d= -f2)
    local installed=no
    [ -f "$home/download/TidewellDemo/installed.txt" ] && installed=yes
    printf '%-8s longest GUI-thread gap %5s ms  (target <= 100)  installed=%s  %ss\n' \
        "$case" "${gap:-?}" "$installed" "$((SECONDS - started))"
}

run normal "$(cat "$WORK/files.port")" "$service_port"
run silent "$(cat "$WORK/files.port")" "$(cat "$WORK/silent.port")"
run stall "$(cat "$WORK/stalling.port")" "$service_port"
