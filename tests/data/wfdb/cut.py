#!/usr/bin/env python3
"""Makes the cut-down copies of three PhysioNet records kept here, from the
full recordings in shared/data/wfdb (see samples/README.md for the sources
and the licence).

  s0010_re  seconds 0 to 12 of the 38.4 s; the lines of the Frank leads
            vx, vy, vz are dropped (their file, s0010_re.xyz, is not in the
            source set)
  100       seconds 0 to 60 of the 30 minutes
  v102s     seconds 280 to 300 of the 5 minutes: the end, where the alarm
            goes off

Each header keeps its lines and comments; the number of samples, and each
signal's initial value and checksum (the 16-bit sum of its samples), are
rewritten to match the cut, and a last comment says what was cut.

Usage: tests/data/wfdb/cut.py [SOURCE_FOLDER]   (default ../shared/data/wfdb
from the repository root)
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SRC = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, '..', '..', '..', '..', 'shared', 'data', 'wfdb')


def decode(fmt, data, nsig):
    if fmt == 16:
        v = [int.from_bytes(data[i:i + 2], 'little', signed=True) for i in range(0, len(data) - 1, 2)]
    elif fmt == 212:
        v = []
        for k in range(0, len(data) - 2, 3):
            a = data[k] | (data[k + 1] & 0x0f) << 8
            b = data[k + 2] | (data[k + 1] & 0xf0) << 4
            v += [a - 4096 if a & 0x800 else a, b - 4096 if b & 0x800 else b]
    else:
        raise SystemExit('format %d not handled' % fmt)
    return [v[j::nsig] for j in range(nsig)]


def cut(name, first_s, last_s, keep_signals, note):
    lines = open(os.path.join(SRC, name + '.hea')).read().split('\n')
    rec_at = next(i for i, l in enumerate(lines) if l.strip() and not l.startswith('#'))
    rec = lines[rec_at].split()
    fs = float(rec[2])
    sig_at = [i for i, l in enumerate(lines) if i > rec_at and l.strip() and not l.startswith('#')][:int(rec[1])]
    sigs = [lines[i].split() for i in sig_at]
    kept = [k for k in range(len(sigs)) if sigs[k][-1] in keep_signals]
    fmt = int(sigs[kept[0]][1])
    nsig_file = sum(1 for s in sigs if s[0] == sigs[kept[0]][0])
    assert all(sigs[k][0] == sigs[kept[0]][0] for k in kept) and nsig_file == len(kept)
    f0, f1 = int(round(first_s * fs)), int(round(last_s * fs))
    bytes_per_frame = {16: 2 * nsig_file, 212: 3 * nsig_file // 2}[fmt]
    assert fmt != 212 or nsig_file % 2 == 0
    data = open(os.path.join(SRC, sigs[kept[0]][0]), 'rb').read()[f0 * bytes_per_frame:f1 * bytes_per_frame]
    open(os.path.join(HERE, sigs[kept[0]][0]), 'wb').write(data)
    values = decode(fmt, data, nsig_file)
    rec[1] = str(len(kept))
    rec[3] = str(f1 - f0)
    out = lines[:rec_at] + [' '.join(rec)]
    j = 0
    for i in range(rec_at + 1, len(lines)):
        if i in sig_at:
            k = sig_at.index(i)
            if k not in kept:
                continue
            f = lines[i].split(' ')
            f[5] = str(values[j][0])
            f[6] = str(((sum(values[j]) + 32768) & 0xffff) - 32768)
            out.append(' '.join(f))
            j += 1
        else:
            out.append(lines[i])
    while out and out[-1] == '':
        out.pop()
    out.append('# ' + note)
    open(os.path.join(HERE, name + '.hea'), 'w').write('\n'.join(out) + '\n')


cut('s0010_re', 0, 12, {'i', 'ii', 'iii', 'avr', 'avl', 'avf', 'v1', 'v2', 'v3', 'v4', 'v5', 'v6'},
    'Cut: seconds 0 to 12 of the 38.4 s record; the Frank leads are left out')
cut('100', 0, 60, {'MLII', 'V5'}, 'Cut: seconds 0 to 60 of the 30 min record')
cut('v102s', 280, 300, {'II', 'V', 'PLETH', 'RESP'}, 'Cut: seconds 280 to 300 of the 5 min record')
