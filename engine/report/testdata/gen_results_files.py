#!/usr/bin/env python3
"""Writes the expected results files of the OneTone and LinSsNoise fixtures (two calls each: the
first call of the analysis, then the block of iteration 4 at point 1) as the completed file holds
them (the header's third item is the number of point blocks), packed item by item from the file's
record tables with nothing but the struct module. Run by hand when the layout changes:

    python3 gen_results_files.py   # writes OneTone.out and LinSsNoise.out beside itself
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def i4(*v):
    return b"".join(struct.pack("<i", x) for x in v)


def r8(*v):
    return b"".join(struct.pack("<d", x) for x in v)


def c16(*v):
    return b"".join(struct.pack("<dd", z.real, z.imag) for z in v)


def ch80(text):
    return text.encode("ascii")[:80].ljust(80, b" ")


def frame(data):
    return struct.pack("<i", len(data)) + data + struct.pack("<i", len(data))


H = 3


def marked(base):
    return base, [complex(base + l, l / 10.0) for l in range(1, H + 1)]


def group(dc, lines):
    return r8(dc) + c16(*lines)


def static_part(linss, points):
    rec = []
    rec.append(i4(1999) + r8(8.5) + i4(points))  # S1
    counts = [2, H, 0, 1, 1, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1]
    # items 19..37: plan type .. reserved words; the flags 28..35 (noise 32, linearised 34)
    tail = [10, 0, 0, 1, 1, 2 if linss else 0, 2, 0, 4 if linss else 0,
            0, 0, 0, 0, 1 if linss else 0, 0, 1 if linss else 0, 0, 0, 0]
    rec.append(i4(*counts) + i4(0) + i4(*tail) + r8(0.0) + i4(0, 1, 1))  # S2
    rec.append(i4(0, 0))  # S5
    rec += [ch80("amp"), ch80("D1")]  # S8
    rec.append(i4(1, 1, 1, 0, 0, 2, 0, 0, 0, 0))  # S9
    rec.append(b"".join(i4(l, 0, 0) + r8(1e9 * l) for l in range(1, H + 1)))  # S10
    rec.append(i4(1, 1))  # S11
    rec.append(i4(1))  # S12
    rec += [i4(1), i4(1)]  # S14
    rec.append(i4(1))  # S15
    rec.append(r8(50.0))  # S17
    rec += [i4(1), i4(1), i4(1), i4(1)]  # S18, S19
    rec.append(ch80("amp"))  # S21
    rec += [ch80("D1 V1"), ch80("P1")]  # S22
    if linss:  # S24
        rec.append(r8(298.0))
        rec.append(i4(1))
        rec += [ch80("amp"), i4(1, 2, 2), i4(1, 0, 2, 0), i4(1, 2, 0, 0), i4(1, 0, 1),
                i4(2), i4(1, 0), ch80("VB"), i4(3, 0)]
        rec += [ch80("match"), i4(0, 2, 2), i4(4, 0, 5, 0), i4(4, 5, 0, 0), i4(0, 1, 0),
                i4(3), i4(4, 5, 0)]
    rec.append(i4(0, 0, 0))  # S26
    rec.append(c16(complex(50, 0)))  # S27
    return rec


def block(iterations, linss):
    t = complex(50.0, 0.0)
    e = complex(1.0, 0.0)
    rec = []
    rec.append(i4(iterations) + r8(1e-9))  # P1
    rec.append(i4(3, 1, 2, 3))  # P2'
    rec += [r8(1e-9), r8(-3.0)]  # P3
    rec.append(b"".join(i4(l, 0, 0) + r8(1e9 * l) for l in range(1, H + 1)))  # P4
    rec.append(group(*marked(0.71)))  # P5
    x0, x = marked(0.01)
    # A kind-1 port: the voltage is (source) - t x, the current is the state.
    v = [e - t * x[0]] + [-t * xl for xl in x[1:]]
    rec.append(group(0.0 - t.real * x0, v))  # P6
    rec.append(group(*marked(0.7)))  # P7
    rec.append(group(x0, x))  # P8
    rec.append(group(*marked(0.7)))  # P9
    rec += [c16(e), r8(1.0 / 400.0)]  # P12
    if linss:  # P14: reserved word; output 1 (d, e, per device, a); output 2
        rec += [r8(0.0), r8(0.0), r8(0.0), r8(0.5), r8(0.0), r8(1.0), r8(2.0), r8(3.0), r8(4.0)]
    if linss and iterations > 0:  # P15
        ym = [complex(1, 2), complex(3, 4), complex(5, 6), complex(7, 8)]
        yn = [complex(0.1, 0), complex(0.2, 0.1), complex(0.2, -0.1), complex(0.3, 0)]
        rec.append(i4(2, 1))
        rec += [c16(ym[0], ym[2]), c16(ym[1], ym[3])]
        rec += [c16(yn[0], yn[2]), c16(yn[1], yn[3])]
        rec += [c16(complex(0.02, 0.001)), c16(complex(1e-20, 0.0))]
        rec.append(i4(77, 0))
        rec += [c16(complex(1, 0), complex(0, 1)), c16(complex(0, -1), complex(2, 0))]
        rec += [c16(complex(0.1, 0), complex(0.2, 0)), r8(0.3)]
    return rec


for name, linss in (("OneTone", False), ("LinSsNoise", True)):
    blocks = block(0, linss) + block(4, linss)
    records = static_part(linss, 2) + blocks
    with open(os.path.join(HERE, name + ".out"), "wb") as f:
        f.write(b"".join(frame(r) for r in records))
