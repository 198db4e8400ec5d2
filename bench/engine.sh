#!/usr/bin/env bash
# The download engine against the usual tools, on one machine in one run:
#   download  : DownloadThread (headless driver) vs curl -s -o, same disk;
#               with the file's SHA-256 to check (as a manifest's piece) vs
#               the download without it, then OpenSSL's SHA-256 of the file
#               (the same hash, read back once more)
#   resume    : bytes on the wire with part of the file stored
#   stop      : after a stop mid-transfer the counted bytes are the file's bytes
#   join      : JoinPieces (pieces removed as it goes) vs cat p1 p2 p3 > out and
#               vs cat p2 p3 >> p1 (the same bytes moved, nothing removed)
#   extract   : ExtractArchive vs bsdtar -xf (and unzip -q beside it), on every
#               core and with both limited to two (taskset -c 0,1); peak memory
#               on the archive and on one entry of TIDEWELL_BENCH_BIG_GIB zeros
#   scale     : extraction time against archive size and entry count, beside
#               bsdtar (TIDEWELL_BENCH_SCALE_RUNS runs each, default 1)
# Each timed pair runs TIDEWELL_BENCH_RUNS times (default 5); medians are shown.
#
# Environment:
#   TIDEWELL_BENCH_DIR     parent folder for the generated data (default /var/tmp)
#   TIDEWELL_BENCH_MIB     size of the download file and the archive (default 1024)
#   TIDEWELL_BENCH_RUNS    runs per measurement (default 5)
#   TIDEWELL_BENCH_BUILD   build folder for the driver (default <repo>/build-bench)
#   TIDEWELL_JOBS          parallel jobs for that build (default 4)
#   TIDEWELL_BENCH_DRIVER  an already built tidewell_engine_bench (skips the build)
#   TIDEWELL_BENCH_KEEP=1  keep the data folder
#   TIDEWELL_BENCH_SCALE_MIB  archive sizes of the scale table (default "256 1024 4096")
#   TIDEWELL_BENCH_BIG_GIB    size of the one-entry archive (default 6)
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
PARENT=${TIDEWELL_BENCH_DIR:-/var/tmp}
MIB=${TIDEWELL_BENCH_MIB:-1024}
RUNS=${TIDEWELL_BENCH_RUNS:-5}
BUILD=${TIDEWELL_BENCH_BUILD:-$ROOT/build-bench}
SCALE_MIB=${TIDEWELL_BENCH_SCALE_MIB:-256 1024 4096}
SCALE_RUNS=${TIDEWELL_BENCH_SCALE_RUNS:-1}
BIG_GIB=${TIDEWELL_BENCH_BIG_GIB:-6}
SMALL_MIB=$((MIB / 8 > 16 ? MIB / 8 : 16))
STORED_MIB=$((MIB * 400 / 1024))

log() { printf '%s\n' "$*" >&2; }
die() { log "engine.sh: $*"; exit 1; }

# --- tools -------------------------------------------------------------------
missing=()
command -v nginx >/dev/null 2>&1 || [ -x /usr/sbin/nginx ] || missing+=(nginx)
command -v bsdtar >/dev/null 2>&1 || missing+=(libarchive-tools)
[ -x /usr/bin/time ] || missing+=(time)
command -v taskset >/dev/null 2>&1 || missing+=(util-linux)
for tool in curl unzip zip cmp split python3 openssl; do
    command -v "$tool" >/dev/null 2>&1 || case $tool in
        cmp | split) missing+=(coreutils diffutils) ;;
        python3) missing+=(python3-minimal) ;;
        *) missing+=("$tool") ;;
    esac
