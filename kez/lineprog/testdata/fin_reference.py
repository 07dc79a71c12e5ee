#!/usr/bin/env python3
"""Reference values of the fin-line closed forms, computed in double precision from the
published formulas, independently of the C++ models. Prints one row per case:
medium f(Hz) W H A B1 ER -> Keff lambda/lambda0 Z0 conductor-loss(dB/cm, t=0.0017 cm, Rs=0.05)."""
import math

C = 2.997925e10  # cm/s
PI = math.pi


def common(f, W, H, A, B1):
    lam0 = C / f
    v = math.log(A / H)
    p = H / A
    r = W / B1
    Cc = math.log(1.0 / math.sin(PI * r / 2.0))
    return lam0, v, p, r, Cc


def lam_c(A, B1, factor):
    return 2 * A * math.sqrt(1 + (4 / PI) * (B1 / A) * (1 + 0.2 * math.sqrt(B1 / A)) * factor)


def isf(f, W, H, A, B1, ER):
    lam0, v, p, r, Cc = common(f, W, H, A, B1)
    if r >= 0.25:
        F1 = 0.0209695 * v**3 - 0.170823 * v**2 + 0.60167 * v + 1.477297
        F2 = -0.2311338 * v**3 + 1.324553 * v**2 - 0.837274 * v + 0.112267
    else:
        F1 = -0.6700156 * v**3 + 3.318579 * v**2 - 4.543 * v + 4.015691
        F2 = 0.479574 * v**3 - 2.275511 * v**2 + 4.46914 * v - 2.61026
    lc = lam_c(A, B1, Cc)
    K = 1 + (ER - 1) * p * (F1 + Cc * F2) - (lam0 / lc) ** 2
    lr = 1 / math.sqrt(K)
    Z = lr * 120 * PI**2 * (B1 / lc) / (math.tan(PI * A / (2 * lc)) + 2 * (B1 / lc) * Cc)
    return K, lr, Z


def bif(f, W, H, A, B1, ER):
    lam0, v, p, r, Cc = common(f, W, H, A, B1)
    if r >= 0.75:
        P = -3.185 * v**3 + 28.86 * v**2 - 65.51 * v + 53.4
        Q = 0.0
    elif r >= 1 / 6:
        P = 0.3 * v**3 - 3.155 * v**2 + 13.46 * v - 13.34
        Q = -0.33 * v**3 + 2.95 * v**2 - 7.8 * v + 7.1
    else:
        P = -1.156 * v**3 + 11.4 * v**2 - 23.98 * v + 17.63
        Q = 1.834 * v**3 - 18.18 * v**2 + 44.86 * v - 33.56
    if r >= 0.5:
        F1 = 0.1114 * v + 1.8
        F2 = 1.666 * v - 2.125
    else:
        F1 = 2.554 * math.sin(0.567 * v)
        F2 = 0.392 * v**2 - 0.8 * v + 0.366
    lc = lam_c(A, B1, p * Q + (1 + p * P) * Cc)
    K = 1 + (ER - 1) * p * (F1 + Cc * F2) - (lam0 / lc) ** 2
    lr = 1 / math.sqrt(K)
    Z = 2 * lr * 120 * PI**2 * (B1 / lc) / (
        B1 * math.sin(PI * H / lc) / W + math.cos(PI * H / lc) * (2 * (B1 / lc) * Cc + math.tan(PI * (A - H) / (2 * lc))))
    return K, lr, Z


def unf(f, W, H, A, B1, ER):
    lam0, v, p, r, Cc = common(f, W, H, A, B1)
    t = B1 / lam0
    if r > 0.3:
        u = 0.372 * t + 0.914
        w = -0.763 * t**2 + 0.58 * t + 0.0775 * v**2 - 0.668 * v + 1.262
    else:
        u = 0.138 * t + 0.873
        w = 0.17 * t + 0.0098
    D = 2.42 * math.sin(0.556 * v)
    E = 0.4020974 * v**2 - 0.7684487 * v + 0.3932021
    lc = lam_c(A, B1, Cc)
    if abs(ER - 2.22) <= 0.2:
        K = 1 + (ER - 1) * p * (D + Cc * E) - (lam0 / lc) ** 2
    else:
        if r > 0.5:
            F1 = 0.0452 * v + 1.8257
            F2 = -0.5148 * v**2 + 4.2145 * v - 5.09
        else:
            F1, F2 = D, E
        keq = 1 + (ER - 1) * p * (F1 + Cc * F2)
        q = (keq - 1) / (ER - 1)
        s = q / PI**2
        U = (math.sqrt(((0.015 - 0.000137 * q**2) * q**2 + 0.0466) * q**2 + 0.0666) + s) ** (1 / 3)
        V = (U**3 - 2 * s) ** 0.333333
        G = q / 3 + U - V
        m = PI * lc * math.sqrt((ER - 1) * G * (3 - 2 * G) / 12)
        I = B1 / (lc * math.sqrt(keq))
        K = keq + ((m / lc) ** 2 + 1 - keq) * (t - I) / (B1 / m - I) - (lam0 / lc) ** 2
    lr = 1 / math.sqrt(K)
    Z = 240 * PI**2 * (B1 / A) * (Cc * w + u) / ((0.385 * Cc + 1.762) ** 2 * math.sqrt(K))
    return K, lr, Z


def ellipk(k):
    a, b = 1.0, math.sqrt(1 - k * k)
    for _ in range(60):
        a, b = (a + b) / 2, math.sqrt(a * b)
    return PI / (2 * a)


def cond_loss(W, B1, t, K, Rs, bilateral):
    k = W / B1
    kp = math.sqrt(1 - k * k)
    kappa = 40 if bilateral else 20
    s = (PI + math.log(4 * PI * B1 * (B1 - W) / ((B1 + W) * t))) / B1 + (
        PI + math.log(4 * PI * W * (B1 - W) / ((B1 + W) * t))) / W
    return kappa * B1**2 * Rs * math.sqrt(K) * s / (480 * PI * ellipk(k) * ellipk(kp) * (B1 + W) * (B1 - W) * math.log(10))


MODELS = {"isf": (isf, False), "unf": (unf, False), "bif": (bif, True)}
A, B1, H = 0.7112, 0.3556, 0.0254
CASES = []
# Both sides of every branch boundary of W/B1 and of the permittivity rule.
for medium, ratios, ers in [("isf", [0.2499, 0.2501, 0.4], [2.22, 3.0]),
                            ("unf", [0.2999, 0.3001, 0.4999, 0.5001], [2.22, 2.41, 2.43, 3.0]),
                            ("bif", [1 / 6 - 1e-4, 1 / 6 + 1e-4, 0.4999, 0.5001, 0.7499, 0.7501], [2.22, 3.0])]:
    for r in ratios:
        for er in ers:
            CASES.append((medium, 35e9, r * B1, H, A, B1, er))
for c in CASES:
    model, bil = MODELS[c[0]]
    K, lr, Z = model(*c[1:])
    loss = cond_loss(c[2], c[5], 0.0017, K, 0.05, bil)
    print("{\"%s\", %.6e, %.9g, %.6g, %.6g, %.6g, %.4g, %.9g, %.9g, %.9g, %.9g}," % (c + (K, lr, Z, loss)))
