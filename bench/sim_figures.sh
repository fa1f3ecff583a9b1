#!/usr/bin/env bash
# The heaviest Simulate against the literal transforms, on every processor
# this shell may use and on two: wall and whole-process CPU time per run,
# their ratio, and how many times faster than the literal run it is.
#   bench/sim_figures.sh [ECG_BENCH]   (default build/bench/ecg_bench)
set -euo pipefail

bench=${1:-build/bench/ecg_bench}
[ -x "$bench" ] || { echo "sim_figures: no benchmark program at $bench (make build)" >&2; exit 1; }
filter='^BM_sim_(heaviest|literal)$'

summary=$(cat <<'PY'
import json, sys
label = sys.argv[1]
runs = {b["run_name"]: b for b in json.load(sys.stdin)["benchmarks"] if b.get("aggregate_name") == "median"}
literal = runs["BM_sim_literal"]["real_time"]
b = runs["BM_sim_heaviest"]
wall, cpu, ratio = b["real_time"], b["proc_cpu"] * 1e3, b["cpu_per_wall"]
print(f"{label:>9}  BM_sim_heaviest wall {wall:.3f} ms  cpu {cpu:.3f} ms  cpu/wall {ratio:.2f}"
      f"  {literal / wall:.1f}x faster than literal ({literal:.1f} ms)")
PY
)

report() {
  local label=$1
  shift
  # Repetitions interleaved at random, so that a slower spell of a shared
  # machine falls on every benchmark alike and the ratios hold.
  "$@" "$bench" --benchmark_filter="$filter" --benchmark_repetitions=9 \
    --benchmark_enable_random_interleaving=true --benchmark_min_time=0.2 \
    --benchmark_report_aggregates_only=true --benchmark_format=json 2>/dev/null |
    python3 -c "$summary" "$label"
}

report "$(nproc) cores"
if taskset -c 0,1 true 2>/dev/null; then report "2 cores" taskset -c 0,1; fi
