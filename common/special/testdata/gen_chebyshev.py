#!/usr/bin/env python3
"""Chebyshev coefficients of the Bessel approximations in chebyshev.cpp, by Chebyshev
projection at 50 digits with mpmath.

Each series is f(u) = sum_k c_k T_k(u) for u in [-1, 1]; the code evaluates it by the Clenshaw
recurrence with t = 2u given directly (x^2/16 - 2, 256/x^2 - 2, 20/x - 2). Terms below 1e-17 of
the largest are dropped. Prints the C++ tables; run by hand when a table must change.
"""
import mpmath as mp

mp.mp.dps = 50
# The exact asymptotic constants; the code writes them with seven or eight digits (0.3989423,
# 0.7853982, 2.3561945, 0.62665707), which costs it about 1e-7 of relative accuracy.
A = 1 / mp.sqrt(2 * mp.pi)
PHI0 = mp.pi / 4
PHI1 = 3 * mp.pi / 4
AK = mp.sqrt(mp.pi / 2) / 2
NODES = 60


def project(f):
    n = NODES
    c = []
    vals = []
    for j in range(n):
        theta = mp.pi * (j + mp.mpf(1) / 2) / n
        vals.append((theta, f(mp.cos(theta))))
    for k in range(n):
        s = mp.fsum(v * mp.cos(k * th) for th, v in vals)
        c.append(2 * s / n * (mp.mpf(1) / 2 if k == 0 else 1))
    big = max(abs(x) for x in c)
    while abs(c[-1]) < big * mp.mpf("1e-17"):
        c.pop()
    return c


def small(u):  # x from u = x^2/32 - 1
    return mp.sqrt(32 * (u + 1))


def large(u):  # x from u = 128/x^2 - 1
    return mp.sqrt(128 / (u + 1))


def kx(u):  # x from u = 10/x - 1
    return 10 / (u + 1)


def pq(order, phi):
    def p(u):
        x = large(u)
        ch = x - phi
        return mp.sqrt(x) / A * (mp.besselj(order, x) * mp.cos(ch) + mp.bessely(order, x) * mp.sin(ch))

    def q(u):
        x = large(u)
        ch = x - phi
        return x / 8 * mp.sqrt(x) / A * (-mp.besselj(order, x) * mp.sin(ch) + mp.bessely(order, x) * mp.cos(ch))

    return p, q


series = {}
series["kJ0Small"] = project(lambda u: mp.besselj(0, small(u)))
series["kJ0P"], series["kJ0Q"] = [project(f) for f in pq(0, PHI0)]
series["kJ1Small"] = project(lambda u: mp.besselj(1, small(u)) / small(u))
series["kJ1P"], series["kJ1Q"] = [project(f) for f in pq(1, PHI1)]
series["kK0SmallA"] = project(lambda u: mp.besselk(0, small(u)) + mp.besseli(0, small(u)) * mp.log(small(u) / 8))
series["kK0SmallB"] = project(lambda u: mp.besseli(0, small(u)))
series["kK0Large"] = project(lambda u: mp.besselk(0, kx(u)) * mp.sqrt(kx(u)) * mp.exp(kx(u)) / AK)
series["kK1SmallA"] = project(lambda u: mp.besseli(1, small(u)) / small(u))
series["kK1SmallB"] = project(
    lambda u: (1 / small(u) + mp.besseli(1, small(u)) * mp.log(small(u) / 8) - mp.besselk(1, small(u))) / small(u))
series["kK1Large"] = project(lambda u: mp.besselk(1, kx(u)) * mp.sqrt(kx(u)) * mp.exp(kx(u)) / AK)

for name, c in series.items():
    print("constexpr std::array<double, %d> %s{" % (len(c), name))
    for v in c:
        print("    %s," % mp.nstr(v, 17, min_fixed=0, max_fixed=0))
    print("};")
