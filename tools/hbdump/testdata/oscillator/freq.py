# The frequency and fundamental of a transient peer's steady oscillation (colpitts.cir writes
# colpitts.dat): python3 freq.py colpitts.dat prints the frequency from the rising crossings of
# the collector voltage's mean over the whole periods between its first and last crossing, and
# the peak amplitude of the collector-emitter voltage's fundamental over those periods.
import sys, math, cmath
t, v, vce = [], [], []
for line in open(sys.argv[1]):
    a = line.split()
    t.append(float(a[0])); v.append(float(a[1])); vce.append(float(a[3]))
mean = sum(v) / len(v)
rising = []
for j in range(1, len(t)):
    a, b = v[j - 1] - mean, v[j] - mean
    if a < 0.0 <= b:
        rising.append(t[j - 1] - a * (t[j] - t[j - 1]) / (b - a))
f = (len(rising) - 1) / (rising[-1] - rising[0])
s = 0j
for j in range(1, len(t)):
    if t[j - 1] < rising[0] or t[j] > rising[-1]:
        continue
    w0, w1 = cmath.exp(-2j * math.pi * f * t[j - 1]), cmath.exp(-2j * math.pi * f * t[j])
    s += 0.5 * (t[j] - t[j - 1]) * (vce[j - 1] * w0 + vce[j] * w1)
print("frequency,%.10e" % f)
print("vce1,%.10e" % (2.0 * abs(s) / (rising[-1] - rising[0])))
