#!/usr/bin/env bash
# `ecg-tool synth` at length on one core: wall and CPU time and the peak
# memory for an hour and for a day of four leads (46957 records), the truth
# file written too. The goal: a day in under 10 s, memory the same for both.
# Then `score` of each against its truth: its peak memory against the size
# of the two files it reads (the truth is read a record at a time, so the
# ratio stays near that of the record file's records held in memory).
#   bench/synth_figures.sh [ECG_TOOL]   (default build/tools/ecg-tool/ecg-tool)
set -euo pipefail

tool=${1:-build/tools/ecg-tool/ecg-tool}
[ -x "$tool" ] || { echo "synth_figures: no ecg-tool at $tool (make build)" >&2; exit 1; }
command -v /usr/bin/time >/dev/null || { echo "synth_figures: needs /usr/bin/time (Debian package time)" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# The first processor this shell may use.
cpu=$(taskset -pc $$ | sed 's/.*: //; s/[-,].*//')

for run in "hour 1957" "day 46957"; do
  set -- $run
  best=
  # The best of three, so a busy spell of a shared machine does not count.
  for _ in 1 2 3; do
    /usr/bin/time -f "%e %U %S %M" -o "$tmp/time" taskset -c "$cpu" \
      "$tool" synth --records "$2" -o "$tmp/out.dat" --truth "$tmp/out.json" > /dev/null
    read -r wall user sys rss < "$tmp/time"
    if [ -z "$best" ] || awk "BEGIN { exit !($wall < ${best%% *}) }"; then best="$wall $user $sys $rss"; fi
  done
  read -r wall user sys rss <<< "$best"
  printf '%-4s %6d records (%s h of 4 leads): wall %6.2f s  cpu %6.2f s  peak memory %6.1f MB  files %s MB + %s MB\n' \
    "$1" "$2" "$(awk "BEGIN { printf \"%.1f\", $2 * 1.84 / 3600 }")" "$wall" "$(awk "BEGIN { print $user + $sys }")" \
    "$(awk "BEGIN { print $rss / 1024 }")" "$(( $(stat -c %s "$tmp/out.dat") >> 20 ))" \
    "$(( $(stat -c %s "$tmp/out.json") >> 20 ))"
  /usr/bin/time -f "%e %M" -o "$tmp/score" taskset -c "$cpu" \
    "$tool" score "$tmp/out.dat" --truth "$tmp/out.json" --format json > /dev/null
  read -r swall srss < "$tmp/score"
  files=$(( $(stat -c %s "$tmp/out.dat") + $(stat -c %s "$tmp/out.json") ))
  printf '     score: wall %6.2f s  peak memory %6.1f MB  for %6.1f MB of files: ratio %.2f\n' \
    "$swall" "$(awk "BEGIN { print $srss / 1024 }")" "$(awk "BEGIN { print $files / 1048576 }")" \
    "$(awk "BEGIN { print $srss * 1024 / $files }")"
done
