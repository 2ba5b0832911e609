#!/bin/sh
# Fax pages of a PDF of 100 A4 200 dpi pages (one Group 4 image a page, as a scanner's PDF) next
# to what puts pages on the fax grid elsewhere, Ghostscript's tiffg4 at 204 x 196 dpi (CUPS's fax
# filters and HylaFAX run it), to drawing the PDF on the grid without coding it (pdftoppm, what the
# backend draws other PDF pages with), and to the floor no conversion goes below: decoding every
# page once (this service given the same pages already on the fax grid, which it only decodes to
# check them and then copies).
# Median time and peak memory at 10 and 100 pages; then pages of 1-px lines and dots through
# both, whose lines and dots must all stay in our pages. Last, the loopback T.30 call for 10
# fine pages next to the line time it simulates.
# Usage: run.sh <build dir> [work dir]
set -eu
build=${1:?usage: run.sh <build dir> [work dir]}
work=${2:-$(mktemp -d)}
runs=7
ours=$build/bench/faxservice/bench_fax_pages

for pages in 10 100; do
  [ -s "$work/doc$pages.tif" ] ||
    "$build/bench/tiff/tiff_make_text_document" "$work/doc$pages.tif" "$pages"
  [ -s "$work/doc$pages.pdf" ] || tiff2pdf -o "$work/doc$pages.pdf" "$work/doc$pages.tif"
done

. "$(dirname "$0")/../timing.sh"
peak_kb() {
  /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1
}
# Ghostscript's fax pages, fine: gs $gs_fax -sOutputFile=<fax pages> <pdf>
gs_fax="-q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=tiffg4 -r204x196"
row() { printf '%-42s %9s %s\n' "$@"; }
ratio() { awk -v a="$2" -v b="$3" -v what="$1" 'BEGIN { printf "%-42s %9.2f x\n", what, a / b }'; }

echo "== $(uptime)"
pdf=$work/doc100.pdf
for clock in wall cpu; do
  if [ $clock = wall ]; then
    median=median_ms
    echo "== 100 A4 200 dpi pages from the PDF, wall time, median of $runs runs"
  else
    median=median_cpu_ms
    echo "== the same, CPU time (user + system), median of $runs runs"
  fi
  t_fax=$($median "$ours" "$pdf" "$work/fax100.tif")
  t_gs=$($median gs $gs_fax -sOutputFile="$work/gs100.tif" "$pdf")
  t_draw=$($median pdftoppm -mono -rx 204 -ry 196 "$pdf" "$work/drawn")
  t_decode=$($median "$ours" "$work/fax100.tif" "$work/again100.tif")
  row "fax pages (fine, G4)" "$t_fax" ms
  row "Ghostscript tiffg4 -r204x196" "$t_gs" ms
  row "drawing, not coding (pdftoppm -mono)" "$t_draw" ms
  row "floor: decoding every page once" "$t_decode" ms
  ratio "Ghostscript / fax pages" "$t_gs" "$t_fax"
  ratio "fax pages / floor" "$t_fax" "$t_decode"
done
rm -f "$work/again100.tif" "$work"/drawn-*.pbm

echo "== peak memory (max RSS)"
for pages in 10 100; do
  row "fax pages, $pages pages" "$(peak_kb "$ours" "$work/doc$pages.pdf" "$work/fax$pages.tif")" kB
  row "Ghostscript, $pages pages" \
    "$(peak_kb gs $gs_fax -sOutputFile="$work/gs$pages.tif" "$work/doc$pages.pdf")" kB
done

# thin_page <dpi> <pdf>: an A4 page of 100 lines of 1 px, 1/50 inch apart, and 100 dots, each on a
# row of its own: a reduction to 196 rows an inch that drops a row drops what is on it.
thin_page() {
  step=$(($1 / 50)) lines="" dots=""
  for i in $(seq 0 99); do
    y=$(($1 * 2 + step * i))
    lines="$lines line $(($1 * 3 / 2)),$y $(($1 * 13 / 2)),$y"
    dots="$dots point $(($1 * 3 / 2 + $1 / 20 * i)),$(($1 * 6 + step * i))"
  done
  convert -size "$(($1 * 827 / 100))x$(($1 * 1169 / 100))" xc:white -fill black \
    -draw "$lines $dots" -density "$1" -units PixelsPerInch -monochrome -compress Group4 \
    "$work/thin.tif"
  tiff2pdf -o "$2" "$work/thin.tif"
}
# bands <fax pages> <from> <to>: the runs of rows holding black between the fractions <from> and
# <to> of the first page's height (the middle 70 % of its width).
bands() {
  w=$(identify -format %w "$1[0]") h=$(identify -format %h "$1[0]")
  top=$(awk -v h="$h" -v f="$2" 'BEGIN { printf "%d", h * f }')
  rows=$(awk -v h="$h" -v f="$2" -v t="$3" 'BEGIN { printf "%d", h * (t - f) }')
  convert "$1[0]" -crop "$((w * 70 / 100))x$rows+$((w * 15 / 100))+$top" +repage \
    -compress none pbm:- | awk '
    NR == 1 { next }
    !width { width = $1; next }
    { for (i = 1; i <= NF; i++) { if ($i == 1) black[int(n / width)] = 1; n++ } }
    END { for (r = 0; r < n / width; r++) { if (black[r] && !black[r - 1]) bands++ }
          print bands + 0 }'
}
echo "== 1-px lines and dots kept of 100 each, from a page at 200 and at 300 dpi"
printf '%-42s %9s %9s\n' "" lines dots
lost=0
for dpi in 200 300; do
  thin_page $dpi "$work/thin$dpi.pdf"
  "$ours" "$work/thin$dpi.pdf" "$work/thin-fax.tif" >/dev/null
  gs $gs_fax -sOutputFile="$work/thin-gs.tif" "$work/thin$dpi.pdf"
  fax_lines=$(bands "$work/thin-fax.tif" 0.15 0.36) fax_dots=$(bands "$work/thin-fax.tif" 0.48 0.72)
  printf '%-42s %9s %9s\n' "fax pages, $dpi dpi" "$fax_lines" "$fax_dots" \
    "Ghostscript, $dpi dpi" "$(bands "$work/thin-gs.tif" 0.15 0.36)" \
    "$(bands "$work/thin-gs.tif" 0.48 0.72)"
  [ "$fax_lines" -eq 100 ] && [ "$fax_dots" -eq 100 ] || lost=1
done
if [ $lost -ne 0 ]; then
  echo "FAIL: the fax pages lost a thin line or a dot" >&2
  exit 1
fi

echo "== loopback T.30 call, 10 fine pages, median of $runs runs"
"$ours" "$work/doc10.tif" "$work/fax10.tif" >/dev/null
for _ in $(seq $runs); do
  rm -f "$work/received.tif"
  "$build/bench/faxservice/bench_loopback_call" "$work/fax10.tif" "$work/received.tif"
done | sort -k3 -n | awk '{ r[NR] = $0 } END {
  split(r[int((NR + 1) / 2)], m, " ")
  printf "%-42s %9d\n%-42s %9.1f s\n%-42s %9.3f s\n%-42s %9.0f x (target >= 100)\n",
    "pages received", m[1], "line time simulated", m[2], "wall time", m[3],
    "line time / wall time", m[2] / m[3] }'
