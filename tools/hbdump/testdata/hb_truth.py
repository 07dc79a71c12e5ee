#!/usr/bin/env python3
"""Reference values of the one-tone diode examples (examples/hb), by closed forms.

Not run by the tests: its output is kept in hb_truth.csv beside it. Needs mpmath.

Diode: i = IS (exp(v / (N VT)) - 1), VT = k T / q with k = 1.380622e-23, q = 1.6021917e-19,
T = 298 K. Line values follow x(t) = DC + sum Re(X_k exp(j k w t)); the current is the one
into the diode.

- rectifier (no capacitance): source A cos(wt) behind R = 50 Ohm; at every instant
  i = (N VT / R) W((R IS / (N VT)) exp((v_s + R IS) / (N VT))) - IS (W the Lambert function),
  v = v_s - R i; lines by the trapezoid rule over 512 samples of one period.
- DC: 5 V behind 1 kOhm, loaded by 1 MOhm: its Thevenin form in the same closed form.
- sweep: the rectifier at A = 0.2 .. 1.0 V and the 2-norm of the voltage lines 1..15.
"""
import mpmath as mp

mp.mp.dps = 30
K, Q, T = mp.mpf("1.380622e-23"), mp.mpf("1.6021917e-19"), mp.mpf(298)
VT = K * T / Q
IS, N = mp.mpf("1e-14"), 1
M = 512


def current(vs, r):
    nvt = N * VT
    return nvt / r * mp.lambertw(r * IS / nvt * mp.exp((vs + r * IS) / nvt)).real - IS


def lines(samples, count):
    out = []
    for k in range(count + 1):
        s = mp.fsum(x * mp.expjpi(-2 * mp.mpf(k) * m / M) for m, x in enumerate(samples))
        out.append(s / M if k == 0 else 2 * s / M)
    return out


def rectifier(a, r=mp.mpf(50)):
    i = [current(a * mp.cos(2 * mp.pi * m / M), r) for m in range(M)]
    v = [a * mp.cos(2 * mp.pi * m / M) - r * x for m, x in enumerate(i)]
    return lines(v, 15), lines(i, 15)


def row(name, quantity, k, z):
    im = mp.im(z) if abs(mp.im(z)) > 1e-20 else mp.mpf(0)
    print(f"{name},{quantity},{k},{mp.nstr(mp.re(z), 12)},{mp.nstr(im, 12)}")


print("file,quantity,line,re,im")
v, i = rectifier(mp.mpf(1))
for k in range(6):
    row("diode_rect", "v", k, v[k])
    row("diode_rect", "i", k, i[k])
r1, r2 = mp.mpf(1000), mp.mpf(1e6)
vth, rth = 5 * r2 / (r1 + r2), r1 * r2 / (r1 + r2)
idc = current(vth, rth)
row("diode_dc", "v", 0, vth - rth * idc)
row("diode_dc", "i", 0, idc)
for p in range(1, 6):
    v, _ = rectifier(mp.mpf(p) / 5)
    row("diode_sweep", "norm", p, mp.sqrt(mp.fsum(abs(z) ** 2 for z in v[1:])))
