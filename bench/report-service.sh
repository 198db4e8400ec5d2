#!/usr/bin/env bash
# tidewell-report-service under load on loopback, one fresh service per run:
#   keep-alive : CLIENTS clients, one kept-alive connection each, SECONDS long
#   new        : the same with a new connection per request
#   idle       : keep-alive load plus IDLE idle or slow connections held open
#   memory     : RSS after 1,000 and after REPORTS accepted reports
#   processes  : reports/s of 1 and of 3 processes behind Debian's nginx on
#                one PostgreSQL (each process on CORES cores of its own)
#   dashboard  : the dashboard's view time, page size and the service's peak
#                RSS at 10^3, 10^6 and 10^7 reports in the table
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
#   TIDEWELL_BENCH_RUNS     which parts to run (default "log processes dashboard";
#                           log is the kept-alive, new, idle and memory runs)
#   TIDEWELL_BENCH_CORES    cores per process in the processes runs (default 1: the
#                           service is then the limit, not the driver or nginx)
#   TIDEWELL_BENCH_SIZES    report counts of the dashboard runs
#                           (default "1000 1000000 10000000")
#   TIDEWELL_JOBS           parallel jobs of the build (default 4)
#   TIDEWELL_BENCH_PG_OPTIONS more options of their PostgreSQL ("-c name=value ...")
# The processes and dashboard runs start their own PostgreSQL and nginx, with
# PostgreSQL's durable defaults (fsync, synchronous_commit): a report answered
# is a report stored, as the downloader is promised. Each process's share of
# its cores is shown: busy (it ran), idle (it waited on nginx, PostgreSQL or
# the driver), other (other work on the machine ran there).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
CLIENTS=${TIDEWELL_BENCH_CLIENTS:-200}
SECONDS_=${TIDEWELL_BENCH_SECONDS:-20}
IDLE=${TIDEWELL_BENCH_IDLE:-300}
REPORTS=${TIDEWELL_BENCH_REPORTS:-100000}
BUILD=${TIDEWELL_BENCH_BUILD:-$ROOT/build-bench}
RUNS=${TIDEWELL_BENCH_RUNS:-log processes dashboard}
CORES=${TIDEWELL_BENCH_CORES:-1}
SIZES=${TIDEWELL_BENCH_SIZES:-1000 1000000 10000000}

log() { printf '%s\n' "$*" >&2; }
die() { log "report-service.sh: $*"; exit 1; }

if [ ! -x "$BUILD/bench/tidewell_report_load" ] || [ -z "${TIDEWELL_BENCH_BUILD:-}" ]; then
    # The benchmarks are built with the tests (only these two targets are).
    cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >/dev/null
    cmake --build "$BUILD" -j"${TIDEWELL_JOBS:-4}" \
        --target tidewell-report-service tidewell_report_load >/dev/null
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
EXTRA_PIDS=()
stop_extra() {
    for pid in "${EXTRA_PIDS[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    EXTRA_PIDS=()
}
cleanup() { stop_service; stop_processes; stop_extra; rm -rf "$DATA"; }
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
    PORT=$(port_of "$DATA/port")
    [ -n "$PORT" ] || die "the service did not start: $(cat "$DATA/service.err")"
}
# The port a service printed to FILE, once it has.
port_of() {
    for _ in $(seq 100); do
        [ -s "$1" ] && break
        sleep 0.05
    done
    head -1 "$1"
}
status_kib() { awk -v k="$1:" '$1 == k { print $2 }' "/proc/$SERVICE_PID/status"; }
field() { tr ' ' '\n' <<<"$1" | awk -F= -v k="$2" '$1 == k { print $2 }'; }
verdict() { if python3 -c "import sys; sys.exit(0 if ($1) else 1)"; then echo ok; else echo MISSED; fi; }

log_runs() {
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
}


