#!/usr/bin/env bash
# A small network of test hosts in network namespaces of their own, for tests that need
# real loss, delay and partitions; nothing of it lives in the namespace this runs in.
#
#   testnet.sh check                      why the network cannot be made here, or nothing
#   testnet.sh up NAME HOSTS DELAY OWNER  hosts NAME-h0 (the server) to NAME-h<HOSTS-1>,
#                                         host i at 10.24.0.<i+1>, on a bridge in NAME-sw;
#                                         h0's link delays each way by DELAY (wirefilter's
#                                         syntax, e.g. 50+10U); torn down once the process
#                                         OWNER has ended, whatever became of it
#   testnet.sh loss NAME PERCENT          PERCENT % of UDP datagrams to or from h0 dropped
#   testnet.sh partition NAME on|off      every UDP datagram to or from h0 dropped, or none
#   testnet.sh run NAME HOST PROGRAM ...  runs PROGRAM on host HOST (in its place: same pid)
#   testnet.sh down NAME                  ends every process in the namespaces, removes them
#
# Every datagram between a bot and the server crosses h0's link once, so it is delayed
# once and has one chance to be dropped. Hosts have no route beyond 10.24.0.0/24, so
# nothing sent in there can leave.
set -eu
# ip and nft live in sbin, which not every root's PATH holds.
PATH=$PATH:/usr/sbin:/sbin

prefix=10.24.0
netns_dir=/run/netns

fail() {
    echo "testnet: $*" >&2
    exit 1
}

sw() { ip netns exec "$1-sw" "${@:2}"; }

# The namespaces made for NAME: the switch and each host.
namespaces() {
    for path in "$netns_dir/$1"-sw "$netns_dir/$1"-h*; do
        if [ -e "$path" ]; then echo "${path##*/}"; fi
    done
}

mac() { printf '02:ca:24:00:00:%02x' "$1"; }

# The rules of the bridge between the hosts: loss and partitions on the frames that
# cross it into or out of h0's link (tap tb0).
rules() {
    cat <<EOF
table bridge testnet {
    chain cut { type filter hook forward priority -10; policy accept; }
    chain loss { type filter hook forward priority 0; policy accept; }
}
EOF
}

on_link() {
    local name=$1 chain=$2
    shift 2
    for way in iifname oifname; do
        sw "$name" nft add rule bridge testnet "$chain" "$way" tb0 meta l4proto udp "$@"
    done
}

check() {
    if [ "$(id -u)" -ne 0 ]; then
        echo "network namespaces need root"
        return
    fi
    for tool in ip nft vde_switch wirefilter setsid; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            echo "$tool is not installed"
            return
        fi
    done
    local probe="cubearena-probe-$$" why=""
    if ! ip netns add "$probe" 2>/dev/null; then
        echo "cannot make a network namespace (ip netns add failed)"
        return
    fi
    if ! ip netns exec "$probe" ip tuntap add tb0 mode tap 2>/dev/null; then
        why="cannot make a tap device"
    elif ! rules | ip netns exec "$probe" nft -f - 2>/dev/null ||
        ! ip netns exec "$probe" nft add rule bridge testnet loss iifname tb0 meta l4proto udp \
            numgen random mod 100 "<" 5 drop 2>/dev/null; then
        why="nft cannot filter bridged frames here"
    fi
    ip netns del "$probe"
    if [ -n "$why" ]; then echo "$why"; fi
}

# Waits up to 5 s for PATH to appear.
wait_for() {
    for _ in $(seq 50); do
        if [ -e "$1" ]; then return 0; fi
        sleep 0.1
    done
    fail "$2"
}

# Tears NAME down once the process OWNER has ended, so that a test that crashes or is
# killed leaves nothing behind.
watch_owner() {
    setsid -f bash -c 'while kill -0 "$1" 2>/dev/null; do sleep 1; done; exec bash "$2" down "$3"' \
        watch "$2" "$0" "$1" </dev/null >/dev/null 2>&1
}

