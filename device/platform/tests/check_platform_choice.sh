#!/bin/sh
# Only the platform object's construction and the programs' mains tell a real
# card from a simulated one: every other file takes its seams from the
# platform object. Lists any other file that asks.
src=${1:?source folder}
# grep's 1 is "none found"; more (a folder missing) would pass for it.
asking=$(grep -rln --include='*.cpp' --include='*.h' 'IsRealCard()' "$src/device" "$src/common" "$src/pc" "$src/plugins" "$src/testsupport")
[ $? -le 1 ] || { echo "cannot read the sources under $src"; exit 2; }
found=$(printf '%s\n' "$asking" | sed "s|^$src/||" |
  grep -v -x -e '' -e 'device/platform/include/vl/card/cardroot.h' -e 'device/platform/src/cardroot.cpp' \
    -e 'device/platform/sim/src/simplatform.cpp' \
    -e 'device/cardsim/ticksim.cpp' -e 'device/cardsim/linksim.cpp' -e 'device/cardsim/sensor.cpp' \
    -e 'device/cardsim/fakemodem.cpp')
if [ -n "$found" ]; then
  echo "asks IsRealCard() outside the platform object's construction:"
  echo "$found"
  exit 1
fi
