/*
 * Checks the probe evaluators against spectra prefilled with a marker value, so a missing write
 * and a stray one both show up. A test sets the line counts H and G of the global spectrum plan,
 * and in one case the grid flag, runs an evaluator and compares the port spectra and DevWave entry
 * by entry. The port spectra, DevWave, the plan and the flag are shared global state, so SetUp
 * refills the spectra before a test and TearDown puts everything back.
 */
#include "engine/devices/probes/probes.h"

#include <gtest/gtest.h>

#include <complex>
#include <map>

#include "common/transform/hb_words.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/nonlinear/dev_lines.h"

namespace qjeng {
namespace {

using Cplx = std::complex<double>;
const Cplx kOld(7.0, -3.0); // what was there before the probe ran

class Probes : public ::testing::Test {
protected:
  void SetUp() override { Fill(); }
  void TearDown() override {
    ResetDevSpectra();
    circuit().NlGridFlag = 0;
    common::spectrumPlan() = common::SpectrumPlan{};
  }

  static void Plan(int32_t H, int32_t M) {
    common::SpectrumPlan &sp = common::spectrumPlan();
    sp.H = H;
    sp.G = M;
  }
  static void Fill() {
    for (PortSpectrumSet *set : {&portCurrent(), &portAux()})
      for (PortSpectrum &p : set->ports) {
        // The DC value is a real number, so it takes the real part of the marker alone.
        p.dc = kOld.real();
        p.lines.fill(kOld);
      }
    for (auto &s : devWave().spectra)
      s.fill(kOld);
  }
};

// The port spectrum: DC and lines 1..H zero, the rest as before.
void ExpectZeroedUpTo(const PortSpectrum &p, int32_t H) {
  EXPECT_EQ(p.dc, 0.0);
  for (int32_t k = 1; k <= kPortLines; ++k)
    EXPECT_EQ(p.line(k), k <= H ? Cplx() : kOld) << "line " << k;
}

void ExpectUntouched(const PortSpectrum &p) {
  EXPECT_EQ(p.dc, kOld.real());
  for (int32_t k = 1; k <= kPortLines; ++k)
    EXPECT_EQ(p.line(k), kOld) << "line " << k;
}

// Every DevWave value: lines -M..M of the one-port spectra zero but the constants at line 0, the
// rest as before; with grid false nothing changed.
void ExpectDevWave(int32_t M, bool grid, const std::map<int32_t, double> &lineZero) {
  const std::map<int32_t, bool> onePort = {{34, true}, {35, true}, {36, true}, {40, true}};
  for (int32_t s = 0; s < kDevWaveCount; ++s)
    for (int32_t m = -kDevWaveHalf; m <= kDevWaveHalf; ++m) {
      Cplx want = kOld;
      if (grid && onePort.count(s) != 0 && m >= -M && m <= M) {
        const auto c = lineZero.find(s);
        want = m == 0 && c != lineZero.end() ? Cplx(c->second, 0.0) : Cplx();
      }
      ASSERT_EQ(devWave().at(s, m), want) << "spectrum " << s << " line " << m;
    }
}

TEST_F(Probes, CurrentProbeZeroesItsAuxiliaryValueAndSetsItsDerivatives) {
  Plan(2, 4);
  EvIprb(3);
  ExpectZeroedUpTo(portAux().at(3), 2);
  ExpectUntouched(portCurrent().at(3));
  ExpectUntouched(portAux().at(2));
  ExpectDevWave(4, true, {{34, 1e-18}, {36, 1.0}});
}

TEST_F(Probes, VoltageAndOscillatorProbesZeroTheirCurrent) {
  Plan(2, 4);
  EvVprb(1);
  ExpectZeroedUpTo(portCurrent().at(1), 2);
  ExpectUntouched(portAux().at(1));
  ExpectDevWave(4, true, {{34, 1.0}});
  // The voltage probe has just written the same DevWave values the oscillator probe should write;
  // without the refill the next check would pass on those leftovers.
  Fill();
  EvOscPtr(10);
  ExpectZeroedUpTo(portCurrent().at(10), 2);
  ExpectDevWave(4, true, {{34, 1.0}});
}

// Under the grid flag the voltage and current probes leave DevWave alone; the oscillator probe
// still writes it.
TEST_F(Probes, GridFlagSkipsTheGridStepOfTheVoltageAndCurrentProbes) {
  Plan(2, 4);
  circuit().NlGridFlag = -1;
  EvVprb(1);
  ExpectZeroedUpTo(portCurrent().at(1), 2);
  ExpectDevWave(4, false, {});
  EvIprb(2);
  ExpectZeroedUpTo(portAux().at(2), 2);
  ExpectDevWave(4, false, {});
  EvOscPtr(3);
  ExpectDevWave(4, true, {{34, 1.0}});
}

TEST_F(Probes, EmptyPlanWritesOnlyDcAndLineZero) {
  Plan(0, 0);
  EvIprb(1);
  ExpectZeroedUpTo(portAux().at(1), 0);
  ExpectDevWave(0, true, {{34, 1e-18}, {36, 1.0}});
}

TEST_F(Probes, PortOutsideTheTableWritesNothing) {
  Plan(2, 4);
  // 0 and 11 lie directly outside the port range 1..10. Checking every port afterwards catches a
  // write that lands on a neighbour.
  for (int32_t c : {0, 11, -1}) {
    EvVprb(c);
    EvIprb(c);
    EvOscPtr(c);
  }
  ExpectDevWave(4, false, {});
  for (int32_t p = 1; p <= kMaxNlPorts; ++p) {
    ExpectUntouched(portCurrent().at(p));
    ExpectUntouched(portAux().at(p));
  }
}

} // namespace
} // namespace qjeng
