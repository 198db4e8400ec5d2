#!/usr/bin/env bash
# Test hosts behind a delayed, lossy link, in network namespaces of their own
# (root only; nothing outside the namespaces is touched):
#
#   netlink.sh up NAME DIR HOSTS DELAY_MS LOSS_PERCENT
#       a client namespace NAME-c (10.77.0.1) and HOSTS server namespaces
#       NAME-s1.. (10.77.0.11, .12, ...) on one bridge in NAME-n; each server's
#       link passes a vde_switch hub and a wirefilter, which delays each
#       direction by DELAY_MS and drops LOSS_PERCENT of the packets. DIR keeps
#       the sockets, pid files and logs.
#   netlink.sh cut NAME HOST / heal NAME HOST
#       every packet to and from server HOST is dropped (an outage that neither
#       end is told of) / passes again.
#   netlink.sh down NAME DIR
#       ends the link's processes and removes its namespaces.
#
# Run a command on a host with: ip netns exec NAME-c COMMAND (or NAME-sN).
set -euo pipefail

die() { echo "netlink.sh: $*" >&2; exit 1; }

in_ns() { ip netns exec "$1" "${@:2}"; }

up() {
    local name=$1 dir=$2 hosts=$3 delay=$4 loss=$5
    mkdir -p "$dir"
    ip netns add "$name-n"
    ip netns add "$name-c"
    in_ns "$name-n" ip link set lo up
    in_ns "$name-n" ip link add bn type bridge
    in_ns "$name-n" ip link set bn up
    # The client sits on the network's bridge directly.
    in_ns "$name-n" ip link add cv type veth peer name eth0 netns "$name-c"
    in_ns "$name-n" ip link set cv master bn up
    in_ns "$name-c" ip link set lo up
    in_ns "$name-c" ip addr add 10.77.0.1/24 dev eth0
    in_ns "$name-c" ip link set eth0 up
    local i
    for i in $(seq 1 "$hosts"); do
        local host="$name-s$i"
        ip netns add "$host"
        in_ns "$host" ip link set lo up
        # The server's own bridge holds its link and tap A; tap B is on the
        # network's bridge; the hub and the filter carry frames between A and B.
        in_ns "$name-n" ip link add bh$i type bridge
        in_ns "$name-n" ip link set bh$i up
        in_ns "$name-n" ip link add sv$i type veth peer name eth0 netns "$host"
        in_ns "$name-n" ip link set sv$i master bh$i up
        in_ns "$name-n" ip tuntap add ta$i mode tap
        in_ns "$name-n" ip tuntap add tb$i mode tap
        in_ns "$name-n" ip link set ta$i master bh$i up
        in_ns "$name-n" ip link set tb$i master bn up
        in_ns "$host" ip addr add 10.77.0.$((10 + i))/24 dev eth0
        in_ns "$host" ip link set eth0 up
        in_ns "$name-n" vde_switch --daemon --hub --tap ta$i --sock "$dir/vde$i" \
            --pidfile "$dir/vde$i.pid" </dev/null >"$dir/vde$i.log" 2>&1
        in_ns "$name-n" setsid -f sh -c "echo \$\$ >'$dir/filter$i.pid'; sleep infinity | wirefilter -v '$dir/vde$i:tap://tb$i' -d $delay -l $loss" \
            </dev/null >"$dir/filter$i.log" 2>&1
    done
    # Each server answers before the caller goes on (the filter takes a moment
    # to attach).
    for i in $(seq 1 "$hosts"); do
        local tries=0
        until in_ns "$name-c" ping -c1 -W1 10.77.0.$((10 + i)) >/dev/null 2>&1; do
            tries=$((tries + 1))
            [ "$tries" -lt 20 ] || die "server $i does not answer through its link"
        done
    done
}

cut() {
    in_ns "$1-s$2" nft -f - <<'EOF'
table inet outage {
    chain in { type filter hook input priority 0; policy drop; }
    chain out { type filter hook output priority 0; policy drop; }
}
EOF
}

heal() {
    in_ns "$1-s$2" nft delete table inet outage
}

down() {
    local name=$1 dir=$2 file
    for file in "$dir"/filter*.pid; do
        [ -e "$file" ] || continue
        kill -- -"$(cat "$file")" 2>/dev/null || true
        rm -f "$file"
    done
    for file in "$dir"/vde*.pid; do
        [ -e "$file" ] || continue
        kill "$(cat "$file")" 2>/dev/null || true
        rm -f "$file"
    done
    local ns
    for ns in $(ip netns list | awk '{ print $1 }'); do
        case $ns in
            "$name"-n | "$name"-c | "$name"-s[0-9]*) ip netns del "$ns" ;;
        esac
    done
}

[ "$(id -u)" -eq 0 ] || die "needs root (network namespaces)"
case ${1:-} in
    up) [ $# -eq 6 ] || die "usage: up NAME DIR HOSTS DELAY_MS LOSS_PERCENT"; up "${@:2}" ;;
    cut) [ $# -eq 3 ] || die "usage: cut NAME HOST"; cut "${@:2}" ;;
    heal) [ $# -eq 3 ] || die "usage: heal NAME HOST"; heal "${@:2}" ;;
    down) [ $# -eq 3 ] || die "usage: down NAME DIR"; down "${@:2}" ;;
    *) die "usage: netlink.sh up|cut|heal|down ..." ;;
esac
