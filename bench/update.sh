#!/usr/bin/env bash
# Updating an installed game, against the usual tools, from one local nginx:
#   update   : Tidewell's update 1 -> 2 (range requests for the changed members)
#   full     : downloading version 2's pieces whole (curl)
#   zsync    : Debian's zsync of version 2's archive against version 1's
#   verify   : Tidewell's verification of the installed game vs sha256sum run
#              in parallel (xargs -P, one per core) over the same files
# The game: TIDEWELL_BENCH_MIB MiB (default 500) in TIDEWELL_BENCH_FILES files
# (default 2000), half incompressible, half text; version 2 changes 5% of them.
#
# Environment:
#   TIDEWELL_BENCH_DIR     parent folder for the generated data (default /var/tmp)
#   TIDEWELL_BENCH_MIB     size of the game (default 500)
#   TIDEWELL_BENCH_FILES   number of files (default 2000)
#   TIDEWELL_BENCH_BUILD   build folder (default <repo>/build-bench)
#   TIDEWELL_BENCH_KEEP=1  keep the data folder
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
PARENT=${TIDEWELL_BENCH_DIR:-/var/tmp}
MIB=${TIDEWELL_BENCH_MIB:-500}
FILES=${TIDEWELL_BENCH_FILES:-2000}
BUILD=${TIDEWELL_BENCH_BUILD:-$ROOT/build-bench}

log() { printf '%s\n' "$*" >&2; }
die() { log "update.sh: $*"; exit 1; }

