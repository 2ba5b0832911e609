#!/usr/bin/env bash
# Builds the scan file fuzzer with clang (libFuzzer, ASan, UBSan) into build-fuzz/ and runs it
# for the given number of seconds (default 60) on the seed files. New inputs it finds go to
# build-fuzz/corpus; a crashing input is written to build-fuzz/ and the script fails.
#   scripts/fuzz.sh [seconds] [extra libFuzzer options...]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TAMBERLO_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-60}
shift || true
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" -DTAMBERLO_FUZZ=ON \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
ninja -C "$build" -j2 scan_file_fuzzer
mkdir -p "$build/corpus"
cd "$build"
# Memory limits turn an allocation of what a damaged file claims into a failure.
exec ./fuzz/scan_file_fuzzer -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=1024 \
  -timeout=20 -max_len=65536 -print_final_stats=1 "$@" \
  corpus "$root/fuzz/seeds" "$root/tests/support/damaged"
