#!/bin/bash
# The device link on loopback:
#  1. one program folder of SIZE_MIB sent with VICom (vl-send) into the card's
#     control server, against raw TCP writing the same bytes to the same disk;
#  2. the time the device search takes to list COUNT simulated cards.
#
#   bench/linkcore_send.sh [BUILD_DIR] [SIZE_MIB] [COUNT]
#
# Needs socat. Everything runs under one temporary folder on its own
# loopback addresses (127.78.x.y); nothing else on the machine is touched.
set -euo pipefail

BUILD=$(cd "${1:-build}" && pwd)
SIZE_MIB=${2:-256}
COUNT=${3:-50}
BIN=$BUILD/bin
WORK=$(mktemp -d "${TMPDIR:-/tmp}/vl-bench-link.XXXXXX")
NET=127.78.$(( $$ % 250 + 1 ))
PC=$NET.250
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
PORT=$(free_port $NET.1)       # every card: TCP and UDP
SEARCH=$(free_port $PC)

# card N on $NET.N: a card root, its serial line and its control server.
start_card() {
    local n=$1 root=$WORK/card$1
    "$BIN/vl-mkcardroot" "$root" --id "$(printf 'Z6-%010d' "$n")" --set net_interface=lo \
        --set bind_address=$NET.$n --set tcp_port=$PORT --set udp_port=$PORT --set broadcast_address=$PC \
        --set watchdog_address=$NET.$n --set watchdog_port=$(free_port $NET.$n) >/dev/null
    "$BIN/vl-serialsink" --link "$root/dev/ttyO0" --log "$root/serial.log" >/dev/null 2>&1 &
    PIDS+=($!)
    for _ in $(seq 50); do [ -e "$root/dev/ttyO0" ] && break; sleep 0.1; done
    "$BIN/server" --card-root "$root" >"$root/server.log" 2>&1 &
    PIDS+=($!)
}
wait_card() {
    for _ in $(seq 100); do grep -q "Wait for Accept Client" "$WORK/card$1/server.log" && return; sleep 0.1; done
    echo "card $1 did not start"; exit 1
}

export VL_LINK_ADAPTERS=$PC/255.255.255.0 VL_LINK_SEARCH_PORT=$SEARCH VL_LINK_CARD_PORT=$PORT \
    VL_LINK_SESSION_PORT=$PORT VL_LINK_BROADCAST=$NET.255 VL_APP_DIR=$WORK/app \
    VL_SETTINGS_FILE=$WORK/app/setting.ini
mkdir -p "$WORK/app/outputpath"

# 1. Send throughput.
start_card 1
wait_card 1
SRC=$WORK/program
mkdir -p "$SRC/media/a" "$SRC/media/b"
echo '<Node Level="1" Type="0"><Attribute Name="width">64</Attribute><Attribute Name="height">32</Attribute></Node>' > "$SRC/config.qvx"
FILES=16
PER=$(( SIZE_MIB / FILES ))
for i in $(seq 1 $FILES); do
    dir=$SRC/media/$([ $((i % 2)) -eq 0 ] && echo a || echo b)
    head -c $((PER * 1024 * 1024)) /dev/urandom > "$dir/part$i.bin"
done
sync
"$BIN/vl-send" --add $NET.1:$PORT "$(printf 'Z6-%010d' 1)" "$SRC" >"$WORK/send.log" 2>&1 ||
    { echo "send failed:"; tail -5 "$WORK/send.log"; exit 1; }
SEND_S=$(awk '/^send time/ {print $3}' "$WORK/send.log")
BYTES=$(du -sb "$SRC" | cut -f1)
diff -r "$SRC/media" "$WORK/card1/home/root/dravo_data/factory/media" >/dev/null && SAME=yes || SAME=NO

RAW=$(free_port $NET.1)
OUT=$WORK/raw.bin
socat -u TCP-LISTEN:$RAW,bind=$NET.1,reuseaddr OPEN:"$OUT",creat,trunc &
RAWPID=$!
sleep 0.3
START=$(date +%s.%N)
find "$SRC" -type f -print0 | xargs -0 cat | socat -u - TCP:$NET.1:$RAW,bind=$PC
wait $RAWPID
sync
END=$(date +%s.%N)
RAW_S=$(python3 -c "print($END-$START)")
rm -f "$OUT"

# 2. Search time for COUNT cards (cards 2 .. COUNT+1).
for n in $(seq 2 $((COUNT + 1))); do start_card $n; done
for n in $(seq 2 $((COUNT + 1))); do wait_card $n; done
ADDS=()
for n in $(seq 2 $((COUNT + 1))); do ADDS+=(--add $NET.$n:$PORT); done
SEARCH_LINE=$("$BIN/vl-search" --count $COUNT --seconds 30 "${ADDS[@]}" | grep -m1 "cards listed in" || true)

python3 - "$BYTES" "$SEND_S" "$RAW_S" "$SAME" "$COUNT" "$SEARCH_LINE" <<'PY'
import sys
b, send, raw, same, count, line = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3]), sys.argv[4], sys.argv[5], sys.argv[6]
mib = b / 1048576
print(f"program: {mib:.1f} MiB, arrived identical: {same}")
print(f"VICom to the server: {send:.2f} s, {mib/send:.1f} MiB/s")
print(f"raw TCP to a file:   {raw:.2f} s, {mib/raw:.1f} MiB/s")
print(f"ratio (VICom / raw): {raw/send:.2f}")
print(f"search of {count} cards: {line or 'not all listed within 30 s'}")
PY
