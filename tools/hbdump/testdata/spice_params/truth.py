# The port currents (DC, first and second harmonic) of one device driven at 1 GHz, each SPICE
# parameter set one at a time, from ngspice's transient over the last whole periods:
#   python3 truth.py > truth.csv   (ngspice on the PATH), run in this folder; python3 truth.py CASE...
# prints those cases' rows alone.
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

# A card with the values of `extra` in place of its own (or after them).
def M(card, extra):
    words = dict(w.split("=", 1) for w in card.split())
    words.update(w.split("=", 1) for w in extra.split())
    return " ".join("%s=%s" % kv for kv in words.items())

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
    ("q_base", "npn", BJT, BJTE),
    ("q_is", "npn", "is=2e-16 bf=100 cje=0.5p cjc=0.3p tf=10p", "is=2e-16 bf=100 cje=0.5pf cjc=0.3pf tf=10ps"),
    ("q_bf", "npn", M(BJT, "bf=50"), M(BJTE, "bf=50")),
    ("q_nf", "npn", M(BJT, "nf=1.02"), M(BJTE, "nf=1.02")),
    ("q_vaf", "npn", M(BJT, "vaf=20"), M(BJTE, "vaf=20")),
    ("q_ikf", "npn", M(BJT, "ikf=2m"), M(BJTE, "ikf=2e-3")),
    ("q_ise", "npn", M(BJT, "ise=1e-14 ne=2"), M(BJTE, "ise=1e-14 ne=2")),
    ("q_br", "npn", M(BJT, "br=5 var=2"), M(BJTE, "br=5 var=2")),
    ("q_nr", "npn", M(BJT, "nr=1.1 ikr=1m"), M(BJTE, "nr=1.1 ikr=1e-3")),
    ("q_isc", "npn", M(BJT, "isc=1e-13 nc=1.8"), M(BJTE, "isc=1e-13 nc=1.8")),
    ("q_rb", "npn", M(BJT, "rb=40"), M(BJTE, "rb=40")),
    ("q_irb", "npn", M(BJT, "rb=40 irb=1m rbm=10"), M(BJTE, "rb=40 irb=1e-3 rbm=10")),
    ("q_re", "npn", M(BJT, "re=2"), M(BJTE, "re1=2")),
    ("q_rc", "npn", M(BJT, "rc=20"), M(BJTE, "rc2=20")),
    ("q_cje", "npn", M(BJT, "cje=1p"), M(BJTE, "cje=1pf")),
    ("q_vje", "npn", M(BJT, "vje=0.6"), M(BJTE, "vje=0.6")),
    ("q_mje", "npn", M(BJT, "mje=0.5"), M(BJTE, "mje=0.5")),
    ("q_tf", "npn", M(BJT, "tf=30p"), M(BJTE, "tf=30ps")),
    ("q_xtf", "npn", M(BJT, "xtf=3"), M(BJTE, "xtf=3 itf=0")),
    ("q_itf", "npn", M(BJT, "xtf=3 itf=1m vtf=2"), M(BJTE, "xtf=3 itf=1e-3 vtf=2")),
    ("q_ptf", "npn", M(BJT, "ptf=30"), M(BJTE, "ptf=30")),
    ("q_cjc", "npn", M(BJT, "cjc=1p"), M(BJTE, "cjc=1pf")),
    ("q_vjc", "npn", M(BJT, "vjc=0.6"), M(BJTE, "vjc=0.6")),
    ("q_mjc", "npn", M(BJT, "mjc=0.5"), M(BJTE, "mjc=0.5")),
    ("q_xcjc", "npn", M(BJT, "xcjc=0.5 rb=40"), M(BJTE, "xcjc=0.5 rb=40")),
    ("q_tr", "npn", M(BJT, "tr=1n"), M(BJTE, "tr=1e-9")),
    ("q_fc", "npn", M(BJT, "fc=0.8"), M(BJTE, "fcc=0.8")),
    ("q_hot", "npn_hot", "is=1e-16 bf=100", "is=1e-16 bf=100 eg=1.168978 xti=3"),
    ("q_eg", "npn_hot", "is=1e-16 bf=100 eg=1.2", "is=1e-16 bf=100 eg=1.258978 xti=3"),
    ("q_xti", "npn_hot", "is=1e-16 bf=100 xti=2", "is=1e-16 bf=100 eg=1.168978 xti=2"),
    ("q_xtb", "npn_hot", "is=1e-16 bf=100 xtb=1.5", "is=1e-16 bf=100 eg=1.168978 xti=3 xtb=1.5"),
    ("qp_base", "pnp", BJT, BJTE),
    ("qp_vaf", "pnp", M(BJT, "vaf=20"), M(BJTE, "vaf=20")),
    ("qp_rb", "pnp", M(BJT, "rb=40"), M(BJTE, "rb=40")),
    ("qp_re", "pnp", M(BJT, "re=2"), M(BJTE, "re1=2")),
    ("qp_rc", "pnp", M(BJT, "rc=20"), M(BJTE, "rc2=20")),
    ("qp_xtf", "pnp", M(BJT, "xtf=3 itf=1m"), M(BJTE, "xtf=3 itf=1e-3")),
    ("m1_base", "nmos", L1, L1E),
    ("m1_vto", "nmos", M(L1, "vto=1"), M(L1E, "vt0=1")),
    ("m1_kp", "nmos", M(L1, "kp=1e-4"), M(L1E, "kp=1e-4")),
    ("m1_gamma", "nmos", M(L1, "gamma=0.5"), M(L1E, "gama=0.5")),
    ("m1_phi", "nmos", M(L1, "gamma=0.5 phi=0.8"), M(L1E, "gama=0.5 phi=0.8")),
    ("m1_lambda", "nmos", M(L1, "lambda=0.05"), M(L1E, "lamb=0.05")),
    ("m1_rd", "nmos", M(L1, "rd=20"), M(L1E, "rd=20")),
    ("m1_rs", "nmos", M(L1, "rs=10"), M(L1E, "rs=10")),
    ("m1_cbd", "nmos", M(L1, "cbd=0.2p"), M(L1E, "cbd=0.2pf")),
    ("m1_cbs", "nmos", M(L1, "cbs=0.2p"), M(L1E, "cbs=0.2pf")),
    ("m1_pb", "nmos", M(L1, "cbd=0.2p pb=0.6"), M(L1E, "cbd=0.2pf pb=0.6")),
    ("m1_mj", "nmos", M(L1, "cbd=0.2p mj=0.33"), M(L1E, "cbd=0.2pf mj=0.33")),
    ("m1_is", "nmos", M(L1, "is=1e-11"), M(L1E, "is=1e-11")),
    ("m1_cgso", "nmos", M(L1, "cgso=3e-10"), M(L1E, "cgs0=3e-10")),
    ("m1_cgdo", "nmos", M(L1, "cgdo=3e-10"), M(L1E, "cgd0=3e-10")),
    ("m1_cgbo", "nmos", M(L1, "cgbo=3e-10"), M(L1E, "cgb0=3e-10")),
    ("m1_tox", "nmos", M(L1, "tox=4e-8"), M(L1E, "tox=4e-8")),
    ("m1_ld", "nmos", M(L1, "ld=0.1u"), M(L1E, "ld=1e-7")),
    ("m1_uo", "nmos", "level=1 vto=0.7 tox=2e-8 uo=400", "lvl=1 vt0=0.7 tox=2e-8 u0=400"),
    ("m1_nsub", "nmos", M(L1, "nsub=1e16"), M(L1E, "nsub=1e16")),
    ("m2_base", "nmos", L2, L2E),
    ("m2_lambda", "nmos", M(L2, "lambda=0.05"), M(L2E, "lamb=0.05")),
    ("m2_ucrit", "nmos", M(L2, "ucrit=2e4 uexp=0.2"), M(L2E, "ucrt=2e4 uexp=0.2")),
    ("m2_vmax", "nmos", M(L2, "vmax=5e4 neff=2"), M(L2E, "vmax=5e4 neff=2")),
    ("m2_xj", "nmos", M(L2, "xj=0.5u"), M(L2E, "xj=5e-7")),
    ("m2_delta", "nmos", M(L2, "delta=1"), M(L2E, "delt=0.5")),
    ("m2_nfs", "nmos", M(L2, "nfs=1e11"), M(L2E, "nfs=1e11")),
    ("m3_base", "nmos", L3, L3E),
    ("m3_theta", "nmos", M(L3, "theta=0.1"), M(L3E, "thet=0.1")),
    ("m3_eta", "nmos", M(L3, "eta=0.02"), M(L3E, "eta=0.02")),
    ("m3_kappa", "nmos", M(L3, "kappa=0.5"), M(L3E, "kapa=0.5")),
    ("m3_vmax", "nmos", M(L3, "vmax=1e5"), M(L3E, "vmax=1e5")),
    ("m3_xj", "nmos", M(L3, "xj=0.5u"), M(L3E, "xj=5e-7")),
    ("m3_delta", "nmos", M(L3, "delta=1"), M(L3E, "delt=1")),
    ("m3_nfs", "nmos", M(L3, "nfs=1e11"), M(L3E, "nfs=1e11")),
    ("m3_notox", "nmos", "level=3 vto=0.7 kp=2e-5 eta=0.02", "lvl=3 vt0=0.7 kp=2e-5 eta=0.02 tox=1e-7"),
    ("m3_nophi", "nmos", "level=3 vto=0.7 kp=5e-5 tox=2e-8 nsub=1e16",
     "lvl=3 vt0=0.7 kp=5e-5 tox=2e-8 nsub=1e16 phi=0.698439"),
    ("p1_base", "pmos", P1, P1E),
    ("p1_vto", "pmos", M(P1, "vto=-1"), M(P1E, "vt0=1")),
    ("p1_gamma", "pmos", M(P1, "gamma=0.5"), M(P1E, "gama=0.5")),
    ("p1_lambda", "pmos", M(P1, "lambda=0.05"), M(P1E, "lamb=0.05")),
    ("p1_rd", "pmos", M(P1, "rd=20"), M(P1E, "rd=20")),
    ("p1_cbd", "pmos", M(P1, "cbd=0.2p"), M(P1E, "cbd=0.2pf")),
    ("p1_cgso", "pmos", M(P1, "cgso=3e-10"), M(P1E, "cgs0=3e-10")),
    ("p3_eta", "pmos", "level=3 vto=-0.7 kp=5e-5 tox=2e-8 gamma=0.5 phi=0.7 nsub=1e16 eta=0.02",
     "lvl=3 vt0=0.7 kp=5e-5 tox=2e-8 gama=0.5 phi=0.7 nsub=1e16 eta=0.02"),
    ("j_base", "njf", JF, JFE),
    ("j_vto", "njf", M(JF, "vto=-3"), M(JFE, "vt0=-3")),
    ("j_beta", "njf", M(JF, "beta=2e-3"), M(JFE, "beta=2e-3")),
    ("j_lambda", "njf", M(JF, "lambda=0.05"), M(JFE, "lamb=0.05")),
    ("j_rd", "njf", M(JF, "rd=20"), M(JFE, "rd=20")),
    ("j_rs", "njf", M(JF, "rs=20"), M(JFE, "rs=20")),
    ("j_cgs", "njf", M(JF, "cgs=1p"), M(JFE, "cgs=1pf")),
    ("j_cgd", "njf", M(JF, "cgd=1p"), M(JFE, "cgd=1pf")),
    ("j_pb", "njf", M(JF, "pb=0.6"), M(JFE, "pb=0.6")),
    ("j_is", "njf", M(JF, "is=1e-10"), M(JFE, "is=1e-10")),
    ("jp_base", "pjf", JF, JFE),
    ("jp_lambda", "pjf", M(JF, "lambda=0.05"), M(JFE, "lamb=0.05")),
    ("jp_rs", "pjf", M(JF, "rs=20"), M(JFE, "rs=20")),
    ("s_base", "statz", ST, STE),
    ("s_vto", "statz", M(ST, "vto=-2.5"), M(STE, "vt0=-2.5")),
    ("s_beta", "statz", M(ST, "beta=0.02"), M(STE, "beta=0.02")),
    ("s_b", "statz", M(ST, "b=0.5"), M(STE, "b=0.5")),
    ("s_alpha", "statz", M(ST, "alpha=3"), M(STE, "alfa=3")),
    ("s_lambda", "statz", M(ST, "lambda=0.1"), M(STE, "lamb=0.1")),
    ("s_rd", "statz", M(ST, "rd=10"), M(STE, "rd=10")),
    ("s_rs", "statz", M(ST, "rs=5"), M(STE, "rs=5")),
    ("s_cgs", "statz", M(ST, "cgs=1p"), M(STE, "cgs0=1pf")),
    ("s_cgd", "statz", M(ST, "cgd=0.2p"), M(STE, "cgd0=0.2pf")),
    ("s_pb", "statz", M(ST, "pb=0.8"), M(STE, "vbi=0.8")),
    ("s_is", "statz", M(ST, "is=1e-12"), M(STE, "is=1e-12")),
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

