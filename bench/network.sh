#!/usr/bin/env bash
# The download worker against curl and aria2c on links as players far from a
# server meet them: a link made in network namespaces (tests/support/netlink.sh:
# vde_switch + wirefilter), nginx behind it, the same file fetched by
#   worker : DownloadThread (headless driver tidewell_engine_bench)
#   curl   : curl -s -o
#   aria2c : aria2c -x16 -s16 (16 connections, the file cut in 16)
# at each link of TIDEWELL_BENCH_LINKS ("DELAY_MS/LOSS_PERCENT" each way, so a
# round trip is twice the delay), TIDEWELL_BENCH_RUNS runs each; medians of the
# wall seconds and of the CPU seconds (user + sys), with the machine's load
# average as each link began. Root only.
#
# Environment:
#   TIDEWELL_BENCH_DIR     parent folder for the generated data (default /var/tmp)
#   TIDEWELL_BENCH_MIB     size of the file (default 200)
#   TIDEWELL_BENCH_RUNS    runs per tool and link (default 3)
#   TIDEWELL_BENCH_LINKS   links (default "75/1 10/0 150/2": 150 ms / 1%,
#                          20 ms / 0%, 300 ms / 2% round trips)
#   TIDEWELL_BENCH_BUILD   build folder for the driver (default <repo>/build-bench)
#   TIDEWELL_JOBS          parallel jobs for that build (default 4)
#   TIDEWELL_BENCH_DRIVER  an already built tidewell_engine_bench (skips the build)
#   TIDEWELL_BENCH_TOOLS   tools to measure (default "worker curl aria2c")
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
PARENT=${TIDEWELL_BENCH_DIR:-/var/tmp}
MIB=${TIDEWELL_BENCH_MIB:-200}
RUNS=${TIDEWELL_BENCH_RUNS:-3}
LINKS=${TIDEWELL_BENCH_LINKS:-75/1 10/0 150/2}
BUILD=${TIDEWELL_BENCH_BUILD:-$ROOT/build-bench}
TOOLS=${TIDEWELL_BENCH_TOOLS:-worker curl aria2c}
NETLINK=$ROOT/tests/support/netlink.sh
SERVER=10.77.0.11

log() { printf '%s\n' "$*" >&2; }
die() { log "network.sh: $*"; exit 1; }

[ "$(id -u)" -eq 0 ] || die "needs root (network namespaces)"

missing=()
command -v nginx >/dev/null 2>&1 || [ -x /usr/sbin/nginx ] || missing+=(nginx)
command -v aria2c >/dev/null 2>&1 || missing+=(aria2)
command -v vde_switch >/dev/null 2>&1 || missing+=(vde-switch)
command -v wirefilter >/dev/null 2>&1 || missing+=(vde-wirefilter)
command -v ping >/dev/null 2>&1 || missing+=(iputils-ping)
command -v curl >/dev/null 2>&1 || missing+=(curl)
[ -x /usr/bin/time ] || missing+=(time)
if [ ${#missing[@]} -gt 0 ]; then
    log "installing ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi
NGINX=$(command -v nginx || echo /usr/sbin/nginx)

DRIVER=${TIDEWELL_BENCH_DRIVER:-}
if [ -z "$DRIVER" ]; then
    # The benchmarks' drivers are part of a developer's (testing) build.
    cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >/dev/null
    cmake --build "$BUILD" -j"${TIDEWELL_JOBS:-4}" --target tidewell_engine_bench >/dev/null
    DRIVER=$BUILD/bench/tidewell_engine_bench
fi
[ -x "$DRIVER" ] || die "no driver at $DRIVER"

DATA=$(mktemp -d "$PARENT/tidewell-network.XXXXXX")
chmod 0755 "$DATA"
NAME=twb$$
NGINX_PID=
cleanup() {
    if [ -n "$NGINX_PID" ]; then
        kill "$NGINX_PID" 2>/dev/null || true
        wait "$NGINX_PID" 2>/dev/null || true
    fi
    "$NETLINK" down "$NAME" "$DATA/link" 2>/dev/null || true
    rm -rf "$DATA"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

WWW=$DATA/www
mkdir -p "$WWW" "$DATA/nginx/tmp" "$DATA/work"
log "generating the ${MIB} MiB file"
head -c "$((MIB << 20))" /dev/urandom >"$WWW/file.bin"
echo '<probe/>' >"$WWW/probe.xml"
chmod -R a+rX "$WWW"
cat >"$DATA/nginx/nginx.conf" <<EOF
worker_processes 2;
pid $DATA/nginx/nginx.pid;
error_log $DATA/nginx/error.log;
events { worker_connections 256; }
http {
    access_log off;
    client_body_temp_path $DATA/nginx/tmp/body;
    proxy_temp_path $DATA/nginx/tmp/proxy;
    fastcgi_temp_path $DATA/nginx/tmp/fastcgi;
    uwsgi_temp_path $DATA/nginx/tmp/uwsgi;
    scgi_temp_path $DATA/nginx/tmp/scgi;
    sendfile on;
    tcp_nopush on;
    server {
        listen $SERVER:80;
        root $WWW;
    }
}
EOF

SIZE=$((MIB << 20))
OUT=$DATA/work/out.bin
URL=http://$SERVER/file.bin

# measure NAME CMD...: appends "wall user+sys" to $DATA/NAME.runs; the command
# runs on the client host.
measure() {
    local name=$1
    shift
    local start end user sys
    rm -f "$OUT" "$OUT.aria2"
    sync
    start=$(date +%s%N)
    ip netns exec "$NAME-c" /usr/bin/time -f '%U %S' -o "$DATA/time.out" "$@" \
        >"$DATA/last.out" 2>"$DATA/last.err" || { cat "$DATA/last.err" >&2; die "$name failed: $*"; }
    end=$(date +%s%N)
    cmp -s "$OUT" "$WWW/file.bin" || die "$name: the file differs"
    read -r user sys <"$DATA/time.out"
    python3 -c "print(($end - $start) / 1e9, $user + $sys)" >>"$DATA/$name.runs"
}
median() {
    python3 - "$DATA/$1.runs" "$2" <<'EOF'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1])]
print(statistics.median(float(row[int(sys.argv[2]) - 1]) for row in rows))
EOF
}

