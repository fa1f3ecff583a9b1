#!/usr/bin/env python3
"""Checks the QRS figures in tests/tools/expected/ against the independent
model of tests/data/make_qrs_reference.py (Pan & Tompkins, IEEE Trans.
Biomed. Eng. 32(3), 1985, as the simulator adapts it; not for clinical use).

The expected files are what ecg-tool printed; this script recomputes every
row without the C++ code: the lesson.dat leads are rebuilt here from their
description in tool_support.h, and a record file given on the command line
(the tests import tests/data/wfdb/s0010_re.hea with --windows 3) is read
directly. Each record is a fresh detection: leads[0] = 0, R time 0.

Usage: python3 tests/tools/check_expected.py [PTB.dat]
Prints one line per file and exits 1 on any difference.
"""

import json
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "data"))
import make_qrs_reference as model  # noqa: E402

EXPECTED = os.path.join(HERE, "expected")
LEAD_OFFSETS = [33, 495, 957, 1419]


def lesson_samples(index, lead):
    s = [0] * 230

    def beat(at, peak):
        for k in range(-5, 6):
            s[at + k] = peak - 12 * abs(k) * peak // 74

    case = index * 4 + lead
    if case in (0, 1, 2, 3):
        beat(60, 74)
    elif case == 4:
        beat(100, 74)
    elif case == 5:
        s = [k % 7 - 3 for k in range(230)]
    elif case == 6:
        s[30], s[40] = -50, 50
    elif case == 7:
        s[119], s[120], s[121] = -30, -60, -30
    elif case == 8:
        beat(200, 40)
    elif case == 11:
        s[5] = 9
    return s


LESSON_COUNTS = [[230, 230, 230, 230], [230, 150, 230, 230], [300, -5, 0, 22]]


def row(samples, count):
    leads = list(samples)
    leads[0] = 0
    (rmax, rtime, tim, jim, _), _ = model.detect(leads, count, 0)
    return ["%.2f" % (rmax * 0.02), "%.3f" % (rtime * 0.008), str(tim), str(jim), "%.3f" % ((jim - tim) * 0.008)]


def rows_of_file(name):
    """The figures of each row of an expected file, whatever its format."""
    with open(os.path.join(EXPECTED, name)) as f:
        lines = f.read().splitlines()
    out = []
    for line in lines:
        if name.endswith(".json"):
            o = json.loads(line)
            out.append([o["r_amplitude_mv"], o["r_time_s"], o["onset"], o["end"], o["qrs_width_s"]])
            # json.loads turns 0.480 into 0.48: compare numbers as numbers.
            out[-1] = ["%.2f" % out[-1][0], "%.3f" % out[-1][1], str(out[-1][2]), str(out[-1][3]), "%.3f" % out[-1][4]]
        elif name.endswith(".csv"):
            if line.startswith("index,") or line.startswith("record,"):
                continue
            fields = line.rsplit(",", 6)  # the name may hold commas
            out.append(fields[1:6])
        else:
            if line.lstrip().startswith("index") or line.lstrip().startswith("record"):
                continue
            out.append(line.split()[-6:-1])
    return out


def check(name, want):
    got = rows_of_file(name)
    ok = got == want
    print(("ok   " if ok else "DIFF ") + name)
    if not ok:
        for g, w in zip(got, want):
            if g != w:
                print("  file  ", g, "\n  model ", w)
    return ok


def main():
    ok = True
    for name, lead in [("qrs_lesson_ii.txt", 0), ("qrs_lesson_v1.csv", 1), ("qrs_lesson_v4.json", 2),
                       ("qrs_lesson_v6.txt", 3)]:
        want = [row(lesson_samples(r, lead), LESSON_COUNTS[r][lead]) for r in range(3)]
        ok &= check(name, want)
    if len(sys.argv) > 1:
        data = open(sys.argv[1], "rb").read()
        for name, lead in [("qrs_ptb_ii.txt", 0), ("qrs_ptb_v4.json", 2)]:
            want = []
            for r in range(len(data) // 1881):
                at = r * 1881 + LEAD_OFFSETS[lead]
                count = struct.unpack_from("<h", data, at)[0]
                want.append(row(struct.unpack_from("<230h", data, at + 2), count))
            ok &= check(name, want)
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
