// The user-defined device elements: the diode as an element (its routine in user slot 1) and as a
// plug-in model device against the built-in synthetic diode, at the exact, the start and a cosine
// state; a linear routine against the closed form G + j w C; the refusals of the routine number,
// of unset outputs on the first evaluation and of absurd counts; the empty slots.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include "common/msg/message_capture.h"
#include "common/msgkeys.h"
#include "engine/core/testing/run_blocks.h"
#include "engine/devices/usr_dev_slots.h"
#include "engine/hb/solver/user_devices.h"
#include "engine/hb/testing/synthetic_devices.h"
#include "engine/input/testing/message_fixture.h"

namespace qjeng {
namespace {

namespace mk = common::msgkey;
using testing::Reported;
using C = std::complex<double>;

class UserDevicesTest : public ::testing::Test {
protected:
  ~UserDevicesTest() override {
    testing::ResetRunBlocks();
    for (int32_t s = 1; s <= kUsrDevSlots; ++s)
      InstallUsrDevSlot(s, nullptr, nullptr);
    ResetUserFamilies();
    nonlinearPortTable() = NonlinearPortTable{};
    portWaveControl() = PortWaveControl{};
    common::spectrumPlan() = common::SpectrumPlan{};
  }

  // Evaluates the bench (its `start` state when `state` is given, else exact or start) and returns
  // the error and the device current at port 1.
  struct Result {
    double EHB = 0.0, EDC = 0.0;
    PortSpectrum current;
  };
  Result Evaluate(const std::string &name, bool exact, const PortSpectrum *state = nullptr) {
    testing::SyntheticBench b = *testing::FindSyntheticBench(name);
    if (state != nullptr)
      b.start = {*state};
    testing::BenchServices services;
    testing::SyntheticArrays arrays;
    EXPECT_EQ(testing::EvaluateSyntheticBench(b, services, exact, arrays), 0) << name << messages_.texts();
    return {hbResid().error, hbResid().EDC, portCurrent().at(1)};
  }

  // The diode1t_dev bench in place with element 1 as given, sampled and evaluated once.
  int32_t EvaluateElement(const UsrDev &dev, std::vector<UserElementRange> elements = {{1, 0}}) {
    bench_ = *testing::FindSyntheticBench("diode1t_dev");
    testing::ApplySyntheticBench(bench_, services_, false);
    PortSpectrum &x = portState().at(1); // a state with lines of its own
    for (int32_t k = 1; k <= bench_.bench.lines; ++k)
      x.line(k) = std::polar(0.03 / k, 0.5 * k);
    services_.userDevices = {dev};
    hbUserElements().elements = std::move(elements);
    int32_t status = 0;
    services_.samplePlan(status);
    EXPECT_EQ(status, 0);
    portCurrent().at(1).dc = 123.0; // to see whether the element wrote
    UserDeviceEval(1, status);
    return status;
  }
  static UsrDev Element(int32_t umod, int32_t naux = 0) {
    UsrDev dev;
    dev.t = {0.0, 1e-14, 0.025, 1e-12, 0.01, 0.0, 0.0, 0.0, 0.0, 0.0};
    dev.nprt = dev.nsv = 1;
    dev.umod = umod;
    dev.dsv = 1;
    dev.naux = naux;
    return dev;
  }

