#!/bin/bash
# The control server of one simulated card under load and hostile peers
# while the PC's sender sends it a program: CLIENTS searching clients at
# 10 searches a second each, 8 connections logging in and dropping in a
# loop, a 3G session that never reads, garbage on every port the server
# listens on and from its relay server. Prints search latency idle and
# under load, the send's throughput alone and under load, the server's CPU,
# memory and descriptors, and the checks' failures.
#
#   bench/server_load.sh [BUILD_DIR] [SIZE_MIB] [CLIENTS]
#
# Everything runs in a temporary card root on loopback addresses of its
# own; nothing else on the machine is touched. The suite runs a short form
# (ctest -R server_load_short).
set -euo pipefail

BUILD=$(cd "${1:-build}" && pwd)
SIZE_MIB=${2:-256}
CLIENTS=${3:-200}
export VL_BIN_DIR=$BUILD/bin QT_QPA_PLATFORM=offscreen
exec nice -n 10 "$BUILD/bin/vl-serverload" --clients "$CLIENTS" --rate 10 --loopers 8 --size-mib "$SIZE_MIB" \
    --idle-searches 600 --min-load-seconds 30
