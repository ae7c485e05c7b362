# Shell helpers the bench scripts share. Source it after setting:
#   WORK  the run's temporary folder (removed at exit unless KEEP is set)
#   ADDR  the loopback address the run's programs listen on
# Programs started in the background go into PIDS; they are ended at exit.
PIDS=()
cleanup() {
    for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    [ -n "${KEEP:-}" ] || rm -rf "$WORK"
}
trap cleanup EXIT

# A port free on ADDR (or on the address given) now.
free_port() {
    python3 -c 'import socket,sys; s=socket.socket(); s.bind((sys.argv[1],0)); print(s.getsockname()[1])' "${1:-$ADDR}"
}
# Resident memory of a process, KiB.
rss_kib() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }
# Waits until FILE holds TEXT, at most TENTHS tenths of a second.
wait_log() {  # FILE TEXT TENTHS
    for _ in $(seq "$3"); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
    echo "no '$2' in $1"; tail -5 "$1"; return 1
}
