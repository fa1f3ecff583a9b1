#!/usr/bin/env python3
"""Reference figures for the QRS pipeline (Pan & Tompkins, IEEE Trans.
Biomed. Eng. 32(3), 1985, as the simulator adapts it; not for clinical use).

Computes, with exact integer arithmetic and nothing shared with the C++
code, the R peak, the integrated curve, the onset, the end and the width of
a few synthetic leads, and writes qrs_reference.txt beside this script.

Usage: python3 tests/data/make_qrs_reference.py

Each case in the output file reads:
  case NAME N RTIME_BEFORE
  in   230 values of leads on entry (element 0 is the leftover q0)
  out  RMAX RTIME TIM JIM WIDTH_S
  curve 230 values of leads afterwards
All values are integers; WIDTH_S is a Python float repr (round-trips).
"""

import math
import os
import random
import struct

LEN = 230
LAST = LEN - 1
coverage = set()


def f32(v):
    """Round an integer to the nearest single-precision value."""
    return int(struct.unpack("<f", struct.pack("<f", float(v)))[0])


def low16(v):
    v &= 0xFFFF
    return v - 0x10000 if v >= 0x8000 else v


def low32(v):
    v &= 0xFFFFFFFF
    return v - 0x100000000 if v >= 0x80000000 else v


def T(v):
    """Truncate toward zero, keep the low 16 bits (v is a Fraction or int)."""
    return low16(math.trunc(v))


def mag16(v):
    """16-bit magnitude of a 16-bit value: -32768 stays -32768."""
    return low16(-v) if v < 0 else v


def div8(num):
    # Integer division toward zero; num is an exact integer.
    q = abs(num) // 8
    return q if num >= 0 else -q


def detect(inp, n, rtime):
    L = list(inp)
    n = max(0, min(n, LEN))

    # R peak over 1..N-1
    rmax = 0
    for k in range(1, n):
        x = T(L[k])
        if mag16(x) > mag16(rmax):
            rmax, rtime = x, k

    # five-point derivative
    d = [0] * LEN
    d[1] = low16(div8(2 * L[1] - L[2]))
    d[2] = low16(div8(-2 * L[0] + 2 * L[2] - L[3]))
    d[3] = low16(div8(-2 * L[1] + 2 * L[3] + L[4]))
    for k in range(4, n - 2):
        d[k] = low16(div8(-L[k - 2] - 2 * L[k - 1] + 2 * L[k + 1] + L[k + 2]))
    for k in range(1, n):
        L[k] = d[k]

    # negated square, single precision
    for k in range(1, n):
        L[k] = f32(-(L[k] * L[k]))

    # integration over a 22-slot ring that is L[0..21]
    total, ptr = 0, 0
    for k in range(1, n):
        ptr = (ptr + 1) % 22
        raw = total - L[ptr]
        total = low32(raw)
        raw2 = total + L[k]
        if low32(raw2) != raw2 or total != raw:
            coverage.add("sum wraps at 32 bits")
        total = low32(raw2)
        L[ptr] = L[k]
        shifted = total >> 5  # Python's >> on ints is floor division
        ly = low16(shifted)
        if ly != shifted:
            coverage.add("ly keeps low 16 bits")
        if ly > 32400:
            coverage.add("cap 32400")
        L[k] = 32400 if ly > 32400 else ly

    # onset, never past 0; end, tested while jim + 10 <= 229
    if 0 <= rtime <= LAST:
        tim = rtime
        while tim > 0 and mag16(T(L[tim])) > 0:
            tim -= 1
        if tim == 0 and mag16(T(L[0])) > 0:
            coverage.add("onset stops at 0")
    else:
        tim = rtime
    if 0 <= rtime and rtime + 10 <= LAST:
        jim = rtime
        while mag16(T(L[jim])) != mag16(T(L[jim + 10])):
            if jim == LAST - 10:
                coverage.add("end falls back to 219")
                break
            jim += 1
    else:
        jim = rtime
        coverage.add("end is the R peak")
    width = (jim - tim) * 0.008
    return (rmax, rtime, tim, jim, width), L


