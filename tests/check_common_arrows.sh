#!/bin/sh
# common/ holds what the card and the PC share: none of its files includes a
# header that only the card's side (device/) or the PC's (pc/, plugins/)
# has. Lists every such include.
cd "${1:?source folder}" || exit 2
found=$({
  find common -name '*.h' | sed 's|^|shared /|'
  find device pc plugins -name '*.h' | sed 's|^|side /|'
  find common -name '*.h' -o -name '*.cpp' | sed 's|^|file |'
  grep -rnE --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' common |
    sed 's|^|include |'
} | awk '
  function ends(s, t) { return length(s) >= length(t) && substr(s, length(s) - length(t) + 1) == t }
  $1 == "shared" { shared[++ns] = $2; next }
  $1 == "side" { side[++nd] = $2; next }
  $1 == "file" { exists[$2] = 1; next }
  $1 == "include" {
    hit = substr($0, 9)
    split(hit, part, ":"); file = part[1]
    header = hit; sub(/^[^"]*"/, "", header); sub(/".*$/, "", header)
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
