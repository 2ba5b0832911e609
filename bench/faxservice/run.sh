#!/bin/sh
# Fax pages for 100 A4 200 dpi pages next to tiff2pdf on the same file (median time, peak
# memory at 10 and 100 pages), and the loopback T.30 call for 10 fine pages next to the line
# time it simulates. Usage: run.sh <build dir> [work dir]
set -eu
build=${1:?usage: run.sh <build dir> [work dir]}
work=${2:-$(mktemp -d)}
runs=7

for pages in 10 100; do
  [ -s "$work/doc$pages.tif" ] ||
    "$build/bench/tiff/tiff_make_text_document" "$work/doc$pages.tif" "$pages"
done

. "$(dirname "$0")/../timing.sh"
peak_kb() {
  /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1
}

echo "== $(uptime)"
echo "== 100 A4 200 dpi pages, median of $runs runs"
t_peer=$(median_ms tiff2pdf -o "$work/doc100.pdf" "$work/doc100.tif")
t_fax=$(median_ms "$build/bench/faxservice/bench_fax_pages" "$work/doc100.tif" "$work/fax100.tif")
printf '%-34s %9s ms\n' "tiff2pdf" "$t_peer" "fax pages (fine, G4)" "$t_fax"
awk -v a="$t_fax" -v b="$t_peer" 'BEGIN { printf "%-34s %9.2f x (target <= 1.5)\n", "fax pages / tiff2pdf", a / b }'
# What no resampling can go below: reading every code of the pages once. Two floors on the same
# pages: libtiff decoding them (tiffcp -c none), and this service given its own fax pages, which
# it decodes only to check them and then copies.
t_decode=$(median_ms tiffcp -c none "$work/doc100.tif" "$work/raw100.tif")
t_check=$(median_ms "$build/bench/faxservice/bench_fax_pages" "$work/fax100.tif" "$work/again100.tif")
printf '%-34s %9s ms\n' "floor: libtiff decode (tiffcp)" "$t_decode" \
  "floor: decode check of fax pages" "$t_check"
awk -v a="$t_check" -v b="$t_peer" 'BEGIN { printf "%-34s %9.2f x\n", "decode check / tiff2pdf", a / b }'
rm -f "$work/raw100.tif" "$work/again100.tif"
echo "== the same, CPU time (user + system), median of $runs runs"
c_peer=$(median_cpu_ms tiff2pdf -o "$work/doc100.pdf" "$work/doc100.tif")
c_fax=$(median_cpu_ms "$build/bench/faxservice/bench_fax_pages" "$work/doc100.tif" "$work/fax100.tif")
printf '%-34s %9s ms\n' "tiff2pdf" "$c_peer" "fax pages (fine, G4)" "$c_fax"
awk -v a="$c_fax" -v b="$c_peer" 'BEGIN { printf "%-34s %9.2f x\n", "fax pages / tiff2pdf", a / b }'
c_check=$(median_cpu_ms "$build/bench/faxservice/bench_fax_pages" "$work/fax100.tif" "$work/again100.tif")
printf '%-34s %9s ms\n' "floor: decode check of fax pages" "$c_check"
rm -f "$work/again100.tif"

echo "== peak memory (max RSS)"
for pages in 10 100; do
  printf '%-34s %9s kB\n' "tiff2pdf, $pages pages" \
    "$(peak_kb tiff2pdf -o "$work/doc$pages.pdf" "$work/doc$pages.tif")"
  printf '%-34s %9s kB\n' "fax pages, $pages pages" \
    "$(peak_kb "$build/bench/faxservice/bench_fax_pages" "$work/doc$pages.tif" "$work/fax$pages.tif")"
done

echo "== loopback T.30 call, 10 fine pages, median of $runs runs"
"$build/bench/faxservice/bench_fax_pages" "$work/doc10.tif" "$work/fax10.tif" >/dev/null
for _ in $(seq $runs); do
  rm -f "$work/received.tif"
  "$build/bench/faxservice/bench_loopback_call" "$work/fax10.tif" "$work/received.tif"
done | sort -k3 -n | awk '{ r[NR] = $0 } END {
  split(r[int((NR + 1) / 2)], m, " ")
  printf "%-34s %9d\n%-34s %9.1f s\n%-34s %9.3f s\n%-34s %9.0f x (target >= 100)\n",
    "pages received", m[1], "line time simulated", m[2], "wall time", m[3],
    "line time / wall time", m[2] / m[3] }'
