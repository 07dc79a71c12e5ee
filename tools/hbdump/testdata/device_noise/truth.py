# Noise figures and gains at 10 and 100 MHz of the four stages from ngspice's .noise and .ac analyses at the DC
# operating point: python3 truth.py > truth.csv (ngspice on the PATH), run in this folder.
#
# Each STAGE.cir is STAGE.ckt as ngspice takes it, every element at 298 K (24.85 C), the load
# noiseless. ngspice gives the output noise density and the source resistor's part of it, both at
# 298 K, then the parts a stage leaves out (ce_sn0: the shot noise), which N loses; the noise figure
# with the source at T0 is 10 log10((N - Ns + Ns T0/298) / (Ns T0/298)): nf290 with the source at
# 290 K, nf298 at 298 K. gain is 20 log10 |2 V(out) / Vs|, |S21| in dB.
import math, re, subprocess

print("# stage,freq,nf290,nf298,gain (hertz, dB); made by truth.py from STAGE.cir with ngspice")
for stage in ("ce", "jfet", "mos", "diode", "ce_sn0"):
    out = subprocess.run(["ngspice", "-b", stage + ".cir"], capture_output=True, text=True).stdout
    noise = [row.split()[1:] for row in re.findall(r"^\d+(?:[ \t]+\S+){3,}[ \t]*$", out, re.M)]
    gain = re.findall(r"^\d+\s+(\S+)\s+(\S+)\s*$", out, re.M)
    gains = {float(f): float(g) for f, g in gain}
    for f, total, src, *left_out in noise:
        if float(f) not in (1e7, 1e8):
            continue
        n, s = float(total) ** 2 - sum(float(x) ** 2 for x in left_out), float(src) ** 2
        nf = [10 * math.log10((n - s + s * t0 / 298.0) / (s * t0 / 298.0)) for t0 in (290.0, 298.0)]
        print("%s,%g,%.5f,%.5f,%.5f" % (stage, float(f), nf[0], nf[1], gains[float(f)]))
