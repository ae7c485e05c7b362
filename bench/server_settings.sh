#!/bin/bash
# The settings session's cost to the rest of the control server: search
# answers while a settings session streams frames that are saved in real
# time, against an idle server, and the server's memory while a settings
# file, a brightness file and a 1.8 MB boot logo are uploaded.
#
#   bench/server_settings.sh [BUILD_DIR] [SEARCHES]
#
# Runs on a temporary card on a loopback address of its own; the suite runs
# the same program in a short form (ctest -R bench_server_settings_short).
set -euo pipefail

BUILD=$(cd "${1:-build}" && pwd)
SEARCHES=${2:-2000}
VL_BIN_DIR=$BUILD/bin exec "$BUILD/bin/vl-server-settingsbench" --searches "$SEARCHES" --logo-kib 1800
