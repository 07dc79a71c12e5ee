#!/usr/bin/env python3
"""Reference values of the Kirschning-Jansen coupled-microstrip laws, computed in 40-digit
arithmetic with every coefficient exact as written (the C++ models widen single-precision
coefficients, which moves results in the seventh digit).

Zero strip thickness, no cover. Columns: u, g, er, H (inch), F (GHz), then the static even and
odd impedances and permittivities and the permittivities at F.

Run: python3 coupled_microstrip_kj.py > coupled_microstrip_kj.csv   (mpmath 1.3)
"""
from mpmath import mp, mpf, log, exp, sqrt, atan, pi

mp.dps = 40
M = mpf


def ee_single(u, er):
    """Hammerstad-Jensen static effective permittivity of a single strip."""
    a = 1 + log((u**4 + (u / 52) ** 2) / (u**4 + M("0.432"))) / 49 + log(1 + (u / M("18.1")) ** 3) / M("18.7")
    b = M("0.564") * ((er - M("0.9")) / (er + 3)) ** M("0.053")
    q = (1 + 10 / u) ** (-a * b)
    return ((er + 1) + (er - 1) * q) / 2


def z_air(u):
    """Hammerstad-Jensen impedance of a strip in air."""
    f = 6 + (2 * pi - 6) * exp(-((M("30.666") / u) ** M("0.7528")))
    return M("59.95913") * log(f / u + sqrt(1 + (2 / u) ** 2))


def even_odd_ee(u, g, er):
    ee0 = ee_single(u, er)
    v = u * (20 + g**2) / (10 + g**2) + g * exp(-g)
    ae = 1 + log((v**4 + (v / 52) ** 2) / (v**4 + M("0.432"))) / 49 + log(1 + (v / M("18.1")) ** 3) / M("18.7")
    be = M("0.564") * ((er - M("0.9")) / (er + 3)) ** M("0.053")
    eee = (er + 1) / 2 + (er - 1) / 2 * (1 + 10 / v) ** (-ae * be)
    ao = M("0.7287") * (ee0 - (er + 1) / 2) * (1 - exp(-M("0.179") * u))
    bo = M("0.747") * er / (M("0.15") + er)
    co = bo - (bo - M("0.207")) * exp(-M("0.414") * u)
    do = M("0.593") + M("0.694") * exp(-M("0.562") * u)
    eeo = ((er + 1) / 2 + ao - ee0) * exp(-co * g**do) + ee0
    return eee, eeo


def even_odd_z(u, g, er):
    ee0 = ee_single(u, er)
    za = z_air(u)
    zl = za / sqrt(ee0)
    eee, eeo = even_odd_ee(u, g, er)
    q1 = M("0.8695") * u ** M("0.194")
    q2 = 1 + M("0.7519") * g + M("0.189") * g ** M("2.31")
    q3 = M("0.1975") + (M("16.6") + (M("8.4") / g) ** 6) ** (-M("0.387")) + log(g**10 / (1 + (g / M("3.4")) ** 10)) / 241
    q4 = 2 * q1 / (q2 * (exp(-g) * u**q3 + (2 - exp(-g)) * u ** (-q3)))
    ze = zl * sqrt(ee0 / eee) / (1 - za * q4 / M("376.73431"))
    q5 = M("1.794") + M("1.14") * log(1 + M("0.638") / (g + M("0.517") * g ** M("2.43")))
    q6 = M("0.2305") + log(g**10 / (1 + (g / M("5.8")) ** 10)) / M("281.3") + log(1 + M("0.598") * g ** M("1.154")) / M("5.1")
    q7 = (10 + 190 * g**2) / (1 + M("82.4") * g**3)
    q8 = exp(-M("6.5") - M("0.95") * log(g) - (g / M("0.15")) ** 5)
    q9 = log(q7) * (q8 + 1 / M("16.5"))
    q10 = q4 - q5 / q2 * exp(q6 * log(u) * u ** (-q9))
    zo = zl * sqrt(ee0 / eeo) / (1 - za * q10 / M("376.73431"))
    return ze, zo, eee, eeo


def dispersion(u, g, er, h_inch, f_ghz, eee, eeo):
    fn = M("25.4") * h_inch * f_ghz
    p1 = M("0.27488") + (M("0.6315") + M("0.525") / (1 + M("0.0157") * fn) ** 20) * u - M("0.065683") * exp(-M("8.7513") * u)
    p2 = M("0.33622") * (1 - exp(-M("0.03442") * er))
    p3 = M("0.0363") * exp(-M("4.6") * u) * (1 - exp(-((fn / M("38.7")) ** M("4.97"))))
    p4 = 1 + M("2.751") * (1 - exp(-((er / M("15.916")) ** 8)))
    p5 = M("0.334") * exp(-M("3.3") * (er / 15) ** 3) + M("0.746")
    p6 = p5 * exp(-((fn / 18) ** M("0.368")))
    p7 = 1 + M("4.069") * p6 * g ** M("0.479") * exp(-M("1.347") * g ** M("0.595") - M("0.17") * g ** M("2.5"))
    fe = p1 * p2 * ((p3 * p4 + M("0.1844") * p7) * fn) ** M("1.5763")
    p8 = M("0.7168") * (1 + M("1.076") / (1 + M("0.0576") * (er - 1)))
    p9 = p8 - M("2.486") / pi * (1 - exp(-((fn / 20) ** M("1.424")))) * atan(M("2.481") * (er / 8) ** M("0.946"))
    p10 = M("0.242") * (er - 1) ** M("0.55")
    p11 = 2 / pi * (exp(-M("0.3401") * fn) - 1) * atan(M("1.263") * (u / 3) ** M("1.629"))
    p12 = p9 + (1 - p9) / (1 + M("1.183") * u ** M("1.376"))
    p13 = M("1.695") * p10 / (M("0.414") + M("1.605") * p10)
    p14 = M("0.8928") + M("0.1072") * (1 - exp(-M("0.42") * (fn / 20) ** M("3.215")))
    p15 = abs(1 - M("0.8928") * (1 + p11) * p12 * exp(-p13 * g ** M("1.092")) / p14)
    fo = p1 * p2 * ((p3 * p4 + M("0.1844")) * fn * p15) ** M("1.5763")
    return er - (er - eee) / (1 + fe), er - (er - eeo) / (1 + fo)


CASES = [
    # u, g, er, H (inch), F (GHz)
    ("0.1", "0.05", "2.2", "0.01", "10"),
    ("0.5", "0.2", "4.4", "0.025", "5"),
    ("1", "0.5", "9.8", "0.025", "10"),
    ("1", "1", "9.8", "0.025", "20"),
    ("2", "0.1", "12.9", "0.01", "30"),
    ("3", "2", "3.0", "0.03", "2"),
    ("8", "3", "6.15", "0.05", "8"),
    ("0.3", "0.9", "1.0", "0.02", "10"),
]


def main():
    print("u,g,er,H,F,Ze,Zo,eee,eeo,eeef,eeof")
    for case in CASES:
        u, g, er, h, f = (M(x) for x in case)
        ze, zo, eee, eeo = even_odd_z(u, g, er)
        eeef, eeof = dispersion(u, g, er, h, f, eee, eeo)
        values = list(case) + [mp.nstr(x, 17) for x in (ze, zo, eee, eeo, eeef, eeof)]
        print(",".join(values))


if __name__ == "__main__":
    main()
