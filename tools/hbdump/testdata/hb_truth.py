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
- oscillator (osc_negres.ckt): the tank node n sees G = 1/500 - 0.012 + 1e-12 + 1e-6 S (tank
  resistor, negative conductance, the controlled source's input, the port's 1 MOhm), 400 pF and
  5 nH, and two antiparallel branches of 1 Ohm and a diode, i(v) = current(v) - current(-v) by the
  closed form above. Harmonic balance of the odd lines 1..31 of v(t) = sum Re(V_k exp(j k w t))
  over 256 samples, with w and V_1 = A (real) as unknowns: Y(k w) V_k + I_k = 0, Newton's method
  with a difference Jacobian. Rows: the frequency, |V_1| of the tank node, and the DC value and
  |V_1| of the first diode's voltage v - 1 Ohm * current(v).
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


def oscillator():
    g = 1 / mp.mpf(500) - mp.mpf("0.012") + mp.mpf("1e-12") + mp.mpf("1e-6")
    c, l, rs, m = mp.mpf("400e-12"), mp.mpf("5e-9"), mp.mpf(1), 256
    ks = list(range(1, 32, 2))
    cosines = [[mp.cos(2 * mp.pi * k * j / m) for j in range(m)] for k in ks]
    sines = [[mp.sin(2 * mp.pi * k * j / m) for j in range(m)] for k in ks]

    def spectrum(x):
        return [mp.mpc(x[0], 0)] + [mp.mpc(x[2 * i], x[2 * i + 1]) for i in range(1, len(ks))]

    def wave(v):
        return [mp.fsum(z.real * cosines[i][j] - z.imag * sines[i][j] for i, z in enumerate(v)) for j in range(m)]

    def residual(x):
        v = spectrum(x)
        i_t = [current(u, rs) - current(-u, rs) for u in wave(v)]
        out = []
        for i, k in enumerate(ks):
            ik = 2 * mp.fsum(y * mp.mpc(cosines[i][j], -sines[i][j]) for j, y in enumerate(i_t)) / m
            z = (g + 1j * k * x[1] * c + 1 / (1j * k * x[1] * l)) * v[i] + ik
            out += [z.real, z.imag]
        return out

    x = [mp.mpf("0.75"), 1 / mp.sqrt(l * c)] + [mp.mpf(0)] * (2 * len(ks) - 2)
    for _ in range(12):
        r = residual(x)
        if mp.norm(mp.matrix(r)) < mp.mpf("1e-20"):
            break
        jac = mp.matrix(len(x), len(x))
        for j in range(len(x)):
            h = mp.mpf("1e-12") * (x[1] if j == 1 else 1)
            xp = list(x)
            xp[j] += h
            rp = residual(xp)
            for i in range(len(x)):
                jac[i, j] = (rp[i] - r[i]) / h
        dx = mp.lu_solve(jac, mp.matrix([-t for t in r]))
        x = [a + dx[i] for i, a in enumerate(x)]
    v = spectrum(x)
    diode = [u - rs * current(u, rs) for u in wave(v)]
    d0 = mp.fsum(diode) / m
    d1 = 2 * mp.fsum(y * mp.mpc(cosines[0][j], -sines[0][j]) for j, y in enumerate(diode)) / m
    row("osc_negres", "f", 1, x[1] / (2 * mp.pi))
    row("osc_negres", "v_tank", 1, abs(v[0]))
    row("osc_negres", "v", 0, d0)
    row("osc_negres", "v", 1, abs(d1))


oscillator()