  testing::SyntheticBench bench_;
  testing::BenchServices services_;
  common::MessageCapture messages_;
};

TEST_F(UserDevicesTest, ElementAndPluginDiodeGiveTheBuiltInResidual) {
  PortSpectrum cosine;
  cosine.dc = 0.58;
  cosine.line(1) = {0.04, -0.01};
  cosine.line(2) = {0.0, 0.005};
  struct StateCase {
    bool exact;
    const PortSpectrum *state;
  };
  for (const StateCase &s :
       {StateCase{true, nullptr}, StateCase{false, nullptr}, StateCase{false, &cosine}}) {
    const Result builtin = Evaluate("diode1t", s.exact, s.state);
    for (const std::string name : {"diode1t_plugin", "diode1t_dev"}) {
      const Result other = Evaluate(name, s.exact, s.state);
      EXPECT_NEAR(other.EHB, builtin.EHB, 1e-12 * std::max(builtin.EHB, 1e-3)) << name;
      EXPECT_NEAR(other.EDC, builtin.EDC, 1e-12 * std::max(builtin.EDC, 1e-3)) << name;
      EXPECT_NEAR(other.current.dc, builtin.current.dc, 1e-15) << name;
      for (int32_t k = 1; k <= 8; ++k)
        EXPECT_NEAR(std::abs(other.current.line(k) - builtin.current.line(k)), 0.0, 1e-15)
            << name << " " << k;
      if (s.exact) {
        EXPECT_LT(other.EHB, 1e-12) << name;
      }
    }
  }
}

// i = G v + C dv/dt as the user routine of slot 3: parameters 5 (G) and 4 (C).
void LinearRoutine(UsrDevArray p, UsrDevArray v, UsrDevArray, UsrDevArray dvdt, UsrDevArray vOut, UsrDevArray,
                   UsrDevArray iOut, UsrDevArray, UsrDevArray, int32_t &firstCall, int32_t &,
                   int32_t &errorFlag) {
  vOut[0] = v[0];
  iOut[0] = p[4] * v[0] + p[3] * dvdt[0];
  firstCall = 1;
  errorFlag = 0;
}

TEST_F(UserDevicesTest, LinearRoutineGivesItsAdmittanceWithTheCurrentNegated) {
  InstallUsrDevSlot(3, &LinearRoutine, nullptr);
  ASSERT_EQ(EvaluateElement(Element(3)), 0) << messages_.texts();
  const PortSpectrum &v = portState().at(1), &i = portCurrent().at(1);
  EXPECT_NEAR(i.dc, -0.01 * v.dc, 1e-16);
  for (int32_t k = 1; k <= bench_.bench.lines; ++k) {
    const C y(0.01, testing::BenchServices::Omega(k) * 1e-12);
    EXPECT_NEAR(std::abs(i.line(k) + y * v.line(k)), 0.0, 1e-16) << k;
  }
}

TEST_F(UserDevicesTest, RoutineNumberOutsideTheSlotsIsRefused) {
  EXPECT_EQ(EvaluateElement(Element(17)), -1);
  EXPECT_TRUE(Reported(messages_.texts(), mk::kUsrDevNumber)) << messages_.texts();
  EXPECT_TRUE(messages_.contains("17 is outside 1 to 16")) << messages_.texts();
  EXPECT_EQ(portCurrent().at(1).dc, 123.0); // no output used
}

TEST_F(UserDevicesTest, EmptySlotsGiveZeroSpectra) {
  ASSERT_EQ(EvaluateElement(Element(2, 1), {{1, 1}}), 0) << messages_.texts();
  EXPECT_FALSE(Reported(messages_.texts(), mk::kUsrDevUnset));
  EXPECT_EQ(portCurrent().at(1).dc, 0.0);
  EXPECT_EQ(portAux().at(1).dc, 0.0);
  for (int32_t k = 1; k <= bench_.bench.lines; ++k)
    EXPECT_EQ(portCurrent().at(1).line(k), C{}) << k;
  ASSERT_EQ(hbUserElements().auxDc.size(), 1u);
  EXPECT_EQ(hbUserElements().auxDc[0], 0.0);
}

// Sets only the current-side output: the voltage side stays at the marker.
void CurrentOnly(UsrDevArray, UsrDevArray v, UsrDevArray, UsrDevArray, UsrDevArray, UsrDevArray,
                 UsrDevArray iOut, UsrDevArray, UsrDevArray, int32_t &, int32_t &, int32_t &errorFlag) {
  iOut[0] = v[0];
  errorFlag = 0;
}

TEST_F(UserDevicesTest, UnsetOutputIsReportedOnTheFirstEvaluationOnly) {
  InstallUsrDevSlot(4, &CurrentOnly, nullptr);
  EXPECT_EQ(EvaluateElement(Element(4)), -1);
  EXPECT_TRUE(Reported(messages_.texts(), mk::kUsrDevUnset)) << messages_.texts();
  EXPECT_TRUE(messages_.contains("device port voltages are left unset by user routine 4"))
      << messages_.texts();
  messages_.clear();
  hbState().iterationCounter = 1;
  int32_t status = -9;
  UserDeviceEval(1, status);
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(Reported(messages_.texts(), mk::kUsrDevUnset));
}

// The delayed voltage less the voltage as the current.
void DelayLessVoltage(UsrDevArray, UsrDevArray v, UsrDevArray vd, UsrDevArray, UsrDevArray vOut, UsrDevArray,
                      UsrDevArray iOut, UsrDevArray, UsrDevArray, int32_t &, int32_t &, int32_t &errorFlag) {
  vOut[0] = v[0];
  iOut[0] = vd[0] - v[0];
  errorFlag = 0;
}

TEST_F(UserDevicesTest, PortWithoutDelayGetsItsOwnVoltageAsTheDelayedOne) {
  InstallUsrDevSlot(5, &DelayLessVoltage, nullptr);
  ASSERT_EQ(EvaluateElement(Element(5)), 0) << messages_.texts();
  EXPECT_EQ(portCurrent().at(1).dc, 0.0);
  for (int32_t k = 1; k <= bench_.bench.lines; ++k)
    EXPECT_EQ(portCurrent().at(1).line(k), C{}) << k;
  // with a delay tau the current's line k is -(exp(-j w tau) - 1) V_k
  const double tau = 0.4e-9;
  portWaveControl().portDelay(1) = {tau, true};
  int32_t status = -9;
  UserDeviceEval(1, status);
  ASSERT_EQ(status, 0) << messages_.texts();
  for (int32_t k = 1; k <= bench_.bench.lines; ++k) {
    const C expected =
        -(std::polar(1.0, -testing::BenchServices::Omega(k) * tau) - 1.0) * portState().at(1).line(k);
    EXPECT_NEAR(std::abs(portCurrent().at(1).line(k) - expected), 0.0, 1e-15) << k;
  }
}

// Flag A: the response routine gives the port voltage as its voltage-side output, the derivative
// routine a capacitor's current C dv/dt from that output's time derivative (argument 6).
void VoltageSide(UsrDevArray, UsrDevArray v, UsrDevArray, UsrDevArray, UsrDevArray vOut, UsrDevArray,
                 UsrDevArray, UsrDevArray, UsrDevArray, int32_t &, int32_t &, int32_t &errorFlag) {
  vOut[0] = v[0];
  errorFlag = 0;
}
void CapacitorFromDerivative(UsrDevArray p, UsrDevArray, UsrDevArray, UsrDevArray, UsrDevArray,
                             UsrDevArray dvOut, UsrDevArray iOut, UsrDevArray, UsrDevArray, int32_t &,
                             int32_t &, int32_t &errorFlag) {
  iOut[0] = p[3] * dvOut[0];
  errorFlag = 0;
}

TEST_F(UserDevicesTest, DerivativePassFormsTheCurrentFromTheVoltageSideSpectrum) {
  InstallUsrDevSlot(6, &VoltageSide, &CapacitorFromDerivative);
  UsrDev dev = Element(6);
  dev.dv = 1;
  ASSERT_EQ(EvaluateElement(dev), 0) << messages_.texts();
  const PortSpectrum &v = portState().at(1), &i = portCurrent().at(1);
  EXPECT_NEAR(i.dc, 0.0, 1e-18);
  for (int32_t k = 1; k <= bench_.bench.lines; ++k) {
    const C y(0.0, testing::BenchServices::Omega(k) * 1e-12);
    EXPECT_NEAR(std::abs(i.line(k) + y * v.line(k)), 0.0, 1e-16) << k;
  }
}

TEST_F(UserDevicesTest, AbsurdCountsAreRefusedBeforeAnythingIsSized) {
  struct CountCase {
    int32_t nprt, naux;
    std::vector<UserElementRange> elements;
  };
  for (const CountCase &c :
       {CountCase{11, 0, {{11, 0}}}, CountCase{0, 0, {{1, 0}}}, CountCase{1, -1, {{1, 0}}},
        CountCase{2, 0, {{1, 0}}}, CountCase{1, 2, {{1, 1}}}}) {
    UsrDev dev = Element(1, c.naux);
    dev.nprt = c.nprt;
    messages_.clear();
    EXPECT_EQ(EvaluateElement(dev, c.elements), -1) << c.nprt << " " << c.naux;
    EXPECT_TRUE(Reported(messages_.texts(), mk::kHbSizeLimit)) << messages_.texts();
    EXPECT_EQ(portCurrent().at(1).dc, 123.0);
  }
  // a work array past the 32-bit range cannot be had
  messages_.clear();
  EXPECT_EQ(EvaluateElement(Element(1, 100000000), {{1, 100000000}}), -2);
  EXPECT_TRUE(Reported(messages_.texts(), mk::kWorkStorage)) << messages_.texts();
}

} // namespace
} // namespace qjeng