# Tolerances: tight, and where ngspice's time step collapses under them (the FETs now and then) the
# looser ones, which still leave its lines within 1e-5.
TIGHT = "reltol=1e-7 abstol=1e-15 vntol=1e-10 gmin=1e-30"
LOOSE = "reltol=1e-6 abstol=1e-12 vntol=1e-9"

def run(case, kind, card, tolerances=TIGHT):
    element, model, meters, supplies, hot = KINDS[kind]
    temp = celsius(350.0 if hot else 298.0)
    deck = ["* %s" % case,
            ".options temp=%.12f tnom=%.12f %s method=gear maxord=2 badmos3"
            % (temp, celsius(298.0), tolerances),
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
    try:
        done = subprocess.run(["ngspice", "-b", case + ".cir"], capture_output=True, text=True, timeout=20)
        failed = "aborted" in done.stdout + done.stderr
    except subprocess.TimeoutExpired:
        failed = True
    if tolerances == TIGHT and failed:
        os.remove(case + ".cir")
        return run(case, kind, card, LOOSE)
    result = lines(case + ".dat", 1e-9, 6)
    os.remove(case + ".cir"); os.remove(case + ".dat")
    return result

only = sys.argv[1:]  # case names: those cases alone, to add to the file
if not only:
    print("# case,kind,spice,engine,port,dc,h1,h2 (amperes, into the device; h1 and h2 peak);"
          " made by truth.py with ngspice")
for case, kind, card, ours in CASES:
    if only and case not in only:
        continue
    for port, (dc, h1, h2) in enumerate(run(case, kind, card), 1):
        print("%s,%s,%s,%s,%d,%.10e,%.10e,%.10e" % (case, kind, card, ours, port, dc, h1, h2))