missing=()
command -v nginx >/dev/null 2>&1 || [ -x /usr/sbin/nginx ] || missing+=(nginx)
command -v zsync >/dev/null 2>&1 || missing+=(zsync)
command -v curl >/dev/null 2>&1 || missing+=(curl)
if [ ${#missing[@]} -gt 0 ]; then
    log "installing ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi
NGINX=$(command -v nginx || echo /usr/sbin/nginx)

cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >/dev/null
cmake --build "$BUILD" -j"${TIDEWELL_JOBS:-6}" --target tidewell_update_bench tidewell-pack >/dev/null
DRIVER=$BUILD/bench/tidewell_update_bench
PACK=$BUILD/tools/pack/tidewell-pack

DATA=$(mktemp -d "$PARENT/tidewell-update-bench.XXXXXX")
chmod 0755 "$DATA"
NGINX_PID=
cleanup() {
    if [ -n "$NGINX_PID" ]; then
        kill "$NGINX_PID" 2>/dev/null || true
        wait "$NGINX_PID" 2>/dev/null || true
    fi
    if [ "${TIDEWELL_BENCH_KEEP:-0}" != 1 ]; then rm -rf "$DATA"; else log "data kept in $DATA"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM
WWW=$DATA/www
mkdir -p "$WWW/v1" "$WWW/v2" "$DATA/nginx/tmp" "$DATA/state" "$DATA/download" "$DATA/zsync"

PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$DATA/nginx/nginx.conf" <<CONF
worker_processes 2;
pid $DATA/nginx/nginx.pid;
error_log $DATA/nginx/error.log;
events { worker_connections 256; }
http {
    log_format wire '\$uri \$status \$body_bytes_sent';
    access_log $DATA/nginx/access.log wire;
    client_body_temp_path $DATA/nginx/tmp/body;
    proxy_temp_path $DATA/nginx/tmp/proxy;
    fastcgi_temp_path $DATA/nginx/tmp/fastcgi;
    uwsgi_temp_path $DATA/nginx/tmp/uwsgi;
    scgi_temp_path $DATA/nginx/tmp/scgi;
    sendfile on;
    server { listen 127.0.0.1:$PORT; root $WWW; }
}
CONF
"$NGINX" -p "$DATA/nginx" -c "$DATA/nginx/nginx.conf" -g 'daemon off;' &
NGINX_PID=$!
BASE=http://127.0.0.1:$PORT
for _ in $(seq 100); do curl -sf -o /dev/null "$BASE/" && break; sleep 0.1; done

# Body bytes nginx served since the log had $1 lines.
served_since() { tail -n +"$(($1 + 1))" "$DATA/nginx/access.log" | awk '{s += $3} END {print s + 0}'; }
log_lines() { wc -l <"$DATA/nginx/access.log"; }
now() { date +%s.%N; }

log "generating a ${MIB} MiB game of ${FILES} files and its version 2 (5% of the files changed)"
python3 - "$DATA/game" "$MIB" "$FILES" <<'PY'
import os, random, sys
folder, mib, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(18)
size = mib * (1 << 20) // count
for i in range(count):
    path = os.path.join(folder, "Game", "data%02d" % (i % 40), "file%05d.%s" % (i, "pak" if i % 2 else "txt"))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    n = int(size * rng.uniform(0.5, 1.5))
    with open(path, "wb") as f:
        if i % 2:
            f.write(os.urandom(n))
        else:
            line = ("line %d of file %d: " % (0, i)).encode()
            f.write(b"".join(b"%d %d the quick brown fox %d\n" % (i, j, rng.randrange(1 << 30)) for j in range(n // 40)))
PY
"$PACK" "$DATA/game/Game" --base-url "$BASE/v1" --piece-size 256M --out "$WWW/v1" --version 1 >/dev/null
python3 - "$DATA/game" "$FILES" <<'PY'
import os, random, sys
folder, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(19)
for i in rng.sample(range(count), count // 20):
    path = os.path.join(folder, "Game", "data%02d" % (i % 40), "file%05d.%s" % (i, "pak" if i % 2 else "txt"))
    n = os.path.getsize(path)
    with open(path, "wb") as f:
        f.write(os.urandom(n) if i % 2 else b"changed %d\n" % i * (n // 12))
PY
"$PACK" "$DATA/game/Game" --base-url "$BASE/v2" --piece-size 256M --out "$WWW/v2" --version 2 \
    --updates-from 1 >/dev/null
cat "$WWW"/v1/*.zip.[0-9]* >"$DATA/zsync/old.zip"
cat "$WWW"/v2/*.zip.[0-9]* >"$WWW/v2/game.zip"
(cd "$WWW/v2" && zsyncmake -u "$BASE/v2/game.zip" -o game.zip.zsync game.zip >/dev/null 2>&1)
chmod -R a+rX "$WWW"

log "installing version 1"
"$DRIVER" update "$DATA/state" "$DATA/download" "$WWW/v1/manifest.xml" "$BASE/v1" >/dev/null

CHANGED=$(python3 - "$WWW/v1/manifest.xml" "$WWW/v2/manifest.xml" <<'PY'
import sys, xml.etree.ElementTree as ET
old = {m.get("path"): m.get("sha256") for m in ET.parse(sys.argv[1]).getroot().iter("member")}
print(sum(int(m.get("compressed")) for m in ET.parse(sys.argv[2]).getroot().iter("member")
          if old.get(m.get("path")) != m.get("sha256")))
PY
)

log "updating 1 -> 2"
mark=$(log_lines); start=$(now)
"$DRIVER" update "$DATA/state" "$DATA/download" "$WWW/v2/manifest.xml" "$BASE/v2" >/dev/null
UPDATE_S=$(echo "$(now) - $start" | bc); UPDATE_B=$(served_since "$mark")

log "downloading version 2 whole"
mark=$(log_lines); start=$(now)
for piece in "$WWW"/v2/*.zip.[0-9]*; do curl -sf -o /dev/null "$BASE/v2/$(basename "$piece")"; done
FULL_S=$(echo "$(now) - $start" | bc); FULL_B=$(served_since "$mark")

log "zsync 1 -> 2"
mark=$(log_lines); start=$(now)
(cd "$DATA/zsync" && zsync -q -i old.zip -o new.zip "$BASE/v2/game.zip.zsync" >/dev/null 2>&1)
ZSYNC_S=$(echo "$(now) - $start" | bc); ZSYNC_B=$(served_since "$mark")
cmp -s "$DATA/zsync/new.zip" "$WWW/v2/game.zip" || die "zsync's result differs from version 2's archive"

log "verifying"
VERIFY=$("$DRIVER" verify "$DATA/state")
VERIFY_S=$(echo "$VERIFY" | sed 's/.*seconds=//')
VERIFY_BYTES=$(echo "$VERIFY" | sed 's/.*bytes=\([0-9]*\).*/\1/')
start=$(now)
(cd "$DATA/download" && find . -type f -print0 | xargs -0 -P "$(nproc)" -n 16 sha256sum >/dev/null)
SHA_S=$(echo "$(now) - $start" | bc)

gib() { echo "scale=2; $VERIFY_BYTES / $1 / 1073741824" | bc; }
printf '\n%-28s %14s %10s\n' "" "bytes fetched" "seconds"
printf '%-28s %14s %10.2f\n' "tidewell update 1 -> 2" "$UPDATE_B" "$UPDATE_S"
printf '%-28s %14s %10.2f\n' "full download (curl)" "$FULL_B" "$FULL_S"
printf '%-28s %14s %10.2f\n' "zsync 1 -> 2" "$ZSYNC_B" "$ZSYNC_S"
printf '%-28s %14s\n' "changed members, compressed" "$CHANGED"
printf 'update bytes / changed: %s (target <= 1.1, and below zsync)\n' \
    "$(echo "scale=3; $UPDATE_B / $CHANGED" | bc)"
printf '\n%-28s %10s %10s\n' "" "seconds" "GiB/s"
printf '%-28s %10.2f %10s\n' "tidewell verify" "$VERIFY_S" "$(gib "$VERIFY_S")"
printf '%-28s %10.2f %10s\n' "sha256sum, $(nproc) in parallel" "$SHA_S" "$(gib "$SHA_S")"
printf 'verify / sha256sum: %s (target <= 1.2; >= 1 GiB/s on 15 cores)\n' \
    "$(echo "scale=2; $VERIFY_S / $SHA_S" | bc)"
