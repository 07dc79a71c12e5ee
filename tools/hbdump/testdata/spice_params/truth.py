# The port currents (DC, first and second harmonic) of one device driven at 1 GHz, each SPICE
# parameter set one at a time, from ngspice's transient over the last whole periods:
#   python3 truth.py > truth.csv   (ngspice on the PATH), run in this folder.
#
# Every case is one device of a kind, driven at its first port through the port's 50 ohms
# (0.05 V at 1 GHz) and biased by supplies behind resistors, as the circuit of the kind in
# spice_params_test.cpp has it; ngspice's deck is the same circuit. A case names the SPICE card's
# parameters and the same device in the engine's names and conventions (docs/coming-from-spice.md):
# where a default or a convention differs the engine's column gives the value that means the same.
# The temperature is the one that gives ngspice the engine's thermal voltage at 298 K (350 K for the
# hot kinds, their TNOM at 298 K).
import math, cmath, subprocess, sys, os

OURS = 1.380622e-23 / 1.6021917e-19
NG = 1.38064852e-23 / 1.6021766208e-19
def celsius(k):
    return k * OURS / NG - 273.15

# kind: (element line of the deck, model kind, ports as (engine port, deck meter), supplies
# (node, resistance, volts), hot)
KINDS = {
    "diode": ("D1 a1 0 dm", "d", ["vm1"], [(1, 100, 1.81)], False),
    "diode_rev": ("D1 a1 0 dm", "d", ["vm1"], [(1, 100, -12.0)], False),
    "diode_hot": ("D1 a1 0 dm", "d", ["vm1"], [(1, 100, 1.81)], True),
    "npn": ("Q1 a2 a1 0 dm", "npn", ["vm1", "vm2"], [(1, 50, 1.55), (2, 100, 3.0)], False),
    "pnp": ("Q1 a2 a1 0 dm", "pnp", ["vm1", "vm2"], [(1, 50, -1.55), (2, 100, -3.0)], False),
    "npn_hot": ("Q1 a2 a1 0 dm", "npn", ["vm1", "vm2"], [(1, 50, 1.4), (2, 100, 3.0)], True),
    "nmos": ("M1 a2 a1 0 a3 dm l=1u w=20u", "nmos", ["vm1", "vm2", "vm3"],
             [(1, 50, 4.0), (2, 100, 4.0), (3, 10, -1.0)], False),
    "pmos": ("M1 a2 a1 0 a3 dm l=1u w=20u", "pmos", ["vm1", "vm2", "vm3"],
             [(1, 50, -4.0), (2, 100, -4.0), (3, 10, 1.0)], False),
    "njf": ("J1 a2 a1 0 dm", "njf", ["vm1", "vm2"], [(1, 50, -1.0), (2, 100, 4.0)], False),
    "pjf": ("J1 a2 a1 0 dm", "pjf", ["vm1", "vm2"], [(1, 50, 1.0), (2, 100, -4.0)], False),
    "statz": ("Z1 a2 a1 0 dm", "nmf level=1", ["vm1", "vm2"], [(1, 50, -1.0), (2, 100, 4.0)], False),
}

L1 = "level=1 vto=0.7 kp=5e-5 tox=2e-8"
L1E = "lvl=1 vt0=0.7 kp=5e-5 tox=2e-8"
L2 = "level=2 vto=0.7 kp=5e-5 tox=2e-8 gamma=0.5 phi=0.7 nsub=1e16"
L2E = "lvl=2 vt0=0.7 kp=5e-5 tox=2e-8 gama=0.5 phi=0.7 nsub=1e16"
L3 = "level=3 vto=0.7 kp=5e-5 tox=2e-8 gamma=0.5 phi=0.7 nsub=1e16"
L3E = "lvl=3 vt0=0.7 kp=5e-5 tox=2e-8 gama=0.5 phi=0.7 nsub=1e16"
P1 = "level=1 vto=-0.7 kp=5e-5 tox=2e-8"
P1E = "lvl=1 vt0=0.7 kp=5e-5 tox=2e-8"
BJT = "is=1e-16 bf=100 cje=0.5p cjc=0.3p tf=10p"
BJTE = "is=1e-16 bf=100 cje=0.5pf cjc=0.3pf tf=10ps"
JF = "vto=-2 beta=1e-3 cgs=0.5p cgd=0.2p"
JFE = "vt0=-2 beta=1e-3 cgs=0.5pf cgd=0.2pf"
ST = "vto=-2 beta=0.01 b=0.3 alpha=2 lambda=0.05 cgs=0.3p cgd=0.05p"
STE = "vt0=-2 beta=0.01 b=0.3 alfa=2 lamb=0.05 cgs0=0.3pf cgd0=0.05pf vbi=1"

