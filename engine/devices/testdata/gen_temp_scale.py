#!/usr/bin/env python3
"""Writes temp_scale.csv: the temperature formulas of the device models evaluated by mpmath at 30
digits, for temp_scale_test.cpp.

Each row is one call: a formula number, its arguments (unused ones 0) and the value. The formulas
are written out here from their definitions; the inputs and the engine's constants (Boltzmann's
constant, the elementary charge, the band-gap slope 7.02e-4 and the base 1.01) enter as the
doubles the engine holds, so the reference is the exact value of each formula for exactly what
the engine computes with. Run by hand when the grid must change:
    python3 gen_temp_scale.py > temp_scale.csv
"""
import itertools

import mpmath as mp

mp.mp.dps = 30

K = mp.mpf(1.380622e-23)
Q = mp.mpf(1.6021917e-19)
GAP_SLOPE = mp.mpf(7.02e-4)
GAP_OFFSET = mp.mpf(1108)
BASE = mp.mpf(1.01)
CAP_SLOPE = mp.mpf(4e-4)


def d(x):
    return mp.mpf(float(x))


def vt(t):
    return t * K / Q


def eg(x, eg0):
    return eg0 - GAP_SLOPE * x * x / (x + GAP_OFFSET)


def exp_coef(t, tn, p, tc):
    return p * BASE ** ((t - tn) * tc)


def quad_coef(t, tn, p, tc1, tc2):
    dt = t - tn
    return p * (1 + tc1 * dt + tc2 * dt * dt)


def pow_factor(t, tn, a, b):
    return max(mp.mpf(0), 1 + a * (t - tn)) ** b


def junc_pot(t, tn, pb, eg0):
    r = t / tn
    return r * pb - 3 * vt(t) * mp.log(r) + eg(t, eg0) - r * eg(tn, eg0)


def junc_cap(t, tn, c, m, pbt, pb):
    return c * (1 + m * (CAP_SLOPE * (t - tn) + 1 - pbt / pb))


def sat_cur(t, tn, i_s, eg0, xti, n):
    r = t / tn
    x = (r - 1) * eg(t, eg0) / (n * vt(t))
    e = mp.exp(x) if x <= 50 else mp.exp(50) * (1 + (x - 50))
    return i_s * e * r ** (xti / n)


def poly(x, a, b):
    return 1 + x * (a + b * x)


def lin(p, a, b):
    return p * (1 + a * b)


# Formula numbers as temp_scale_test.cpp reads them.
FORMULAS = {1: exp_coef, 2: quad_coef, 3: quad_coef, 4: pow_factor, 5: junc_pot, 6: junc_cap,
            7: sat_cur, 8: poly, 9: lin}

rows = []


def add(number, *args):
    value = FORMULAS[number](*[d(a) for a in args])
    rows.append((number, list(args) + [0.0] * (6 - len(args)), value))


TEMPS = [(200.0, 300.0), (300.15, 300.0), (398.5, 300.0), (500.0, 250.0), (250.0, 398.5), (1000.0, 200.0)]
for (t, tn) in TEMPS:
    for tc in (0.3, -1.2):
        add(1, t, tn, 2.5, tc)
    add(2, t, tn, 1e-3, 3e-3, -1.5e-6)
    add(3, t, tn, 47.0, -2e-3, 4e-6)
    for a, b in ((1e-3, 1.5), (-4e-4, -0.7)):
        add(4, t, tn, a, b)
    for eg0, pb in ((0.69, 0.5), (1.11, 0.7), (1.43, 0.9)):
        add(5, t, tn, pb, eg0)
        pbt = float(junc_pot(d(t), d(tn), d(pb), d(eg0)))
        for m in (0.33, 0.5):
            add(6, t, tn, 1e-12, m, pbt, pb)
        for xti, n in itertools.product((2.0, 3.0), (1.0, 1.8)):
            add(7, t, tn, 1e-14, eg0, xti, n)
for x, a, b in ((25.0, 3e-3, 1e-6), (-73.5, 1.2e-2, -4e-5)):
    add(8, x, a, b)
for p, a, b in ((12.0, 3e-3, 98.5), (1e-9, -2e-3, 150.0)):
    add(9, p, a, b)

print("# formula,a1,a2,a3,a4,a5,a6,value: the temperature formulas by mpmath at 30 digits "
      "(gen_temp_scale.py)")
for number, args, value in rows:
    print("%d,%s,%s" % (number, ",".join("%.17g" % a for a in args), mp.nstr(value, 25)))