# As the tests do: servers run as nobody when we are root (initdb refuses root).
AS=()
[ "$(id -u)" -ne 0 ] || AS=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# A fresh PostgreSQL in $DATA/pg; sets DB_URL.
start_postgres() {
    local bin
    bin=$(ls -d /usr/lib/postgresql/*/bin | tail -1)
    [ -x "$bin/initdb" ] || die "no PostgreSQL (install the postgresql package)"
    rm -rf "$DATA/pg"
    mkdir -p "$DATA/pg"
    chmod 0777 "$DATA" "$DATA/pg"
    "${AS[@]}" "$bin/initdb" -D "$DATA/pg/data" -A trust -U bench --no-sync >/dev/null
    local port
    port=$(free_port)
    # Off the processes' cores, with nginx and the driver.
    taskset -c "$((3 * CORES))-$(($(nproc) - 1))" "${AS[@]}" "$bin/postgres" -D "$DATA/pg/data" \
        -p "$port" -k "$DATA/pg" \
        -c listen_addresses=127.0.0.1 -c max_connections=200 \
        ${TIDEWELL_BENCH_PG_OPTIONS:-} >"$DATA/pg/log" 2>&1 &
    EXTRA_PIDS+=($!)
    DB_URL="postgresql://bench@127.0.0.1:$port/postgres"
    for _ in $(seq 100); do
        psql -q "$DB_URL" -c 'SELECT 1' >/dev/null 2>&1 && return
        sleep 0.1
    done
    die "PostgreSQL did not start: $(cat "$DATA/pg/log")"
}

# nginx on a free port before the given service ports; sets NGINX_PORT.
start_nginx() {
    mkdir -p "$DATA/nginx"
    chmod 0777 "$DATA/nginx"
    NGINX_PORT=$(free_port)
    {
        echo "worker_processes 4; pid $DATA/nginx/pid; error_log $DATA/nginx/error.log;"
        echo "events { worker_connections 4096; }"
        echo "http { access_log off; client_body_temp_path $DATA/nginx/body;"
        echo "  proxy_temp_path $DATA/nginx/proxy; fastcgi_temp_path $DATA/nginx/f;"
        echo "  uwsgi_temp_path $DATA/nginx/u; scgi_temp_path $DATA/nginx/s;"
        echo "  upstream tidewell_reports {"
        for port in "$@"; do echo "    server 127.0.0.1:$port max_fails=1 fail_timeout=10s;"; done
        echo "    keepalive 256; }"
        echo "  server { listen 127.0.0.1:$NGINX_PORT; location / {"
        echo "    proxy_pass http://tidewell_reports; proxy_http_version 1.1;"
        echo "    proxy_set_header Connection \"\"; proxy_next_upstream error timeout; } } }"
    } >"$DATA/nginx/nginx.conf"
    # On the cores the processes do not have, with the load driver.
    taskset -c "$((3 * CORES))-$(($(nproc) - 1))" "${AS[@]}" nginx -p "$DATA/nginx" -c "$DATA/nginx/nginx.conf" -g 'daemon off;' \
        >"$DATA/nginx/out" 2>&1 &
    EXTRA_PIDS+=($!)
    for _ in $(seq 100); do
        curl -s -o /dev/null "http://127.0.0.1:$NGINX_PORT/getthrowinterval" && return
        sleep 0.1
    done
    die "nginx did not start: $(cat "$DATA/nginx/out" "$DATA/nginx/error.log")"
}

# Nanoseconds the threads of process $1 have run so far.
run_ns() {
    cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ run += $1 } END { printf "%.0f\n", run }'
}
# Ticks the first $1 cores have been idle so far (iowait included), and all
# their ticks: "idle all".
core_ticks() {
    awk -v n="$1" '$1 ~ /^cpu[0-9]+$/ && substr($1, 4) + 0 < n {
        idle += $5 + $6; for (i = 2; i <= 9; i++) all += $i }
        END { printf "%.0f %.0f\n", idle, all }' /proc/stat
}
# "run idle all when" of the processes and of their cores now.
sample() {
    local run=0 pid
    for pid in "${PROCESS_PIDS[@]}"; do
        run=$((run + $(run_ns "$pid")))
    done
    echo "$run $(core_ticks "$((${#PROCESS_PIDS[@]} * CORES))") $(date +%s%N)"
}
# Of the processes' cores since sample $1: the share the processes ran
# ("busy"), the share left idle ("idle": they waited on nginx, the database or
# the driver) and the rest ("other": other work on the machine took it).
shares() {
    python3 - "$1" "$(sample)" "$((${#PROCESS_PIDS[@]} * CORES))" <<'PY'
import sys
r0, i0, a0, t0 = map(int, sys.argv[1].split())
r1, i1, a1, t1 = map(int, sys.argv[2].split())
busy = (r1 - r0) / ((t1 - t0) * int(sys.argv[3]))
idle = (i1 - i0) / max(1, a1 - a0)
print(f"busy={busy:.3f} idle={idle:.2f} other={max(0.0, 1 - busy - idle):.2f}")
PY
}

# COUNT processes on the database, each on CORES cores of its own; sets PORTS.
PROCESS_PIDS=()
stop_processes() {
    for pid in "${PROCESS_PIDS[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    PROCESS_PIDS=()
}
start_processes() {
    PORTS=()
    for n in $(seq 0 $(($1 - 1))); do
        taskset -c "$((n * CORES))-$((n * CORES + CORES - 1))" "$SERVICE" \
            --key "$ROOT/tests/data/report/report-test-key.pem" --database "$DB_URL" \
            --iv TestReportIv-016 --nonce-multiplier 7919 --nonce-modulus 10007 \
            --dashboard-token-file "$DATA/token" >"$DATA/port$n" 2>>"$DATA/service.err" &
        PROCESS_PIDS+=($!)
        SERVICE_PID=$!
        PORTS+=("$(port_of "$DATA/port$n")")
        [ -n "${PORTS[-1]}" ] || die "process $n did not start: $(cat "$DATA/service.err")"
    done
}

processes_runs() {
    command -v nginx >/dev/null || die "no nginx (install the nginx package)"
    [ "$(nproc)" -ge $((3 * CORES + 2)) ] || log "only $(nproc) cores: the processes share them"
    echo "bench-token-0123456789abcdef" >"$DATA/token"
    declare -gA PROC PER
    for count in 1 3; do
        start_postgres
        start_processes "$count"
        start_nginx "${PORTS[@]}"
        log "processes: $count behind nginx, $CLIENTS clients for ${SECONDS_} s" \
            "(load average $(cut -d' ' -f1 /proc/loadavg))"
        local before
        before=$(sample)
        PROC[$count]=$(taskset -c "$((3 * CORES))-$(($(nproc) - 1))" \
            "$LOAD" "$NGINX_PORT" keep "$CLIENTS" "$SECONDS_" 0) ||
            die "processes: wrong replies: ${PROC[$count]:-}"
        PROC[$count]+=" $(shares "$before")"
        stop_processes
        stop_extra
        SERVICE_PID=
    done
    printf '\n%-16s %10s %8s %8s %5s %5s %5s %9s  %s\n' processes requests/s p50_ms p99_ms busy \
        idle other /core_ran replies
    for count in 1 3; do
        r=${PROC[$count]}
        # What the processes answered per second of a core they ran on.
        PER[$count]=$(python3 -c "print(round($(field "$r" rps) / ($count * $CORES * \
            $(field "$r" busy))))")
        printf '%-16s %10s %8s %8s %5.2f %5s %5s %9s  accepted=%s refused=%s\n' \
            "$count behind nginx" "$(field "$r" rps)" "$(field "$r" p50_ms)" \
            "$(field "$r" p99_ms)" "$(field "$r" busy)" "$(field "$r" idle)" \
            "$(field "$r" other)" "${PER[$count]}" "$(field "$r" accepted)" \
            "$(field "$r" refused)"
    done
    printf '  3 processes >= 2.5 x one            %s\n' \
        "$(verdict "$(field "${PROC[3]}" rps) >= 2.5 * $(field "${PROC[1]}" rps)")"
    # With other work on the processes' cores, the service's own scaling.
    printf '  per core ran, 3 >= 2.5 / 3 x one    %s\n' \
        "$(verdict "${PER[3]} >= 2.5 / 3 * ${PER[1]}")"
}

# Installs of ten reports each, straight into the table, as the tests insert them.
insert_reports() {
    psql -q "$DB_URL" -v n="$1" >/dev/null <<'SQL'
INSERT INTO tidewell_reports (received, endpoint, status_key, file_url, group_code, machine,
    os_info, language, seed_status, bps, request_time, mac, report)
SELECT now() - interval '40 hours' + n * interval '40 hours' / :n,
    CASE r WHEN 0 THEN 'poststart' WHEN 7 THEN 'postend' WHEN 8 THEN 'postoutcome'
        WHEN 9 THEN 'postoutcome' ELSE 'postseed' END, 'K' || i, 'http://cdn.example/g.zip',
    'game', i || ' (-)', 'Linux ' || i % 3, 'en',
    CASE r WHEN 0 THEN 1 WHEN 7 THEN 20 WHEN 8 THEN 50 WHEN 9 THEN 60 END,
    CASE WHEN r BETWEEN 1 AND 6 THEN 1048576 END, '', decode(md5(n::text), 'hex'), '{}'
FROM generate_series(0, :n::bigint - 1) n, LATERAL (SELECT n / 10 AS i, n % 10 AS r) x;
SQL
}

dashboard_runs() {
    echo "bench-token-0123456789abcdef" >"$DATA/token"
    local auth="Authorization: Bearer bench-token-0123456789abcdef"
    declare -gA VIEW
    for size in $SIZES; do
        start_postgres
        start_processes 1  # makes the schema
        stop_processes
        log "dashboard: $size reports"
        insert_reports "$size"
        local started
        started=$(date +%s.%N)
        start_processes 1
        local port=${PORTS[0]}
        for _ in $(seq 3600); do
            got=$(curl -s -H "$auth" "http://127.0.0.1:$port/dashboard.json" |
                python3 -c 'import json,sys; print(json.load(sys.stdin)["reports"])' 2>/dev/null)
            [ "$got" = "$size" ] && break
            sleep 0.5
        done
        [ "$got" = "$size" ] || die "dashboard: $got of $size reports read"
        local ready times
        ready=$(python3 -c "print(round($(date +%s.%N) - $started, 1))")
        times=$(for _ in $(seq 20); do
            curl -s -o "$DATA/page" -w '%{time_total}\n' -H "$auth" "http://127.0.0.1:$port/dashboard"
        done | sort -n)
        VIEW[$size]="median_ms=$(awk '{a[NR]=$1} END {printf "%.1f", a[int((NR+1)/2)]*1000}' <<<"$times")"
        VIEW[$size]+=" max_ms=$(tail -1 <<<"$times" | awk '{printf "%.1f", $1*1000}')"
        VIEW[$size]+=" page_KiB=$(($(stat -c %s "$DATA/page") / 1024)) ready_s=$ready"
        VIEW[$size]+=" peak_MiB=$(($(status_kib VmHWM) / 1024))"
        stop_processes
        stop_extra
        SERVICE_PID=
    done
    printf '\n%-12s %10s %9s %9s %12s %9s\n' reports view_ms max_ms page_KiB peak_RSS_MiB ready_s
    for size in $SIZES; do
        v=${VIEW[$size]}
        printf '%-12s %10s %9s %9s %12s %9s\n' "$size" "$(field "$v" median_ms)" \
            "$(field "$v" max_ms)" "$(field "$v" page_KiB)" "$(field "$v" peak_MiB)" \
            "$(field "$v" ready_s)"
    done
    local worst=0
    for size in $SIZES; do
        worst=$(python3 -c "print(max($worst, $(field "${VIEW[$size]}" max_ms)))")
    done
    printf '  every view <= 200 ms                %s\n' "$(verdict "$worst <= 200")"
}

for part in $RUNS; do
    case $part in
    log) log_runs ;;
    processes) processes_runs ;;
    dashboard) dashboard_runs ;;
    *) die "unknown run $part" ;;
    esac
done
