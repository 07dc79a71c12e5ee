#!/usr/bin/env python3
"""Reference values for the special-function tests, computed with mpmath at 40 digits.

Writes the CSV tables beside this script and prints the 12-digit K(i/100) and E(i/100) tables
that elliptic_tables.cpp holds. Run by hand when a table must change; the build never runs it.
"""
import csv
import os

import mpmath as mp

mp.mp.dps = 40
here = os.path.dirname(os.path.abspath(__file__))


def K(k):
    return mp.ellipk(mp.mpf(k) ** 2)  # mpmath takes the parameter m = k^2


def E(k):
    return mp.ellipe(mp.mpf(k) ** 2)


def write(name, header, rows):
    with open(os.path.join(here, name), "w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(header)
        for r in rows:
            w.writerow([mp.nstr(v, 17) if isinstance(v, mp.mpf) else v for v in r])


def kgrid():
    ks = [mp.mpf(i) / 200 for i in range(0, 200)]
    ks += [mp.mpf(x) for x in ("0.995", "0.999", "0.9999", "0.99999", "0.999999")]
    return ks


def ratio(k):
    k = mp.mpf(k)
    return K(k) / K(mp.sqrt(1 - k * k))


def elliptic():
    write("elliptic_k_e.csv", ["k", "K", "E"], [(k, K(k), E(k)) for k in kgrid()])
    ks = [mp.mpf(x) for x in ("0.0005", "0.001", "0.002", "0.005", "0.01", "0.02", "0.03", "0.04",
                              "0.999999", "0.99999", "0.9999")]
    ks += [mp.mpf(i) / 100 for i in range(5, 100)]
    ks += [mp.sqrt(2) / 2]
    write("elliptic_ratio.csv", ["k", "KoverKp"], [(k, ratio(k)) for k in ks])
    rows = []
    for k in ("0.1", "0.3", "0.5", "0.7", "0.8", "0.9", "0.95", "0.99", "0.999"):
        for u in ("0.1", "0.5", "1", "1.5", "2", "3", "-0.7"):
            kk, uu = mp.mpf(k), mp.mpf(u)
            rows.append((kk, uu, mp.ellipfun("sn", uu, m=kk * kk)))
    write("jacobi_sn.csv", ["k", "u", "sn"], rows)


def moduli():
    # Moduli of the conformal maps with their complements, K and K' at both ends of the range:
    # form 0 tanh a, 1 sech a, 2 tanh a / tanh b, 3 sinh a / sinh b, 4 tanh a * tanh b.
    # Enough digits that 1 - kp^2 keeps kp = 1e-130 apart from 1.
    mp.mp.dps = 320

    def km(m):
        return mp.ellipk(m)
    rows = []
    cases = [(0, a, 0) for a in ("1e-6", "0.01", "0.5", "2", "7.9", "15", "40", "300")]
    cases += [(1, a, 0) for a in ("1e-6", "0.01", "0.5", "2", "7.9", "15", "40", "300")]
    cases += [(2, a, b) for a, b in (("0.001", "80"), ("0.5", "0.5000001"), ("0.3", "0.9"), ("5", "5.00001"),
                                     ("1e-5", "1e-4"), ("20", "21"), ("0.05", "3"))]
    cases += [(3, a, b) for a, b in (("0.785", "14.1"), ("1.5", "80"), ("0.2", "0.2000002"), ("0.1", "0.3"),
                                     ("10", "10.5"), ("1e-4", "2"))]
    cases += [(4, a, b) for a, b in (("0.5", "0.7"), ("9", "12"), ("1e-4", "1e-3"), ("3", "40"), ("0.02", "8"))]
    for form, a, b in cases:
        # The doubles nearest to a and b, which is what the test reads back.
        a, b = mp.mpf(float(a)), mp.mpf(float(b))
        if form == 0:
            k, kp = mp.tanh(a), mp.sech(a)
        elif form == 1:
            k, kp = mp.sech(a), mp.tanh(a)
        elif form == 2:
            k = mp.tanh(a) / mp.tanh(b)
            kp = mp.sqrt(1 - k * k)
        elif form == 3:
            k = mp.sinh(a) / mp.sinh(b)
            kp = mp.sqrt(1 - k * k)
        else:
            k = mp.tanh(a) * mp.tanh(b)
            kp = mp.sqrt(1 - k * k)
        K, Kp = km(k * k), km(kp * kp)
        rows.append((form, a, b, k, kp, K, Kp))
    write("elliptic_moduli.csv", ["form", "a", "b", "k", "kp", "K", "Kp"], rows)
    mp.mp.dps = 40


def bessel():
    xs = [mp.mpf(x) for x in ("0.01", "0.1", "0.5", "1", "2", "3", "4", "5", "6", "7", "7.9", "8",
                              "8.1", "9", "10", "12", "15", "20", "25", "30", "40", "50")]
    write("bessel01.csv", ["x", "J0", "J1", "Y0", "Y1"],
          [(x, mp.besselj(0, x), mp.besselj(1, x), mp.bessely(0, x), mp.bessely(1, x)) for x in xs])
    rows = []
    nus = ["-5", "-3.7", "-2.5", "-1", "-0.5", "-0.25", "0", "0.3", "0.5", "1", "1.5", "2", "3.25",
           "5", "7.5", "10", "15", "20"]
    xs = ["0.1", "0.5", "1", "2", "5", "9.9", "10", "15", "20", "30", "49.9", "50", "60", "80", "100"]
    for nu in nus:
        for x in xs:
            rows.append((mp.mpf(nu), mp.mpf(x), mp.besselj(mp.mpf(nu), mp.mpf(x))))
    write("bessel_jnu.csv", ["nu", "x", "J"], rows)
    a_s = ["0.1", "0.5", "0.9", "1", "1.3", "1.5", "2", "2.5", "3.7", "5", "7.25", "10", "-0.5", "-1.5",
           "-2.3"]
    write("gamma.csv", ["a", "Gamma"], [(mp.mpf(a), mp.gamma(mp.mpf(a))) for a in a_s])
    pairs = [("0.5", "0.3"), ("2", "0.5"), ("1.5", "1.2"), ("0.5", "2"), ("3", "5"), ("0", "0.5"),
             ("0", "3"), ("-1", "0.7"), ("-2", "2.5")]
    write("gamma_upper.csv", ["a", "x", "Gamma_upper"],
          [(mp.mpf(a), mp.mpf(x), mp.gammainc(mp.mpf(a), mp.mpf(x))) for a, x in pairs])


def expint():
    xs = ["0.001", "0.01", "0.1", "0.3", "0.5", "0.9", "0.999", "1", "1.5", "2", "3", "5", "10", "20",
          "40", "60", "80", "-0.001", "-0.1", "-0.5", "-1", "-2", "-2.9", "-3", "-4", "-6", "-9",
          "-12", "-20"]
    rows = []
    for x in xs:
        x = mp.mpf(x)
        # E1 for x > 0; the principal value -Ei(-x) for x < 0.
        rows.append((x, mp.e1(x) if x > 0 else -mp.ei(-x)))
    write("expint.csv", ["x", "E1"], rows)


def log_series():
    # Chebyshev coefficients (in u = 578 t^2 - 1, |t| <= 1/17) of 2 (atanh t - t) / t^3, the
    # remainder series of the single-precision logarithm.
    def g(u):
        t = mp.sqrt((u + 1) / 578)
        return mp.mpf(2) / 3 if t == 0 else 2 * (mp.atanh(t) - t) / t ** 3
    print("log series")
    for j in range(6):
        print(mp.nstr(2 / mp.pi * mp.quad(lambda th: g(mp.cos(th)) * mp.cos(j * th), [0, mp.pi]), 9))


def tables():
    print("K table")
    for i in range(100):
        print(mp.nstr(K(mp.mpf(i) / 100), 12, min_fixed=-5, max_fixed=5) + ",")
    print("E table")
    for i in range(101):
        print(mp.nstr(E(mp.mpf(i) / 100), 12, min_fixed=-5, max_fixed=5) + ",")


if __name__ == "__main__":
    elliptic()
    moduli()
    bessel()
    expint()
    tables()
    log_series()
