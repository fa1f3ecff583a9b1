#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (tests/fuzz/corpus/NAME/)
from the sample records, the test recordings and the lesson scripts.
Run from anywhere; rewrites the corpus folders."""
import math
import pathlib
import shutil
import struct

here = pathlib.Path(__file__).resolve().parent
root = here.parent.parent
corpus = here / "corpus"
rec = 1881


def put(target, name, data):
    d = corpus / target
    d.mkdir(parents=True, exist_ok=True)
    (d / name).write_bytes(data if isinstance(data, bytes) else data.encode("latin-1"))


for t in ("record", "simulate", "wfdb", "edf", "script", "console", "play", "sheet", "batch", "annotations", "truth",
          "csv"):
    shutil.rmtree(corpus / t, ignore_errors=True)

ptb = (root / "samples/ptb_mi.dat").read_bytes()
mit = (root / "samples/mit100_normal.dat").read_bytes()
vt = (root / "samples/vt_alarm.dat").read_bytes()

# Record files: one record, two and a tail, a short file, nothing.
put("record", "one", ptb[:rec])
put("record", "two_tail", mit[: 2 * rec] + vt[:100])
put("record", "short", vt[:50])
put("record", "empty", b"")

# Settings codes (lead, noise, filter), a seed, then a record file.
for name, (lead, noise, filt), body in [
    ("defaults", (1, 4, 0), ptb[:rec]),
    ("powerline_bandreject", (2, 1, 2), mit[:rec]),
    ("composite_highpass", (3, 3, 4), vt[: 2 * rec]),
    ("drift_lowpass", (4, 2, 1), ptb[rec : 2 * rec]),
    ("odd_codes", (-7, 300, -1), mit[:rec]),
]:
    put("simulate", name, struct.pack("<hhhI", lead, noise, filt, 1000) + body)

# Sheet settings: codes, a seed, the record (low bits) and force (top bit),
# the page format (0 SVG, 1 PDF, 2 PNG), then a record file.
for name, (lead, noise, filt, record, fmt), body in [
    ("svg_powerline_bandreject", (1, 1, 2, 2, 0), mit[: 2 * rec]),
    ("pdf_composite_both", (3, 3, 4, 0, 1), ptb[:rec]),
    ("png_drift_highpass", (4, 2, 3, 0, 2), vt[:rec]),
    ("forced_odd_codes", (7, -2, 9, 0x80, 0), mit[:rec] + bytes(range(256)) * 8),
]:
    put("sheet", name, struct.pack("<hhhIBB", lead, noise, filt, 1000, record, fmt) + body)

# WFDB: header, a zero byte, signal bytes (written into each named file).
d100 = (root / "tests/data/wfdb/100.dat").read_bytes()
put("wfdb", "mit_212",
    "100 2 360 1000\n100.dat 212 200 11 1024 995 21537 0 MLII\n100.dat 212 200 11 1024 1011 -3 0 V5\n#age: 69 sex: M\n"
    .encode() + b"\0" + d100[:3000])
syn = b"".join(struct.pack("<hh", int(200 * math.sin(k / 10)), int(100 * math.cos(k / 7))) for k in range(500))
put("wfdb", "two_leads_16",
    b"syn 2 250 500\nsyn.dat 16 200/mV 12 0 0 0 0 II\nsyn.dat 16 200/mV 12 0 0 0 0 V1\n\0" + syn)
put("wfdb", "format_8_skew",
    b"e8 1 125 300\n# a comment\ne8.dat 8x2 100(-5)/uV 8 0 0 0 0 V4\n\0" + bytes((k * 7) % 256 for k in range(600)))
put("wfdb", "multi_file",
    b"mf 2 250 500\nmf_a.dat 16 200 12 0 0 0 0 V6\nmf_b.dat 80 200 8 0 0 0 0 II\n\0" + syn[:1000])


def edf(signals, records, duration=1, bdf=False, units="uV"):
    ns = len(signals)
    width = 3 if bdf else 2
    def f(s, n):
        return s.encode("latin-1").ljust(n)[:n]
    head = (b"\xffBIOSEMI" if bdf else f("0", 8)) + f("X X X X", 80) + f("Startdate X X X X", 80)
    head += f("01.01.20", 8) + f("00.00.00", 8) + f(str(256 * (ns + 1)), 8)
    head += f("24BIT" if bdf else "", 44) + f(str(records), 8) + f(str(duration), 8) + f(str(ns), 4)
    fields = [
        [f(label, 16) for label, _ in signals],
        [f("AgAgCl electrode", 80)] * ns,
        [f(units, 8)] * ns,
        [f("-3200", 8)] * ns,
        [f("3200", 8)] * ns,
        [f("-32768" if not bdf else "-8388608", 8)] * ns,
        [f("32767" if not bdf else "8388607", 8)] * ns,
        [f("HP:0.1Hz LP:75Hz", 80)] * ns,
        [f(str(n), 8) for _, n in signals],
        [f("", 32)] * ns,
    ]
    for col in fields:
        head += b"".join(col)
    data = b""
    for r in range(records):
        for _, n in signals:
            for k in range(n):
                v = int(8000 * math.sin((r * n + k) / 9))
                data += v.to_bytes(width, "little", signed=True)
    return head + data


put("edf", "two_signals", edf([("ECG II", 250), ("ECG V1", 250)], 2))
put("edf", "one_signal_mv", edf([("II", 200)], 2, units="mV"))
put("edf", "bdf", edf([("V4", 128)], 2, bdf=True))

# Play scripts: the lessons without pictures (the target skips those).
for lesson in sorted((root / "tests/tools/lessons").glob("*.txt")):
    text = "".join(l for l in lesson.read_text().splitlines(True) if not l.startswith("snap"))
    put("script", lesson.stem, lesson.read_text())
    put("play", lesson.stem, text.replace("class.dat", "ptb_mi.dat"))
# The shipped lessons: every lesson line in use.
for lesson in sorted((root / "lessons").glob("*/lesson.txt")):
    put("script", "lesson_" + lesson.parent.name, lesson.read_bytes())
put("script", "every_command",
    "nomouse\nseed 7\nkey f1\nkey esc\nmove 639 479\ndown\nup\nclick\nclick 10 20\ntype x y\npasses 3\nsnap a.png\nstate\n")
put("play", "select_and_simulate", "seed 3\nkey f\ntype vt_alarm.dat\nkey n\nkey s\nstate\nkey d\nkey x\nkey e\n")

# Console: the order byte, then typed lines.
put("console", "numbers_and_words", b"\x05 12 abc\n-40000 x\n+7\n")
put("console", "words", b"\x00word1 word2\n\n  3\t4\n")
put("console", "signs", b"\xff+-3\n--3\n99999999999\n-\n")

# WFDB annotations: the start of record 100's reference beats, and every
# pseudo-annotation (SKIP, NUM, SUB, CHN, AUX) once.
atr = (root / "tests/data/wfdb/100.atr").read_bytes()
put("annotations", "mit100_head", atr[:200] + b"\0\0")


def word(a, i):
    return struct.pack("<H", (a << 10) | i)


put("annotations", "pseudo",
    word(1, 100) + word(62, 1) + word(60, 7) + word(59, 0) + struct.pack("<HH", 0, 5000) + word(5, 3)
    + word(61, 2) + word(63, 3) + b"(B\0\0" + word(28, 1023) + word(0, 0))

# Truth files: as synth and import write them.
put("truth", "synth",
    '{"source":{"preset":"pvc"},\n"records":[\n{"index":0,"start_s":0,"leads":{"II":[{"r_time_s":0.4574,'
    '"r_amplitude_mv":1.0898,"qrs_onset_s":0.4176,"qrs_end_s":0.4976,"type":"N"}],"V1":[]}}\n],\n'
    '"mean_rate_bpm":70.2}\n')
put("truth", "annotations",
    '{"records":[{"index":0,"start_s":0,"leads":{"II":[{"r_time_s":0.2139,"type":"N"},'
    '{"r_time_s":1.0278,"type":"A"}]}},{"index":1,"start_s":1.84,"leads":{"II":[]}}],"mean_rate_bpm":null}')

put("truth", "format2",
    '{"format":2,"source":{"generator":"ecg-tool import","windows":2},\n"records":[\n'
    '{"index":0,"record":1,"start_s":0,"annotated":true,"leads":{"II":[{"r_time_s":0.2139,"type":"N"}]}},\n'
    '{"index":1,"record":2,"start_s":1.84,"annotated":false,"leads":{"II":[]}}\n],\n'
    '"mean_rate_bpm":null,\n"record_file":{"bytes":3762,"fnv1a64":"af63bd4c8601b7df"}}\n')

# Batch: a flags byte (threads, output into in/, the first file alone too),
# then files as a path, a newline, a 2-byte little-endian length, the bytes.
def tree(flags, files):
    out = bytes([flags])
    for path, body in files:
        body = body if isinstance(body, bytes) else body.encode()
        out += path.encode() + b"\n" + len(body).to_bytes(2, "little") + body
    return out


one = "{0} 1 250 500\n{1} 16 200/mV 12 0 0 0 0 II\n"
put("batch", "folder_and_subfolder",
    tree(1, [("a.hea", one.format("a", "a.dat")), ("a.dat", syn[:1000]),
             ("sub/b.hea", "b 2 250 500\nb.dat 16 200 12 0 0 0 0 II\nb.dat 16 200 12 0 0 0 0 V1\n"),
             ("sub/b.dat", syn)]))
# Output into in/, where a's output is the file b reads.
put("batch", "output_over_another_input",
    tree(4 | 3, [("a.hea", one.format("a", "a_sig.dat")), ("a_sig.dat", syn[:1000]),
                 ("b.hea", "b 1 250\na.dat 16 200/mV 12 0 0 0 0 II\n"), ("a.dat", syn)]))
put("batch", "one_name_twice",
    tree(8 | 2, [("x/c.hea", one.format("c", "c.dat")), ("x/c.dat", syn[:1000]),
                 ("y/c.hea", one.format("c", "c.dat")), ("y/c.dat", syn[:1000])]))
put("batch", "edf_and_a_link",
    tree(3, [("e.edf", edf([("ECG II", 250)], 2)), ("link", "->sub"),
             ("sub/m.hea", "m 1 360 1000\nm.dat 212 200 11 1024 995 0 0 MLII\n"), ("sub/m.dat", d100[:1500])]))

# Text recordings, the first byte choosing the command line (csv_fuzz.cpp):
# a smartwatch's export, named columns, a board's counts with a banner and a
# stray line, a chosen column split at semicolons.
put("csv", "watch", b"\x00" + ("Name,Jane\nClassification,Sinus Rhythm\nSample Rate,512 hertz\n\nLead,Lead I\n"
                                "Unit,\u00b5V\n\n" + "".join("%.1f\n" % (900 * math.sin(i / 20)) for i in range(1000))
                                ).encode("utf-8"))
put("csv", "two_leads", "\x01time_s,II,V1\n" +
    "".join("%.3f,%.4f,%.4f\n" % (i / 250, math.sin(i / 9), math.cos(i / 9)) for i in range(480)))
put("csv", "board", "\x02AD8232 ready\n" + "".join("%d\n" % (338 + int(100 * math.sin(i / 7))) for i in range(500)) +
    "lead off\n")
put("csv", "column", "\x03a;b;c\n" + "".join("%d;%d;%d\n" % (i, -i, i % 7) for i in range(300)))
