#!/bin/sh
# Times tiffcp doing the same one-page edits as the scan file engine, on the same 500-page
# document, then runs the engine's benchmarks on that document; prints both.
# Usage: run_peers.sh <build dir> [work dir]
set -eu
build=${1:?usage: run_peers.sh <build dir> [work dir]}
work=${2:-$(mktemp -d)}
doc="$work/document.tif"
runs=5

[ -s "$doc" ] || "$build/bench/tiff/tiff_make_text_document" "$doc" 500
# The page that insert and replace bring in, as a one-page file of its own.
tiffcp "$doc,0" "$work/page.tif"

before=$(seq -s, 0 248)   # pages 1..249
ms() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", (b - a) / 1e6 }'; }
peer() {
  name=$1; shift
  total=0
  for _ in $(seq $runs); do
    rm -f "$work/out.tif"
    start=$(date +%s%N)
    tiffcp "$@" "$work/out.tif"
    end=$(date +%s%N)
    total=$((total + end - start))
  done
  printf '%-28s %8s ms (mean of %d)\n' "tiffcp $name" "$(ms 0 $((total / runs)))" "$runs"
}

echo "== tiffcp on $doc"
peer "delete page 250" "$doc,$before" "$doc,250,"
peer "insert before page 250" "$doc,$before" "$work/page.tif" "$doc,249,"
peer "replace page 250" "$doc,$before" "$work/page.tif" "$doc,250,"

echo "== scan file engine on the same document"
TAMBERLO_BENCH_DOC="$doc" QT_QPA_PLATFORM=offscreen "$build/bench/tiff/tiff_bench" \
  --benchmark_filter='BM_(CountPages|DeleteMiddlePage|InsertMiddlePage|ReplaceMiddlePage|AppendPage|ThumbFirstScreen|ThumbScrollWholeDocument)' \
  2>/dev/null