done
if [ ${#missing[@]} -gt 0 ]; then
    log "installing ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi
NGINX=$(command -v nginx || echo /usr/sbin/nginx)

# --- driver ------------------------------------------------------------------
DRIVER=${TIDEWELL_BENCH_DRIVER:-}
if [ -z "$DRIVER" ]; then
    # The benchmarks' drivers are part of a developer's (testing) build.
    cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >/dev/null
    cmake --build "$BUILD" -j"${TIDEWELL_JOBS:-4}" --target tidewell_engine_bench >/dev/null
    DRIVER=$BUILD/bench/tidewell_engine_bench
fi
[ -x "$DRIVER" ] || die "no driver at $DRIVER"

# --- data folder and server ----------------------------------------------------
DATA=$(mktemp -d "$PARENT/tidewell-bench.XXXXXX")
chmod 0755 "$DATA"
NGINX_PID=
cleanup() {
    if [ -n "$NGINX_PID" ]; then
        kill "$NGINX_PID" 2>/dev/null || true
        wait "$NGINX_PID" 2>/dev/null || true
    fi
    if [ "${TIDEWELL_BENCH_KEEP:-0}" != 1 ]; then
        rm -rf "$DATA"
    else
        log "data kept in $DATA"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

WWW=$DATA/www
mkdir -p "$WWW" "$DATA/nginx/tmp" "$DATA/work"

log "generating ${MIB} MiB download file and a ${SMALL_MIB} MiB one"
head -c "$((MIB << 20))" /dev/urandom >"$WWW/file.bin"
head -c "$((SMALL_MIB << 20))" /dev/urandom >"$WWW/small.bin"
echo '<probe/>' >"$WWW/probe.xml"

log "generating the mixed archive"
python3 "$ROOT/bench/make_tree.py" "$DATA/tree" "$MIB"
(cd "$DATA/tree" && zip -q -r "$WWW/game.zip" .)
rm -rf "$DATA/tree"
mkdir -p "$DATA/pieces"
split -n 3 -d -a 3 --numeric-suffixes=1 "$WWW/game.zip" "$DATA/pieces/game.zip."
chmod -R a+rX "$WWW"

PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$DATA/nginx/nginx.conf" <<EOF
worker_processes 1;
pid $DATA/nginx/nginx.pid;
error_log $DATA/nginx/error.log;
events { worker_connections 64; }
http {
    log_format wire '\$uri \$status \$body_bytes_sent "\$http_range"';
    access_log $DATA/nginx/access.log wire;
    client_body_temp_path $DATA/nginx/tmp/body;
    proxy_temp_path $DATA/nginx/tmp/proxy;
    fastcgi_temp_path $DATA/nginx/tmp/fastcgi;
    uwsgi_temp_path $DATA/nginx/tmp/uwsgi;
    scgi_temp_path $DATA/nginx/tmp/scgi;
    sendfile on;
    tcp_nopush on;
    server {
        listen 127.0.0.1:$PORT;
        root $WWW;
        # A slower copy of the files, so that a stop lands mid-transfer.
        location /slow/ {
            alias $WWW/;
            limit_rate 100m;
        }
    }
}
EOF
"$NGINX" -p "$DATA/nginx" -c "$DATA/nginx/nginx.conf" -g 'daemon off;' &
NGINX_PID=$!
BASE=http://127.0.0.1:$PORT
for _ in $(seq 100); do
    curl -sf -o /dev/null "$BASE/probe.xml" && break
    sleep 0.1
done
curl -sf -o /dev/null "$BASE/probe.xml" || die "nginx did not come up"

# --- measuring -----------------------------------------------------------------
# measure NAME CMD...: appends "wall user+sys maxrss_kib" to $DATA/NAME.runs
measure() {
    local name=$1
    shift
    local start end
    sync
    start=$(date +%s%N)
    /usr/bin/time -f '%U %S %M' -o "$DATA/time.out" "$@" >"$DATA/last.out" 2>"$DATA/last.err" ||
        { cat "$DATA/last.err" >&2; die "$name failed: $*"; }
    end=$(date +%s%N)
    read -r user sys rss <"$DATA/time.out"
    python3 -c "print(($end - $start) / 1e9, $user + $sys, $rss)" >>"$DATA/$name.runs"
}
# median NAME COLUMN(1 wall, 2 cpu, 3 rss KiB)
median() {
    python3 - "$DATA/$1.runs" "$2" <<'EOF'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1])]
print(statistics.median(float(row[int(sys.argv[2]) - 1]) for row in rows))
EOF
}
calc() { python3 -c "print($1)"; }
verdict() { if python3 -c "import sys; sys.exit(0 if ($1) else 1)"; then echo ok; else echo MISSED; fi; }

