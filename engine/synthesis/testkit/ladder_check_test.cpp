// The ladder checker against closed forms: a Butterworth prototype, a quarter-wave transformer, an
// ideal transformer, power conservation of a lossless ladder holding every element kind, and the
// three sources of a ladder (saved network, working network, circuit text) agreeing.
#include "common/numeric/constants.h"
#include "engine/synthesis/testkit/ladder_check.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qjeng {
namespace {

using common::kTwoPi;

TEST(LadderCheck, ButterworthPrototypeHasMaximallyFlatTransmission) {
  // g = 1, 2, 1 between 1-ohm terminations, scaled to a 1 GHz cut-off.
  const double w0 = kTwoPi * 1e9;
  // Each g value is divided by w0 and brought to the element's unit: 1 / w0 henry is 0.159 nH and
  // 2 / w0 farad is 318.3 pF.
  Ladder l{1.0, 1.0, {{kCodeLS, 1e9 / w0}, {kCodeCP, 2e12 / w0}, {kCodeLS, 1e9 / w0}}};
  for (double f : {0.05, 0.3, 0.7, 1.0, 1.6, 3.0}) {
    const LadderResponse r = LadderAt(l, f);
    // Third order gives |s21|^2 = 1 / (1 + f^6) with f in units of the cut-off: one half at 1 GHz
    // and 1/730 at 3 GHz.
    EXPECT_NEAR(std::norm(r.s21), 1.0 / (1.0 + std::pow(f, 6)), 1e-12) << f;
  }
}

TEST(LadderCheck, QuarterWaveLineAndTransformerMatchTheirTerminations) {
  // A quarter-wave line matches when its impedance is the geometric mean of the terminations:
  // sqrt(50 * 200) = 100 ohms, 90 degrees long at 2 GHz.
  Ladder ue{50.0, 200.0, {{kCodeUE, 100.0, 90.0, 2.0}}};
  EXPECT_NEAR(std::abs(LadderAt(ue, 2.0).s11), 0.0, 1e-12);
  EXPECT_NEAR(std::abs(LadderAt(ue, 2.0).zin - 50.0), 0.0, 1e-9);
  // At 1.3 GHz the same line is 58.5 degrees long and no longer matches, which shows that the
  // angle follows the frequency.
  EXPECT_GT(std::abs(LadderAt(ue, 1.3).s11), 0.1);
  // The load is seen through the square of the ratio: 0.5^2 * 200 = 50 ohms, at any frequency.
  Ladder trf{50.0, 200.0, {{kCodeTRF, 0.5}}};
  EXPECT_NEAR(std::abs(LadderAt(trf, 1.0).zin - 50.0), 0.0, 1e-12);
  EXPECT_NEAR(std::norm(LadderAt(trf, 1.0).s21), 1.0, 1e-12);
}

TEST(LadderCheck, LosslessLadderConservesPowerAndStubsFollowRichards) {
  // Lumped elements and the transformer leave out angle and reference, which then stay 0. The
  // unequal terminations also bring the square root in s21 into the power sum.
  Ladder l{50.0,
           75.0,
           {{kCodeOS, 40.0, 30.0, 1.0},
            {kCodeSS, 60.0, 50.0, 1.0},
            {kCodeOP, 35.0, 40.0, 1.0},
            {kCodeSP, 80.0, 20.0, 1.0},
            {kCodeUE, 65.0, 45.0, 1.0},
            {kCodeDUE, 45.0, 90.0, 1.0},
            {kCodeTRF, 1.3},
            {kCodeCS, 2.0},
            {kCodeLS, 3.0},
            {kCodeCP, 1.5},
            {kCodeLP, 6.0}}};
  // At these frequencies the stubs stay short of 90 degrees, where the tangent has its pole: the
  // longest, 50 degrees at 1 GHz, reaches 70 at 1.4 GHz.
  for (double f : {0.21, 0.5, 0.93, 1.4}) {
    const LadderResponse r = LadderAt(l, f);
    EXPECT_NEAR(std::norm(r.s11) + std::norm(r.s21), 1.0, 1e-10) << f;
  }
  // A short series stub of Z0 at angle theta is an inductance Z0 tan(theta) / omega there.
  const double f = 0.8, z0 = 60.0, theta = 35.0 * f / 1.0 * common::kPi / 180.0;
  // At 0.8 GHz the stub is 28 degrees long, so 60 * tan(28 degrees) = 31.9 ohms of reactance,
  // which is about 6.35 nH. Stub and coil agree at this one frequency, not across a band.
  const double nH = z0 * std::tan(theta) / (kTwoPi * f * 1e9) * 1e9;
  const LadderResponse stub = LadderAt(Ladder{50.0, 50.0, {{kCodeSS, z0, 35.0, 1.0}}}, f);
  const LadderResponse coil = LadderAt(Ladder{50.0, 50.0, {{kCodeLS, nH}}}, f);
  EXPECT_NEAR(std::abs(stub.s21 - coil.s21), 0.0, 1e-12);
}

TEST(LadderCheck, SavedWorkingAndWrittenFormsGiveOneLadder) {
  SavedNetwork saved;
  saved.at(1) = {kCodeRS, 50.0f, 0.0f};
  saved.at(2) = {kCodeLS, 6.7f, 0.0f};
  saved.at(3) = {kCodeUE, 70.0f, 1000.0f}; // 30.5011 degrees at 1 GHz
  saved.at(4) = {kCodeCP, 1.98f, 0.0f};
  saved.at(5) = {kCodeRL, 67.768f, 0.0f};
  const std::optional<Ladder> a = LadderFromSaved(saved);
  ASSERT_TRUE(a);
  ASSERT_EQ(a->elements.size(), 3u);
  // Angle over reference is compared, since the same line may be stated at another reference
  // frequency.
  EXPECT_NEAR(a->elements[1].angleDeg / a->elements[1].refGHz, 30.5011, 1e-9);

  SynNet net;
  net.spec.RS = 50.0;
  net.spec.F2 = 2.0;
  // The working form states its angle at F2, here 2 GHz, so it takes 61.0022 degrees to describe
  // the line that has 30.5011 at 1 GHz.
  net.spec.LineAngle = 30.5011 * 2.0;
  net.WorkCode[0] = kCodeLS;
  net.WorkValue[0] = 6.7;
  net.WorkCode[1] = kCodeUE;
  net.WorkValue[1] = 70.0;
  net.WorkCode[2] = kCodeCP;
  net.WorkValue[2] = 1.98;
  net.WorkCode[3] = kCodeRL;
  net.WorkValue[3] = 67.768;
  const std::optional<Ladder> b = LadderFromWork(net);
  ASSERT_TRUE(b);

  // Units are attached to the numbers, as in "6.7000NH", and the element names come in both cases;
  // the reader has to cope with both.
  const std::optional<Ladder> c =
      LadderFromCircuitText(" BLK\n"
                            "  IND   1   2 L=   6.7000NH\n"
                            "  kez   2   3  Z=  70.0000OH  E=   30.5011  F=      1.0000GHZ\n"
                            "  CAP   3   0 C=   1.9800PF\n"
                            "  a: 2POR 1   3\n"
                            " END\n"
                            " OUT\n"
                            "  PRI a    R1=  50.000 R2=  67.768  S\n"
                            " END\n");
  ASSERT_TRUE(c);
  for (double f : {0.4, 1.1, 1.9}) {
    const std::complex<double> s = LadderAt(*a, f).s21;
    // The tolerance is wider than in the closed-form tests because the saved entries are single
    // precision: 6.7f is not exactly 6.7.
    EXPECT_NEAR(std::abs(LadderAt(*b, f).s21 - s), 0.0, 1e-6) << f;
    EXPECT_NEAR(std::abs(LadderAt(*c, f).s21 - s), 0.0, 1e-6) << f;
  }
}

TEST(LadderCheck, SourceBlockPutsTheParasiticInFrontAndBadTextGivesNothing) {
  // The source block stands second in the text, yet its shunt capacitor must come out as the first
  // element. The request has no "R1=", so the 50 ohms can come from the RES line alone.
  const std::optional<Ladder> l = LadderFromCircuitText(" BLK\n"
                                                        "  CAP   1   2 C=   1.0000PF\n"
                                                        "  a: 2POR 1   2\n"
                                                        " END\n"
                                                        " BLK\n"
                                                        "  CAP   1   0 C=   1.2500PF\n"
                                                        "  RES   1   0 R=  50.000\n"
                                                        "  SOURCE: 1POR 1   0\n"
                                                        " END\n"
                                                        " OUT\n"
                                                        "  PRI a    Z1=SOURCE R2=  25.000  S\n"
                                                        " END\n");
  ASSERT_TRUE(l);
  EXPECT_EQ(l->rs, 50.0);
  EXPECT_EQ(l->rl, 25.0);
  ASSERT_EQ(l->elements.size(), 2u);
  EXPECT_EQ(l->elements[0].code, kCodeCP);
  EXPECT_EQ(l->elements[1].code, kCodeCS);
  // Terminations are present here, so the unreadable inductance is the one reason for the refusal;
  // the next text reads well but lacks the request.
  EXPECT_FALSE(LadderFromCircuitText(" BLK\n  IND   1   2 L=   x.5NH\n END\n  PRI a R1= 50 R2= 50\n"));
  EXPECT_FALSE(LadderFromCircuitText(" BLK\n  IND   1   2 L=   1.5NH\n END\n"));
  // A source and an element without a load entry behind them do not make a ladder.
  SavedNetwork open;
  open.at(1) = {kCodeRS, 50.0f, 0.0f};
  open.at(2) = {kCodeLS, 1.0f, 0.0f};
  EXPECT_FALSE(LadderFromSaved(open));
}

} // namespace
} // namespace qjeng
