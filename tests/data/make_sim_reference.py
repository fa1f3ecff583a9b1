#!/usr/bin/env python3
"""Expected buffers of the simulation's signal path for a few records,
computed independently from the formulas, for tests/sim/reference_test.cpp.

Every value the C++ code stores in single precision is rounded here with
struct (float32, round to nearest even); everything between is Python's
double, sine and cosine from the C library. Writes sim_reference.txt beside
this script: per case the lead, the settings, the steps run, and the bits of
all eight buffers afterwards.

    python3 tests/data/make_sim_reference.py
"""

import math
import os
import struct

LEN = 230
PI = 3.141592653589793
TWO_PI = 6.283185307179586


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def bits(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


def int16(v):
    v &= 0xFFFF
    return v - 0x10000 if v >= 0x8000 else v


def trunc16(x):
    return int16(int(x))  # int() truncates toward zero


class State:
    def __init__(self):
        self.buf = {name: [0.0] * LEN for name in ("leads", "xr", "h", "s1", "s2", "s3", "s4", "dc")}
        self.tolead = 0
        self.ha = 4
        self.p3 = 0

    def __getitem__(self, name):
        return self.buf[name]


def load(st, samples, count):
    for k in range(1, LEN):
        st["leads"][k] = float(samples[k])
    st.tolead = min(count, LEN)


def add_noise(st):
    pi = f32(3.14159274)
    x = 10
    for a in range(1, min(st.tolead, LEN - 1) + 1):
        x += 1
        if st.ha == 2:
            noise = math.sin(x * pi / 500.0) * 8.0
        elif st.ha == 4:
            noise = 0.0
        else:
            raise ValueError("only the noise codes without random draws")
        st["leads"][a] = -f32(st["leads"][a] + f32(noise))


def filt(st, code):
    if code not in (1, 2, 3):
        return
    n_len = max(0, st.tolead)
    mid = n_len // 2
    fcn = f32(0.24)
    wcn_low = f32(fcn * TWO_PI)
    wc1, wc2 = f32(1.1812389), f32(1.3320353)
    wcn_high = f32(0.03769911)
    for n in range(n_len):
        two_n, four_n, m = int16(2 * n), int16(4 * n), int16(n - mid)
        w = f32(0.42 - 0.5 * math.cos(two_n * PI / n_len) + 0.08 * math.cos(four_n * PI / n_len))
        if m == 0:
            hd = {1: f32(2.0 * fcn), 2: f32(1.0 - (wc2 - wc1) / PI), 3: f32(1.0 - wcn_high / PI)}[code]
        elif code == 1:
            hd = f32(math.sin(m * wcn_low) / (m * PI))
        elif code == 2:
            hd = f32((math.sin(m * PI) + math.sin(m * wc1) - math.sin(m * wc2)) / (m * PI))
        else:
            hd = f32((math.sin(m * PI) - math.sin(m * wcn_high)) / (m * PI))
        st["h"][n] = f32(hd * w)


def dft(st):
    n_len = max(0, st.tolead)
    xr = st["xr"]
    a = f32(-TWO_PI / n_len) if n_len else 0.0
    for k in range(n_len):
        sum1 = sum2 = 0.0
        for n in range(n_len):
            theta = (n * a) * k
            c1, c2 = f32(math.cos(theta)), f32(math.sin(theta))
            sum1 = f32(sum1 + xr[n] * c1)
            sum2 = f32(sum2 + xr[n] * c2)
        st["s1"][k], st["s2"][k] = sum1, sum2


def idft(st):
    n_len = max(0, st.tolead)
    s1, s2 = st["s1"], st["s2"]
    for n in range(n_len):
        sum1 = 0.0
        for k in range(n_len):
            a = f32((n * TWO_PI) * k / n_len)
            term = f32(s1[k] * math.cos(a) + s2[k] * math.sin(a))
            sum1 = f32(sum1 + term)
        st["dc"][n] = f32(sum1 / n_len)


def filter_pass(st, code):
    n_len = max(0, st.tolead)
    m = n_len // 2
    filt(st, code)
    for k in range(n_len):
        st["xr"][k] = st["h"][k]
    dft(st)
    for k in range(n_len):
        st["s3"][k], st["s4"][k] = st["s1"][k], st["s2"][k]
    for k in range(1, n_len):
        st["xr"][k] = st["leads"][k]
    dft(st)
    for k in range(1, n_len):
        a, b, p, q = st["s1"][k], st["s2"][k], st["s3"][k], st["s4"][k]
        st["s1"][k] = f32(a * p - b * q)
        st["s2"][k] = f32(b * p + a * q)
    idft(st)
    for k in range(1, m + 1):
        st["leads"][k] = st["dc"][m - k]
    for k in range(m + 1, n_len):
        st["leads"][k] = st["dc"][3 * m - k]


def smooth(st):
    xm1 = xm2 = 0
    for k in range(1, max(0, st.tolead)):
        xnt = trunc16(st["leads"][k])
        total = int16(xnt + 2 * xm1 + xm2)
        st["leads"][k] = float(int(total / 4))  # toward zero
        xm2, xm1 = xm1, xnt


def filter_step(st):
    if st.p3 == 4:
        st.p3 = 2
    if st.p3 < 1:
        return
    filter_pass(st, st.p3)
    if st.ha == 3:
        filter_pass(st, 3)
    smooth(st)


def lead(shift, height):
    """An ECG-like lead in record units: P wave, QRS, T wave and a wander."""
    out = []
    for n in range(LEN):
        t = (n + shift) % 90
        v = (0.12 * height * math.exp(-(t - 15) ** 2 / 12.0) + height * math.exp(-(t - 30) ** 2 / 1.5)
             - 0.25 * height * math.exp(-(t - 33) ** 2 / 1.0) + 0.3 * height * math.exp(-(t - 60) ** 2 / 40.0)
             + 6.0 * math.sin(n * 0.031))
        out.append(int(round(v)))
    return out


# name, count, ha, p3, steps, lead
CASES = [
    ("lowpass_230", 230, 2, 1, ["noise", "filter_step"], lead(0, 60)),
    ("composite_229", 229, 2, 4, ["noise", "filter_step"], lead(17, 45)),
    # What composite noise makes of filter 2: band-reject, then high-pass.
    ("two_passes_230", 230, 2, 2, ["noise", "pass2", "pass3", "smooth"], lead(41, 80)),
]


def run(count, ha, p3, steps, samples):
    st = State()
    st.ha, st.p3 = ha, p3
    load(st, samples, count)
    for step in steps:
        if step == "noise":
            add_noise(st)
        elif step == "filter_step":
            filter_step(st)
        elif step.startswith("pass"):
            filter_pass(st, int(step[4:]))
        elif step == "smooth":
            smooth(st)
    return st


def main():
    lines = ["# Expected buffers after the steps of each case, as float32 bit patterns.",
             "# Made by make_sim_reference.py from the formulas alone; do not edit."]
    for name, count, ha, p3, steps, samples in CASES:
        st = run(count, ha, p3, steps, samples)
        lines.append(f"case {name} count {count} ha {ha} p3 {p3} steps {','.join(steps)}")
        lines.append("samples " + " ".join(str(s) for s in samples))
        lines.append(f"p3_after {st.p3}")
        for buf in ("leads", "xr", "h", "s1", "s2", "s3", "s4", "dc"):
            lines.append(buf + " " + " ".join(f"{bits(v):08x}" for v in st[buf]))
        lines.append("end")
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "sim_reference.txt")
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
