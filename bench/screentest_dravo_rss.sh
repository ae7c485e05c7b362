#!/bin/bash
# Resident memory of the player around a screen test on a 1024 x 768 x 32
# simulated card: playing, after the test took fb0 (kBegin), and after the
# first grid block (its pattern store is only touched by the grid).
#
#   bench/screentest_dravo_rss.sh [BUILD_DIR]
#
# Everything runs under one temporary folder on loopback (127.79.x.y); the
# card's commands are only recorded; nothing else on the machine is touched.
set -euo pipefail

BUILD=$(cd "${1:-build}" && pwd)
BIN=$BUILD/bin
WORK=$(mktemp -d "${TMPDIR:-/tmp}/vl-bench-testcard.XXXXXX")
ADDR=127.79.$(( $$ % 250 + 1 )).$(( ($$ / 250) % 250 + 1 ))
. "$(dirname "$0")/lib.sh"

TEST_PORT=$(free_port)
ROOT=$WORK/card
"$BIN/vl-mkcardroot" "$ROOT" --id Z6-0000000001 --fb 1024x768x32 --width 1024 --height 768 \
    --set net_interface=lo --set bind_address=$ADDR --set tcp_port=$(free_port) --set udp_port=$(free_port) \
    --set broadcast_address=127.0.0.1 --set watchdog_address=$ADDR --set watchdog_port=$(free_port) \
    --set server_address=$ADDR --set screen_test_address=$ADDR --set screen_test_port=$TEST_PORT >/dev/null
"$BIN/vl-serialsink" --link "$ROOT/dev/ttyO0" --log "$WORK/serial.log" >/dev/null 2>&1 &
PIDS+=($!)
for _ in $(seq 50); do [ -e "$ROOT/dev/ttyO0" ] && break; sleep 0.1; done
export VL_CARD_ROOT=$ROOT TZ=UTC
"$BIN/server" --card-root "$ROOT" >"$WORK/server.log" 2>&1 &
PIDS+=($!)
wait_log "$WORK/server.log" "Wait for Accept Client" 100
"$BIN/vl-ticksim" --card-root "$ROOT" --hz 30 >"$WORK/ticks.log" 2>&1 &
PIDS+=($!)
QT_QPA_PLATFORM=offscreen VL_BIN_DIR=$BIN "$BIN/dravo" >"$WORK/dravo.log" 2>&1 &
DRAVO=$!
PIDS+=($DRAVO)
wait_log "$WORK/dravo.log" "Login server success" 200
sleep 2  # let the player settle into its idle play
PLAYING=$(rss_kib $DRAVO)

# One connection, as the dialog holds it: kBegin, then a grid block.
python3 - "$ADDR" "$TEST_PORT" "$DRAVO" "$WORK/rss" <<'PY'
import socket, struct, sys, time
addr, port, pid, out = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
def rss():
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmRSS"):
            return int(line.split()[1])
s = socket.create_connection((addr, port))
s.sendall(struct.pack(">i", 5))                       # begin: the test takes fb0
time.sleep(2)
taken = rss()
# grid: red, green, blue, colour mode, spacing, time, flags, back colour
s.sendall(struct.pack(">9i", 2, 255, 255, 255, 1, 16, 1, 2, 0))
time.sleep(3)
grid = rss()
s.sendall(struct.pack(">i", 6))                       # exit: play again
time.sleep(2)
after = rss()
s.close()
open(out, "w").write(f"{taken} {grid} {after}\n")
PY
read TAKEN GRID AFTER < "$WORK/rss"
grep -q "recv kBegin" "$WORK/dravo.log" || { echo "the player did not take the test"; tail -20 "$WORK/dravo.log"; exit 1; }
printf 'dravo resident memory at 1024 x 768 x 32 (KiB)\n'
printf '  playing                 %8d\n' "$PLAYING"
printf '  test took fb0 (kBegin)  %8d  (+%d)\n' "$TAKEN" $((TAKEN - PLAYING))
printf '  after the first grid    %8d  (+%d)\n' "$GRID" $((GRID - PLAYING))
printf '  after exit, playing     %8d\n' "$AFTER"
