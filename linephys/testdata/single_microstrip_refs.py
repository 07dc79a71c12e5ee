# Reference values of the single-microstrip laws for microstrip_test, mslosses_test and
# mssection_test: each law written out in plain double arithmetic with its coefficients as the
# models store them (seven or fewer digits: single precision widened to double; more digits:
# as written); and the open line's published laws in full precision, the truth of an open section.
# Run with python3; prints the values the tests hold.
import math
import struct


def sp(x):
    return struct.unpack('f', struct.pack('f', x))[0]


PI = sp(math.pi)


def z01ms(u):
    f = 6.0
    if u > 1.0:
        f = 6.0 * (1.0 + 0.047197551 * math.exp(-(sp(30.666) / u) ** sp(0.7528)))
    return sp(59.95913) * math.log(f / u + math.sqrt(u * u + 4.0) / u)


def effms(u, hc, t, er):
    u4 = u ** 4
    a = 1.0 + math.log((u4 + (u / 52.0) ** 2) / (u4 + sp(0.432))) / 49.0 + \
        math.log(1.0 + (u / sp(18.1)) ** 3) / sp(18.7)
    b = sp(0.564) * ((er - sp(0.9)) / (er + 3.0)) ** sp(0.053)
    q = (1.0 + 10.0 / u) ** (-a * b)
    if t >= sp(1e-8):
        q -= sp(0.4412712) * t / math.sqrt(u)
    if hc < sp(39.999):
        q *= math.tanh(sp(1.04273) + sp(0.12128) * hc - sp(1.16401) / hc)
    return ((er + 1.0) + (er - 1.0) * q) / 2.0


def delu1(u, t):
    if t < sp(1e-8):
        return 0.0
    T = math.tanh(math.sqrt(sp(6.517) * u)) ** 2
    return (t / PI) * math.log(1.0 + 4.0 * math.exp(1.0) * T / t)


def effrq_kobayashi(W, H, F, ER, EE0):
    u = W / H
    hmm = H * sp(25.4)
    fTM0 = 1.4989625e11 * math.atan(ER * math.sqrt((EE0 - 1.0) / (ER - EE0))) / (PI * hmm * math.sqrt(ER - EE0))
    f50 = fTM0 / (sp(0.75) + (sp(0.75) - sp(0.332) / ER ** sp(1.73)) * u)
    inv = 1.0 / (1.0 + u)
    m0 = 1.0 + inv + sp(0.31) * inv ** 3
    x = F * 1e9 / f50
    mc = 1.0 if u > sp(0.7) else 1.0 + (sp(1.4) * inv) * (sp(0.15) - sp(0.235) * math.exp(-sp(0.45) * x))
    return ER - (ER - EE0) / (1.0 + x ** (m0 * mc))


def weff1_open_thin(W, H, er, c, f):
    # T = 0 and no cover: ua = ur = u.
    u = W / H
    Z = z01ms(u)
    eer = effms(u, 100.0, 0.0, er)
    Z0 = Z / math.sqrt(eer)
    ee = eer
    weq = H * 376.73431 / (Z0 * math.sqrt(ee))
    fp = 0.5 * c / (weq * math.sqrt(ee))
    return W + (weq - W) / (1.0 + (f / fp) ** sp(1.4))


def coth_single(x):
    t = sp(math.tanh(sp(x)))
    return sp(1.0 / t)


def atanh_ln(d):
    return math.log((1.0 + d) / (1.0 - d)) / 2.0


def dz0du(u, t, hc):
    hc = min(hc, 40.0)
    x = hc + 1.0
    ua = max(u + delu1(u, t), 1e-15)
    p = (sp(30.666) / ua) ** sp(0.7528)
    f = 6.0 if ua <= 1.0 else 6.0 * (1.0 + 0.047197551 * math.exp(-p))
    sq = math.sqrt(ua * ua + 4.0)
    S1 = ((f - 6.0) * sp(0.7528) * p - f - 4.0 / sq) / (6.283185308 * ua * (f + sq))
    x2 = x * x
    d = ((sp(0.177) - sp(0.027) * ua) * ua + sp(0.012)) * ua / x2
    a = sp(1.192) + sp(0.706) * math.sqrt(x) - sp(1.389) / x
    Zc = 270.0 * (1.0 - math.tanh(a))
    Q, dd = sp(1.019), 0.0
    if d > 0.0:
        Q = sp(1.019) - atanh_ln(d)
        dd = ((sp(0.354) - sp(0.081) * ua) * ua + sp(0.012)) / ((1.0 - d * d) * x2)
    dZc = -270.0 * (sp(0.353) / math.sqrt(x) + sp(1.389) / x2) / math.cosh(a) ** 2
    S2 = (Q * dZc + 2.0 * Zc * d / ((d * d - 1.0) * x2)) / sp(376.99)
    s = sp(math.sqrt(sp(6.517) * u))
    cth = coth_single(s)
    A = sp(4.0 * math.exp(1.0)) / (cth * cth * t)
    B = math.log(1.0 + A) / 3.141592654 + ua + 1.0
    Gf = B - A * ((t + 1.0) - s * (1.0 / u + 1.0) * t / (math.sinh(s) * math.cosh(s))) / (3.141592654 * (A + 1.0))
    return Gf * (dd * Zc * 0.002652582384518567 - S1) + (hc - 1.0) * S2


print('EfFrq Kobayashi W=H=0.025 F=30 ER=25 EE0=16: %.17g' % effrq_kobayashi(0.025, 0.025, 30.0, 25.0, 16.0))
print('EfFrq Kobayashi W=0.0125 H=0.025 F=30 ER=40 EE0=24: %.17g' % effrq_kobayashi(0.0125, 0.025, 30.0, 40.0, 24.0))
print('Weff1 W=H=1 er=9.8 c=3e11 f=20e9: %.17g' % weff1_open_thin(1.0, 1.0, 9.8, 3e11, 20e9))
print('DZ0dU u=1 t=0.01 hc=5: %.17g' % dz0du(1.0, 0.01, 5.0))
print('DZ0dU u=0.5 t=0.02 hc=2: %.17g' % dz0du(0.5, 0.02, 2.0))


def hammerstad_jensen_open(u, er):
    # The published open-microstrip laws in full precision (f(u) and eta0 = mu0 c as written by
    # Hammerstad and Jensen), not the models' stored coefficients: the truth mssection_test holds
    # an open section to.
    eta0 = 299792458.0 * 4e-7 * math.pi
    f = 6.0 + (2.0 * math.pi - 6.0) * math.exp(-(30.666 / u) ** 0.7528)
    z01 = eta0 / (2.0 * math.pi) * math.log(f / u + math.sqrt(1.0 + (2.0 / u) ** 2))
    a = 1.0 + math.log((u ** 4 + (u / 52.0) ** 2) / (u ** 4 + 0.432)) / 49.0 + math.log(1.0 + (u / 18.1) ** 3) / 18.7
    b = 0.564 * ((er - 0.9) / (er + 3.0)) ** 0.053
    ee = (er + 1.0) / 2.0 + (er - 1.0) / 2.0 * (1.0 + 10.0 / u) ** (-a * b)
    return z01 / math.sqrt(ee), ee


for u, er in ((1.0, 9.8), (0.5, 2.2), (3.0, 4.4), (0.2, 12.9)):
    print('Hammerstad-Jensen open u=%g er=%g: Z0 %.17g ee %.17g' % ((u, er) + hammerstad_jensen_open(u, er)))
