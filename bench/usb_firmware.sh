#!/bin/bash
# Firmware and stick costs on a simulated card:
#  - a firmware upload into the control server (the PC's session, the
#    server's checks and unpacking) against socat writing the same bytes,
#    with and without the same tar work, and the server's peak memory;
#  - a stick program copied into flash by the player, from the stick's
#    insertion to the swap, against cp -r + sync, and the player's peak
#    memory while it copies;
#  - the card's two digests (MD5 and zlib's CRC-32) against md5sum.
#
#   [ROUNDS=N] bench/usb_firmware.sh [BUILD_DIR] [UPLOAD_MIB] [STICK_MIB]
#
# Needs socat. Everything runs under one temporary folder on loopback
# (127.78.x.y); the card's commands are only recorded; nothing else on the
# machine is touched. The suite runs it in a short form (bench_usb_firmware_short).
set -euo pipefail

BUILD=$(cd "${1:-build}" && pwd)
UPLOAD_MIB=${2:-64}
STICK_MIB=${3:-500}
ROUNDS=${ROUNDS:-3}  # the median of the rounds counts
SRC_DIR=$(cd "$(dirname "$0")/.." && pwd)
BIN=$BUILD/bin
WORK=$(mktemp -d "${TMPDIR:-/tmp}/vl-bench-usb.XXXXXX")
ADDR=127.78.$(( $$ % 250 + 1 )).$(( ($$ / 250) % 250 + 1 ))
. "$(dirname "$0")/lib.sh"
now() { date +%s.%N; }
median() { printf '%s\n' "$@" | sort -g | sed -n "$(( ($# + 1) / 2 ))p"; }
hwm_kib() { awk '/^VmHWM/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
# Largest resident size of a process until it ends or the flag file appears.
watch_rss() {
    local pid=$1 out=$2 stop=$3 peak=0 v
    while kill -0 "$pid" 2>/dev/null && [ ! -e "$stop" ]; do
        v=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)
        [ "${v:-0}" -gt "$peak" ] && peak=$v
        sleep 0.02
    done
    echo "$peak" > "$out"
}

TCP=$(free_port); UDP=$(free_port); RAW=$(free_port)
ROOT=$WORK/card
"$BIN/vl-mkcardroot" "$ROOT" --id Z6-0000000001 --set net_interface=lo --set bind_address=$ADDR \
    --set tcp_port=$TCP --set udp_port=$UDP --set broadcast_address=127.0.0.1 --set watchdog_address=$ADDR \
    --set watchdog_port=$(free_port) --set server_address=$ADDR --set usb_scan_ms=200 >/dev/null
"$BIN/vl-serialsink" --link "$ROOT/dev/ttyO0" --log "$WORK/serial.log" >/dev/null 2>&1 &
PIDS+=($!)
for _ in $(seq 50); do [ -e "$ROOT/dev/ttyO0" ] && break; sleep 0.1; done
export VL_CARD_ROOT=$ROOT TZ=UTC

# ---- firmware upload ----
PKG=$WORK/package
mkdir -p "$PKG"
printf '#!/bin/sh\nexit 0\n' > "$PKG/update.sh"
head -c $((UPLOAD_MIB * 1024 * 1024)) /dev/urandom > "$PKG/payload.bin"
ARCHIVE=$WORK/firmware.tar.gz
tar -C "$PKG" -czf "$ARCHIVE" update.sh payload.bin
ARCHIVE_MIB=$(python3 -c "import os; print(os.path.getsize('$ARCHIVE') / 1048576)")

UP_TIMES=(); RAW_TIMES=(); RAWTAR_TIMES=(); SERVER_PEAK=0
for round in $(seq $ROUNDS); do
    "$BIN/server" --card-root "$ROOT" >"$WORK/server.log" 2>&1 &
    SERVER=$!
    PIDS+=($SERVER)
    wait_log "$WORK/server.log" "Wait for Accept Client" 100
    rm -f "$WORK/stop"
    watch_rss $SERVER "$WORK/server.rss" "$WORK/stop" &
    WATCH=$!
    "$BIN/vl-fwbench" upload $ADDR $TCP "$ARCHIVE" >"$WORK/upload.log" 2>&1 ||
        { echo "upload failed:"; cat "$WORK/upload.log"; tail -5 "$WORK/server.log"; exit 1; }
    UP_TIMES+=($(awk '/^upload/ {print $2}' "$WORK/upload.log"))
    # The server hands over to the package's script and ends.
    wait $SERVER 2>/dev/null || true
    wait $WATCH
    peak=$(cat "$WORK/server.rss")
    [ "$peak" -gt "$SERVER_PEAK" ] && SERVER_PEAK=$peak

    # The same bytes through socat into the same folder; then the same tar work.
    RAWOUT=$ROOT/tmp/raw.tar.gz
    rm -rf "$RAWOUT" "$ROOT/tmp/rawtree"
    socat -u TCP-LISTEN:$RAW,bind=$ADDR,reuseaddr OPEN:"$RAWOUT",creat,trunc &
    RAWPID=$!
    for _ in $(seq 50); do ss -ltn 2>/dev/null | grep -q "$ADDR:$RAW" && break; sleep 0.05; done
    START=$(now)
    socat -u OPEN:"$ARCHIVE" TCP:$ADDR:$RAW
    wait $RAWPID
    MID=$(now)
    mkdir -p "$ROOT/tmp/rawtree"
    tar -tvzf "$RAWOUT" >/dev/null
    tar -xzf "$RAWOUT" -C "$ROOT/tmp/rawtree"
    END=$(now)
    RAW_TIMES+=($(python3 -c "print($MID-$START)"))
    RAWTAR_TIMES+=($(python3 -c "print($END-$START)"))
