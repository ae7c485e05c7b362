#!/bin/bash
# The firmware window upgrading CARDS stand-in cards, five at a time, offscreen:
# time to list them, the run's total, per-card times, how many uploads and
# upgrades the cards saw at once, the PC side's peak memory and the load.
#
#   [FLEET_ARGS="--faults --lost"] bench/fw_fleet.sh [BUILD_DIR] [CARDS] [PACKAGE_KIB] [RESTART_MS]
#
# --faults: every other card lets its upgrade down (four ways); --lost: the
# first card never comes back, and the window must give its place up.
# The cards live in a child process on a /24 of loopback addresses of its
# own (127.230-249.x.y); nothing else on the machine is touched. The suite
# runs a short form (ctest -R fw_fleet_short).
set -euo pipefail

BUILD=$(cd "${1:-build}" && pwd)
export QT_QPA_PLATFORM=offscreen
uptime
nice -n 10 "$BUILD/bin/vl-fwfleet" --cards "${2:-100}" --package-kib "${3:-256}" --restart-ms "${4:-1000}" ${FLEET_ARGS:-} 2>&1 |
    grep -v -E '^(lock begin|deadlock|unlock end|exist|insert on|id: |QStandardPaths|QMetaObject)'
