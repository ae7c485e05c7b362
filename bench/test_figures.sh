#!/bin/bash
# The times the suites no longer hold to a bound, as the tests log them:
# the window's worst stall while work runs beside it (pictures, the office
# stand-in, a USB export, a long text typed or shown), one layout of a long
# text, search answers while a relay does not read, modemd's longest
# heartbeat gap, the settings sender's give-up, a fixed address confirmed,
# the planned restart, the player's start with a silent server.
#
#   bench/test_figures.sh [BUILD_DIR] [RUNS]
#
# Each test runs RUNS times (default 3), one at a time, and its figure lines
# are printed under its name. The tests keep to loopback and namespaces of
# their own, as in the suite. Exit status 0 when every run passed.
set -euo pipefail

BUILD=$(cd "${1:-build}" && pwd)
RUNS=${2:-3}
TESTS=(tst_photopanel tst_photopreview tst_textload tst_textpreview tst_pagepreview tst_nodetransfer
       tst_slowconversion tst_longtext tst_server_relay tst_modemtools tst_cardsetup_file
       tst_netinfo_netns tst_system tst_dravo_serverlink)
FIGURES='worst stall|one layout|searches answered|longest gap|gave up after|confirmed in|planned restart|player started in'
status=0
for t in "${TESTS[@]}"; do
    echo "== $t"
    for run in $(seq "$RUNS"); do
        out=$(cd "$BUILD" && QT_QPA_PLATFORM=offscreen ctest -R "^$t\$" -V 2>&1) || status=1
        echo "-- run $run (load $(cut -d' ' -f1-3 /proc/loadavg))"
        grep -E "$FIGURES" <<<"$out" | sed -E 's/^[0-9]+: QINFO  : //' || true
    done
done
exit $status
