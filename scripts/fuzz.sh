#!/usr/bin/env bash
# Builds a fuzzer with the `fuzz` preset (clang's libFuzzer, ASan, UBSan) into build-fuzz/ and
# runs it for the given number of seconds (default 60) on its seed files. The fuzzer is the scan
# file one unless named first: `scan_file` or `udptl` (the UDPTL receiver). New inputs it finds
# go to build-fuzz/corpus (the scan file fuzzer's) or build-fuzz/corpus-NAME; a crashing input is
# written to build-fuzz/ and the script fails.
#   scripts/fuzz.sh [scan_file|udptl] [seconds] [extra libFuzzer options...]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build-fuzz
name=scan_file
case ${1:-} in scan_file|udptl) name=$1; shift ;; esac
seconds=${1:-60}
shift || true
case $name in
  scan_file) corpus=corpus; seeds=("$root/fuzz/seeds" "$root/tests/support/damaged"); max_len=65536 ;;
  udptl) corpus=corpus-udptl; seeds=("$root/fuzz/udptl-seeds"); max_len=4096 ;;
esac
cd "$root"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "${name}_fuzzer"
mkdir -p "$build/$corpus"
cd "$build"
# Memory limits turn an allocation of what a damaged file claims into a failure.
exec "./fuzz/${name}_fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=1024 \
  -timeout=20 -max_len="$max_len" -print_final_stats=1 "$@" \
  "$corpus" "${seeds[@]}"
