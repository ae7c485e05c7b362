#!/bin/bash
# A boot logo (disp.bin) of SIZE_KB sent through the settings link (Tcplink,
# 249-byte blocks, each answered at the end) into the card's control server,
# against raw TCP writing the same bytes to the same disk.
#
#   bench/tcplink_bootlogo.sh [BUILD_DIR] [SIZE_KB] [RUNS]
#
# Default 1800 KB, 3 runs (the best of each side counts). Exit status 0 when
# every logo arrived identical. Everything runs under one temporary folder on
# its own loopback addresses (127.79.x.y); nothing else is touched.
set -euo pipefail

BUILD=$(cd "${1:-build}" && pwd)
SIZE_KB=${2:-1800}
RUNS=${3:-3}
BIN=$BUILD/bin
WORK=$(mktemp -d "${TMPDIR:-/tmp}/vl-bench-logo.XXXXXX")
NET=127.79.$(( $$ % 250 + 1 ))
CARD=$NET.1
PC=$NET.250
ID=Z6-0000000001
. "$(dirname "$0")/lib.sh"
PORT=$(free_port $CARD)
ROOT=$WORK/card
"$BIN/vl-mkcardroot" "$ROOT" --id $ID --set net_interface=lo --set bind_address=$CARD --set tcp_port=$PORT \
    --set udp_port=$PORT --set broadcast_address=$PC --set watchdog_address=$CARD \
    --set watchdog_port=$(free_port $CARD) >/dev/null
"$BIN/vl-serialsink" --link "$ROOT/dev/ttyO0" --log "$ROOT/serial.log" >/dev/null 2>&1 &
PIDS+=($!)
for _ in $(seq 50); do [ -e "$ROOT/dev/ttyO0" ] && break; sleep 0.1; done
"$BIN/server" --card-root "$ROOT" >"$ROOT/server.log" 2>&1 &
PIDS+=($!)
for _ in $(seq 100); do grep -q "Wait for Accept Client" "$ROOT/server.log" && break; sleep 0.1; done

export VL_LINK_ADAPTERS=$PC/255.255.255.0 VL_LINK_SEARCH_PORT=$(free_port $PC) VL_LINK_CARD_PORT=$PORT \
    VL_LINK_SESSION_PORT=$PORT VL_LINK_BROADCAST=$NET.255 VL_APP_DIR=$WORK/app
mkdir -p "$WORK/app"
LOGO=$WORK/disp.bin
head -c $((SIZE_KB * 1024)) /dev/urandom > "$LOGO"

LINK_TIMES=()
SAME=yes
for _ in $(seq "$RUNS"); do
    "$BIN/vl-cardset" --add $CARD:$PORT $ID logo "$LOGO" >"$WORK/logo.log" 2>&1 ||
        { echo "logo failed:"; tail -5 "$WORK/logo.log"; exit 1; }
    LINK_TIMES+=("$(awk '/^send time/ {print $3}' "$WORK/logo.log")")
    cmp -s "$LOGO" "$ROOT/boot/disp.bin" || SAME=NO
done

RAW_TIMES=()
for _ in $(seq "$RUNS"); do
    RAW=$(free_port $CARD)
    OUT=$ROOT/boot/raw.bin
    socat -u TCP-LISTEN:$RAW,bind=$CARD,reuseaddr OPEN:"$OUT",creat,trunc &
    RAWPID=$!
    for _ in $(seq 50); do ss -ltn 2>/dev/null | grep -q ":$RAW " && break; sleep 0.05; done
    START=$(date +%s.%N)
    socat -u OPEN:"$LOGO" TCP:$CARD:$RAW,bind=$PC
    wait $RAWPID
    END=$(date +%s.%N)
    RAW_TIMES+=("$(python3 -c "print($END-$START)")")
    cmp -s "$LOGO" "$OUT" || SAME=NO
    rm -f "$OUT"
done

python3 - "$SIZE_KB" "$SAME" "${LINK_TIMES[*]}" "${RAW_TIMES[*]}" <<'PY'
import sys
kb, same = int(sys.argv[1]), sys.argv[2]
link = min(float(t) for t in sys.argv[3].split())
raw = min(float(t) for t in sys.argv[4].split())
mib = kb / 1024
print(f"disp.bin: {kb} KB, arrived identical: {same}")
print(f"Tcplink to the server: {link:.3f} s, {mib/link:.1f} MiB/s")
print(f"raw TCP to a file:     {raw:.3f} s, {mib/raw:.1f} MiB/s")
print(f"ratio (Tcplink / raw): {raw/link:.2f}")
PY
[ "$SAME" = yes ]
