#!/usr/bin/env bash
# Runs every fuzz target of a libFuzzer build for SECONDS each, JOBS at a
# time. New inputs go into BUILD/fuzz-corpus/NAME (the committed seeds in
# tests/fuzz/corpus/NAME are only read); a crash stops its target, is saved
# as BUILD/fuzz-crashes/NAME/crash-*, and fails the run: minimise it with
# the target's -minimize_crash=1, fix the fault, and commit the input under
# tests/fuzz/crashes/NAME/ so that every build replays it.
# Usage: scripts/fuzz.sh BUILD_DIR SECONDS [JOBS]
set -uo pipefail
build=$(cd "$1" && pwd)
seconds=$2
jobs=${3:-2}
root=$(cd "$(dirname "$0")/.." && pwd)
targets=(record simulate wfdb edf script console play sheet batch annotations truth csv)
logs=$build/fuzz-logs
mkdir -p "$logs"

run_one() {
  local name=$1
  mkdir -p "$build/fuzz-corpus/$name" "$build/fuzz-crashes/$name"
  # Leaks are checked by the sanitizer stage (with its suppressions for
  # system libraries); here they would stop the search at every input that
  # leaves the program mid-run, or at exit.
  ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}" \
  "$build/tests/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
    -max_len=16384 -print_final_stats=1 -detect_leaks=0 \
    -artifact_prefix="$build/fuzz-crashes/$name/" \
    "$build/fuzz-corpus/$name" "$root/tests/fuzz/corpus/$name" > "$logs/$name.log" 2>&1
  local status=$?
  local execs cov
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$logs/$name.log" | tail -n 1)
  cov=$(grep -o 'cov: [0-9]*' "$logs/$name.log" | tail -n 1)
  if [ $status -eq 0 ]; then
    echo "fuzz $name: ${seconds}s, ${execs:-?} runs, ${cov:-cov: ?}"
  else
    echo "fuzz $name: FAILED (status $status), see $logs/$name.log and $build/fuzz-crashes/$name/"
    tail -n 40 "$logs/$name.log"
  fi
  return $status
}

# Each run leaves its status in a file: `wait -n` may reap a run before
# its own `wait` would see how it ended.
rm -f "$logs"/*.status
for name in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  { run_one "$name"; echo $? > "$logs/$name.status"; } &
done
wait
failed=0
for name in "${targets[@]}"; do
  [ "$(cat "$logs/$name.status" 2>/dev/null)" = 0 ] || failed=1
done
exit $failed
