#!/bin/sh
# The card's own platform library holds the card's backends only: whatever
# plays a simulated card (its platform object, devices, datagram channels,
# card roots) is in cardsimplatform, which the card never needs. Lists any
# such symbol the shipped library defines, or a dependency on the other.
lib=${1:?shipped library}
# A library the tools cannot read would look like one that defines nothing.
symbols=$(nm -DC --defined-only "$lib") || { echo "cannot read the symbols of $lib"; exit 2; }
dynamic=$(readelf -d "$lib") || { echo "cannot read the dynamic section of $lib"; exit 2; }
status=0
found=$(printf '%s\n' "$symbols" | grep -E 'Simulat|VSim|VPty|Fanout|FbFile|OffsetKeeper|UnixTick')
if [ -n "$found" ]; then
  echo "the card's library defines what only a simulated card uses:"
  echo "$found"
  status=1
fi
if printf '%s\n' "$dynamic" | grep -q 'NEEDED.*cardsimplatform'; then
  echo "the card's library needs the simulated card's"
  status=1
fi
exit $status
