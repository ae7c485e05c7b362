#!/bin/bash
# The settings dialogs at full size:
#  - a 896 x 512 boot logo set on six control servers through the boot-logo
#    dialog (the settings links share one worker thread), against raw TCP of
#    the same bytes from one thread (socat sinks);
#  - the network-information dialog refreshed over 500 cards in the table,
#    a card on loopback answering every status query.
#
#   bench/setupgui_dialogs.sh [BUILD_DIR] [RUNS]
#
# Each part runs RUNS times (default 3). Cards, sinks and the PC use their
# own loopback addresses (127.x.y.z of the bench process); nothing else is
# touched. Exit status 0 when every run succeeded.
set -euo pipefail

BUILD=$(cd "${1:-build}" && pwd)
RUNS=${2:-3}
export VL_BIN_DIR=$BUILD/bin
for _ in $(seq "$RUNS"); do
    "$BUILD/bin/vl-setupgui-bench" logo --cards 6 --width 896 --height 512 2>/dev/null
done
for _ in $(seq "$RUNS"); do
    "$BUILD/bin/vl-setupgui-bench" refresh --entries 500 2>/dev/null
done
