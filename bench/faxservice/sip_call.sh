#!/bin/sh
# A fax call over SIP in real time on 127.0.0.1: 3 fine A4 text pages, T.38 after the far end's
# re-INVITE. Its wall time next to the T.30 line time the same pages need between two T.38
# terminals with nothing between them (target: at most 1 s more), and the calling side's CPU
# time over the call's wall time (target: under 5 % of one core). Median of 3 calls.
# Usage: sip_call.sh <build dir> [work dir]
set -eu
build=${1:?usage: sip_call.sh <build dir> [work dir]}
work=${2:-$(mktemp -d)}
runs=3

[ -s "$work/doc3.tif" ] || "$build/bench/tiff/tiff_make_text_document" "$work/doc3.tif" 3
"$build/bench/faxservice/bench_fax_pages" "$work/doc3.tif" "$work/fax3.tif" >/dev/null

echo "== $(uptime)"
echo "== SIP call over T.38, 3 fine A4 text pages, median of $runs calls"
for _ in $(seq $runs); do
  "$build/bench/faxservice/bench_sip_call" "$work/fax3.tif" "$work"
done | sort -k3 -n | awk '{ r[NR] = $0 } END {
  split(r[int((NR + 1) / 2)], m, " ")
  printf "%-42s %9d\n%-42s %9.2f s\n%-42s %9.2f s\n%-42s %9.2f s (target <= 1)\n",
    "pages confirmed", m[1], "T.30 line time needed (T.38 in memory)", m[2],
    "call, INVITE to BYE", m[3], "call - line time", m[3] - m[2]
  printf "%-42s %9.2f s\n", "of which the T.38 session", m[4]
  printf "%-42s %9.3f s\n%-42s %9.2f %% (target < 5)\n",
    "calling side CPU (user + system)", m[5], "CPU / wall", 100 * m[5] / m[3] }'
