#!/usr/bin/env bash
# Runs the whole suite of an AddressSanitizer + UndefinedBehaviorSanitizer
# build (window tests included) and fails on any report, also one from a
# child process whose exit status a test tolerates: AddressSanitizer and
# LeakSanitizer reports go to log files, and the stage fails if any was
# written; UndefinedBehaviorSanitizer (which writes to stderr only when
# combined with AddressSanitizer) aborts the process, which no test takes
# for a normal exit.
# Usage: scripts/test_sanitized.sh BUILD_DIR JOBS
set -euo pipefail
build=$1
jobs=${2:-2}
root=$(cd "$(dirname "$0")/.." && pwd)
logs=$(cd "$build" && pwd)/sanitizer-reports
rm -rf "$logs"
mkdir -p "$logs"
# The slow unwinder on allocation gives whole stacks through system
# libraries built without frame pointers, which the suppressions need.
export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:fast_unwind_on_malloc=0:log_path=$logs/asan:log_exe_name=1"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:abort_on_error=1"
status=0
# The page tests run the browser build, which no sanitizer instruments.
ctest --test-dir "$build" --output-on-failure -j "$jobs" -LE '^(web|idle)$' || status=$?
if compgen -G "$logs/*" > /dev/null; then
  for f in "$logs"/*; do
    echo "==== $f"
    cat "$f"
  done
  echo "sanitizers: reports above (in $logs)" >&2
  exit 1
fi
exit $status
