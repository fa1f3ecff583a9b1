#!/usr/bin/env bash
# The pictures and the QRS width table of docs/synth.md, made by the
# program itself: record 2 of each synthetic sample in its four leads, as
# `ecg-tool render` draws them after Simulate (the screens of II, V1, V4
# and V6 side by side at half size, ImageMagick's montage), and the
# program's Detect QRS graded against the truth by `ecg-tool score` over
# 100 records of each preset.
# Usage: docs/make_synth_docs.sh [ECG_TOOL] (default build/tools/ecg-tool/ecg-tool)
set -euo pipefail
cd "$(dirname "$0")/.."
tool=${1:-build/tools/ecg-tool/ecg-tool}
[ -x "$tool" ] || { echo "make_synth_docs: $tool: no such program; build ecg-tool first" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
presets="normal brady tachy wide_qrs pvc afib st_elevation low_voltage"
for p in $presets; do
  for l in II V1 V4 V6; do
    "$tool" render "samples/syn_$p.dat" --record 2 --lead "$l" -o "$tmp/$l.png"
    # The plot alone, without the menu column and the bottom strip.
    convert "$tmp/$l.png" -crop 464x400+176+0 +repage -gravity northwest -fill white -pointsize 14 \
      -annotate +6+4 "$l" "$tmp/$l.crop.png"
  done
  montage "$tmp"/II.crop.png "$tmp"/V1.crop.png "$tmp"/V4.crop.png "$tmp"/V6.crop.png -tile 2x2 -geometry 464x400+2+2 \
    -background black -resize 50% -colors 16 -define png:exclude-chunks=date,time "PNG8:docs/synth_$p.png"
done

echo "| preset | lead | records | true R | program's QRS width (s) | truth's (s) | R time error (ms, absolute) |"
echo "|---|---|---|---|---|---|---|"
for p in $presets; do
  "$tool" synth --preset "$p" --records 100 --seed 1 -o "$tmp/$p.dat" --truth "$tmp/$p.json" > /dev/null
  for l in II V1 V4 V6; do
    "$tool" score "$tmp/$p.dat" --truth "$tmp/$p.json" --lead "$l" --format json | python3 -c "
import json, sys
s = json.load(sys.stdin)['summary']
print('| $p | $l | %d | %d | %.3f | %.3f | %.1f |' % (s['records'], s['true_r'], s['qrs_width_s'], s['truth_qrs_width_s'], s['r_time_abs_error_ms']))"
  done
done
