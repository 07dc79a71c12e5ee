#!/usr/bin/env python3
"""Reference impedances of zero-thickness strips between ground planes (er = 1).

Single strip:  Z0 = 30*pi*K(k')/K(k), k = tanh(pi*u/2), u = w/b.
Edge-coupled:  Z0e, Z0o with ke = tanh(pi*u/2)*tanh(pi*(u+g)/2), ko = tanh(pi*u/2)/tanh(pi*(u+g)/2).
Run offline; writes stripline_exact.csv beside this script.
"""
import os
import mpmath as mp

mp.mp.dps = 30


def z(k):
    kp = mp.sqrt(1 - k * k)
    return 30 * mp.pi * mp.ellipk(kp * kp) / mp.ellipk(k * k)


rows = []
for u in ["0.1", "0.25", "0.5", "1", "1.5", "2", "3", "4", "4.9"]:
    k = mp.tanh(mp.pi * mp.mpf(u) / 2)
    rows.append(("single", u, "0", mp.nstr(z(k), 15), ""))
for u, g in [("0.1", "0.1"), ("0.3", "0.1"), ("0.5", "0.2"), ("1", "0.05"), ("1", "0.5")]:
    a = mp.tanh(mp.pi * mp.mpf(u) / 2)
    c = mp.tanh(mp.pi * (mp.mpf(u) + mp.mpf(g)) / 2)
    rows.append(("coupled", u, g, mp.nstr(z(a * c), 15), mp.nstr(z(a / c), 15)))

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "stripline_exact.csv")
with open(out, "w") as f:
    f.write("kind,u,g,z_even_or_single,z_odd\n")
    for r in rows:
        f.write(",".join(r) + "\n")
