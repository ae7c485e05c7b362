#!/bin/sh
# The player's shape in figures: the main window's member functions and their
# lines, the biggest functions of the player, and the calls that reach a
# process-wide singleton.
#
#   bench/dravo_shape.sh [tree]        (default: the tree this script is in)
#
# A function's lines run from the line its definition starts on to its closing
# brace, as universal-ctags finds them (out-of-line definitions in the .cpp
# files; one-line accessors in headers are not counted). A singleton call
# site is one "X::instance()" or "X::GetInstance()" in device/dravo/src.
set -eu
tree=${1:-$(cd "$(dirname "$0")/.." && pwd)}
src=$tree/device/dravo/src
command -v ctags >/dev/null || { echo "needs universal-ctags" >&2; exit 1; }

# name<TAB>class<TAB>lines<TAB>file for every function defined in the sources.
functions() {
    (cd "$src" && ctags --c++-kinds=f --fields=+nKe -f - *.cpp) |
        awk -F'\t' '{
            l = 0; e = 0; c = "-"
            for (i = 4; i <= NF; i++) {
                if ($i ~ /^line:/) l = substr($i, 6)
                if ($i ~ /^end:/) e = substr($i, 5)
                if ($i ~ /^class:/) c = substr($i, 7)
            }
            if (e > 0) printf "%s\t%s\t%d\t%s\n", $1, c, e - l + 1, $2
        }'
}

echo "VDravo (device/dravo/src/*.cpp):"
functions | awk -F'\t' '$2 == "Vl::VDravo" { n++; s += $3 } END { printf "  member functions %d, lines %d\n", n, s }'

echo "Ten biggest functions of device/dravo/src:"
functions | sort -t "$(printf '\t')" -k3,3nr | head -10 |
    awk -F'\t' '{ c = $2; sub(/^Vl::/, "", c); printf "  %4d  %s::%s (%s)\n", $3, c, $1, $4 }'

echo "Singleton call sites in device/dravo/src:"
(cd "$src" && grep -o '[A-Za-z_]*::\(instance\|GetInstance\)()' ./*.cpp ./*.h || true) |
    sed 's/.*:\([A-Za-z_]*\)::.*/\1/' | sort | uniq -c | sort -rn |
    awk '{ printf "  %3d  %s\n", $1, $2; t += $1 } END { printf "  %3d  in all\n", t }'