done
UP_S=$(median "${UP_TIMES[@]}")
RAW_S=$(median "${RAW_TIMES[@]}")
RAWTAR_S=$(median "${RAWTAR_TIMES[@]}")

# ---- stick copy ----
STICK=$WORK/stick
mkdir -p "$STICK/vorel/tips" "$STICK/vorel/media"
cp "$SRC_DIR/samples/demo/demo.qvx" "$STICK/vorel/config.qvx"
: > "$STICK/vorel/tips/OfflinePlay.flag"
FILES=20
for i in $(seq 1 $FILES); do
    head -c $((STICK_MIB * 1024 * 1024 / FILES)) /dev/urandom > "$STICK/vorel/media/part$i.bin"
done
sync

"$BIN/server" --card-root "$ROOT" >"$WORK/server2.log" 2>&1 &
PIDS+=($!)
wait_log "$WORK/server2.log" "Wait for Accept Client" 100
QT_QPA_PLATFORM=offscreen VL_BIN_DIR=$BIN "$BIN/dravo" >"$WORK/dravo.log" 2>&1 &
DRAVO=$!
PIDS+=($DRAVO)
wait_log "$WORK/dravo.log" "GUI thread ID" 200
DRAVO_BEFORE=$(hwm_kib $DRAVO)
rm -f "$WORK/stop"
watch_rss $DRAVO "$WORK/dravo.rss" "$WORK/stop" &
WATCH=$!
START=$(now)
"$BIN/vl-stick" --card-root "$ROOT" insert --node sda1 --blocks 1000 --size 0 --free 0 "$STICK" >/dev/null
wait_log "$WORK/dravo.log" "End To Copy" 6000
END=$(now)
touch "$WORK/stop"
wait $WATCH
# The stick's folder lies in the mount point until the stick goes.
diff -r "$ROOT/home/root/usb_dev/vorel/media" "$ROOT/home/root/dravo_data/factory/media" >/dev/null && SAME=yes || SAME=NO
grep -q "End To Copy.* done" "$WORK/dravo.log" || { echo "the stick copy failed"; exit 1; }
[ "$SAME" = yes ] || { echo "the copy differs from the stick"; exit 1; }
STICK_S=$(python3 -c "print($END-$START)")
DRAVO_PEAK=$(cat "$WORK/dravo.rss")
"$BIN/vl-stick" --card-root "$ROOT" remove --node sda1 >/dev/null
wait_log "$WORK/dravo.log" "USB Pull Out" 100

CP_TIMES=()
for round in $(seq $ROUNDS); do
    rm -rf "$WORK/cpcopy"
    sync
    START=$(now)
    cp -r "$STICK/vorel" "$WORK/cpcopy"
    sync
    END=$(now)
    CP_TIMES+=($(python3 -c "print($END-$START)"))
done
CP_S=$(median "${CP_TIMES[@]}")

# ---- digests ----
cat "$STICK"/vorel/media/part*.bin > "$WORK/digest.bin"
cat "$WORK/digest.bin" > /dev/null  # from the page cache for every contender
"$BIN/vl-fwbench" digest "$WORK/digest.bin" > "$WORK/digest.log"
START=$(now); MD5SUM=$(md5sum "$WORK/digest.bin" | cut -d' ' -f1); END=$(now)
MD5SUM_S=$(python3 -c "print($END-$START)")
grep -q "^md5 [0-9.]* $MD5SUM\$" "$WORK/digest.log" && DSAME=yes || DSAME=NO
[ "$DSAME" = yes ] || { echo "the card's MD5 differs from md5sum"; exit 1; }

python3 - "$ARCHIVE_MIB" "$UP_S" "$RAW_S" "$RAWTAR_S" "$SERVER_PEAK" "$STICK_MIB" "$STICK_S" "$CP_S" \
    "$DRAVO_BEFORE" "$DRAVO_PEAK" "$SAME" "$MD5SUM_S" "$DSAME" "$WORK/digest.log" <<'PY'
import sys
a = sys.argv
mib, up, raw, rawtar = float(a[1]), float(a[2]), float(a[3]), float(a[4])
print(f"upload           {mib:.1f} MiB archive")
print(f"  PC session     {up:.2f} s  {mib/up:.1f} MiB/s (received, CRC, tar -t, unpacked, answered)")
print(f"  socat          {raw:.2f} s  {mib/raw:.1f} MiB/s (bytes only); with tar -t and -x {rawtar:.2f} s")
print(f"  server peak RSS {int(a[5])/1024:.1f} MiB")
smib, stick, cp = float(a[6]), float(a[7]), float(a[8])
print(f"stick copy       {smib:.0f} MiB in 20 files")
print(f"  insertion to swap {stick:.2f} s  {smib/stick:.1f} MiB/s (byte-identical: {a[11]})")
print(f"  cp -r + sync   {cp:.2f} s  {smib/cp:.1f} MiB/s")
print(f"  player RSS     peak before {int(a[9])/1024:.1f} MiB, while copying {int(a[10])/1024:.1f} MiB")
d = dict(l.split()[0:2] for l in open(a[14]))
print(f"digests over {smib:.0f} MiB (page cache)")
print(f"  card MD5       {float(d['md5']):.2f} s  {smib/float(d['md5']):.0f} MiB/s (same as md5sum: {a[13]})")
print(f"  zlib CRC-32    {float(d['crc32']):.2f} s  {smib/float(d['crc32']):.0f} MiB/s")
print(f"  md5sum         {float(a[12]):.2f} s  {smib/float(a[12]):.0f} MiB/s")
PY
