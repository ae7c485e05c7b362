#!/bin/sh
# common/ holds what the card and the PC share: none of its files includes a
# header that only the card's side (device/) or the PC's (pc/, plugins/)
# has, in either include form. Lists every such include.
cd "${1:?source folder}" || exit 2
# A listing that failed would pass for one with nothing to find.
fail() { echo "cannot read the sources under $PWD"; exit 2; }
shared=$(find common -name '*.h') || fail
side=$(find device pc plugins -name '*.h') || fail
files=$(find common -name '*.h' -o -name '*.cpp') || fail
includes=$(grep -rnE --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]' common)
[ $? -le 1 ] || fail
found=$({
  printf '%s\n' "$shared" | sed 's|^|shared /|'
  printf '%s\n' "$side" | sed 's|^|side /|'
  printf '%s\n' "$files" | sed 's|^|file |'
  printf '%s\n' "$includes" | sed 's|^|include |'
} | awk '
  function ends(s, t) { return length(s) >= length(t) && substr(s, length(s) - length(t) + 1) == t }
  $1 == "shared" { shared[++ns] = $2; next }
  $1 == "side" { side[++nd] = $2; next }
  $1 == "file" { exists[$2] = 1; next }
  $1 == "include" && NF > 1 {
    hit = substr($0, 9)
    split(hit, part, ":"); file = part[1]
    header = hit; sub(/^[^#]*#[[:space:]]*include[[:space:]]*["<]/, "", header); sub(/[">].*$/, "", header)
    dir = file; sub(/\/[^\/]*$/, "", dir)
    if ((dir "/" header) in exists) next
    for (i = 1; i <= ns; i++) if (ends(shared[i], "/" header)) next
    for (i = 1; i <= nd; i++) if (ends(side[i], "/" header)) { print hit; next }
  }')
if [ -n "$found" ]; then
  echo "common/ includes a header of one side only:"
  echo "$found"
  exit 1
fi
