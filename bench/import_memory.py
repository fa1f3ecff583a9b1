#!/usr/bin/env python3
"""The importer's peak memory at every rate it converts: for each input
rate, one-lead WFDB recordings (format 16, a slow sine) of a short and a
ten times longer length are imported, and the peak resident size of each
`ecg-tool import` (as GNU time measures it) is printed. Flat memory means the two lengths of a rate
peak alike. Lengths are capped so that no input is over 60 MB.

    bench/import_memory.py [ECG_TOOL]   (default build/tools/ecg-tool/ecg-tool)
"""
import math
import os
import pathlib
import subprocess
import sys
import tempfile

tool = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "build/tools/ecg-tool/ecg-tool").resolve()
if not tool.exists():
    sys.exit(f"import_memory: no ecg-tool at {tool} (make build)")
if not os.access("/usr/bin/time", os.X_OK):
    sys.exit("import_memory: needs GNU time (/usr/bin/time; scripts/setup.sh installs it)")

window_s = 1.84
rates = [0.49, 0.5, 2, 5, 50, 125, 360, 1000, 8000, 32000]
max_bytes = 60 << 20


def write_recording(folder, name, rate, windows):
    samples = max(1, math.ceil(windows * window_s * rate))
    # A sine of a whole number of samples a period, near a twentieth of the
    # rate (or of 125 Hz), repeated: quick to make at any length.
    period = max(2, round(20 * rate / min(rate, 125)))
    one = b"".join(int(round(200 * math.sin(2 * math.pi * k / period))).to_bytes(2, "little", signed=True)
                   for k in range(period))
    (folder / f"{name}.dat").write_bytes((one * (samples // period + 1))[: 2 * samples])
    (folder / f"{name}.hea").write_text(f"{name} 1 {rate} {samples}\n{name}.dat 16 200/mV 12 0 0 0 0 II\n")


def peak_mb(args, folder):
    # GNU time reports the peak of its own small child: a child of this
    # interpreter would count the interpreter's memory from before its exec.
    report = folder / "time.txt"
    run = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report, *args],
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if run.returncode != 0:
        sys.exit(f"import_memory: {' '.join(map(str, args))} failed: {run.stderr.decode()}")
    return int(report.read_text().split()[-1]) / 1024


with tempfile.TemporaryDirectory(prefix="ecg-import-memory-") as tmp:
    folder = pathlib.Path(tmp)
    print(f"{'rate (Hz)':>10} {'windows':>8} {'peak (MB)':>10} {'windows':>8} {'peak (MB)':>10}")
    for rate in rates:
        long_windows = min(100_000, int(max_bytes / (2 * window_s * rate)))
        row = [f"{rate:>10g}"]
        for windows in (max(1, long_windows // 10), long_windows):
            write_recording(folder, "x", rate, windows)
            mb = peak_mb([tool, "import", folder / "x.hea", "-o", folder / "x-out.dat", "--max-size", "1000"], folder)
            row.append(f"{windows:>8} {mb:>10.1f}")
        print(" ".join(row), flush=True)
