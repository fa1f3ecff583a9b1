#!/usr/bin/env bash
# Rebuilds samples/*.dat from the PhysioNet recordings in tests/data/wfdb/
# with the importer. Usage: scripts/make_samples.sh [TOOL]
# TOOL is ecg-tool (default build/tools/ecg-tool/ecg-tool) or the importer's
# own driver build/tools/import/ecg-import; both take `import ...`.
# tests/import checks that the files match what these lines make.
set -euo pipefail
cd "$(dirname "$0")/.."
tool=${1:-}
if [ -z "$tool" ]; then
  for t in build/tools/ecg-tool/ecg-tool build/tools/import/ecg-import; do
    if [ -x "$t" ]; then tool=$t; break; fi
  done
fi
if [ -z "$tool" ] || [ ! -x "$tool" ]; then
  echo "make_samples: no ecg-tool built; build first or give its path" >&2
  exit 1
fi
data=tests/data/wfdb
mkdir -p samples

# MIT-BIH 100, sinus rhythm: lead II from MLII (V5 is not one of ours).
"$tool" import "$data/100.hea" -o samples/mit100_normal.dat --windows 5 --name Normal
# PTB s0010_re, myocardial infarction: all four leads; name, age and sex from the header.
"$tool" import "$data/s0010_re.hea" -o samples/ptb_mi.dat --windows 5
# Challenge 2015 v102s: the 9.2 s before its ventricular tachycardia alarm,
# which the annotators judged false (noise on lead II sets it off).
"$tool" import "$data/v102s.hea" -o samples/vt_alarm.dat --start 10.8 --windows 5 --name "False VT alarm"
