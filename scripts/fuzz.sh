#!/usr/bin/env bash
# Builds the scan file fuzzer with the `fuzz` preset (clang's libFuzzer, ASan, UBSan) into
# build-fuzz/ and runs it for the given number of seconds (default 60) on the seed files. New
# inputs it finds go to build-fuzz/corpus; a crashing input is written to build-fuzz/ and the
# script fails.
#   scripts/fuzz.sh [seconds] [extra libFuzzer options...]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build-fuzz
seconds=${1:-60}
shift || true
cd "$root"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
mkdir -p "$build/corpus"
cd "$build"
# Memory limits turn an allocation of what a damaged file claims into a failure.
exec ./fuzz/scan_file_fuzzer -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=1024 \
  -timeout=20 -max_len=65536 -print_final_stats=1 "$@" \
  corpus "$root/fuzz/seeds" "$root/tests/support/damaged"
