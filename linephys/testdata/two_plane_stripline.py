#!/usr/bin/env python3
"""Reference impedances of a zero-thickness strip centred between two ground planes.

For a strip of width w between planes b apart, Z = (eta0/4) * K(k)/K(k') with k = sech(pi*w/(2b)).
The line models' low-cover form takes the strip at height h under a cover at h above it, so
b = 2h and u = w/h gives k = sech(pi*u/4). eta0/4 is written with the models' constants,
1/(2*c*2*eps0), with 2*eps0 and c as the models store them (single precision), so that the
comparison tests the elliptic ratio and not the choice of constants.

Writes two_plane_stripline.csv: u, k, K(k), K(k'), Z in ohms (20 significant digits).
"""
import struct

import mpmath as mp

mp.mp.dps = 40


def single(x):
    return struct.unpack("f", struct.pack("f", x))[0]


TWO_EPS0 = mp.mpf(single(1.7708e-11))
LIGHT = mp.mpf(299792512)
QUARTER_ETA = 1 / (2 * LIGHT * TWO_EPS0)

US = ["0.05", "0.1", "0.2", "0.5", "1", "1.5", "2", "3", "4", "5", "6", "8"]

with open("two_plane_stripline.csv", "w") as out:
    out.write("# u, k = sech(pi*u/4), K(k), K(k'), Z = K(k)/K(k')/(2*c*2*eps0) ohms\n")
    for text in US:
        u = mp.mpf(text)
        k = mp.sech(mp.pi * u / 4)
        kp = mp.tanh(mp.pi * u / 4)
        Kk = mp.ellipk(k**2)      # mpmath takes the parameter m = k^2
        Kkp = mp.ellipk(kp**2)
        z = QUARTER_ETA * Kk / Kkp
        out.write(", ".join([text] + [mp.nstr(v, 20) for v in (k, Kk, Kkp, z)]) + "\n")
print("quarter eta0 =", mp.nstr(QUARTER_ETA, 12))
