// The chain matrices of the parasitic networks against closed forms of their elements, reciprocity
// and losslessness of their admittance form, and a dense elimination of the MOSFET's resistors.
#include "engine/devices/prst_abcd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/numeric/constants.h"
#include "engine/devices/prst_derived.h"
#include "engine/network/element_matrix.h"

namespace qjeng {
namespace {

using Cplx = std::complex<double>;
constexpr Cplx kJ{0.0, 1.0};
constexpr double kTamb = 298.0; // the ambient temperature without a circuit

// Words that are not listed keep the default of the record. The closed forms below count on those
// reading as zero, for instance the laser case that sets just its series elements.
DevParamRec Record(std::initializer_list<std::pair<int32_t, double>> words) {
  DevParamRec rec;
  for (const auto &[n, v] : words)
    SetWord(rec, n, v);
  return rec;
}

// The blocks start at zero, so entries that a routine leaves unwritten have a known value.
struct Quad {
  Blk2 P1{}, P2{}, P3{}, P4{};
};

void ExpectNear(Cplx got, Cplx want, double tol, const char *what) {
  // The tolerance is relative for expected values above 1 in magnitude and absolute below. A
  // susceptance of a few millisiemens is thus held to tol itself, and a laser entry near 3e26 to a
  // matching fraction.
  EXPECT_LT(std::abs(got - want), tol * std::max(1.0, std::abs(want)))
      << what << " got " << got << " want " << want;
}

TEST(PrstAbcd, DiodesFollowTheirClosedForms) {
  const double w = 2 * common::kPi * 3e9, L = 2e-9, Ca = 0.3e-12, Cb = 0.7e-12;
  struct Case {
    double w53, C1, C2;
  };
  // Word 53 at 1.5 and at 0 must give the same network: just the exact value 1 brings in the
  // second capacitance.
  for (const Case c : {Case{1.0, Ca, Cb}, Case{1.5, 0.0, Ca}, Case{0.0, 0.0, Ca}}) {
    Quad q;
    PrstAbcdDiod(Record({{51, L}, {52, Ca}, {53, c.w53}, {54, Cb}}), w, q.P1, q.P2, q.P3, q.P4);
    // Shunt C1 followed by series L gives D = 1 + (jwC1)(jwL). With C1 = 0.3 pF, L = 2 nH and 3
    // GHz that is about 1 - 0.213 = 0.787. The later shunt C2 then adds D jwC2 to C.
    const double a = 1 - w * w * L * c.C1;
    ExpectNear(At(q.P1, 1, 1), a, 1e-14, "P1");
    ExpectNear(At(q.P2, 1, 1), kJ * (w * c.C1 + w * c.C2 * a), 1e-14, "P2");
    ExpectNear(At(q.P3, 1, 1), kJ * w * L, 1e-14, "P3");
    ExpectNear(At(q.P4, 1, 1), 1 - w * w * L * c.C2, 1e-14, "P4");
    // At zero frequency the inductance and the capacitances have no effect, so the matrix must be
    // exactly the identity.
    PrstAbcdDiod(Record({{51, L}, {52, Ca}, {53, c.w53}, {54, Cb}}), 0.0, q.P1, q.P2, q.P3, q.P4);
    // A one-port writes entry (1, 1) only.
    EXPECT_EQ(At(q.P1, 1, 1), Cplx(1.0));
    EXPECT_EQ(At(q.P2, 1, 1), Cplx(0.0));
    EXPECT_EQ(At(q.P3, 1, 1), Cplx(0.0));
    EXPECT_EQ(At(q.P4, 1, 1), Cplx(1.0));
  }
  // Word 10 over word 11 in the record below, 8 / 2.
  const double R = 4.0;
  for (auto routine : {&PrstAbcdDiod13, &PrstAbcdDiod14}) {
    const DevParamRec rec = Record({{10, 8.0}, {11, 2.0}, {51, L}, {52, Ca}, {53, Cb}});
    Quad q;
    routine(rec, w, q.P1, q.P2, q.P3, q.P4);
    // The series R comes last but for the device, so D is the lossless 1 - w^2 L Ca plus R times
    // C, the entry checked next as P2.
    ExpectNear(At(q.P1, 1, 1), 1 - w * w * L * Ca + kJ * w * R * (Ca + Cb - w * w * L * Ca * Cb), 1e-14,
               "P1");
    ExpectNear(At(q.P2, 1, 1), kJ * (w * Ca + w * Cb - w * w * w * L * Ca * Cb), 1e-14, "P2");
    ExpectNear(At(q.P3, 1, 1), R * (1 - w * w * L * Cb) + kJ * w * L, 1e-14, "P3");
    ExpectNear(At(q.P4, 1, 1), 1 - w * w * L * Cb, 1e-14, "P4");
    routine(rec, 0.0, q.P1, q.P2, q.P3, q.P4);
    EXPECT_EQ(At(q.P3, 1, 1), Cplx(R));
    EXPECT_EQ(At(q.P1, 1, 1), Cplx(1.0));
  }
}

TEST(PrstAbcd, OpticalPortsAndFloors) {
  const double w = 2 * common::kPi * 1e9;
  Quad q;
  // PIN: shunt C (word 4), series R + jwL (words 2, 3).
  PrstAbcdPin(Record({{1, 0.8}, {2, 5.0}, {3, 1e-9}, {4, 0.2e-12}, {5, 0.0}}), w, q.P1, q.P2, q.P3, q.P4);
  ExpectNear(At(q.P1, 1, 1), 1 - w * w * 1e-9 * 0.2e-12 + kJ * w * 5.0 * 0.2e-12, 1e-14, "PIN P1");
  ExpectNear(At(q.P3, 1, 1), 5.0 + kJ * w * 1e-9, 1e-14, "PIN P3");
  // Word 5 is 0 here, which takes the limit branch, so the result is exactly minus word 1.
  EXPECT_EQ(At(q.P1, 2, 2), Cplx(-0.8));
  PrstAbcdPin(Record({{1, 0.8}, {5, 1e-10}}), w, q.P1, q.P2, q.P3, q.P4);
  // u is about 0.314 and sin(u) / u about 0.984, so the expected entry is near -0.787.
  const double u = w * 1e-10 / 2;
  ExpectNear(At(q.P1, 2, 2), -0.8 * std::sin(u) / u, 1e-14, "PIN transit");

  PrstAbcdLed(Record({{4, 0.0}}), w, q.P1, q.P2, q.P3, q.P4);
  // A zero in word 4 is raised to the floor 1e-37, whose reciprocal is 1e37.
  EXPECT_DOUBLE_EQ(At(q.P1, 2, 2).real(), 1e37);

  // K is about 32.04. Word 12 is 0 in the first laser record, so both entries are divided by the
  // floor 1e-25 instead.
  const double K = 2.0 * 1.6021917e-19 * 1e20;
  PrstAbcdLd(Record({{2, 2.0}, {4, 3.0}, {12, 0.0}}), w, q.P1, q.P2, q.P3, q.P4);
  ExpectNear(At(q.P1, 2, 2), K / 1e-25 + kJ * w * K, 1e-14, "laser P1(2,2)");
  ExpectNear(At(q.P4, 2, 2), 3.0 * K / 1e-25, 1e-14, "laser P4(2,2)");
  // The laser's port: shunt jw C10, series R9 + jw L8, shunt R-C, series R5, shunt jw C11; with
  // only the series elements set it is their sum.
  PrstAbcdLd(Record({{5, 2.0}, {8, 1e-9}, {9, 3.0}, {12, 1.0}}), w, q.P1, q.P2, q.P3, q.P4);
  // The two resistances add to 2 + 3 = 5 and the inductance contributes jw times 1 nH.
  ExpectNear(At(q.P3, 1, 1), 5.0 + kJ * w * 1e-9, 1e-14, "laser series");
}

TEST(PrstAbcd, JfetAndFetSeriesResistances) {
  Quad q;
  PrstAbcdJfet(Record({{35, 2.0}, {74, 6.0}, {75, 4.0}}), q.P1, q.P2, q.P3, q.P4);
  EXPECT_EQ(q.P1, kIdentity2);
  EXPECT_EQ(q.P4, kIdentity2);
  EXPECT_EQ(q.P2, Blk2{});
  // Word 35 divides both resistances: Rs = 4 / 2 = 2 and Rd = 6 / 2 = 3, so the last entry is 2 +
  // 3 = 5.
  EXPECT_EQ(q.P3, (Blk2{2.0, 2.0, 2.0, 5.0}));

  // Family 15 divides its gate resistance by INT(word 34)^2 here, by word 34^2 when stamped.
  DevParamRec rec = Record({{34, 2.7}, {35, 1.0}, {73, 10.0}, {74, 3.0}, {75, 1.0}});
  // The integer part of 2.7 is 2, so 10 / 4 = 2.5; the real square is 7.29.
  EXPECT_DOUBLE_EQ(DeriveFet(15, rec, GateDivisor::kIntegerSquare).Rg, 2.5);
  EXPECT_DOUBLE_EQ(DeriveFet(15, rec, GateDivisor::kRealSquare).Rg, 10.0 / 7.29);
  // At DC the whole network is the series resistances.
  PrstAbcdFet(15, rec, 0.0, q.P1, q.P2, q.P3, q.P4);
  EXPECT_EQ(q.P1, kIdentity2);
  EXPECT_EQ(q.P4, kIdentity2);
  // Rg + Rs = 2.5 + 1, Rs = 1 off the diagonal and Rd + Rs = 3 + 1. The comparison can be exact
  // because every reactive term is multiplied by w = 0.
  EXPECT_EQ(q.P3, (Blk2{3.5, 1.0, 1.0, 4.0}));
}

TEST(PrstAbcd, LeadLineIsATransmissionLine) {
  const double w = 2 * common::kPi * 5e9, Z0 = 60.0, l = 0.012, th = w * l / kLeadLightSpeed;
  Quad q;
  // Only the port 1 lead has an impedance and a length, so the result for port 1 is a bare line of
  // electrical length th, about 1.26 radians, and port 2 stays a straight connection.
  PrstAbcdBip(4, Record({{35, 1.0}, {75, Z0}, {78, l}}), w, q.P1, q.P2, q.P3, q.P4);
  const ChainBlocks m = ChainFromQuadruple(q.P1, q.P2, q.P3, q.P4);
  ExpectNear(At(m.A, 1, 1), std::cos(th), 1e-14, "A");
  ExpectNear(At(m.B, 1, 1), kJ * Z0 * std::sin(th), 1e-14, "B");
  ExpectNear(At(m.C, 1, 1), kJ * std::sin(th) / Z0, 1e-14, "C");
  ExpectNear(At(m.D, 1, 1), std::cos(th), 1e-14, "D");
  EXPECT_EQ(At(m.A, 2, 2), Cplx(1.0));
  EXPECT_EQ(At(m.B, 2, 1), Cplx(0.0));
}

// The networks as a whole: reciprocal (symmetric admittance), and lossless without resistances.
TEST(PrstAbcd, PassiveNetworksAreReciprocalAndLosslessWithoutResistance) {
  const double w = 2 * common::kPi * 4e9;
  const DevParamRec fet =
      Record({{35, 2.0},      {66, 0.3e-9},   {67, 0.2e-9},   {68, 0.05e-9},  {69, 0.1e-12},  {70, 0.05e-12},
              {71, 0.02e-12}, {72, 0.1e-12},  {73, 2.0},      {74, 3.0},      {75, 1.5},      {76, 400.0},
              {77, 0.03e-12}, {82, 0.04e-12}, {83, 0.06e-12}, {84, 0.02e-12}, {85, 0.03e-12}, {86, 0.01e-12},
              {87, 0.004},    {88, 0.006},    {89, 0.001},    {90, 50.0},     {91, 45.0},     {92, 30.0},
              {93, 0.4e-9},   {94, 0.3e-9},   {95, 0.1e-9}});
  const DevParamRec bip = Record({{35, 1.0},
                                  {66, 0.5e-9},
                                  {67, 0.4e-9},
                                  {68, 0.1e-9},
                                  {69, 0.2e-12},
                                  {70, 0.1e-12},
                                  {71, 0.05e-12},
                                  {72, 5.0},
                                  {73, 2.0},
                                  {74, 0.5},
                                  {75, 55.0},
                                  {76, 40.0},
                                  {77, 50.0},
                                  {78, 0.003},
                                  {79, 0.002},
                                  {80, 0.004},
                                  {82, 0.02e-12},
                                  {83, 0.03e-12},
                                  {84, 0.04e-12}});
  struct Case {
    int32_t family;
    DevParamRec rec;
    std::vector<int32_t> resistive; // words that make it lossy
  };
  // In the FET record word 72 is the capacitance in series with the resistance of word 76. Zeroing
  // both removes the whole branch in the lossless run.
  const std::vector<Case> cases{
      {3, fet, {72, 73, 74, 75, 76}}, {4, bip, {72, 73, 74}}, {12, bip, {72, 73, 74}}};
  for (const Case &c : cases)
    for (bool lossless : {false, true}) {
      // A copy is needed because the chain routines take the record by mutable reference and the
      // lossless run overwrites words.
      DevParamRec rec = c.rec;
      if (lossless)
        for (int32_t n : c.resistive)
          SetWord(rec, n, 0.0);
      Quad q;
      PrstAbcdOfFamily(c.family, rec, w, q.P1, q.P2, q.P3, q.P4);
      std::array<Cplx, 16> Y{};
      // The admittance form needs an invertible B. In the lossless run the inductances and lead
      // lines provide it, since the resistances are gone.
      ASSERT_TRUE(ChainAdmittance(ChainFromQuadruple(q.P1, q.P2, q.P3, q.P4), 2, Y));
      const auto y = [&](int32_t i, int32_t j) { return Y[static_cast<size_t>(i + 4 * j)]; };
      // Rounding errors follow the largest entry, so the tolerances below are taken relative to it
      // and not to each entry.
      double scale = 0.0;
      for (const Cplx &v : Y)
        scale = std::max(scale, std::abs(v));
      for (int32_t i = 0; i < 4; ++i)
        for (int32_t j = 0; j < 4; ++j) {
          EXPECT_LT(std::abs(y(i, j) - y(j, i)), 1e-10 * scale) << c.family << " " << i << j;
          if (lossless) {
            // A lossless network absorbs no power for any port voltages, which requires Y + Y^H =
            // 0. Together with the symmetry checked above this makes Y purely imaginary.
            EXPECT_LT(std::abs(y(i, j) + std::conj(y(j, i))), 1e-10 * scale) << c.family << " " << i << j;
          }
        }
    }
}

// Dense Schur complement of the inner terminals, with the noise congruence T C T^H.
void DenseEliminate(std::vector<std::vector<Cplx>> Y, std::vector<std::vector<Cplx>> C, int32_t keep,
                    std::vector<std::vector<Cplx>> &Yr, std::vector<std::vector<Cplx>> &Cr) {
  int32_t n = static_cast<int32_t>(Y.size());
  while (n > keep) {
    // The last terminal goes first, so the terminals to keep must come first in the numbering.
    const int32_t p = n - 1;
    const Cplx piv = Y[p][p];
    // With no current injected at terminal p its voltage is a combination of the others, and t
    // carries its row and column back onto them. The noise of p reaches terminal i through -t[i],
    // which gives the three correction terms for C.
    std::vector<Cplx> t(n);
    for (int32_t i = 0; i < p; ++i)
      t[i] = Y[i][p] / piv;
    // The updates touch indices below p and read row and column p, so working in place is sound.
    for (int32_t i = 0; i < p; ++i)
      for (int32_t j = 0; j < p; ++j)
        Y[i][j] -= t[i] * Y[p][j];
    for (int32_t i = 0; i < p; ++i)
      for (int32_t j = 0; j < p; ++j)
        C[i][j] += -t[i] * C[p][j] - C[i][p] * std::conj(t[j]) + t[i] * C[p][p] * std::conj(t[j]);
    --n;
  }
  // The results keep their full size; just the leading keep x keep part is meaningful.
  Yr = Y;
  Cr = C;
}

TEST(PrstAbcd, MosfetResistancesAsDenseElimination) {
  const Cplx y3[3][3] = {{{1e-3, 2e-3}, {-1e-4, -5e-4}, {0.0, -1e-4}},
                         {{0.05, -1e-3}, {2e-3, 1e-3}, {-1e-3, 0.0}},
                         {{0.0, -2e-4}, {-3e-4, 0.0}, {4e-4, 6e-4}}};
  const Cplx c3[3][3] = {{{2.0, 0.0}, {0.5, 0.1}, {0.0, 0.0}},
                         {{0.5, -0.1}, {30.0, 0.0}, {1.0, 0.2}},
                         {{0.0, 0.0}, {1.0, -0.2}, {4.0, 0.0}}};
  // PrstAbcdMos rewrites the global element matrix in place, so each run has to start from a fresh
  // load.
  const auto load = [&] {
    ElementMatrix &em = elementMatrix();
    em = ElementMatrix{};
    for (int32_t i = 0; i < 3; ++i)
      for (int32_t j = 0; j < 3; ++j) {
        em.Y(i + 1, j + 1) = y3[i][j];
        em.C(i + 1, j + 1) = c3[i][j];
      }
  };
  const double Rg = 5.0, Rd = 2.0, Rs = 1.0, Rb = 50.0;
  // Outer terminals 0..3 (gate, drain, bulk, source), inner 4..7, each resistor between k and k + 4.
  std::vector<std::vector<Cplx>> Y(8, std::vector<Cplx>(8)), C = Y;
  // The intrinsic device referred to the source: currents I_k = sum y (V_j - V_s).
  for (int32_t i = 0; i < 4; ++i)
    for (int32_t j = 0; j < 4; ++j) {
      Cplx y{}, c{};
      for (int32_t a = 0; a < 3; ++a)
        for (int32_t b = 0; b < 3; ++b) {
          // Each of the three device ports counts +1 at its own terminal and -1 at the source. The
          // gate-source entry becomes minus the sum of the gate row, and the source-source entry
          // the sum of all nine values.
          const double si = i == 3 ? -1.0 : (i == a ? 1.0 : 0.0), sj = j == 3 ? -1.0 : (j == b ? 1.0 : 0.0);
          y += si * sj * y3[a][b];
          c += si * sj * c3[a][b];
        }
      Y[4 + i][4 + j] = y;
      C[4 + i][4 + j] = c;
    }
  for (auto [k, R] : {std::pair{0, Rg}, {1, Rd}, {2, Rb}, {3, Rs}}) {
    const double g = 1.0 / R;
    // A resistor adds its conductance to Y and, as thermal noise at the ambient temperature, kTamb
    // times that conductance to C, in the same four-entry pattern.
    for (auto [M, v] : {std::pair{&Y, g}, {&C, kTamb * g}}) {
      (*M)[k][k] += v;
      (*M)[k + 4][k + 4] += v;
      (*M)[k][k + 4] -= v;
      (*M)[k + 4][k] -= v;
    }
  }
  std::vector<std::vector<Cplx>> Yr, Cr;
  DenseEliminate(Y, C, 4, Yr, Cr);

  load();
  // Word 63 the count N, word 75 = 0: the resistances are words 67..70 over N.
  PrstAbcdMos(Record({{63, 2.0}, {67, 2 * Rg}, {68, 2 * Rd}, {69, 2 * Rs}, {70, 2 * Rb}}));
  const ElementMatrix &em = elementMatrix();
  EXPECT_EQ(em.nTerm, 4);
  EXPECT_EQ(em.kind, 0);
  for (int32_t i = 0; i < 4; ++i) {
    Cplx rowSum{}, colSum{};
    for (int32_t j = 0; j < 4; ++j) {
      ExpectNear(em.Y(i + 1, j + 1), Yr[i][j], 1e-10, "Y");
      ExpectNear(em.C(i + 1, j + 1), Cr[i][j], 1e-10, "C");
      rowSum += em.Y(i + 1, j + 1);
      colSum += em.Y(j + 1, i + 1);
    }
    // Shifting all four terminal voltages together must drive no current, and the four currents
    // must sum to zero, so each row and column of Y sums to zero.
    EXPECT_LT(std::abs(rowSum), 1e-12);
    EXPECT_LT(std::abs(colSum), 1e-12);
  }

  // A zero drain resistance merges its terminals: the limit of a vanishing resistance.
  load();
  PrstAbcdMos(Record({{63, 1.0}, {67, Rg}, {68, 0.0}, {69, Rs}, {70, Rb}}));
  // Copied because the next load overwrites the global matrix.
  const ElementMatrix merged = elementMatrix();
  load();
  // A drain resistance of 1e-9 stands in for the limit, so the comparison is looser than the ones
  // above.
  PrstAbcdMos(Record({{63, 1.0}, {67, Rg}, {68, 1e-9}, {69, Rs}, {70, Rb}}));
  for (int32_t i = 1; i <= 4; ++i)
    for (int32_t j = 1; j <= 4; ++j)
      ExpectNear(merged.Y(i, j), elementMatrix().Y(i, j), 1e-6, "merged");

  // No resistance above 1e-15: the matrix is left alone.
  load();
  const ElementMatrix before = elementMatrix();
  // The drain value is negative, which shows that the threshold applies to the magnitude. The
  // matrices must stay identical, not merely close.
  PrstAbcdMos(Record({{63, 1.0}, {67, 1e-16}, {68, -1e-16}}));
  EXPECT_EQ(elementMatrix().Y.a, before.Y.a);
  EXPECT_EQ(elementMatrix().C.a, before.C.a);
}

} // namespace
} // namespace qjeng
