// The chain matrices of the parasitic networks, family by family.
#include "engine/devices/prst_abcd.h"

#include <cmath>

#include "engine/devices/dev_families.h"
#include "engine/devices/prst_derived.h"

namespace qjeng {

namespace {

using Cplx = std::complex<double>;
constexpr Cplx kJ{0.0, 1.0};
// A chain matrix whose B has a determinant at most this has no admittance form.
constexpr double kSingularDet = 1e-25;

// The elementary charge the laser's second port is scaled by, and that scale.
constexpr double kLaserCharge = 1.6021917e-19;
constexpr double kLaserScale = 1e20;
// Floors of the laser's and the LED's divisors.
constexpr double kLaserFloor = 1e-25;
constexpr double kLedFloor = 1e-37;

double W(const DevParamRec &rec, int32_t n) { return word(rec, n); }

// A one-port chain matrix built from the circuit side inwards.
struct Chain1 {
  // The start is the identity, a straight connection. Each call multiplies from the right, so
  // calls must run from the circuit towards the device: shunt(y).series(z) gives A = 1, B = z, C =
  // y, D = 1 + y z.
  Cplx A{1.0}, B{}, C{}, D{1.0};
  Chain1 &series(Cplx z) {
    B += A * z;
    D += C * z;
    return *this;
  }
  Chain1 &shunt(Cplx y) {
    A += B * y;
    C += D * y;
    return *this;
  }
  void write(Blk2 &P1, Blk2 &P2, Blk2 &P3, Blk2 &P4) const {
    At(P1, 1, 1) = D;
    At(P2, 1, 1) = C;
    At(P3, 1, 1) = B;
    At(P4, 1, 1) = A;
  }
};

// The admittance of a capacitance C in series with a resistance R.
Cplx RcBranch(double w, double C, double R) {
  // This is jwC / (1 + jwCR) with the denominator made real. Neither R nor C is divided by, so R =
  // 0 leaves the plain jwC and C = 0 gives no admittance.
  const double wcr = w * C * R;
  return Cplx(w * w * C * C * R, w * C) / (1.0 + wcr * wcr);
}

Blk2 Mul(const Blk2 &a, const Blk2 &b) {
  Blk2 c{};
  CMatMulAdd2(a, b, c);
  return c;
}
Blk2 Add(const Blk2 &a, const Blk2 &b) {
  Blk2 c{};
  CMatAdd2(a, b, c, 2, 2);
  return c;
}
Blk2 Sym(Cplx a11, Cplx a12, Cplx a22) { return {a11, a12, a12, a22}; }

// The inner stage shared by the FET and bipolar networks: series Z_L, shunt Y_C, series Z_R,
// shunt Y_ds.
void InnerStage(const Blk2 &ZL, const Blk2 &YC, const Blk2 &ZR, const Blk2 &Yds, Blk2 &P1, Blk2 &P2, Blk2 &P3,
                Blk2 &P4) {
  // The four blocks are the product [1 ZL; 0 1] [1 0; YC 1] [1 ZR; 0 1] [1 0; Yds 1] multiplied
  // out. The factors are matrices and do not commute, so their order must stay. P2 reads the
  // finished P1 and P4 the finished P3, which fixes the order of these statements.
  P1 = Add(kIdentity2, Mul(YC, ZR));
  P2 = Add(YC, Mul(P1, Yds));
  P3 = Add(Add(ZR, ZL), Mul(Mul(ZL, YC), ZR));
  P4 = Add(Add(kIdentity2, Mul(ZL, YC)), Mul(P3, Yds));
}

void Diod13(const DevParamRec &rec, double w, Blk2 &P1, Blk2 &P2, Blk2 &P3, Blk2 &P4) {
  // A zero in word 11 means no scaling, which also avoids the division by zero.
  const double R = W(rec, 11) != 0.0 ? W(rec, 10) / W(rec, 11) : W(rec, 10);
  Chain1{}
      .shunt(kJ * w * W(rec, 52))
      .series(kJ * w * W(rec, 51))
      .shunt(kJ * w * W(rec, 53))
      .series(R)
      .write(P1, P2, P3, P4);
}

} // namespace

ChainBlocks ChainFromQuadruple(const Blk2 &P1, const Blk2 &P2, const Blk2 &P3, const Blk2 &P4) {
  return {P4, P3, P2, P1};
}

// Solving V_c = A V_d + B I_d for I_d gives B^-1 (V_c - A V_d), and putting that into I_c = C V_d
// + D I_d gives the upper two blocks. The lower two are -I_d, because the admittance form counts
// the device-side currents into the network.
bool ChainAdmittance(const ChainBlocks &chain, int32_t n, std::array<Cplx, 16> &Y) {
  if (n != 1 && n != 2)
    return false;
  ChainBlocks m = chain; // a one-port reads entry (1, 1) alone
  // The products below are full 2 x 2 products. Clearing the other entries keeps a second port's
  // values, such as those the optical families write, out of entry (1, 1).
  if (n == 1)
    for (Blk2 *b : {&m.A, &m.B, &m.C, &m.D})
      *b = {At(*b, 1, 1), 0.0, 0.0, 0.0};
  const Cplx det = n == 1 ? At(m.B, 1, 1) : At(m.B, 1, 1) * At(m.B, 2, 2) - At(m.B, 2, 1) * At(m.B, 1, 2);
  // Written as a negated comparison so that a NaN determinant is refused too. Y has not been
  // touched yet at this point.
  if (!(std::abs(det) > kSingularDet))
    return false;
  Blk2 Bi = m.B;
  CInvSmall(Bi, n);
  const Blk2 DBi = Mul(m.D, Bi), BiA = Mul(Bi, m.A);
  Blk2 Y12 = m.C;
  CMatMulSub2(DBi, m.A, Y12);
  const int32_t ld = 2 * n;
  for (int32_t j = 1; j <= n; ++j)
    for (int32_t i = 1; i <= n; ++i) {
      const auto put = [&](int32_t r, int32_t c, Cplx v) {
        // Indices are one-based here. For n = 2 entry (3, 2) goes to 2 + 4 * 1 = 6; for n = 1 the
        // leading dimension is 2 and just the first four elements of Y are written.
        Y[static_cast<size_t>(r - 1 + ld * (c - 1))] = v;
      };
      put(i, j, At(DBi, i, j));
      put(i, j + n, At(Y12, i, j));
      put(i + n, j, -At(Bi, i, j));
      put(i + n, j + n, At(BiA, i, j));
    }
  return true;
}

void PrstAbcdDiod(const DevParamRec &rec, double w, Blk2 &P1, Blk2 &P2, Blk2 &P3, Blk2 &P4) {
  // Word 52 changes its place with word 53: at exactly 1 it is the capacitance on the circuit side
  // and word 54 the one on the device side. At any other value word 52 moves to the device side
  // and word 54 is ignored.
  const bool outer = W(rec, 53) == 1.0;
  const double C1 = outer ? W(rec, 52) : 0.0, C2 = outer ? W(rec, 54) : W(rec, 52);
  Chain1{}.shunt(kJ * w * C1).series(kJ * w * W(rec, 51)).shunt(kJ * w * C2).write(P1, P2, P3, P4);
}

void PrstAbcdDiod13(const DevParamRec &rec, double w, Blk2 &P1, Blk2 &P2, Blk2 &P3, Blk2 &P4) {
  Diod13(rec, w, P1, P2, P3, P4);
}

void PrstAbcdDiod14(const DevParamRec &rec, double w, Blk2 &P1, Blk2 &P2, Blk2 &P3, Blk2 &P4) {
  Diod13(rec, w, P1, P2, P3, P4);
}

void PrstAbcdJfet(const DevParamRec &rec, Blk2 &P1, Blk2 &P2, Blk2 &P3, Blk2 &P4) {
  const double M = W(rec, 35);
  const double Rs = M != 0.0 ? W(rec, 75) / M : W(rec, 75), Rd = M != 0.0 ? W(rec, 74) / M : W(rec, 74);
  P1 = kIdentity2;
  P2 = Blk2{};
  // Rs sits in the common terminal and carries both port currents, so it appears in all four
  // entries; Rd adds to port 2 alone.
  P3 = Sym(Rs, Rs, Rs + Rd);
  P4 = kIdentity2;
}

void PrstAbcdFet(int32_t family, DevParamRec &rec, double w, Blk2 &P1, Blk2 &P2, Blk2 &P3, Blk2 &P4) {
  const FetDerived d = DeriveFet(family, rec, GateDivisor::kIntegerSquare);
  const Cplx jw = kJ * w;
  const double Ld = W(rec, 67), Ls = W(rec, 68), Cgs = W(rec, 69), Cgd = W(rec, 77), Cde = W(rec, 70);
  const bool unscaled = FetSizingOf(family) == FetSizing::kAreaSized;
  // Outside the area-sized families C grows with M while R shrinks with it, so the product RC
  // stays the same. With M = 0 the division is skipped, but C is then 0 and the branch drops out
  // anyway.
  const double C = unscaled ? W(rec, 72) : W(rec, 72) * d.M;
  const double R = unscaled ? W(rec, 76) : (d.M != 0.0 ? W(rec, 76) / d.M : W(rec, 76));
  const Blk2 ZL = Sym(jw * (d.Lg + Ls), jw * Ls, jw * (Ld + Ls));
  // Cgd bridges the two ports, hence its negative off-diagonal entry and its share in both
  // diagonal ones.
  const Blk2 YC = Sym(jw * (Cgs + Cgd), -jw * Cgd, jw * (Cde + Cgd));
  const Blk2 ZR = Sym(d.Rg + d.Rs, d.Rs, d.Rd + d.Rs);
  const Blk2 Yds = Sym(0.0, 0.0, jw * d.Cds + RcBranch(w, C, R));
  InnerStage(ZL, YC, ZR, Yds, P1, P2, P3, P4);

  // The next stage outwards is a series ZB followed by a shunt YB. Its chain blocks are D = 1, C =
  // YB, B = ZB and A = 1 + ZB YB, passed in the positional order. The network grows from the
  // device outwards, so this must come after InnerStage and before the lines.
  const Blk2 ZB = Sym(jw * (W(rec, 93) + W(rec, 95)), jw * W(rec, 95), jw * (W(rec, 94) + W(rec, 95)));
  const Blk2 YB = Sym(jw * W(rec, 82), 0.0, jw * W(rec, 83));
  AbcdCascade(kIdentity2, YB, ZB, Add(kIdentity2, Mul(ZB, YB)), P1, P2, P3, P4);
  PrstAbcdLines(P1, P2, P3, P4, w * W(rec, 86), w * W(rec, 84), w * W(rec, 85), W(rec, 90), W(rec, 87),
                W(rec, 91), W(rec, 88), W(rec, 92), W(rec, 89), w);
}

void PrstAbcdBip(int32_t family, const DevParamRec &rec, double w, Blk2 &P1, Blk2 &P2, Blk2 &P3, Blk2 &P4) {
  const BipDerived d = DeriveBip(family, rec);
  const Cplx jw = kJ * w;
  const double Lb = W(rec, 66), Lc = W(rec, 67), Le = W(rec, 68);
  const double Cbe = W(rec, 69), Cbc = W(rec, 71), Cce = W(rec, 70);
  const Blk2 ZL = Sym(jw * (Lb + Le), jw * Le, jw * (Lc + Le));
  const Blk2 YC = Sym(jw * (Cbe + Cbc), -jw * Cbc, jw * (Cce + Cbc));
  const Blk2 ZR = Sym(d.Rb + d.Re, d.Re, d.Rc + d.Re);
  InnerStage(ZL, YC, ZR, Blk2{}, P1, P2, P3, P4);
  // The words do not follow the port order: 76 and 79 belong to the common lead, 77 and 80 to port
  // 2.
  PrstAbcdLines(P1, P2, P3, P4, w * W(rec, 82), w * W(rec, 84), w * W(rec, 83), W(rec, 75), W(rec, 78),
                W(rec, 77), W(rec, 80), W(rec, 76), W(rec, 79), w);
}

void PrstAbcdLines(Blk2 &P1, Blk2 &P2, Blk2 &P3, Blk2 &P4, double wCa, double wCb, double wCc, double Z01,
                   double l1, double Z02, double l2, double Z03, double l3, double w) {
  const Blk2 YP = Sym(kJ * (wCb + wCa), -kJ * wCa, kJ * (wCc + wCa));
  // A shunt stage on the circuit side adds YP B to D and YP A to C, while A and B stay as they
  // are.
  P1 = Add(P1, Mul(YP, P3));
  P2 = Add(P2, Mul(YP, P4));

  struct Lead {
    // The defaults describe a lead of no length, so a lead that is left out passes straight
    // through and its Z0 is never divided by.
    double c = 1.0, s = 0.0, sOverZ = 0.0, Zs = 0.0;
  };
  const auto lead = [w](double Z0, double l) {
    Lead r;
    if (!(std::abs(Z0) > kParasiticFloor))
      return r;
    const double theta = w * l / kLeadLightSpeed;
    r.c = std::cos(theta);
    r.s = std::sin(theta);
    r.sOverZ = r.s / Z0;
    r.Zs = Z0 * r.s;
    return r;
  };
  const Lead a = lead(Z01, l1), b = lead(Z02, l2);
  // The common lead enters as one series reactance G = Z03 tan(theta) shared by both ports.
  // Without it G is 0 and the X blocks become diagonal, two independent lines.
  const double G = std::abs(Z03) > kParasiticFloor ? Z03 * std::tan(w * l3 / kLeadLightSpeed) : 0.0;
  const Blk2 X4{a.c, 0.0, 0.0, b.c};
  const Blk2 X3{kJ * (a.Zs + G * a.c), kJ * (G * b.c), kJ * (G * a.c), kJ * (b.Zs + G * b.c)};
  const Blk2 X2{kJ * a.sOverZ, 0.0, 0.0, kJ * b.sOverZ};
  // X1..X4 are D, C, B and A of the two port lines followed inwards by the shared reactance. That
  // order puts the G terms into D and B and leaves A and C free of them.
  const Blk2 X1{a.c - G * a.sOverZ, -G * b.sOverZ, -G * a.sOverZ, b.c - G * b.sOverZ};
  AbcdCascade(X1, X2, X3, X4, P1, P2, P3, P4);
}

void PrstAbcdLd(const DevParamRec &rec, double w, Blk2 &P1, Blk2 &P2, Blk2 &P3, Blk2 &P4) {
  const Cplx jw = kJ * w;
  Chain1{}
      .shunt(jw * W(rec, 10))
      .series(W(rec, 9) + jw * W(rec, 8))
      .shunt(RcBranch(w, W(rec, 6), W(rec, 7)))
      .series(W(rec, 5))
      .shunt(jw * W(rec, 11))
      .write(P1, P2, P3, P4);
  const double K = W(rec, 2) * kLaserCharge * kLaserScale;
  // A magnitude below the floor is replaced by the positive floor, whatever its sign was.
  const double x = std::abs(W(rec, 12)) < kLaserFloor ? kLaserFloor : W(rec, 12);
  At(P1, 2, 2) = K / x + jw * K;
  At(P4, 2, 2) = W(rec, 4) * K / x;
}

void PrstAbcdLed(const DevParamRec &rec, double w, Blk2 &P1, Blk2 &P2, Blk2 &P3, Blk2 &P4) {
  const Cplx jw = kJ * w;
  Chain1{}
      .shunt(jw * W(rec, 8))
      .series(jw * W(rec, 7))
      .shunt(jw * W(rec, 6))
      .series(W(rec, 5))
      .shunt(jw * W(rec, 9))
      .write(P1, P2, P3, P4);
  const double x = std::abs(W(rec, 4)) < kLedFloor ? kLedFloor : W(rec, 4);
  At(P1, 2, 2) = 1.0 / x;
}

void PrstAbcdPin(const DevParamRec &rec, double w, Blk2 &P1, Blk2 &P2, Blk2 &P3, Blk2 &P4) {
  const Cplx jw = kJ * w;
  Chain1{}.shunt(jw * W(rec, 4)).series(W(rec, 2) + jw * W(rec, 3)).write(P1, P2, P3, P4);
  const double u = w * W(rec, 5) / 2.0;
  // The factor sin(u) / u tends to 1 as u goes to 0, so that case is taken separately instead of
  // computing 0 / 0.
  At(P1, 2, 2) = u == 0.0 ? -W(rec, 1) : -W(rec, 1) * std::sin(u) / u;
}

void PrstAbcdMosRep(const DevParamRec &rec, Cplx &R1, Cplx &R2, Cplx &R3, Cplx &R4) {
  const MosDerived d = DeriveMos(rec);
  R1 = d.Rg;
  R2 = d.Rd;
  R3 = d.Rb;
  R4 = d.Rs;
}

bool PrstAbcdOfFamily(int32_t family, DevParamRec &rec, double w, Blk2 &P1, Blk2 &P2, Blk2 &P3, Blk2 &P4) {
  const DevFamilySpec *row = DeviceFamily(family);
  // An unknown family and a known one without a chain routine give the same answer, with the
  // blocks untouched.
  if (row == nullptr || row->network.chain == nullptr)
    return false;
  row->network.chain(family, rec, w, P1, P2, P3, P4);
  return true;
}

} // namespace qjeng