run_tool() {
    local tool=$1 link=$2
    case $tool in
        worker) measure "$link.worker" "$DRIVER" download "$URL" "$OUT" "$SIZE" "http://$SERVER/probe.xml" ;;
        curl) measure "$link.curl" curl -s -o "$OUT" "$URL" ;;
        aria2c) measure "$link.aria2c" aria2c -q -x16 -s16 --allow-overwrite=true \
            --file-allocation=none -d "$(dirname "$OUT")" -o "$(basename "$OUT")" "$URL" ;;
        *) die "unknown tool $tool" ;;
    esac
}

for link in $LINKS; do
    delay=${link%/*}
    loss=${link#*/}
    tag=${delay}_$loss
    log "link: ${delay} ms each way, ${loss}% loss"
    "$NETLINK" up "$NAME" "$DATA/link" 1 "$delay" "$loss"
    # The link's hub and filter copy every frame in user space: raised above
    # the machine's other work, so that its load does not shape the link.
    for pidfile in "$DATA"/link/filter*.pid; do renice -n -10 -g "$(cat "$pidfile")" >/dev/null; done
    for pidfile in "$DATA"/link/vde*.pid; do renice -n -10 -p "$(cat "$pidfile")" >/dev/null; done
    ip netns exec "$NAME-s1" "$NGINX" -p "$DATA/nginx" -c "$DATA/nginx/nginx.conf" -g 'daemon off;' &
    NGINX_PID=$!
    for _ in $(seq 100); do
        ip netns exec "$NAME-c" curl -sf -o /dev/null "http://$SERVER/probe.xml" && break
        sleep 0.2
    done
    ip netns exec "$NAME-c" ping -c 5 -q "$SERVER" | tail -1 | awk -F/ '{ print $5 }' >"$DATA/$tag.rtt"
    cut -d' ' -f1 /proc/loadavg >"$DATA/$tag.load"
    for run in $(seq "$RUNS"); do
        for tool in $TOOLS; do
            log "  $tool run $run"
            run_tool "$tool" "$tag"
        done
    done
    kill "$NGINX_PID"
    wait "$NGINX_PID" 2>/dev/null || true
    NGINX_PID=
    "$NETLINK" down "$NAME" "$DATA/link"
done

printf '\n%s MiB, %s runs each, medians (wall s / CPU s); load average %s\n' "$MIB" "$RUNS" \
    "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-24s %-10s %-6s' "link (rtt, loss)" "ping ms" "load"
for tool in $TOOLS; do printf ' %-16s' "$tool"; done
printf ' %s\n' "worker vs aria2c, vs curl"
for link in $LINKS; do
    delay=${link%/*}
    loss=${link#*/}
    tag=${delay}_$loss
    printf '%-24s %-10s %-6s' "$((delay * 2)) ms, ${loss}%" "$(cat "$DATA/$tag.rtt")" "$(cat "$DATA/$tag.load")"
    for tool in $TOOLS; do
        printf ' %-16s' "$(python3 -c "print(f'{$(median "$tag.$tool" 1):.1f} / {$(median "$tag.$tool" 2):.2f}')")"
    done
    ratios=""
    if [ -e "$DATA/$tag.worker.runs" ]; then
        w=$(median "$tag.worker" 1)
        for other in aria2c curl; do
            [ -e "$DATA/$tag.$other.runs" ] &&
                ratios+="$(python3 -c "print(f'{$(median "$tag.$other" 1) / $w:.2f}x ')")"
        done
    fi
    printf ' %s\n' "$ratios"
done
