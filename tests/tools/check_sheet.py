#!/usr/bin/env python3
"""Checks a lesson sheet from the drawing itself, printing one line per
problem and nothing when the page is right.

  check_sheet.py layout FILE.json [must-have text]... [-- must-not text]...
      no two text boxes meet, no text box meets a data area (strips,
      spectrum plot), every box lies on the page, no label was left out,
      and the given texts are (or are not) part of a text on the page.
  check_sheet.py svg FILE.svg MM_PER_S MM_PER_MV [STRIPS]
      the strips' grid lines are 1 mm and 5 mm apart, and each of the
      STRIPS strips (3 unless given) begins with a calibration pulse 1 mV
      tall (MM_PER_MV mm) and 0.2 s wide.
"""
import json
import re
import sys
import xml.etree.ElementTree as ET


def meets(a, b):
    return a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]


def check_layout(path, args):
    with open(path) as f:
        layout = json.load(f)
    width, height = layout["page_mm"]
    texts = layout["texts"]
    problems = []
    for k, t in enumerate(texts):
        b = t["box"]
        if b[0] < 0 or b[1] < 0 or b[2] > width or b[3] > height:
            problems.append("off the page: %r %r" % (t["what"], b))
        for u in texts[k + 1:]:
            if meets(b, u["box"]):
                problems.append("texts meet: %r %r and %r %r" % (t["what"], b, u["what"], u["box"]))
        for d in layout["data"]:
            if meets(b, d["box"]):
                problems.append("text on data: %r %r on %s" % (t["what"], b, d["what"]))
    for label in layout["dropped"]:
        problems.append("left out: %r" % label)
    words = [t["what"] for t in texts]
    wanted = True
    for a in args:
        if a == "--":
            wanted = False
            continue
        if any(a in w for w in words) != wanted:
            problems.append(("missing: %r" if wanted else "should not be there: %r") % a)
    return problems


def points(d):
    nums = [float(v) for v in re.findall(r"-?\d+(?:\.\d+)?", d)]
    return list(zip(nums[0::2], nums[1::2]))


def check_svg(path, mm_per_s, mm_per_mv, strips=3):
    problems = []
    fine, major, pulses = [], [], []
    for el in ET.parse(path).getroot().iter("{http://www.w3.org/2000/svg}path"):
        style = el.get("style", "")
        if "stroke:" not in style or "stroke:none" in style:
            continue
        if el.get("transform", "").replace(" ", "") != "matrix(2.834646,0,0,2.834646,0,0)":
            continue  # not drawn in mm
        pts = points(el.get("d", ""))
        if "stroke:rgb(100%,80%,80%)" in style and len(pts) == 2:
            fine.append(pts)
        elif "stroke:rgb(90%,45%,45%)" in style and len(pts) == 2:
            major.append(pts)
        elif len(pts) == 6 and "stroke-width:0.3;" in style:
            p = pts
            if abs(p[1][0] - p[2][0]) < 1e-3 and abs(p[3][0] - p[4][0]) < 1e-3 and abs(p[2][1] - p[3][1]) < 1e-3:
                pulses.append((p[1][1] - p[2][1], p[3][0] - p[2][0]))

    def spacing(lines, step, name):
        xs = sorted({round(p[0][0], 3) for p in lines if abs(p[0][0] - p[1][0]) < 1e-3})
        ys = sorted({round(p[0][1], 3) for p in lines if abs(p[0][1] - p[1][1]) < 1e-3})
        if len(xs) < 3 or len(ys) < 3:
            problems.append("%s lines: too few (%d across, %d down)" % (name, len(ys), len(xs)))
        for axis, vals in (("vertical", xs), ("horizontal", ys)):
            for a, b in zip(vals, vals[1:]):
                gap = b - a
                # Between two strips the gap is larger than a square.
                if abs(gap - step) > 0.002 and gap < 2 * step + 1:
                    problems.append("%s %s lines %g mm apart at %g" % (name, axis, gap, a))

    # Fine and large lines together make the 1 mm squares.
    spacing(fine + major, 1.0, "1 mm")
    spacing(major, 5.0, "5 mm")
    if len(pulses) != strips:
        problems.append("%d calibration pulses, not %d" % (len(pulses), strips))
    for h, w in pulses:
        if abs(h - mm_per_mv) > 0.002 or abs(w - 0.2 * mm_per_s) > 0.002:
            problems.append("calibration pulse %g mm tall, %g mm wide" % (h, w))
    return problems


def main():
    kind, path, rest = sys.argv[1], sys.argv[2], sys.argv[3:]
    if kind == "layout":
        problems = check_layout(path, rest)
    else:
        problems = check_svg(path, float(rest[0]), float(rest[1]), int(rest[2]) if len(rest) > 2 else 3)
    for p in problems:
        print(p)


if __name__ == "__main__":
    main()