SIZE=$((MIB << 20))
OUT=$DATA/work/out.bin

FILE_SHA256=$(sha256sum "$WWW/file.bin" | cut -d' ' -f1)
log "download: $RUNS runs each"
for run in $(seq "$RUNS"); do
    rm -f "$OUT"
    measure engine_get "$DRIVER" download "$BASE/file.bin" "$OUT" "$SIZE" "$BASE/probe.xml"
    [ "$run" = 1 ] && { cmp -s "$OUT" "$WWW/file.bin" || die "the worker's file differs"; }
    # Hashing a finished file once more: what checking it without hashing
    # as it arrives costs on top.
    measure sha256_out openssl dgst -sha256 "$OUT"
    rm -f "$OUT"
    measure engine_get_sha256 "$DRIVER" download "$BASE/file.bin" "$OUT" "$SIZE" "$BASE/probe.xml" 0 \
        "$FILE_SHA256"
    rm -f "$OUT"
    measure curl_get curl -s -o "$OUT" "$BASE/file.bin"
done
rm -f "$OUT"
measure engine_small "$DRIVER" download "$BASE/small.bin" "$OUT" "$((SMALL_MIB << 20))" "$BASE/probe.xml"
rm -f "$OUT"

log "resume with ${STORED_MIB} MiB stored"
head -c "$((STORED_MIB << 20))" "$WWW/file.bin" >"$OUT"
lines_before=$(wc -l <"$DATA/nginx/access.log")
"$DRIVER" download "$BASE/file.bin" "$OUT" "$SIZE" "$BASE/probe.xml" >/dev/null ||
    die "the resumed download failed"
cmp -s "$OUT" "$WWW/file.bin" || die "the resumed file differs"
sleep 0.2 # nginx writes its log line after the reply
WIRE=$(tail -n +"$((lines_before + 1))" "$DATA/nginx/access.log" | awk '$1 == "/file.bin" { s += $3 } END { print s + 0 }')
RANGE=$(tail -n +"$((lines_before + 1))" "$DATA/nginx/access.log" | awk '$1 == "/file.bin" { print $4 }' | tail -1)
EXPECTED_WIRE=$((SIZE - (STORED_MIB << 20)))
rm -f "$OUT"

log "stop mid-transfer, then resume"
"$DRIVER" download "$BASE/slow/file.bin" "$OUT" "$SIZE" "$BASE/probe.xml" 700 >"$DATA/stop.out" ||
    die "after a stop the worker's count differs from the file: $(cat "$DATA/stop.out")"
STOP_DONE=$(grep -o ' done=[0-9]*' "$DATA/stop.out" | cut -d= -f2)
STOP_FILE=$(grep -o ' file=[0-9]*' "$DATA/stop.out" | cut -d= -f2)
"$DRIVER" download "$BASE/file.bin" "$OUT" "$SIZE" "$BASE/probe.xml" >/dev/null ||
    die "the download after a stop failed"
cmp -s "$OUT" "$WWW/file.bin" || die "the file resumed after a stop differs"
rm -f "$OUT"

