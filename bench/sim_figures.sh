#!/usr/bin/env bash
# The heaviest Simulate against the literal transforms, on every processor
# this shell may use and on two: wall and whole-process CPU time per run,
# their ratio, and how many times faster than the literal run it is. Then,
# pinned to one core, the Simulate signal path with each vector kernel
# against FFTW's, and each transform against its rounding-bound limit.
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

# The limit of a 230-point transform that keeps the literal bits: its flops
# at the peak BM_peak measures for the ISA. Per term the forward makes a
# multiply and an add and rounds to float by Veltkamp's split (a multiply, a
# subtract and an add), for the real and the imaginary sum; the inverse makes
# two multiplies and an add, rounds to float (one conversion) and adds.
kernels=$(cat <<'PY'
import json, sys
n = 230
flops = {"dft": 2 * n * n * 5, "idft": n * n * 5}
runs = {}
for b in json.load(sys.stdin)["benchmarks"]:
    if b.get("aggregate_name") == "median" and not b.get("error_occurred"):
        runs[b["run_name"]] = b
def us(name):
    b = runs[name]
    return b["real_time"] * {"ns": 1e-3, "us": 1.0, "ms": 1e3}[b["time_unit"]]
print(f"{'figure':<26} {'median':>10}  {'peer or limit':<36} {'ratio':>6}")
peer = us("BM_fftw_filter")
for isa in ("avx512", "avx2"):
    if f"BM_peak/{isa}" not in runs:
        print(f"{isa}: this processor lacks it")
        continue
    t = us(f"BM_sim_signal_with/{isa}")
    print(f"{'BM_sim_signal ' + isa:<26} {t:8.1f} us  {'BM_fftw_filter':<26} {peer:8.1f} us {t / peer:5.1f}x")
    peak = runs[f"BM_peak/{isa}"]["flops_per_s"]
    for kind in ("dft", "idft"):
        t = us(f"BM_{kind}_with/{isa}")
        limit = flops[kind] / peak * 1e6
        where = f"{flops[kind] / 1e3:.0f} kflop at {peak / 1e9:.0f} GFLOP/s"
        print(f"{'BM_' + kind + ' ' + isa:<26} {t:8.2f} us  {where:<26} {limit:8.2f} us {t / limit:5.1f}x")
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

# The first processor this shell may use.
cpu=$(taskset -pc $$ | sed 's/.*: //; s/[-,].*//')
echo "one core (cpu $cpu), median of 5 interleaved repetitions:"
taskset -c "$cpu" "$bench" \
  --benchmark_filter='^BM_(sim_signal_with/.*|fftw_filter|dft_with/.*|idft_with/.*|peak/.*)$' \
  --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true --benchmark_min_time=0.2 \
  --benchmark_report_aggregates_only=true --benchmark_format=json 2>/dev/null | python3 -c "$kernels"
