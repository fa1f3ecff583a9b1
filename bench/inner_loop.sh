#!/usr/bin/env bash
# The inner loop's time: `make check` after touching one file of dsp/, on
# the two least loaded cores (taskset, JOBS=2), RUNS times; prints each run,
# the median and its ratio to the 10 s goal. The build folder must be built
# once before (make check), so that every run is the incremental one.
# Usage: bench/inner_loop.sh [FILE] [RUNS]      (default dsp/dft.cpp 3)
set -euo pipefail
cd "$(dirname "$0")/.."
file=${1:-dsp/dft.cpp}
runs=${2:-3}
goal_s=10

# The two cores that were idlest over the last second, from /proc/stat
# (per core: user nice system idle iowait irq softirq steal ...).
idle_cores() {
  local before after
  before=$(grep '^cpu[0-9]' /proc/stat)
  sleep 1
  after=$(grep '^cpu[0-9]' /proc/stat)
  paste -d' ' <(echo "$before") <(echo "$after") | awk '{
    half = NF / 2; total = 0
    for (k = 2; k <= half; ++k) total += $(k + half) - $k
    idle = $(5 + half) + $(6 + half) - $5 - $6
    print substr($1, 4), (total > 0 ? idle / total : 0)
  }' | sort -k2 -g | tail -2 | awk '{print $1}' | paste -sd,
}

times=()
for ((r = 1; r <= runs; ++r)); do
  cores=$(idle_cores)
  touch "$file"
  start=$(date +%s.%N)
  taskset -c "$cores" make check JOBS=2 > /dev/null
  end=$(date +%s.%N)
  t=$(awk -v a="$start" -v b="$end" 'BEGIN {print b - a}')
  times+=("$t")
  printf 'run %d: %.1f s (cores %s)\n' "$r" "$t" "$cores"
done
median=$(printf '%s\n' "${times[@]}" | sort -g | awk '{v[NR] = $1} END {print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}')
printf 'make check after touching %s, 2 cores: median %.1f s of %d runs; %.2f of the %d s goal\n' \
  "$file" "$median" "$runs" "$(awk -v m="$median" -v g="$goal_s" 'BEGIN {print m / g}')" "$goal_s"
