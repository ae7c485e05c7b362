#!/bin/bash
# CARDS real control servers behind the relay stand-in and one PC reaching
# them through it: time until the device table lists them all, one send of
# a program of its own to each (six at a time), per-send times, the PC
# side's peak memory and the load.
#
#   [FLEET_ARGS=--cut-during] bench/relay_fleet.sh [BUILD_DIR] [CARDS] [PROGRAM_KIB]
#
# --cut-during: every card's link is cut while sends are under way; the
# sends cut must fail and succeed when sent once more.
# Everything runs on loopback addresses (127.230-249.x.y for the relay and
# the PC, the test kit's own for the servers) under temporary folders;
# nothing else on the machine is touched. The suite runs a short form
# (ctest -R relay_fleet_short).
set -euo pipefail

BUILD=$(cd "${1:-build}" && pwd)
export VL_BIN_DIR=$BUILD/bin
uptime
exec nice -n 10 "$BUILD/bin/vl-relayfleet" --cards "${2:-100}" --program-kib "${3:-64}" ${FLEET_ARGS:-}
