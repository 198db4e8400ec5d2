#!/usr/bin/env bash
# tidewell-report-service under load on loopback, one fresh service per run:
#   keep-alive : CLIENTS clients, one kept-alive connection each, SECONDS long
#   new        : the same with a new connection per request
#   idle       : keep-alive load plus IDLE idle or slow connections held open
#   memory     : RSS after 1,000 and after REPORTS accepted reports
# Every run mixes fresh reports (accepted) and copies with a flipped MAC
# (refused) half and half; a wrong reply fails the run. The load driver runs on
# the same machine, so its CPU competes with the service's.
#
# Environment:
#   TIDEWELL_BENCH_CLIENTS  concurrent clients (default 200)
#   TIDEWELL_BENCH_SECONDS  length of each load run (default 20)
#   TIDEWELL_BENCH_IDLE     idle connections in the idle run (default 300)
#   TIDEWELL_BENCH_REPORTS  reports of the memory run (default 100000)
#   TIDEWELL_BENCH_BUILD    build folder (default <repo>/build-bench, Release)
#   TIDEWELL_BENCH_DATABASE postgresql://... : the service also stores every
#                           report there (the table should start empty)
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
CLIENTS=${TIDEWELL_BENCH_CLIENTS:-200}
SECONDS_=${TIDEWELL_BENCH_SECONDS:-20}
IDLE=${TIDEWELL_BENCH_IDLE:-300}
REPORTS=${TIDEWELL_BENCH_REPORTS:-100000}
BUILD=${TIDEWELL_BENCH_BUILD:-$ROOT/build-bench}

log() { printf '%s\n' "$*" >&2; }
die() { log "report-service.sh: $*"; exit 1; }

if [ ! -x "$BUILD/bench/tidewell_report_load" ] || [ -z "${TIDEWELL_BENCH_BUILD:-}" ]; then
    cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$BUILD" -j6 --target tidewell-report-service tidewell_report_load >/dev/null
fi
SERVICE=$BUILD/tools/report_service/tidewell-report-service
LOAD=$BUILD/bench/tidewell_report_load
[ -x "$SERVICE" ] && [ -x "$LOAD" ] || die "no service or load driver in $BUILD"

DATA=$(mktemp -d /tmp/tidewell-report-bench.XXXXXX)
SERVICE_PID=
stop_service() {
    if [ -n "$SERVICE_PID" ]; then
        kill "$SERVICE_PID" 2>/dev/null || true
        wait "$SERVICE_PID" 2>/dev/null || true
        SERVICE_PID=
    fi
}
cleanup() { stop_service; rm -rf "$DATA"; }
trap cleanup EXIT
trap 'exit 130' INT TERM

# The test key pair and constants: tidewell_report_load encrypts with them.
start_service() {
    rm -f "$DATA/reports.jsonl"
    "$SERVICE" --key "$ROOT/tests/data/report/report-test-key.pem" --log "$DATA/reports.jsonl" \
        --iv TestReportIv-016 --nonce-multiplier 7919 --nonce-modulus 10007 \
        ${TIDEWELL_BENCH_DATABASE:+--database "$TIDEWELL_BENCH_DATABASE"} \
        >"$DATA/port" 2>"$DATA/service.err" &
    SERVICE_PID=$!
    for _ in $(seq 100); do
        [ -s "$DATA/port" ] && break
        sleep 0.05
    done
    PORT=$(head -1 "$DATA/port")
    [ -n "$PORT" ] || die "the service did not start: $(cat "$DATA/service.err")"
}
status_kib() { awk -v k="$1:" '$1 == k { print $2 }' "/proc/$SERVICE_PID/status"; }
field() { tr ' ' '\n' <<<"$1" | awk -F= -v k="$2" '$1 == k { print $2 }'; }
verdict() { if python3 -c "import sys; sys.exit(0 if ($1) else 1)"; then echo ok; else echo MISSED; fi; }

[ -n "${TIDEWELL_BENCH_DATABASE:-}" ] && log "storing in $TIDEWELL_BENCH_DATABASE too"
log "load average before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
declare -A RESULT PEAK
for run in keep new idle; do
    start_service
    mode=$run idle=0
    [ "$run" = idle ] && mode=keep idle=$IDLE
    log "$run: $CLIENTS clients for ${SECONDS_} s, $idle idle connections"
    RESULT[$run]=$("$LOAD" "$PORT" "$mode" "$CLIENTS" "$SECONDS_" "$idle") ||
        die "$run: wrong replies: ${RESULT[$run]:-}"
    PEAK[$run]=$(status_kib VmHWM)
    stop_service
done

start_service
"$LOAD" "$PORT" reports 1000 >/dev/null || die "memory: wrong replies"
RSS_1K=$(status_kib VmRSS)
log "memory: $REPORTS reports"
"$LOAD" "$PORT" reports "$((REPORTS - 1000))" >/dev/null || die "memory: wrong replies"
RSS_ALL=$(status_kib VmRSS)
LINES=$(wc -l <"$DATA/reports.jsonl")
stop_service
[ "$LINES" = "$REPORTS" ] || die "memory: $LINES report lines for $REPORTS reports"
log "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

printf '\n%-11s %10s %9s %9s %9s %10s  %s\n' run requests/s p50_ms p99_ms max_ms peak_MiB replies
for run in keep new idle; do
    r=${RESULT[$run]}
    printf '%-11s %10s %9s %9s %9s %10s  accepted=%s refused=%s\n' "$run" "$(field "$r" rps)" \
        "$(field "$r" p50_ms)" "$(field "$r" p99_ms)" "$(field "$r" max_ms)" \
        "$((PEAK[$run] / 1024))" "$(field "$r" accepted)" "$(field "$r" refused)"
done
printf '\nRSS after 1,000 reports: %s MiB; after %s: %s MiB (growth %s MiB)\n' \
    "$((RSS_1K / 1024))" "$REPORTS" "$((RSS_ALL / 1024))" "$(((RSS_ALL - RSS_1K) / 1024))"

keep=${RESULT[keep]} idle_run=${RESULT[idle]}
printf '\ntargets (the machine is shared: figures vary from run to run)\n'
printf '  kept-alive >= 10000 requests/s      %s\n' "$(verdict "$(field "$keep" rps) >= 10000")"
printf '  kept-alive p99 <= 50 ms             %s\n' "$(verdict "$(field "$keep" p99_ms) <= 50")"
printf '  with %s idle, every reply <= 1 s   %s\n' "$IDLE" "$(verdict "$(field "$idle_run" max_ms) <= 1000")"
printf '  RSS growth <= 32 MiB                %s\n' "$(verdict "$RSS_ALL - $RSS_1K <= 32768")"
