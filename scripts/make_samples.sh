#!/usr/bin/env bash
# Rebuilds samples/*.dat from the PhysioNet recordings in tests/data/wfdb/
# with the importer, and the synthetic records with their truth files from
# the synth presets. Usage: scripts/make_samples.sh [ECG_TOOL]
# (default build/tools/ecg-tool/ecg-tool). tests/import and tests/tools
# check that the files match what these lines make.
set -euo pipefail
cd "$(dirname "$0")/.."
tool=${1:-build/tools/ecg-tool/ecg-tool}
if [ ! -x "$tool" ]; then
  echo "make_samples: $tool: no such program; build ecg-tool first or give its path" >&2
  exit 1
fi
data=tests/data/wfdb
mkdir -p samples

# MIT-BIH 100, sinus rhythm: lead II from MLII (V5 is not one of ours),
# with the annotated beats of each record.
"$tool" import "$data/100.hea" -o samples/mit100_normal.dat --windows 5 --name Normal \
  --annotations atr --truth samples/mit100_normal.json
# PTB s0010_re, myocardial infarction: all four leads; name, age and sex from the header.
"$tool" import "$data/s0010_re.hea" -o samples/ptb_mi.dat --windows 5
# Challenge 2015 v102s: the 9.2 s before its ventricular tachycardia alarm,
# which the annotators judged false (lead II is under heavy artefact).
"$tool" import "$data/v102s.hea" -o samples/vt_alarm.dat --start 10.8 --windows 5 --name "False VT alarm"

# Synthetic records with known truth: five records of each preset, seed 1.
for preset in normal brady tachy wide_qrs pvc afib st_elevation low_voltage; do
  "$tool" synth --preset "$preset" --records 5 --seed 1 -o "samples/syn_$preset.dat" --truth "samples/syn_$preset.json"
done

# The "Your own ECG" lesson's stand-in for a student's recording: a lab
# board's lines (scripts/make_own_ecg.py lays a student's noise over lead II
# of a synth record), imported as a board's ADC counts are.
own_tmp=$(mktemp -d)
trap 'rm -rf "$own_tmp"' EXIT
"$tool" synth --preset normal --records 6 --seed 33 -o "$own_tmp/clean.dat" >/dev/null
python3 scripts/make_own_ecg.py "$own_tmp/clean.dat" samples/own_ecg_board.csv
"$tool" import samples/own_ecg_board.csv -o samples/own_ecg_synthetic.dat --rate 125 --unit adc \
  --adc-bits 10 --vref 5 --gain 1100 --offset 338 --name "Sinus Rhythm, synthetic" --age 20 --sex F
cp samples/own_ecg_synthetic.dat lessons/7-your-own-ecg/