up() {
    local name=$1 hosts=$2 delay=$3 owner=$4
    if [ "$hosts" -lt 2 ] || [ "$hosts" -gt 16 ]; then fail "HOSTS must be 2 to 16"; fi
    if [ -e "$netns_dir/$name-sw" ]; then fail "$name exists already"; fi
    watch_owner "$name" "$owner"
    local state=/tmp/$name
    mkdir -p "$state"

    ip netns add "$name-sw"
    # No IPv6 chatter on the links (a kernel without IPv6 has none to begin with).
    sw "$name" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 2>/dev/null || true
    sw "$name" ip link set lo up
    sw "$name" ip link add br0 type bridge
    sw "$name" ip link set br0 up
    local i j host
    for ((i = 0; i < hosts; ++i)); do
        host=$name-h$i
        ip netns add "$host"
        ip netns exec "$host" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 2>/dev/null || true
        ip -n "$host" link set lo up
        sw "$name" ip link add "p$i" type veth peer name eth0 netns "$host"
        ip -n "$host" link set eth0 address "$(mac "$i")"
        ip -n "$host" addr add "$prefix.$((i + 1))/24" dev eth0
        ip -n "$host" link set eth0 up
        sw "$name" ip link set "p$i" up
        # Static neighbours: no ARP to lose or delay.
        for ((j = 0; j < hosts; ++j)); do
            if [ "$j" -ne "$i" ]; then
                ip -n "$host" neigh replace "$prefix.$((j + 1))" lladdr "$(mac "$j")" \
                    dev eth0 nud permanent
            fi
        done
        if [ "$i" -gt 0 ]; then sw "$name" ip link set "p$i" master br0; fi
    done

    # h0's link: p0 and tap ta0 on a bridge of their own; vde_switch joins ta0 to the
    # wirefilter, which delays frames both ways on their way to tap tb0 on br0.
    sw "$name" ip link add bd0 type bridge
    sw "$name" ip tuntap add ta0 mode tap
    sw "$name" ip tuntap add tb0 mode tap
    for dev in bd0 ta0 tb0; do sw "$name" ip link set "$dev" up; done
    sw "$name" ip link set p0 master bd0
    sw "$name" ip link set ta0 master bd0
    sw "$name" ip link set tb0 master br0
    sw "$name" vde_switch --daemon --hub --tap ta0 --sock "$state/vde" \
        </dev/null >"$state/vde_switch.log" 2>&1
    wait_for "$state/vde/ctl" "vde_switch made no socket (see $state/vde_switch.log)"
    # wirefilter ends when its standard input closes; sleep keeps it open. Not through
    # dpipe, which damages frames.
    sw "$name" setsid -f sh -c "sleep infinity | wirefilter -v '$state/vde:tap://tb0' -d '$delay'" \
        </dev/null >"$state/wirefilter.log" 2>&1
    rules | sw "$name" nft -f -
}

loss() {
    local name=$1 percent=$2
    sw "$name" nft flush chain bridge testnet loss
    if [ "$percent" -gt 0 ]; then
        on_link "$name" loss numgen random mod 100 "<" "$percent" drop
    fi
}

partition() {
    local name=$1
    sw "$name" nft flush chain bridge testnet cut
    if [ "$2" = on ]; then on_link "$name" cut drop; fi
}

# Every process in NAME's namespaces (the programs a test ran there, vde_switch and
# wirefilter) is ended by its id, then the namespaces go, and their links with them.
down() {
    local name=$1 ns pids
    for signal in TERM KILL; do
        for ns in $(namespaces "$name"); do
            pids=$(ip netns pids "$ns" 2>/dev/null || true)
            if [ -n "$pids" ]; then kill "-$signal" $pids 2>/dev/null || true; fi
        done
        if [ "$signal" = TERM ]; then sleep 0.2; fi
    done
    for ns in $(namespaces "$name"); do ip netns del "$ns" 2>/dev/null || true; done
    rm -rf "/tmp/$name"
}

command=${1:-}
if [ $# -gt 0 ]; then shift; fi
case "$command" in
    check) check ;;
    up) [ $# -eq 4 ] || fail "usage: up NAME HOSTS DELAY OWNER"; up "$@" ;;
    loss) [ $# -eq 2 ] || fail "usage: loss NAME PERCENT"; loss "$@" ;;
    partition) [ $# -eq 2 ] || fail "usage: partition NAME on|off"; partition "$@" ;;
    run) [ $# -ge 3 ] || fail "usage: run NAME HOST PROGRAM [ARGUMENTS]"; exec ip netns exec "$1-h$2" "${@:3}" ;;
    down) [ $# -eq 1 ] || fail "usage: down NAME"; down "$@" ;;
    *) fail "usage: testnet.sh check | up | loss | partition | run | down (see the top of this file)" ;;
esac
