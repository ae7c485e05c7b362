#!/bin/bash
# The card's server and modem tools keep their state in objects: no object
# file of theirs may hold a writable variable outside a function's frame
# (globals, file statics, function statics, class statics), except the
# flags their signal handlers set, which can live nowhere else.
#
#   file_scope_state.sh OBJECT...
set -euo pipefail
if (($# == 0)); then
    echo "no object files given"
    exit 2
fi
# A signal handler gets no context: its flag is the one variable allowed.
allowed='(^|::)s_usr1$'
found=0
for o in "$@"; do
    # A symbol table that could not be read would pass for an empty one.
    if ! table=$(objdump -t "$o"); then
        echo "cannot read the symbols of: $o"
        exit 2
    fi
    # Objects in .data or .bss (and their per-symbol sections); .data.rel.ro
    # is constant once loaded.
    while read -r name; do
        [[ $name == DW.ref.* ]] && continue  # the compiler's exception tables
        plain=$(c++filt "$name")
        if [[ $plain =~ $allowed ]]; then
            continue
        fi
        echo "$(basename "$o"): writable state: $plain"
        found=1
    done < <(awk '$0 ~ / O / { for (i = 1; i <= NF; ++i) if ($i ~ /^\.(data|bss)/ && $i !~ /^\.data\.rel\.ro/) print $NF }' \
        <<<"$table" | grep -v '^_ZGV' || true)
done
exit $found