log "join: $RUNS runs each"
# Every command starts from fresh copies of the pieces, so each finds the page
# cache in the same state (a copy just made, the previous one freed).
fresh_pieces() {
    rm -rf "$DATA/work/join" && mkdir -p "$DATA/work/join"
    cp "$DATA"/pieces/game.zip.* "$DATA/work/join/"
}
for run in $(seq "$RUNS"); do
    fresh_pieces
    measure engine_join "$DRIVER" join "$DATA/work/join/game.zip.001"
    [ "$run" = 1 ] && { cmp -s "$DATA/work/join/game.zip.001" "$WWW/game.zip" || die "the joined archive differs"; }
    grep -o 'max_gap_ms=[0-9.]*' "$DATA/last.out" | cut -d= -f2 >>"$DATA/join_gap.runs"
    fresh_pieces
    measure cat_append sh -c 'cd "$1" && cat game.zip.002 game.zip.003 >>game.zip.001' sh "$DATA/work/join"
    fresh_pieces
    measure cat_join sh -c 'cd "$1" && cat game.zip.001 game.zip.002 game.zip.003 >out.zip' sh "$DATA/work/join"
done
rm -rf "$DATA/work/join"

log "extract: $RUNS runs each"
EX=$DATA/work/extract
for run in $(seq "$RUNS"); do
    rm -rf "$EX" && mkdir -p "$EX/engine" "$EX/bsdtar" "$EX/unzip"
    ln "$WWW/game.zip" "$EX/engine/game.zip"
    measure engine_extract "$DRIVER" extract "$EX/engine/game.zip"
    grep -o 'max_gap_ms=[0-9.]*' "$DATA/last.out" | cut -d= -f2 >>"$DATA/extract_gap.runs"
    rm -f "$EX/engine/game.zip"
    measure bsdtar_extract bsdtar -xf "$WWW/game.zip" -C "$EX/bsdtar"
    if [ "$run" = 1 ]; then
        diff -r -q "$EX/engine" "$EX/bsdtar" >/dev/null || die "the worker's extraction differs from bsdtar's"
    fi
    rm -rf "$EX/engine" "$EX/bsdtar"
    measure unzip_extract unzip -q "$WWW/game.zip" -d "$EX/unzip"
    rm -rf "$EX/unzip"
done

log "extract on two cores (taskset -c 0,1): $RUNS runs each"
for run in $(seq "$RUNS"); do
    rm -rf "$EX" && mkdir -p "$EX/engine" "$EX/bsdtar"
    ln "$WWW/game.zip" "$EX/engine/game.zip"
    measure engine_extract2 taskset -c 0,1 "$DRIVER" extract "$EX/engine/game.zip"
    rm -rf "$EX/engine"
    measure bsdtar_extract2 taskset -c 0,1 bsdtar -xf "$WWW/game.zip" -C "$EX/bsdtar"
done

log "extract one entry of $BIG_GIB GiB (zeros, deflated)"
rm -rf "$EX" && mkdir -p "$EX/big"
head -c "$((BIG_GIB << 30))" /dev/zero | zip -q -1 -fz "$EX/big/big.zip" -
measure engine_big "$DRIVER" extract "$EX/big/big.zip"
[ "$(stat -c %s "$EX/big/-")" = "$((BIG_GIB << 30))" ] || die "the big entry came out short"
rm -rf "$EX"

# scale NAME ARCHIVE: tidewell, then bsdtar, into fresh folders; the archive goes after.
scale() {
    local name=$1 archive=$2
    for run in $(seq "$SCALE_RUNS"); do
        rm -rf "$EX" && mkdir -p "$EX/engine" "$EX/bsdtar"
        ln "$archive" "$EX/engine/a.zip"
        measure "scale_${name}_engine" "$DRIVER" extract "$EX/engine/a.zip"
        rm -rf "$EX/engine"
        measure "scale_${name}_bsdtar" bsdtar -xf "$archive" -C "$EX/bsdtar"
        rm -rf "$EX/bsdtar"
    done
    rm -f "$archive"
}
mkdir -p "$DATA/scale"
for mib in $SCALE_MIB; do
    log "scale: a $mib MiB archive of 400 entries"
    python3 "$ROOT/bench/make_zip.py" "$DATA/scale/size.zip" 400 "$((mib * 1048576 / 400))"
    scale "size$mib" "$DATA/scale/size.zip"
