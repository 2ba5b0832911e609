#!/bin/sh
# The PDF for the fax queue next to tiff2pdf on the same A4 200 dpi text documents, each as a
# whole process: median wall time, median CPU time (user + system), peak memory and size.
# Usage: run.sh <build dir> [work dir] [--table]
# With --table it prints only the rows of the scaling table, one per figure:
#   figure | 500 pages | 5,000 pages | peer at 500 | peer at 5,000
# Without, it also prints the goals' page counts, 100 and 1,000. Documents already in the work
# dir are kept, so a second run (or bench/tiff/run_peers.sh on the same dir) does not remake them.
set -eu
build=${1:?usage: run.sh <build dir> [work dir] [--table]}
work=${2:-$(mktemp -d)}
table=${3:-}
runs=${RUNS:-5}
ours="$build/bench/cups/bench_fax_pdf_command"
. "$(dirname "$0")/../timing.sh"

document() {
  [ -s "$work/doc$1.tif" ] || "$build/bench/tiff/tiff_make_text_document" "$work/doc$1.tif" "$1"
  echo "$work/doc$1.tif"
}
peak_mib() {
  /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1 | awk '{ printf "%.1f", $1 / 1024 }'
}
bytes() { stat -c %s "$1"; }

# One figure at each page count for us and for tiff2pdf: measure <what> <pages...>
measure() {
  what=$1; shift
  for pages in "$@"; do
    doc=$(document "$pages")
    case $what in
      wall) a=$(median_ms "$ours" "$doc" "$work/ours.pdf")
            b=$(median_ms tiff2pdf -o "$work/peer.pdf" "$doc") ;;
      cpu) a=$(median_cpu_ms "$ours" "$doc" "$work/ours.pdf")
           b=$(median_cpu_ms tiff2pdf -o "$work/peer.pdf" "$doc") ;;
      peak) a=$(peak_mib "$ours" "$doc" "$work/ours.pdf")
            b=$(peak_mib tiff2pdf -o "$work/peer.pdf" "$doc") ;;
      size) "$ours" "$doc" "$work/ours.pdf"; tiff2pdf -o "$work/peer.pdf" "$doc"
            a=$(bytes "$work/ours.pdf"); b=$(bytes "$work/peer.pdf") ;;
    esac
    echo "$a $b"
  done | awk -v what="$what" '{ a[NR] = $1; b[NR] = $2 }
    END { printf "%s | %s | %s | %s | %s\n", what, a[1], a[2], b[1], b[2] }'
}

rows() {
  measure wall "$@" | sed 's/^wall/PDF for the fax queue, whole process, ms (median)/'
  measure cpu "$@" | sed 's/^cpu/PDF for the fax queue, CPU user+sys, ms (median)/'
  measure peak "$@" | sed 's/^peak/PDF for the fax queue, peak memory, MiB/'
  measure size "$@" | sed 's/^size/PDF for the fax queue, size, bytes/'
}

echo "# $(uptime)"
if [ "$table" = --table ]; then
  rows 500 5000
  exit 0
fi
echo "# figure | 500 pages | 5,000 pages | tiff2pdf at 500 | tiff2pdf at 5,000"
rows 500 5000
echo "# figure | 100 pages | 1,000 pages | tiff2pdf at 100 | tiff2pdf at 1,000"
rows 100 1000
