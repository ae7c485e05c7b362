#!/usr/bin/env bash
# The README's card by hand, its commands as they stand, on a machine where
# the serial sink is slow to make its link (a stand-in that waits 2 s before
# it starts the real one): the card's server must still find its serial line
# and the player log in to it. The card gets a loopback /24 of its own.
#
#   readme_card_by_hand.sh README BIN_DIR DEVICE_PLUGIN_DIR
set -euo pipefail
readme="$1" bin="$2" plugins="$3"
work=$(mktemp -d "${TMPDIR:-/tmp}/vl-readme.XXXXXX")
group=
cleanup() {
  [ -n "$group" ] && kill -TERM -- "-$group" 2>/dev/null || true
  sleep 0.5
  [ -n "$group" ] && kill -KILL -- "-$group" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The first block of commands under the section's heading.
block=$(awk '/^## Running a card and the host by hand/ {s = 1; next}
             s && /^```/ {if (in_block) exit; in_block = 1; next}
             in_block {print}' "$readme")
[ -n "$block" ] || { echo "no commands under the README's section"; exit 1; }

mkdir -p "$work/bin"
for f in "$bin"/*; do ln -s "$f" "$work/bin/"; done
rm "$work/bin/vl-serialsink"
printf '#!/bin/sh\nsleep 2\nexec %q "$@"\n' "$bin/vl-serialsink" >"$work/bin/vl-serialsink"
chmod +x "$work/bin/vl-serialsink"

net="127.$((RANDOM % 200 + 20)).$((RANDOM % 250 + 1))"
block=${block//'$PWD/build/bin'/$work/bin}
block=${block//'$PWD/build/plugins/device'/$plugins}
block=${block//127.0.1./$net.}
printf '%s\n' "$block" >"$work/commands.sh"
echo "$block" | grep -q "$work/bin" || { echo "the block no longer sets bin=\$PWD/build/bin"; exit 1; }

# The block makes its root with mktemp: inside the work folder.
TMPDIR="$work" setsid bash -c "cd '$work' && source ./commands.sh && echo \"\$root\" >root && wait" \
  >"$work/out" 2>&1 &
group=$!
for _ in $(seq 300); do
  [ -s "$work/root" ] && root=$(cat "$work/root") && [ -f "$root/dravo.log" ] &&
    grep -q "Login server success" "$root/dravo.log" && { echo "the player logged in"; exit 0; }
  if [ -s "$work/root" ] && grep -q "open serial fail" "$(cat "$work/root")/server.log" 2>/dev/null; then
    echo "FAIL: the server started before the serial line was there:"
    cat "$(cat "$work/root")/server.log"
    exit 1
  fi
  sleep 0.1
done
echo "FAIL: the player did not log in within 30 s"
[ -s "$work/root" ] && tail -5 "$(cat "$work/root")/server.log" "$(cat "$work/root")/dravo.log"
exit 1