done
log "scale: 10 entries of 100 MiB"
python3 "$ROOT/bench/make_zip.py" "$DATA/scale/wide.zip" 10 $((100 << 20))
scale wide "$DATA/scale/wide.zip"
log "scale: 100000 entries of 8 KiB"
python3 "$ROOT/bench/make_zip.py" "$DATA/scale/tiny.zip" 100000 8192
scale tiny "$DATA/scale/tiny.zip"
rm -rf "$EX"

# --- table ---------------------------------------------------------------------
gap_median() { python3 -c "import statistics; print(statistics.median(float(l) for l in open('$1')))"; }
EW=$(median engine_get 1) CW=$(median curl_get 1)
EC=$(median engine_get 2) CC=$(median curl_get 2)
HW=$(median engine_get_sha256 1) SW=$(median sha256_out 1)
ER=$(median engine_get 3) CR=$(median curl_get 3) SR=$(median engine_small 3)
JW=$(median engine_join 1) KW=$(median cat_join 1) AW=$(median cat_append 1)
XW=$(median engine_extract 1) BW=$(median bsdtar_extract 1) UW=$(median unzip_extract 1)
X2=$(median engine_extract2 1) B2=$(median bsdtar_extract2 1)
XR=$(median engine_extract 3) BR=$(median bsdtar_extract 3) GR=$(median engine_big 3)
JG=$(gap_median "$DATA/join_gap.runs") XG=$(gap_median "$DATA/extract_gap.runs")
ZIP_MIB=$(calc "round($(stat -c %s "$WWW/game.zip") / 1048576)")

printf '\nTidewell engine benchmark: %s MiB file, %s MiB archive, %s runs, medians\n' "$MIB" "$ZIP_MIB" "$RUNS"
printf '%-44s %12s %12s %8s %8s %s\n' measure tidewell peer ratio target ""
row() { printf '%-44s %12s %12s %8s %8s %s\n' "$@"; }
row "download MiB/s (vs curl -s -o)" "$(calc "round($MIB / $EW)")" "$(calc "round($MIB / $CW)")" \
    "$(calc "round($CW / $EW, 2)")" ">=2.0" "$(verdict "$CW / $EW >= 2.0")"
row "download + SHA-256 s (vs download, then hash)" "$(calc "round($HW, 3)")" \
    "$(calc "round($EW + $SW, 3)")" "$(calc "round(($EW + $SW) / $HW, 2)")" ">=1.0" \
    "$(verdict "$EW + $SW >= $HW")"
row "download CPU s (user+sys)" "$(calc "round($EC, 2)")" "$(calc "round($CC, 2)")" \
    "$(calc "round($EC / max($CC, 0.01), 2)")" "<=0.5" "$(verdict "$EC <= 0.5 * $CC")"
row "download peak RSS MiB (${MIB} MiB file)" "$(calc "round($ER / 1024, 1)")" "$(calc "round($CR / 1024, 1)")" \
    "" "<64" "$(verdict "$ER / 1024 < 64")"
row "download peak RSS MiB (${SMALL_MIB} MiB file)" "$(calc "round($SR / 1024, 1)")" "" \
    "$(calc "round($ER / $SR, 2)")" "flat" "$(verdict "$ER <= 1.1 * $SR + 2048")"
row "resume: bytes on the wire (range $RANGE)" "$WIRE" "$EXPECTED_WIRE" "" "equal" \
    "$(verdict "$WIRE == $EXPECTED_WIRE")"
row "stop mid-transfer: counted vs on disk" "$STOP_DONE" "$STOP_FILE" "" "equal" \
    "$(verdict "$STOP_DONE == $STOP_FILE and 0 < $STOP_DONE < $SIZE")"
row "join s (vs cat p1 p2 p3 > out)" "$(calc "round($JW, 3)")" "$(calc "round($KW, 3)")" \
    "$(calc "round($KW / $JW, 2)")" ">=1.0" "$(verdict "$KW / $JW >= 1.0")"
