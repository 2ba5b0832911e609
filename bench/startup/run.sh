#!/usr/bin/env bash
# Time from starting the program to its window on the screen, with the machine's own SANE
# configuration (whose device search takes seconds) and with the virtual scanner alone.
# Usage: bench/startup/run.sh [BUILD_DIR] [RUNS]   (as root: it starts a private cupsd)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:-$root/build}
runs=${2:-5}
work=$(mktemp -d)
trap '"$root/scripts/private-cupsd.sh" stop "$work/cups" >/dev/null; rm -rf "$work"' EXIT
export CUPS_SERVER
CUPS_SERVER=$(FAX_BACKEND=$build/src/faxservice/backend/FAX "$root/scripts/private-cupsd.sh" start "$work/cups")
"$root/scripts/virtual-scanner.sh" "$work/sane"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} XDG_CONFIG_HOME=$work/config

measure() {
  local label=$1
  shift
  printf '%-28s' "$label"
  for _ in $(seq "$runs"); do
    local start shown
    start=$(date +%s%N)
    shown=$(env "$@" "$build/bench/startup/bench_window_appears" 2>/dev/null)
    awk -v a="$start" -v b="$shown" 'BEGIN { printf " %6.1f", (b - a) / 1e6 }'
  done
  echo " ms"
}
measure "stock SANE configuration" -u SANE_CONFIG_DIR
measure "virtual scanner only" SANE_CONFIG_DIR="$work/sane"
