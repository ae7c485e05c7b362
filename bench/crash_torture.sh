#!/bin/bash
# Kills a simulated card's server and player in the middle of each kind of
# write it makes, ROUNDS times per kind, and checks after every restart
# that the card plays a whole program, holds every file old or new, answers
# a search and takes the next send. With a log file as third argument the
# card's programs also run with the fsynclog library and the order of
# fsync and rename is judged at the end.
#
#   bench/crash_torture.sh [BUILD_DIR] [ROUNDS] [FSYNC_LOG]
#
# The suite runs a short form (ctest -R crash_torture_short).
set -euo pipefail

BUILD=$(cd "${1:-build}" && pwd)
ROUNDS=${2:-120}
LOG=${3:-}
export VL_BIN_DIR=$BUILD/bin VL_LIB_DIR=$BUILD/lib QT_QPA_PLATFORM=offscreen
exec nice -n 10 "$BUILD/bin/vl-crashtorture" --rounds "$ROUNDS" ${LOG:+--fsync-log "$LOG"}
