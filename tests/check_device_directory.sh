#!/bin/sh
# A PC process has one device directory: a program makes it in the file of
# its main() and hands it to the dialogs and links that read cards. Lists
# every other product file under pc/ and plugins/ that makes one.
cd "${1:?source folder}" || exit 2
fail() { echo "cannot read the sources under $PWD"; exit 2; }
# A temporary, an object or member, new, make_unique, or a subclass.
made=$(grep -rnE --include='*.h' --include='*.cpp' \
  -e '(^|[^:~[:alnum:]_])VDeviceDirectory[[:space:]]*[({]' \
  -e '\bVDeviceDirectory[[:space:]]+[[:alpha:]_][[:alnum:]_]*[[:space:]]*[;({=[]' \
  -e '\bnew[[:space:]]+VDeviceDirectory\b' \
  -e '\bmake_(unique|shared)<[[:space:]]*VDeviceDirectory[[:space:]]*>' \
  -e '\bpublic[[:space:]]+VDeviceDirectory\b' \
  pc plugins)
# grep's 1 is "none found"; more (a folder missing) would pass for it.
[ $? -le 1 ] || fail
found=$(printf '%s\n' "$made" | while IFS= read -r hit; do
  [ -n "$hit" ] || continue
  file=${hit%%:*}
  case "/$file" in */tests/* | */fuzz/* | */bench/*) continue ;; esac
  case "$file" in pc/linkcore/include/vdevicedirectory.h | pc/linkcore/src/vdevicedirectory.cpp) continue ;; esac
  # A file that cannot be read has no main() here, so it is listed.
  grep -qE '^[[:space:]]*int[[:space:]]+main[[:space:]]*\(' "$file" 2>/dev/null && continue
  echo "$hit"
done)
if [ -n "$found" ]; then
  echo "makes a device directory outside a program's main() file:"
  echo "$found"
  exit 1
fi