row "join s (vs cat p2 p3 >> p1, same bytes)" "$(calc "round($JW, 3)")" "$(calc "round($AW, 3)")" \
    "$(calc "round($AW / $JW, 2)")" ">=1.0" "$(verdict "$AW / $JW >= 1.0")"
row "join: longest gap between stop checks ms" "$JG" "" "" "<=100" "$(verdict "$JG <= 100")"
row "extract s (vs bsdtar -xf, $(nproc) cores)" "$(calc "round($XW, 3)")" "$(calc "round($BW, 3)")" \
    "$(calc "round($BW / $XW, 2)")" ">=3.0" "$(verdict "$BW / $XW >= 3.0")"
row "extract s (vs bsdtar -xf, 2 cores)" "$(calc "round($X2, 3)")" "$(calc "round($B2, 3)")" \
    "$(calc "round($B2 / $X2, 2)")" ">=1.3" "$(verdict "$B2 / $X2 >= 1.3")"
row "extract peak RSS MiB (${ZIP_MIB} MiB archive)" "$(calc "round($XR / 1024, 1)")" \
    "$(calc "round($BR / 1024, 1)")" "" "<256" "$(verdict "$XR / 1024 < 256")"
row "extract peak RSS MiB (one ${BIG_GIB} GiB entry)" "$(calc "round($GR / 1024, 1)")" "" "" \
    "<256" "$(verdict "$GR / 1024 < 256")"
row "extract s (vs unzip -q)" "$(calc "round($XW, 3)")" "$(calc "round($UW, 3)")" \
    "$(calc "round($UW / $XW, 2)")" "" ""
row "extract: longest gap between stop checks ms" "$XG" "" "" "<=100" "$(verdict "$XG <= 100")"
printf '(ratio: peer time / tidewell time, or tidewell CPU / curl CPU; RSS flat: large-file peak / small-file peak)\n'

printf '\nExtraction scale: %s run(s) each, medians; cost per GiB, or per entry\n' "$SCALE_RUNS"
printf '%-44s %12s %12s %8s %8s %s\n' measure tidewell bsdtar ratio target ""
per_gib=()
for mib in $SCALE_MIB; do
    E=$(median "scale_size${mib}_engine" 1) B=$(median "scale_size${mib}_bsdtar" 1)
    row "$mib MiB, 400 entries: s" "$(calc "round($E, 3)")" "$(calc "round($B, 3)")" \
        "$(calc "round($B / $E, 2)")" "" ""
    row "$mib MiB, 400 entries: s per GiB" "$(calc "round($E * 1024 / $mib, 3)")" \
        "$(calc "round($B * 1024 / $mib, 3)")" "" "" ""
    per_gib+=("$(calc "$E * 1024 / $mib")")
done
SPREAD=$(calc "max([${per_gib[*]/%/,}]) / min([${per_gib[*]/%/,}])")
row "cost per GiB: largest / smallest" "$(calc "round($SPREAD, 2)")" "" "" "<=1.5" \
    "$(verdict "$SPREAD <= 1.5")"
E=$(median scale_wide_engine 1) B=$(median scale_wide_bsdtar 1)
row "10 entries of 100 MiB: s" "$(calc "round($E, 3)")" "$(calc "round($B, 3)")" \
    "$(calc "round($B / $E, 2)")" "" ""
E=$(median scale_tiny_engine 1) B=$(median scale_tiny_bsdtar 1)
row "100000 entries of 8 KiB: s" "$(calc "round($E, 3)")" "$(calc "round($B, 3)")" \
    "$(calc "round($B / $E, 2)")" "" ""
row "100000 entries of 8 KiB: us per entry" "$(calc "round($E * 10, 1)")" "$(calc "round($B * 10, 1)")" \
    "$(calc "round($E / $B, 2)")" "<=1.5" "$(verdict "$E / $B <= 1.5")"
printf '(scale ratio: bsdtar time / tidewell time; per entry: tidewell / bsdtar)\n'
