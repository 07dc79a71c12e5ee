#!/usr/bin/env python3
"""Reference values for the Lange coupler tests: a fine quasi-static field solution of N coplanar
strips of zero thickness on a grounded dielectric sheet, for the two interleaved groups of strips
(strips 1, 3, ... and 2, 4, ...) as a coupled pair.

Method: the strips are cut into pulses of uniform charge, graded towards the edges (cosine
spacing); the potential of each pulse on the sheet's surface is the exact image series of a line
charge on a grounded dielectric sheet, integrated in closed form over the pulse; the potentials are
matched at the pulse centres. The even (all strips at 1 V) and odd (groups at +1 and -1 V)
solutions with the dielectric and in air give the mode capacitances C and C0 of one group, and
Z = 1 / (c sqrt(C C0)). With 40 pulses per strip the values are settled to about 0.05 %; a
single strip of W/H = 1 on ER = 9.8 gives 49.3 ohm against Hammerstad-Jensen's 49.29 ohm.

Writes lange_field_solution.csv: N, W, S, H (any one length unit), ER, ZE, ZO (ohm), Z0 = sqrt(ZE ZO)
(ohm), coupling |20 log10((ZE - ZO)/(ZE + ZO))| (dB). Plain Python, no packages; CI never runs it.
"""
import math

PULSES = 40  # per strip


def primitive(u, a):
    """The integral of ln(u^2 + a^2) du."""
    if a == 0:
        return u * math.log(u * u) - 2 * u if u != 0 else 0.0
    return u * math.log(u * u + a * a) - 2 * u + 2 * a * math.atan(u / a)


def pulse_potential(x, t1, t2, h, er):
    """Potential at x (times eps0) of a unit charge density on [t1, t2], both on the sheet."""
    k = (er - 1) / (er + 1)
    total, weight = 0.0, 1.0
    m = 1
    while abs(weight) > 1e-16 and m < 100000:
        a1, a0 = 2 * m * h, 2 * (m - 1) * h
        total += weight * ((primitive(x - t1, a1) - primitive(x - t2, a1)) -
                           (primitive(x - t1, a0) - primitive(x - t2, a0)))
        weight *= -k
        m += 1
    return total / (2 * math.pi * (er + 1))


def solve(a, b):
    n = len(a)
    a = [row[:] for row in a]
    b = b[:]
    for k in range(n):
        p = max(range(k, n), key=lambda i: abs(a[i][k]))
        a[k], a[p] = a[p], a[k]
        b[k], b[p] = b[p], b[k]
        for i in range(k + 1, n):
            f = a[i][k] / a[k][k]
            if f:
                for j in range(k, n):
                    a[i][j] -= f * a[k][j]
                b[i] -= f * b[k]
    x = [0.0] * n
    for k in range(n - 1, -1, -1):
        x[k] = (b[k] - sum(a[k][j] * x[j] for j in range(k + 1, n))) / a[k][k]
    return x


def coupler(n_strips, w, s, h, er):
    pulses, strip_of = [], []
    left = -(n_strips * w + (n_strips - 1) * s) / 2
    for k in range(n_strips):
        l = left + k * (w + s)
        edges = [l + w * (1 - math.cos(math.pi * i / PULSES)) / 2 for i in range(PULSES + 1)]
        for i in range(PULSES):
            pulses.append((edges[i], edges[i + 1]))
            strip_of.append(k)
    charges = {}
    for eps in (er, 1.0):
        a = [[pulse_potential((p[0] + p[1]) / 2, q[0], q[1], h, eps) for q in pulses] for p in pulses]
        for mode, volts in (("e", [1.0] * len(pulses)),
                            ("o", [1.0 if k % 2 == 0 else -1.0 for k in strip_of])):
            q = solve(a, volts)
            charges[(eps, mode)] = sum(qi * (p[1] - p[0]) for qi, p, k in zip(q, pulses, strip_of) if k % 2 == 0)
    c, eps0 = 299792458.0, 8.8541878128e-12
    ze = 1 / (c * eps0 * math.sqrt(charges[(er, "e")] * charges[(1.0, "e")]))
    zo = 1 / (c * eps0 * math.sqrt(charges[(er, "o")] * charges[(1.0, "o")]))
    return ze, zo


# The couplers that kezline designs for these targets (4 and 6 strips, zero thickness): N, W, S, H, ER.
CASES = [
    (4, 1.94917, 1.7931, 25, 9.8),    # 3 dB, 50 ohm, 25 mil alumina
    (4, 1.20315, 1.47463, 15, 10.2),  # 3.5 dB, 50 ohm
    (4, 2.85708, 6.78948, 25, 9.8),   # 6 dB, 50 ohm
    (6, 0.30801, 1.45995, 25, 9.8),   # 3 dB, 50 ohm, six strips
]

if __name__ == "__main__":
    with open("lange_field_solution.csv", "w") as out:
        out.write("N,W,S,H,ER,ZE,ZO,Z0,coupling_dB\n")
        for n, w, s, h, er in CASES:
            ze, zo = coupler(n, w, s, h, er)
            out.write("%d,%g,%g,%g,%g,%.4f,%.4f,%.4f,%.4f\n" %
                      (n, w, s, h, er, ze, zo, math.sqrt(ze * zo), -20 * math.log10((ze - zo) / (ze + zo))))
