#!/usr/bin/env python3
"""Writes results files in the older forms the reader still takes, item by item with nothing but
the struct module, and a display file. Run by hand when a form is added:

    python3 gen_old_results.py   # writes the files beside itself

Every file holds one output, one port, no spectral lines and one point (number 7, value 2.5, output
-1.5, the port's DC values 0.25 and 0.5); the forms differ in what the sweep table adds:
  nohdr.out      no header record: 35 counts, read again from the first record
  v70.out        1996, version 7.0 with one sweep-table column: the old sweep tables of 3 x 2 records
  v75.out        1998, version 7.5 with one sweep-table column: S3, the two sweep vectors, the new table
  y1997_v85.out  1997, version 8.5: no gate open, so no S3..S7, S26, S27 or noise powers
and in the writer's own form (1999, 8.5):
  rich.out       two tones on three lines, outputs of kinds 3 and 5, a pick list (3, 1), noise powers and
                 one port circuit of three ports whose noise comes packed; a second point ends before
                 its port records, where a file may end
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def i4(*v):
    return b"".join(struct.pack("<i", x) for x in v)


def r8(*v):
    return b"".join(struct.pack("<d", x) for x in v)


def ch80(text):
    return text.encode("ascii")[:80].ljust(80, b" ")


def frame(data):
    return struct.pack("<i", len(data)) + data + struct.pack("<i", len(data))


def counts(header, acpr=0, vector_length=1, vector_length2=1):
    c = [0] * 41
    c[0] = 1  # outputCount
    c[4] = 1  # portCount
    c[38], c[39], c[40] = acpr, vector_length, vector_length2
    if not header:
        return i4(*c[:35])
    return i4(*c[:37]) + r8(0.0) + i4(*c[38:])


def write(name, year, version, acpr=0):
    header = year is not None
    rec = []
    if header:
        rec.append(i4(year) + r8(version))  # S1
    rec.append(counts(header, acpr, vector_length=3, vector_length2=2))  # S2
    gate75 = header and year >= 1998 and version >= 7.499999
    if acpr and gate75:
        rec.append(i4(2) + r8(0.0, 0.0))  # S3: two sweep-table rows
    rec += [i4(1), i4(-1)]  # S14
    rec.append(r8(50.0))  # S17
    rec += [i4(0), b"", i4(0), b""]  # S18, S19
    rec.append(ch80(name))  # S21
    rec.append(ch80("P1"))  # S22
    if acpr:
        rec.append(i4(*([4] * acpr)))  # S23
    if acpr and gate75:
        rec += [r8(1.0, 2.0, 3.0), r8(4.0, 5.0, 6.0)]  # S25
    # One point.
    rec.append(i4(7) + r8(2.5))  # P1
    rec.append(i4(0))  # P2
    rec.append(r8(-1.5))  # P3
    rec += [r8(0.25), r8(0.5)]  # P5..P8
    if acpr and not (header and version >= 7.499999):
        for length, base in ((3, 10.0), (3, 20.0), (2, 30.0)):  # the old sweep tables
            for col in range(acpr + 1):
                rec.append(r8(*[base + col + k / 10.0 for k in range(length)]))
    if acpr and gate75:  # P13
        rec += [r8(0.1, 0.2), i4(1, 2)]
        rec += [r8(7.0, 8.0)] * acpr
        rec += [r8(9.0, 10.0)] * acpr
    with open(os.path.join(HERE, name + ".out"), "wb") as f:
        f.write(b"".join(frame(r) for r in rec))


def display():
    lines = ["     1",  # one entry
             "     1", "     7", "     2", "    97    98", "     1", "    99", "     1", " 0.100000E+01",
             "     3", "     1", "     3",  # three rows of one column, its word 3
             " 0.100000E+00 0.500000E-03", " 0.200000E+00 0.100000E-02", " 0.300000E+00-0.100000+301"]
    with open(os.path.join(HERE, "v75.dsp"), "w") as f:
        f.write("\n".join(lines) + "\n")


def c16(*v):
    return b"".join(struct.pack("<dd", z.real, z.imag) for z in v)


def rich():
    c = [0] * 41
    c[0], c[1], c[4], c[5] = 3, 3, 3, 3  # outputs, lines, ports, circuit ports
    c[10] = 2  # dcSourcePortCount: the pick list
    c[18] = 20  # planType: two tones
    c[23], c[26] = 1, 6  # one circuit, six port nodes
    c[31], c[33] = 1, 1  # noise, port data
    c[39], c[40] = 1, 1
    lines = [(1, 0, 0, 1e9), (0, 1, 0, 1.1e9), (2, -1, 0, 0.9e9)]
    line_rec = b"".join(i4(a, b, t) + r8(f) for a, b, t, f in lines)
    rec = [i4(1999) + r8(8.5), i4(*c[:37]) + r8(0.0) + i4(*c[38:])]  # S1, S2
    rec.append(i4(0, 0))  # S5
    rec.append(i4(3, 0, 0, 0, 0, 2) + i4(0, 0, 0, 0))  # S9: output 2 of kind 3
    rec.append(i4(5, 0, 0, 0, 0, 3) + i4(0, 0, 0, 0))  # S9: output 3 of kind 5
    rec.append(line_rec)  # S10
    rec.append(i4(3, 1))  # S13
    rec += [i4(1, 2, 3), i4(1, 1, -1)]  # S14
    rec.append(r8(50.0, 50.0, 75.0))  # S17
    rec += [i4(0), b"", i4(0), b""]  # S18, S19
    rec.append(ch80("rich"))  # S21
    rec += [ch80("P1"), ch80("P2"), ch80("P3")]  # S22
    rec.append(r8(298.0))  # S24: ambient, then the one circuit
    rec += [ch80("AMP"), i4(0, 3, 3), i4(1, 0, 2, 0, 3, 0), i4(1, 2, 3, 0, 0, 0), i4(0, 0, 0)]
    rec.append(i4(0, 0, 0))  # S26
    rec.append(c16(50, 50, 75))  # S27

    def point(number, with_ports):
        r = [i4(number) + r8(1e-9), i4(3, 5, 6, 7)]  # P1, P2
        r += [r8(-1.0), r8(0.5, 0.6, 0.7), r8(0.8, 0.9, 1.0)]  # P3
        r.append(line_rec)  # P4
        for q in range(6):  # P5..P8: groups A and B
            r.append(r8(q) + c16(*[complex(q, l) for l in range(1, 4)]))
        r.append(r8(11.0, 12.0))  # P11: picked values 3 and 1
        r.append(r8(0.0))  # P14: the basic noise power, then per output: linear, oscillator, total
        for k in range(3):
            r += [r8(k + 0.1), r8(k + 0.2), r8(k + 0.3)]
        if with_ports:  # P15: the stored matrix, then the packed noise
            r.append(i4(77, 0))
            r += [c16(*[complex(row, col) for row in range(3)]) for col in range(3)]
            r += [c16(1, 2, 3), r8(0.4, 0.5), r8(0.6)]
        return r

    rec += point(1, True) + point(2, False)
    with open(os.path.join(HERE, "rich.out"), "wb") as f:
        f.write(b"".join(frame(r) for r in rec))


rich()
write("nohdr", None, None)
write("v70", 1996, 7.0, acpr=1)
write("v75", 1998, 7.5, acpr=1)
write("y1997_v85", 1997, 8.5)
display()
