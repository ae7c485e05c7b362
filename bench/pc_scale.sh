#!/bin/bash
# The editor against many simulated cards (vl-pcscale): the search lists
# every card, the binding dialog fills, refreshes and binds, and vleditor
# sends a program to the bound cards six at a time; the worst stall of the
# editor's event loop per phase, the send's total against six times the
# single-send rate, and vleditor's peak resident memory.
# Beforehand: resident memory of one real card (server and player) against
# the stand-in's per card, which is why the cards here are stand-ins.
#
#   bench/pc_scale.sh [BUILD_DIR] [CARDS] [SEND_CARDS] [SEND_MIB] [RUNS]
#
# The search time is the median of RUNS runs. Everything runs on loopback
# addresses of its own (127.200.0.0 and up); nothing on the machine is
# touched. The suite runs a short form (ctest -R pc_scale_short).
set -euo pipefail

BUILD=$(cd "${1:-build}" && pwd)
CARDS=${2:-500}
SEND_CARDS=${3:-200}
SEND_MIB=${4:-5}
RUNS=${5:-3}
BIN=$BUILD/bin
WORK=$(mktemp -d "${TMPDIR:-/tmp}/vl-bench-scale.XXXXXX")
ADDR=127.199.$(( $$ % 250 + 1 )).$(( ($$ / 250) % 250 + 1 ))
. "$(dirname "$0")/lib.sh"
export VL_BIN_DIR=$BIN QT_QPA_PLATFORM=offscreen

# One real card, idle and playing.
ROOT=$WORK/card
"$BIN/vl-mkcardroot" "$ROOT" --id Z8-0000000001 \
    --set net_interface=lo --set bind_address=$ADDR --set tcp_port=$(free_port) --set udp_port=$(free_port) \
    --set broadcast_address=127.0.0.1 --set watchdog_address=$ADDR --set watchdog_port=$(free_port) \
    --set server_address=$ADDR >/dev/null
"$BIN/vl-serialsink" --link "$ROOT/dev/ttyO0" --log "$WORK/serial.log" >/dev/null 2>&1 &
PIDS+=($!)
for _ in $(seq 50); do [ -e "$ROOT/dev/ttyO0" ] && break; sleep 0.1; done
VL_CARD_ROOT=$ROOT TZ=UTC "$BIN/server" --card-root "$ROOT" >"$WORK/server.log" 2>&1 &
SERVER=$!
PIDS+=($SERVER)
wait_log "$WORK/server.log" "Wait for Accept Client" 100
VL_CARD_ROOT=$ROOT TZ=UTC "$BIN/dravo" >"$WORK/dravo.log" 2>&1 &
DRAVO=$!
PIDS+=($DRAVO)
wait_log "$WORK/dravo.log" "Login server success" 200
sleep 2  # the player settles into its idle play
REAL=$(( $(rss_kib $SERVER) + $(rss_kib $DRAVO) ))
"$BIN/vl-fakecard" --address $ADDR --udp-port $(free_port) --tcp-port $(free_port) --count 250 \
    --id Z8ST00001 >"$WORK/standin.log" 2>&1 &
STANDIN=$!
PIDS+=($STANDIN)
wait_log "$WORK/standin.log" ready 100
STANDIN_KIB=$(rss_kib $STANDIN)
kill $SERVER $DRAVO $STANDIN
printf 'one real card (server + dravo):   %6d KiB\n' "$REAL"
printf 'stand-in, 250 cards in a process: %6d KiB, %d KiB a card\n' "$STANDIN_KIB" $((STANDIN_KIB / 250))
printf '%d real cards would take about %d MiB\n' "$CARDS" $((REAL * CARDS / 1024))

for run in $(seq "$RUNS"); do
    echo "== run $run (load $(cut -d' ' -f1-3 /proc/loadavg))"
    # Not niced: a starved editor would show stalls of its own making.
    "$BIN/vl-pcscale" --cards "$CARDS" --send-cards "$SEND_CARDS" --send-mib "$SEND_MIB" \
        | tee "$WORK/run$run.log"
done
TIMES=$(grep -ho 'listed in [0-9-]* ms' "$WORK"/run*.log | awk '{print $3}' | sort -n)
echo "== search times (ms): $(echo $TIMES)"
echo "== median search time: $(echo "$TIMES" | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}') ms"
