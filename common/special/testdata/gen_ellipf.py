#!/usr/bin/env python3
"""Writes ellipf_mpmath.csv: F(phi, k) by mpmath at 30 digits for the quadrature test."""
import mpmath as mp

mp.mp.dps = 30
with open("ellipf_mpmath.csv", "w") as f:
    f.write("# phi,k,F(phi,k) from mpmath.ellipf(phi, m=k^2) at 30 digits (gen_ellipf.py)\n")
    for phi in [0.1, 0.5, 1.0, 1.5, float(mp.pi / 2), 2.0, 3.5, -0.7, 7.0]:
        for k in [0.0, 0.3, 0.7, 0.95, 0.999]:
            f.write("%.17g,%.17g,%s\n" % (phi, k, mp.nstr(mp.ellipf(phi, k * k), 20)))