# case, kind, SPICE card, the engine's element values
CASES = [
    ("d_base", "diode", "is=1e-14 n=1.05 cjo=0.5p", "is=1e-14 n=1.05 cj0=0.5pf"),
    ("d_is", "diode", "is=3e-14 n=1.05 cjo=0.5p", "is=3e-14 n=1.05 cj0=0.5pf"),
    ("d_n", "diode", "is=1e-14 n=1.2 cjo=0.5p", "is=1e-14 n=1.2 cj0=0.5pf"),
    ("d_rs", "diode", "is=1e-14 n=1.05 cjo=0.5p rs=5", "is=1e-14 n=1.05 cj0=0.5pf rs=5"),
    ("d_cjo", "diode", "is=1e-14 n=1.05 cjo=2p", "is=1e-14 n=1.05 cj0=2pf"),
    ("d_vj", "diode", "is=1e-14 n=1.05 cjo=0.5p vj=0.6", "is=1e-14 n=1.05 cj0=0.5pf vj=0.6"),
    ("d_m", "diode", "is=1e-14 n=1.05 cjo=0.5p m=0.33", "is=1e-14 n=1.05 cj0=0.5pf m=0.33"),
    ("d_fc", "diode", "is=1e-14 n=1.05 cjo=0.5p fc=0.3", "is=1e-14 n=1.05 cj0=0.5pf fc=0.3"),
    ("d_tt", "diode", "is=1e-14 n=1.05 cjo=0.5p tt=20p", "is=1e-14 n=1.05 cj0=0.5pf tt=20ps"),
    ("d_area", "diode", "is=1e-14 n=1.05 cjo=0.5p", "is=0.5e-14 n=1.05 cj0=0.25pf area=2"),
    ("d_bv", "diode_rev", "is=1e-14 bv=3", "is=1e-14 bv=3 ibv=1e-3"),
    ("d_ibv", "diode_rev", "is=1e-14 bv=3 ibv=1e-5", "is=1e-14 bv=3 ibv=1e-5"),
    ("d_hot", "diode_hot", "is=1e-14", "is=1e-14 eg=1.168978 xti=3"),
    ("d_eg", "diode_hot", "is=1e-14 eg=0.7", "is=1e-14 eg=0.758978 xti=3"),
    ("d_xti", "diode_hot", "is=1e-14 xti=2", "is=1e-14 eg=1.168978 xti=2"),
]

def lines(path, period, nper):
    t, cols = [], []
    for line in open(path):
        a = [float(x) for x in line.split()]
        t.append(a[0]); cols.append(a[1::2])
    dt = t[1] - t[0]
    n = int(round(nper * period / dt))
    out = []
    for c in range(len(cols[0])):
        tt, vv = t[-n:], [r[c] for r in cols[-n:]]
        dc = sum(vv) / n
        h = [abs(sum(x * cmath.exp(-2j * math.pi * k / period * ti) for ti, x in zip(tt, vv)) * 2 / n)
             for k in (1, 2)]
        out.append((dc, h[0], h[1]))
    return out

def run(case, kind, card):
    element, model, meters, supplies, hot = KINDS[kind]
    temp = celsius(350.0 if hot else 298.0)
    deck = ["* %s" % case,
            ".options temp=%.12f tnom=%.12f reltol=1e-7 abstol=1e-15 vntol=1e-10 method=gear maxord=2"
            " gmin=1e-30 badmos3" % (temp, celsius(298.0)),
            "Vs s 0 SIN(0 0.05 1G)", "Rs s 1 50"]
    for node, r, v in supplies:
        deck += ["Vb%d b%d 0 %.6g" % (node, node, v), "Rb%d b%d %d %g" % (node, node, node, r)]
    for k in range(1, len(meters) + 1):
        deck.append("vm%d %d a%d 0" % (k, k, k))
    deck += [element, ".model dm %s (%s)" % (model, card),
             ".tran 0.5p 12n 0 0.5p", ".control", "set numdgt=15", "run",
             "linearize " + " ".join("i(%s)" % m for m in meters),
             "wrdata %s.dat " % case + " ".join("i(%s)" % m for m in meters), ".endc", ".end"]
    open(case + ".cir", "w").write("\n".join(deck) + "\n")
    subprocess.run(["ngspice", "-b", case + ".cir"], capture_output=True, text=True)
    result = lines(case + ".dat", 1e-9, 6)
    os.remove(case + ".cir"); os.remove(case + ".dat")
    return result

print("# case,kind,spice,engine,port,dc,h1,h2 (amperes, into the device; h1 and h2 peak);"
      " made by truth.py with ngspice")
for case, kind, card, ours in CASES:
    for port, (dc, h1, h2) in enumerate(run(case, kind, card), 1):
        print("%s,%s,%s,%s,%d,%.10e,%.10e,%.10e" % (case, kind, card, ours, port, dc, h1, h2))
