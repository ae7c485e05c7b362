#!/bin/bash
# How close a planned restart comes to its planned instant: the control
# server on a temporary card, display ticks from the tick simulator at 25, 30
# and 60 Hz (one card each, side by side), and a day plan 120 s ahead.
#
#   bench/server_reboot.sh [BUILD_DIR] [SECONDS]
#
# The suite runs a 3-s plan at 25 Hz (ctest -R bench_server_reboot_short).
set -euo pipefail

BUILD=$(cd "${1:-build}" && pwd)
SECONDS_AHEAD=${2:-120}
export VL_BIN_DIR=$BUILD/bin
status=0
pids=()
for hz in 25 30 60; do
    "$BUILD/bin/vl-server-rebootbench" --hz "$hz" --seconds "$SECONDS_AHEAD" &
    pids+=($!)
done
for pid in "${pids[@]}"; do
    wait "$pid" || status=1
done
exit $status
