# Sourced by the benches' run scripts: medians of $runs runs of a command.

# Median wall time in ms.
median_ms() {
  for _ in $(seq $runs); do
    start=$(date +%s%N)
    "$@" >/dev/null
    end=$(date +%s%N)
    echo $(((end - start) / 1000))
  done | sort -n | awk '{ t[NR] = $1 } END { printf "%.1f", t[int((NR + 1) / 2)] / 1000 }'
}

# Median CPU time (user + system, perf's task clock) in ms: fairer than the wall time on a
# machine others load.
median_cpu_ms() {
  for _ in $(seq $runs); do
    perf stat -x, -e task-clock "$@" 2>&1 >/dev/null | awk -F, '$3 == "task-clock" { print $1 }'
  done | sort -n | awk '{ t[NR] = $1 } END { printf "%.1f", t[int((NR + 1) / 2)] }'
}