def beat(peak_at=100, r=74):
    """A plain beat: Q dip, R, S dip and a T wave on a slow baseline."""
    s = [0] * LEN
    for k in range(LEN):
        s[k] = int(3 * math.sin(k / 40.0))
    for k, v in [(-4, -4), (-3, -8), (-2, 10), (-1, 40), (0, r), (1, 45), (2, 5), (3, -15), (4, -6)]:
        if 0 <= peak_at + k < LEN:
            s[peak_at + k] += v
    for k in range(peak_at + 40, min(LEN, peak_at + 70)):
        s[k] += int(12 * math.sin(math.pi * (k - peak_at - 40) / 30.0))
    return s


def main():
    cases = []

    def add(name, samples, n, rtime_before, q0=0):
        inp = list(samples)
        inp[0] = q0
        out, curve = detect(inp, n, rtime_before)
        cases.append((name, n, rtime_before, inp, out, curve))
        return out, curve

    # Same record twice: the second run starts from the first one's slot 0.
    # A slope at 220 (the last multiple of 22 below N) makes that slot nonzero.
    two = beat()
    for k in range(214, 230):
        two[k] += 4 * (k - 214)
    out1, curve1 = add("beat_first", two, 230, 0)
    out2, _ = add("beat_second", two, 230, out1[1], q0=curve1[0])
    assert curve1[0] != 0 and out1[4] != out2[4], "the leftover q0 must change the width"

    add("beat_plain", beat(), 230, 0)
    neg = beat(r=20)
    neg[120] = -60
    neg[60] = 40
    add("negative_peak", neg, 230, 0)
    tie = [0] * LEN
    tie[30], tie[40] = -50, 50
    add("equal_magnitude_earliest", tie, 230, 0)
    add("short_n20", beat(peak_at=10, r=30), 20, 0)
    add("late_peak_225", beat(peak_at=225, r=90), 230, 0)
    add("count_150_raw_tail", beat(peak_at=120), 150, 0)

    rng = random.Random(7)
    noisy = beat(peak_at=203, r=100)
    for k in range(150, LEN):
        noisy[k] += rng.randint(-60, 60)
    add("no_match_by_219", noisy, 230, 0)

    rail = [32767 if k % 4 < 2 else -32767 for k in range(LEN)]
    add("rail_noise", rail, 230, 0)
    add("rail_noise_big_q0", beat(), 230, 0, q0=f32(-(24575 * 24575)))
    add("q0_above_cap", beat(), 230, 0, q0=-32600 * 32)

    raw = [((k * 37) % 23) - 11 or 5 for k in range(LEN)]
    add("count_0_leftover", raw, 0, 12, q0=-5000)
    add("all_zero_fresh", [0] * LEN, 230, 0)
    add("all_zero_after", [0] * LEN, 230, 77)

    for need in ["sum wraps at 32 bits", "ly keeps low 16 bits", "cap 32400", "onset stops at 0",
                 "end falls back to 219", "end is the R peak"]:
        assert need in coverage, "no case covers: " + need

    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "qrs_reference.txt")
    with open(path, "w") as f:
        f.write("# Written by make_qrs_reference.py; do not edit.\n")
        for name, n, rtime_before, inp, out, curve in cases:
            f.write("case %s %d %d\n" % (name, n, rtime_before))
            f.write("in " + " ".join(str(v) for v in inp) + "\n")
            f.write("out %d %d %d %d %r\n" % out)
            f.write("curve " + " ".join(str(v) for v in curve) + "\n")
    for name, n, _, _, out, _ in cases:
        print("%-26s N=%3d rmax=%6d rtime=%3d tim=%3d jim=%3d width=%.3f" % ((name, n) + out))


if __name__ == "__main__":
    main()
