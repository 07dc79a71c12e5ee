# The lines of the last whole periods of a uniformly sampled waveform (the transient decks beside
# it write one with wrdata): python3 lines.py FILE PERIOD NPER F1 [F...] prints, per frequency, its
# peak amplitude and its phase in degrees (the DC line prints as twice the mean).
import sys, math, cmath
f, period, nper = sys.argv[1], float(sys.argv[2]), int(sys.argv[3])
freqs = [float(x) for x in sys.argv[4:]]
t, v = [], []
for line in open(f):
    a = line.split()
    t.append(float(a[0])); v.append(float(a[1]))
dt = t[1] - t[0]
n = int(round(nper * period / dt))
tt, vv = t[-n:], v[-n:]
for fr in freqs:
    s = sum(x * cmath.exp(-2j * math.pi * fr * ti) for ti, x in zip(tt, vv)) * 2 / n
    print("%g %.12e %.6f" % (fr, abs(s), math.degrees(cmath.phase(s))))
