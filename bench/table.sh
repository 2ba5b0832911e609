#!/usr/bin/env bash
# The scaling table: builds the benches in build/ (scripts/build.sh: Release), makes the 500-
# and the 5,000-page A4 200 dpi documents once, runs every bench beside its peer and prints one
# Markdown table with the machine's load before and after. Rows come from each bench's lines of
# the form "| figure | 500 pages | 5,000 pages | peer at 500 | peer at 5,000 |"; a bench that
# prints no such line yet has its own output shown under the table.
# Usage: bench/table.sh [WORK_DIR]   (as root: the start-up bench runs a private cupsd and a
# network namespace). WORK_DIR keeps the documents between runs (default: a temporary folder).
# TAMBERLO_BENCH_BUILD=DIR uses that configured build folder as it is instead.
# Every bench has a fixed number of rounds, so the time is bounded; the table says how long the
# run took. Most of it goes to making the 5,000-page document and to the 5,000-page benches.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TAMBERLO_BENCH_BUILD:-}
work=${1:-$(mktemp -d)}
mkdir -p "$work"
started=$(date +%s)
load_before=$(uptime)

targets=(tamberlo FAX tiff_make_text_document tiff_bench bench_fax_pdf_command bench_review_layout
  bench_sane_scan bench_window_mapped)
if [ -z "$build" ]; then
  bash "$root/scripts/build.sh" "${targets[@]}" >/dev/null
  build=$root/build
else
  ninja -C "$build" -j2 "${targets[@]}" >/dev/null
fi
build=$(cd "$build" && pwd)

# The documents, named as bench/tiff and bench/cups name them, so they are made only once.
for pages in 500 5000; do
  [ -s "$work/doc$pages.tif" ] ||
    "$build/bench/tiff/tiff_make_text_document" "$work/doc$pages.tif" "$pages"
done

rows=$(mktemp)
untabled=$(mktemp)
trap 'rm -f "$rows" "$untabled"' EXIT
# Keeps a bench's table rows, "| a | b |" or bare "a | b" (the tiff and cups benches' form);
# anything else it printed goes under the table.
collect() {
  local name=$1 output
  output=$(cat)
  if grep -q '^[^#].* | ' <<<"$output"; then
    grep '^[^#].* | ' <<<"$output" | sed -e 's/^\([^|]\)/| \1/' -e 's/\([^|]\)$/\1 |/' >>"$rows"
  else
    printf '\n#### %s\n\n```\n%s\n```\n' "$name" "$output" >>"$untabled"
  fi
}
# A Google Benchmark CSV line's field, by benchmark name and column name.
field() {
  awk -F, -v name="\"$1\"" -v column="$2" '
    NR == 1 { for (i = 1; i <= NF; ++i) { h = $i; gsub(/"/, "", h); col[h] = i } next }
    $1 == name { print $col[column] }' "$3"
}
csv() { sed -n '/^name,/,$p'; }

# The Review step laid out (no peer: its goal is a limit).
QT_QPA_PLATFORM=offscreen TAMBERLO_BENCH_DOC_500=$work/doc500.tif \
  TAMBERLO_BENCH_DOC_5000=$work/doc5000.tif "$build/bench/review/bench_review_layout" \
  --benchmark_format=csv 2>/dev/null | csv >"$work/review.csv"
printf '| Review step laid out (ms) | %.2f | %.2f | limit 2 | limit 2 |\n' \
  "$(field BM_ReviewShowStep/500/real_time real_time "$work/review.csv")" \
  "$(field BM_ReviewShowStep/5000/real_time real_time "$work/review.csv")" >>"$rows"

# Feeder pages into the scan file, paired with scanimage --batch + tiffcp -c g4. The page
# counts are the feeder's (10 and 50), not the document's.
QT_QPA_PLATFORM=offscreen "$build/bench/sane/bench_sane_scan" \
  --benchmark_filter=BM_FeederPagesBesidePeer --benchmark_format=csv 2>/dev/null \
  | csv >"$work/scan.csv"
for pages in 10 50; do
  name=BM_FeederPagesBesidePeer/$pages/iterations:9/real_time
  printf '| %d feeder pages scanned, paired (ms; cpu ms; ratio) | %.0f; %.0f; %.2fx | – | scanimage + tiffcp %.0f; %.0f | – |\n' \
    "$pages" "$(field "$name" ms "$work/scan.csv")" "$(field "$name" cpu_ms "$work/scan.csv")" \
    "$(field "$name" ratio "$work/scan.csv")" "$(field "$name" peer_ms "$work/scan.csv")" \
    "$(field "$name" peer_cpu_ms "$work/scan.csv")" >>"$rows"
done

"$root/bench/startup/run.sh" "$build" 7 2>/dev/null | collect "bench/startup"
sh "$root/bench/tiff/run_peers.sh" "$build" "$work" --table 2>/dev/null | collect "bench/tiff"
sh "$root/bench/cups/run.sh" "$build" "$work" --table 2>/dev/null | collect "bench/cups"

echo "| figure | 500 pages | 5,000 pages | peer at 500 | peer at 5,000 |"
echo "|---|---|---|---|---|"
cat "$rows"
echo
echo "Load before: ${load_before#*load average: }; after: $(uptime | sed 's/.*load average: //')." \
  "Took $(( ($(date +%s) - started + 30) / 60 )) min."
cat "$untabled"
