#!/bin/bash
# The card programs of a sanitized build (AddressSanitizer with
# UndefinedBehaviorSanitizer, or ThreadSanitizer) soaked under the editor:
# three simulated cards whose server and player come from SAN_BUILD, the
# editor and the harness (vl-soak) from BUILD. The editor sends to all
# three every few seconds and works every device dialog in turn (Brightness,
# Time Correction, Remote Server, Network Information, Screen Test, Reboot
# Plan). At the end: sends and dialog rounds, every card program that died,
# and every sanitizer report (files in WORK/reports, one per process).
#
#   bench/player_soak.sh SAN_BUILD [BUILD] [MINUTES] [WORK_DIR]
#
# SAN_BUILD needs server, dravo, vl-serialsink, vl-watchdog, vl-ticksim and
# the device plug-ins built; BUILD the editor side (vl-soak and what it
# depends on). Cards and editor use loopback addresses of their own, so two
# soaks run side by side. A ThreadSanitizer report does not stop the
# program (halt_on_error=0): the run goes on and every report is kept.
# Memory growth is not judged: the sanitizers' own bookkeeping grows. The
# warm-up ends after the first Screen Test, whose frame-buffer handle the
# player keeps from then on. Exit
# status 0 when every send and dialog round succeeded, no card program died,
# no descriptor stayed open and no report was written.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
SAN=$(cd "${1:?usage: bench/player_soak.sh SAN_BUILD [BUILD] [MINUTES] [WORK_DIR]}" && pwd)
BUILD=$(cd "${2:-$here/build}" && pwd)
MINUTES=${3:-30}
WORK=${4:-$(mktemp -d "${TMPDIR:-/tmp}/vl-playersoak.XXXXXX")}
mkdir -p "$WORK/bin"

# The editor side from BUILD, the card's programs from SAN_BUILD.
for f in "$BUILD"/bin/*; do ln -sfn "$f" "$WORK/bin/"; done
for p in server dravo vl-serialsink vl-watchdog vl-ticksim; do
  [ -x "$SAN/bin/$p" ] || { echo "player_soak: $SAN/bin/$p is not built" >&2; exit 2; }
  ln -sfn "$SAN/bin/$p" "$WORK/bin/$p"
done
[ -x "$BUILD/bin/vl-soak" ] || { echo "player_soak: $BUILD/bin/vl-soak is not built" >&2; exit 2; }

export VL_BIN_DIR=$WORK/bin VL_LIB_DIR=$BUILD/lib QT_QPA_PLATFORM=offscreen
export VL_PC_PLUGIN_DIR=$BUILD/plugins/pc VL_DEVICE_PLUGIN_DIR=$SAN/plugins/device
export QT_QPA_FONTDIR=${QT_QPA_FONTDIR:-/usr/share/fonts/truetype/wqy}
export TSAN_OPTIONS="halt_on_error=0${TSAN_OPTIONS:+:$TSAN_OPTIONS}"

echo "load before: $(uptime)"
echo "cards from $SAN, editor from $BUILD, $MINUTES minutes; work folder $WORK"
start=$(date +%s)
status=0
# sanitized-run gives every program the sanitizers' options and collects
# their reports; the editor side is not sanitized and writes none.
nice -n 10 "$here/cmake/sanitized-run" "$WORK/reports" "$BUILD/bin/vl-soak" --cards 3 --all-dialogs \
  --minutes "$MINUTES" --warmup-s 300 --sample-s 60 --send-s 10 --settings-s 60 --max-growth 100000 \
  --csv "$WORK/soak.csv" --work "$WORK/run" >"$WORK/soak.out" 2>"$WORK/soak.err" || status=$?
echo "load after: $(uptime)"
echo "took $(($(date +%s) - start)) s"
grep -E "^(sends|dialogs|died|verdict|send .* failed|settings round)" "$WORK/soak.out" || true
reports=$(find "$WORK/reports" -type f 2>/dev/null | wc -l)
echo "sanitizer reports: $reports"
find "$WORK/reports" -type f -exec grep -H -m3 -E "ERROR|WARNING|runtime error" {} + 2>/dev/null || true
exit "$status"
