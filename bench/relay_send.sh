#!/bin/bash
# Program sends through the relay stand-in on loopback: one folder of
# SIZE_MIB sent with vl-send to a card's control server that only the relay
# reaches, with each forwarded message held back DELAY ms (so one round trip
# takes about 2 x DELAY). Prints the rate against the bound of one 8192-byte
# block per round trip, and the server's peak memory.
#
#   bench/relay_send.sh [BUILD_DIR] [SIZE_MIB] [DELAY_MS...]
#
# Everything runs under one temporary folder on loopback addresses of its own
# (127.79.x.y); nothing else on the machine is touched.
set -euo pipefail

BUILD=$(cd "${1:-build}" && pwd)
SIZE_MIB=${2:-50}
shift 2 2>/dev/null || shift $#
DELAYS=("${@:-0 10 25}")
read -r -a DELAYS <<<"${DELAYS[*]}"
BIN=$BUILD/bin
WORK=$(mktemp -d "${TMPDIR:-/tmp}/vl-bench-relay.XXXXXX")
NET=127.79.$(( $$ % 250 + 1 ))
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
export VL_APP_DIR=$WORK/app VL_SETTINGS_FILE=$WORK/app/setting.ini VL_LINK_ADAPTERS=$NET.250/255.255.255.0 \
    VL_LINK_BROADCAST=$NET.255 VL_LINK_SEARCH_PORT=$(free_port $NET.250)
mkdir -p "$WORK/app/outputpath" "$WORK/program"
printf 'bench\n' >"$WORK/pw"
echo "bench $(printf 'bench' | md5sum | cut -d' ' -f1)" >"$WORK/users"
head -c $((SIZE_MIB * 1024 * 1024)) /dev/urandom >"$WORK/program/big.bin"
printf '<?xml version="1.0"?>\n<Node Level="1" Type="0"><Attribute Name="width">64</Attribute><Attribute Name="height">32</Attribute></Node>\n' >"$WORK/program/config.qvx"

for delay in "${DELAYS[@]}"; do
    RELAY_PORT=$(free_port $NET.250)
    "$BIN/vl-relay" --address $NET.250 --port "$RELAY_PORT" --users "$WORK/users" --delay "$delay" \
        >"$WORK/relay-$delay.out" 2>&1 &
    PIDS+=($!)
    root=$WORK/card-$delay
    "$BIN/vl-mkcardroot" "$root" --id Z6-0000000077 --set net_interface=lo --set bind_address=$NET.1 \
        --set tcp_port="$(free_port $NET.1)" --set udp_port="$(free_port $NET.1)" \
        --set watchdog_address=$NET.1 --set watchdog_port="$(free_port $NET.1)" \
        --relay "$NET.250:$RELAY_PORT" --relay-user bench >/dev/null
    "$BIN/vl-serialsink" --link "$root/dev/ttyO0" --log "$root/serial.log" >/dev/null 2>&1 &
    PIDS+=($!)
    for _ in $(seq 50); do [ -e "$root/dev/ttyO0" ] && break; sleep 0.1; done
    "$BIN/server" --card-root "$root" >"$root/server.log" 2>&1 &
    server=$!
    PIDS+=($server)
    out=$("$BIN/vl-send" --wait 20 --relay "$NET.250:$RELAY_PORT" --relay-user bench \
        --relay-password-file "$WORK/pw" Z6-0000000077 "$WORK/program" 2>/dev/null | tail -2)
    secs=$(echo "$out" | awk '/send time/ {print $3}')
    rss=$(awk '/^VmHWM/ {print $2}' /proc/$server/status)
    kill $server 2>/dev/null || true
    awk -v d="$delay" -v s="$secs" -v mib="$SIZE_MIB" -v rss="$rss" -v r="$(echo "$out" | head -1)" 'BEGIN {
        rate = mib * 1048576 / s
        line = sprintf("delay %2d ms each way: %d MiB in %.2f s = %.0f KiB/s (%s), server peak %d KiB", d, mib, s, rate / 1024, r, rss)
        if (d > 0) { bound = 8192 / (2 * d / 1000); line = line sprintf(", bound %.0f KiB/s, ratio %.2f", bound / 1024, rate / bound) }
        print line }'
done
