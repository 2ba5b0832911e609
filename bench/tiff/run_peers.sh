#!/bin/sh
# The scan file engine at 500 and 5,000 pages of A4 200 dpi text, each figure beside its peer in
# the same run: tiffcp doing the same one-page edits, and, in tiff_bench itself, libtiff
# unlinking a page in place plus one sync (for a delete), copying and syncing the bytes a
# compaction keeps, and libtiff decoding one Group 4 page (for a page read and for scrolling).
# Usage: run_peers.sh <build dir> [work dir] [--table]
# It prints one row per figure, medians of RUNS (default 5) repetitions (wall time, and CPU time where others'
# load makes wall time noisy):
#   figure | 500 pages | 5,000 pages | peer at 500 | peer at 5,000
# Without --table it first prints the benchmarks' own output. Documents already in the work dir
# are kept.
set -eu
build=${1:?usage: run_peers.sh <build dir> [work dir] [--table]}
work=${2:-$(mktemp -d)}
table=${3:-}
runs=${RUNS:-5}

ms() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", (b - a) / 1e6 }'; }
# Median wall time (ms) of $runs runs of tiffcp writing $work/out.tif from the given inputs.
tiffcp_ms() {
  for _ in $(seq $runs); do
    rm -f "$work/out.tif"
    start=$(date +%s%N)
    tiffcp "$@" "$work/out.tif"
    end=$(date +%s%N)
    ms "$start" "$end"; echo
  done | sort -n | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'
}

# bench <pages>: tiff_bench's medians as "name real_ms cpu_ms" lines in $work/bench<pages>.txt,
# and the tiffcp peers as "tiffcp-<edit> ms".
bench() {
  pages=$1 doc="$work/doc$1.tif" out="$work/bench$1.txt"
  [ -s "$doc" ] || "$build/bench/tiff/tiff_make_text_document" "$doc" "$pages"
  middle=$((pages / 2))
  tiffcp "$doc,$((middle - 1))" "$work/page.tif"
  before=$(seq -s, 0 $((middle - 2)))   # pages 1..middle-1
  TAMBERLO_BENCH_DOC="$doc" QT_QPA_PLATFORM=offscreen "$build/bench/tiff/tiff_bench" \
    --benchmark_repetitions=$runs --benchmark_format=json 2>/dev/null >"$work/raw$pages.json"
  [ "$table" = --table ] || cat "$work/raw$pages.json" >&2
  # Medians; the scroll runs once per repetition over every page: its CPU per page.
  python3 - "$work/raw$pages.json" "$pages" >"$out" <<'PY'
import json, re, sys
pages = int(sys.argv[2])
for run in json.load(open(sys.argv[1]))["benchmarks"]:
    if run.get("aggregate_name") != "median":
        continue
    name = re.sub(r"^BM_|/iterations:\d+", "", run["run_name"])
    real, cpu = run["real_time"], run["cpu_time"]
    if name == "ThumbScrollWholeDocument":
        real, cpu = real / pages, cpu / pages
    print(name, real, cpu)
    if name == "Compaction":
        print("CompactionPeakMiB", run["max_rss_MiB"], run["max_rss_MiB"])
PY
  # tiffcp picks pages from a long list slowly (22 s an edit at 500 pages on the loaded 2-core
  # development machine): its rows are left empty beyond 1,000 pages.
  [ "$pages" -le 1000 ] || return 0
  {
    echo "tiffcp-delete $(tiffcp_ms "$doc,$before" "$doc,$middle,")"
    echo "tiffcp-insert $(tiffcp_ms "$doc,$before" "$work/page.tif" "$doc,$((middle - 1)),")"
    echo "tiffcp-replace $(tiffcp_ms "$doc,$before" "$work/page.tif" "$doc,$middle,")"
  } >>"$out"
}

# row <figure> <ours> <peer> <column: 2 wall, 3 CPU>
row() {
  pick() { awk -v n="$1" -v c="$2" '$1 == n { printf "%.3f", $c }' "$3"; }
  printf '%s | %s | %s | %s | %s\n' "$1" \
    "$(pick "$2" "$4" "$work/bench500.txt")" "$(pick "$2" "$4" "$work/bench5000.txt")" \
    "$(pick "$3" "$4" "$work/bench500.txt")" "$(pick "$3" "$4" "$work/bench5000.txt")"
}

echo "# $(uptime)"
bench 500
bench 5000
echo "# figure | 500 pages | 5,000 pages | peer at 500 | peer at 5,000"
row "count pages, us (peer: none)" CountPages - 2
row "delete one page, ms (peer: libtiff unlink + sync)" DeleteMiddlePage PeerUnlinkAndSync 2
row "delete one page, ms (peer: tiffcp)" DeleteMiddlePage tiffcp-delete 2
row "delete one page as the first edit of a document, ms (peer: libtiff unlink + sync)" DeleteAsFirstEdit PeerUnlinkAndSync 2
row "insert one page, ms (peer: tiffcp)" InsertMiddlePage tiffcp-insert 2
row "replace one page, ms (peer: tiffcp)" ReplaceMiddlePage tiffcp-replace 2
row "append one page, ms (peer: none)" AppendPage - 2
row "compaction, ms (peer: copy + sync of the kept bytes)" Compaction PeerCopyAndSync 2
row "compaction, CPU ms (peer: copy + sync of the kept bytes)" Compaction PeerCopyAndSync 3
row "compaction, peak memory of the bench process, MiB (peer: none)" CompactionPeakMiB - 2
row "page read for a thumbnail, CPU ms (peer: libtiff G4 decode)" ReadMiddlePage PeerDecodeOnePage 3
row "scrolling thumbnails, CPU ms per page (peer: libtiff G4 decode)" ThumbScrollWholeDocument PeerDecodeOnePage 3
row "first thumbnails painted, ms (peer: none)" ThumbFirstScreen - 2
