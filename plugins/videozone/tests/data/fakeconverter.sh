#!/bin/bash
# Stands in for the video converter: the source's first line says how it
# behaves. Each call appends its arguments (one per line, then "--") to
# $VIDEO_FAKE_LOG.
src="$1"
out=""
prev=""
for a in "$@"; do
  [ "$prev" = "-o" ] && out="$a"
  prev="$a"
done
if [ -n "$VIDEO_FAKE_LOG" ]; then
  printf '%s\n' "$@" >> "$VIDEO_FAKE_LOG"
  echo "--" >> "$VIDEO_FAKE_LOG"
fi
mode=$(head -n 1 -- "$src" 2>/dev/null)
case "$mode" in
  ok)
    printf 'Pos:   0.1s      2f ( 10%%)  0.00fps\r'
    printf 'Pos:   0.5s     10f ( 50%%)  0.00fps\r'
    printf 'converted %s\n' "$src" > "$out"
    printf 'Pos:   1.0s     20f (100%%)  0.00fps\r\n'
    exit 0 ;;
  exit1)
    echo partial > "$out"
    echo "Encoder failed"
    exit 1 ;;
  crash)
    echo partial > "$out"
    kill -SEGV $$ ;;
  empty)
    : > "$out"
    exit 0 ;;
  hang)
    echo partial > "$out"
    printf 'Pos:   0.1s      2f (  5%%)  0.00fps\r\n'
    exec sleep 60 ;;
  leave-*)
    # A helper that outlives the converter; its pid goes to $VIDEO_FAKE_LOG.children.
    sleep 300 &
    echo $! >> "$VIDEO_FAKE_LOG.children"
    echo partial > "$out"
    case "$mode" in
      leave-exit1) exit 1 ;;
      leave-crash) kill -SEGV $$ ;;
      *) exec sleep 60 ;;
    esac ;;
  *)
    echo "Cannot open file/device."
    exit 1 ;;
esac
