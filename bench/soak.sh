#!/bin/bash
# Two simulated cards and one editor left running together: the editor sends
# to both every 5 s, two projects in turn, and changes the cards' brightness
# and clock every minute. Resident memory and open descriptors of both
# cards' server and player and of the editor are sampled every minute;
# after a 5-minute warm-up memory may grow by less than 1 % and no
# descriptor may stay open. Prints the table and the verdict; the samples go
# to the CSV, the logs and projects to the work folder.
#
#   bench/soak.sh [BUILD_DIR] [MINUTES] [CSV] [WORK_DIR]
#
# The suite runs two minutes of it (ctest -R soak_short).
set -euo pipefail

BUILD=$(cd "${1:-build}" && pwd)
MINUTES=${2:-60}
CSV=${3:-soak.csv}
WORK=${4:-$(mktemp -d "${TMPDIR:-/tmp}/vl-soak.XXXXXX")}
export VL_BIN_DIR=$BUILD/bin VL_LIB_DIR=$BUILD/lib QT_QPA_PLATFORM=offscreen
export VL_PC_PLUGIN_DIR=$BUILD/plugins/pc VL_DEVICE_PLUGIN_DIR=$BUILD/plugins/device
export QT_QPA_FONTDIR=${QT_QPA_FONTDIR:-/usr/share/fonts/truetype/wqy}
echo "load before: $(uptime)"
start=$(date +%s)
status=0
nice -n 10 "$BUILD/bin/vl-soak" --minutes "$MINUTES" --csv "$CSV" --work "$WORK" || status=$?
echo "load after: $(uptime)"
echo "took $(( $(date +%s) - start )) s; samples in $CSV, logs in $WORK"
exit "$status"
