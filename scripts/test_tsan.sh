#!/usr/bin/env bash
# The code that runs threads, under ThreadSanitizer: the importer's tests
# (its batch threads, the per-lead threads of one recording, the progress
# bar's drawer), then ecg-tool imports on several threads: a folder of
# recordings, a list of them, and one recording with its leads on threads.
# Any report fails (TSan's status 66).
#   scripts/test_tsan.sh [BUILD]   (default build-tsan/, from make test-tsan)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-tsan}
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# ThreadSanitizer runs a signal's handler at its own next interception
# point, not when the kernel delivers it, so a signal that becomes
# deliverable as the batch ends can be dropped with the program's exit (seen
# on a loaded 2-core machine at the batch's last renames). That test of the
# batch's signal handling runs in the plain and ASan stages instead.
"$build/tests/test_import" --gtest_filter='-ImportSignals.ABatchOnThreadsLeavesNoTemporaryFile'

tool=$build/tools/ecg-tool/ecg-tool
wfdb=tests/data/wfdb
run() {  # run WHAT ARGS...: one import, its output checked
  local what=$1
  shift
  "$tool" import "$@" > "$tmp/out.txt" 2>&1 || { cat "$tmp/out.txt" >&2; echo "test_tsan: FAILED: $what" >&2; exit 1; }
}
mkdir -p "$tmp/folder" "$tmp/list"
run "a folder on 4 threads" "$wfdb" -o "$tmp/folder/" -j 4
run "a list on 3 threads" "$wfdb/100.hea" "$wfdb/s0010_re.hea" "$wfdb/v102s.hea" -o "$tmp/list/" -j 3
run "one recording's leads on 4 threads" "$wfdb/s0010_re.hea" -o "$tmp/one.dat" -j 4
for f in 100 s0010_re v102s; do
  cmp -s "$tmp/folder/$f.dat" "$tmp/list/$f.dat" || { echo "test_tsan: FAILED: $f.dat differs between the batches" >&2; exit 1; }
done
cmp -s "$tmp/one.dat" "$tmp/list/s0010_re.dat" || { echo "test_tsan: FAILED: s0010_re.dat differs alone and in a batch" >&2; exit 1; }
echo "test_tsan: the importer's tests and threaded imports: no report"
