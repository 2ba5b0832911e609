#!/usr/bin/env bash
# Start-up to the window, the wizard beside simple-scan in paired runs (the order alternates),
# on one private X server (Xvfb with openbox), both with the stock SANE configuration: a
# read-only copy of /etc/sane.d. Everything runs in a network namespace of its own, so the
# backends' network discovery stays on this machine: its sends fail at once instead of going
# out, and the search still takes seconds. Both programs get a private home.
# Usage: bench/startup/run.sh [BUILD_DIR] [PAIRS]   (as root: private cupsd, namespace)
# Prints each pair, then a table row: the medians in ms.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
pairs=${2:-7}
if [ -z "${TAMBERLO_BENCH_NETNS:-}" ]; then
  exec unshare --net env TAMBERLO_BENCH_NETNS=1 "$0" "$build" "$pairs"
fi
ip link set lo up

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  "$root/scripts/private-cupsd.sh" stop "$work/cups" >/dev/null 2>&1 || true
  chmod -R u+w "$work" && rm -rf "$work"
}
trap cleanup EXIT

export CUPS_SERVER
CUPS_SERVER=$(FAX_BACKEND=$build/src/faxservice/backend/FAX "$root/scripts/private-cupsd.sh" start "$work/cups")
cp -r /etc/sane.d "$work/sane"
chmod -R a-w "$work/sane"
mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
export SANE_CONFIG_DIR=$work/sane HOME=$work/home XDG_CONFIG_HOME=$work/home/.config \
       XDG_DATA_HOME=$work/home/.local/share XDG_CACHE_HOME=$work/home/.cache \
       XDG_RUNTIME_DIR=$work/runtime
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

Xvfb -displayfd 5 -nolisten tcp -screen 0 1280x1024x24 5>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display")
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1  # the window manager owns the screen before the first window

mapped="$build/bench/startup/bench_window_mapped"
ours() { "$mapped" "$build/src/app/tamberlo"; }
# Without the accessibility bridge, which the wizard does not start here either: its registry
# daemon outlives the session and would hold the figure's pipe open. The figure goes through a
# file all the same, so that no process the peer leaves behind can stall the bench.
peer() {
  NO_AT_BRIDGE=1 dbus-run-session -- "$mapped" simple-scan >"$work/peer.ms" 2>/dev/null
  cat "$work/peer.ms"
}
ours >/dev/null && peer >/dev/null  # first runs fill the page cache; not counted

a=()
b=()
for i in $(seq "$pairs"); do
  if [ $((i % 2)) -eq 1 ]; then x=$(ours); y=$(peer); else y=$(peer); x=$(ours); fi
  a+=("$x")
  b+=("$y")
  echo "pair $i: tamberlo $x ms, simple-scan $y ms" >&2
done
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
echo "| start-up to the window, stock SANE configuration (ms) | $(median "${a[@]}") | – | simple-scan $(median "${b[@]}") | – |"
