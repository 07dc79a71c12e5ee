# The clipper (clipper.ckt) has no memory: at each instant its voltage v solves
# (E sin(wt) - v) / 50 = 2 IS sinh(v / VT), which bisection solves to round-off; the Fourier sums
# over 4096 samples of that smooth periodic waveform give its lines. python3 clipper_truth.py
# prints the rows of clipper_truth.csv (peak volts at the port, 298 K).
import math

K, Q, T, IS, R, M = 1.380649e-23, 1.602176634e-19, 298.0, 1e-14, 50.0, 4096
VT = K * T / Q


def volts(s):
    lo, hi = -abs(s) - 1e-12, abs(s) + 1e-12
    for _ in range(200):
        m = 0.5 * (lo + hi)
        if (s - m) / R - 2 * IS * math.sinh(m / VT) > 0:
            lo = m
        else:
            hi = m
    return 0.5 * (lo + hi)


for level in (1.0, 5.0):
    v = [volts(level * math.sin(2 * math.pi * j / M)) for j in range(M)]
    for h in (1, 3):
        c = sum(x * complex(math.cos(2 * math.pi * h * j / M), -math.sin(2 * math.pi * h * j / M))
                for j, x in enumerate(v)) * 2 / M
        print("%g,%d,%.10e" % (level, h, abs(c)))
