#!/usr/bin/env python3
"""Writes the lab-board recording of the "Your own ECG" lesson: what a
student's AD8232 board on a 10-bit microcontroller (5 V reference, gain
1100, biased at mid-supply, 338 counts) would print at 125 samples a
second for 10 s, made from lead II of a synth record with the noise a
student makes: breathing drift, mains from the lab's wiring, an arm moved,
a cable touched, the amplifier's own hiss. Synthetic, not a person's ECG.

Usage: scripts/make_own_ecg.py SYNTH.dat OUT.csv
SYNTH.dat comes from `ecg-tool synth --preset normal --records 6 --seed 33`.
The noise is seeded, so the same input makes the same file.
"""
import math
import random
import struct
import sys

RECORD = 1881
RATE = 125.0
MV_PER_UNIT = 0.02
MV_PER_COUNT = 5000.0 / 1024 / 1100
OFFSET = 338
SECONDS = 10


def lead_ii(path):
    data = open(path, "rb").read()
    out = []
    for r in range(len(data) // RECORD):
        rec = data[r * RECORD:(r + 1) * RECORD]
        count = struct.unpack_from("<h", rec, 33)[0]
        out += [v * MV_PER_UNIT for v in struct.unpack_from("<230h", rec, 35)[:count]]
    return out


def noise(n):
    rnd = random.Random(33)
    white = [rnd.gauss(0, 1) for _ in range(n + 1)]
    out = []
    for i in range(n):
        t = i / RATE
        v = 0.30 * math.sin(2 * math.pi * 0.25 * t)          # breathing, 15 a minute
        v += 0.08 * math.sin(2 * math.pi * 50 * t + 0.3)      # mains, 50 Hz
        if 4.0 <= t < 6.0:                                     # an arm moved: muscle
            env = math.sin(math.pi * (t - 4.0) / 2.0) ** 2
            v += 0.15 * env * (white[i + 1] - white[i]) / math.sqrt(2)
        if t >= 8.1:                                           # a cable touched
            v += 0.6 * math.exp(-(t - 8.1) / 0.3)
        v += 0.01 * rnd.gauss(0, 1)                            # the amplifier's hiss
        out.append(v)
    return out


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: make_own_ecg.py SYNTH.dat OUT.csv")
    ecg = lead_ii(sys.argv[1])
    n = int(SECONDS * RATE)
    if len(ecg) < n:
        sys.exit("make_own_ecg.py: %s: fewer than %d samples of lead II" % (sys.argv[1], n))
    extra = noise(n)
    with open(sys.argv[2], "w") as f:
        f.write("AD8232 board, 125 Hz, 10-bit ADC (synthetic)\n")
        for i in range(n):
            counts = round(OFFSET + (ecg[i] + extra[i]) / MV_PER_COUNT)
            f.write("%d\n" % min(1023, max(0, counts)))


main()
