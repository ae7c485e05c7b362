#!/bin/bash
# Throughput of a program transfer into the control server on loopback,
# against raw TCP writing the same bytes to the same disk, plus the
# server's idle CPU and memory.
#
#   bench/server_transfer.sh [BUILD_DIR] [SIZE_MIB]
#
# Needs socat. Everything runs under one temporary folder on loopback
# (127.77.x.y); nothing else on the machine is touched.
set -euo pipefail

BUILD=$(cd "${1:-build}" && pwd)
SIZE_MIB=${2:-256}
BIN=$BUILD/bin
WORK=$(mktemp -d "${TMPDIR:-/tmp}/vl-bench-server.XXXXXX")
ADDR=127.77.$(( $$ % 250 + 1 )).$(( ($$ / 250) % 250 + 1 ))
. "$(dirname "$0")/lib.sh"
TCP=$(free_port); UDP=$(free_port); RAW=$(free_port)

ROOT=$WORK/card
CARD_ID=Z6-0000000001
"$BIN/vl-mkcardroot" "$ROOT" --id $CARD_ID --set net_interface=lo --set bind_address=$ADDR --set tcp_port=$TCP \
    --set udp_port=$UDP --set broadcast_address=127.0.0.1 --set watchdog_address=$ADDR \
    --set watchdog_port=$(free_port) >/dev/null
"$BIN/vl-serialsink" --link "$ROOT/dev/ttyO0" --log "$WORK/serial.log" >/dev/null 2>&1 &
PIDS+=($!)
for _ in $(seq 50); do [ -e "$ROOT/dev/ttyO0" ] && break; sleep 0.1; done

"$BIN/server" --card-root "$ROOT" >"$WORK/server.log" 2>&1 &
SERVER=$!
PIDS+=($SERVER)
for _ in $(seq 100); do grep -q "Wait for Accept Client" "$WORK/server.log" && break; sleep 0.1; done

ticks() { awk '{print $14 + $15}' /proc/$SERVER/stat; }
hwm_kib() { awk '/^VmHWM/ {print $2}' /proc/$SERVER/status; }
HZ=$(getconf CLK_TCK)

# Idle: ten seconds of nothing to do.
T0=$(ticks); sleep 10; T1=$(ticks)
IDLE_CPU=$(python3 -c "print(f'{($T1-$T0)/$HZ/10*100:.3f}')")
IDLE_RSS=$(rss_kib "$SERVER")

# The program: config.qvx and SIZE_MIB of files in sub-folders.
SRC=$WORK/program
mkdir -p "$SRC/media/a" "$SRC/media/b"
echo '<Node Level="1" Type="0"><Attribute Name="width">64</Attribute><Attribute Name="height">32</Attribute></Node>' > "$SRC/config.qvx"
FILES=16
PER=$(( SIZE_MIB / FILES ))
for i in $(seq 1 $FILES); do
    dir=$SRC/media/$([ $((i % 2)) -eq 0 ] && echo a || echo b)
    head -c $((PER * 1024 * 1024)) /dev/urandom > "$dir/part$i.bin"
done
BYTES=$(du -sb "$SRC" | cut -f1)
sync

# Three rounds each, alternating; the median counts.
ROUNDS=3
SERVER_TIMES=()
SERVER_CPU=()
RAW_TIMES=()
SAME=yes
OUT=$WORK/raw.bin
for round in $(seq $ROUNDS); do
    # Both start from an empty target, so neither pays for removing the
    # previous round's files.
    rm -rf "$ROOT/home/root/dravo_data/factory"/*
    sync
    # Through the server (log-in, handshake, video check, files, end; the
    # server syncs before it confirms), sent by the PC-side test sender.
    C0=$(ticks)
    START=$(date +%s.%N)
    "$BIN/vl-server-sendprogram" $ADDR $TCP "$SRC" >"$WORK/send.log" 2>&1 ||
        { echo "send failed:"; tail -5 "$WORK/send.log"; exit 1; }
    END=$(date +%s.%N)
    SERVER_TIMES+=($(python3 -c "print($END-$START)"))
    SERVER_CPU+=($(python3 -c "print(($(ticks)-$C0)/$HZ)"))
    diff -r "$SRC" "$ROOT/home/root/dravo_data/factory" >/dev/null || SAME=NO

    # Raw TCP: the same bytes into one file on the same disk, then sync.
    rm -f "$OUT"
    sync
    socat -u TCP-LISTEN:$RAW,bind=$ADDR,reuseaddr OPEN:"$OUT",creat,trunc &
    RAWPID=$!
    sleep 0.3
    START=$(date +%s.%N)
    find "$SRC" -type f -print0 | sort -z | xargs -0 cat | socat -u STDIN TCP:$ADDR:$RAW
    wait $RAWPID
    sync
    END=$(date +%s.%N)
    RAW_TIMES+=($(python3 -c "print($END-$START)"))
done
median() { printf '%s\n' "$@" | sort -g | sed -n "$(( ($# + 1) / 2 ))p"; }
SERVER_S=$(median "${SERVER_TIMES[@]}")
CPU_S=$(median "${SERVER_CPU[@]}")
RAW_S=$(median "${RAW_TIMES[@]}")
PEAK_RSS=$(hwm_kib)

python3 - "$BYTES" "$SERVER_S" "$RAW_S" "$IDLE_CPU" "$IDLE_RSS" "$PEAK_RSS" "$SAME" "$CPU_S" <<'PY'
import sys
b, s, r = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3])
mib = b / 1048576
print(f"program          {mib:.1f} MiB")
print(f"server transfer  {s:.2f} s  {mib/s:.1f} MiB/s  (byte-identical: {sys.argv[7]}; server CPU {float(sys.argv[8]):.2f} s)")
print(f"raw TCP + disk   {r:.2f} s  {mib/r:.1f} MiB/s")
print(f"ratio            {r/s:.2f} of raw (goal >= 0.8)")
print(f"server idle CPU  {sys.argv[4]} %")
print(f"server RSS       idle {int(sys.argv[5])/1024:.1f} MiB, peak {int(sys.argv[6])/1024:.1f} MiB (goal < 8 MiB)")
PY
