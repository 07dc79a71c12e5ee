// The circuit-port hold of the small-signal linear solves, on the isource bench (a device port, 100
// ohms to node 2, 50 ohms from there to ground, a current source at node 2): held, the source port
// is kept and the subnetwork is the plain nodal admittance; released, the port is as before.
#include "engine/hb/solver/subnet/port_source_hold.h"

#include <gtest/gtest.h>

#include <complex>
#include <vector>

#include "engine/hb/solver/subnet/lincalc.h"
#include "engine/hb/testing/bench_services.h"
#include "engine/hb/testing/benches.h"

namespace qjeng {
namespace {

class PortSourceHoldTest : public ::testing::Test {
protected:
  void SetUp() override {
    testing::ApplyBench(bench_);
    hbPorts()[0].value = {75.0, 5.0};
  }
  // Y0 of the subnetwork, its port classes found afresh; status of the solve.
  int32_t Solve(std::vector<double> &y0) {
    linCalcTables() = LinCalcTables{};
    hbState().classFrozen = 0;
    const auto n = static_cast<size_t>(bench_.ports()), lines = static_cast<size_t>(bench_.lines);
    y0.assign(n * n, 0.0);
    std::vector<HbCplx> yk(n * n * lines), ykn(lines);
    int32_t status = -9;
    LINCALC(y0, yk, ykn, status);
    return status;
  }
  testing::HbBench bench_ = *testing::FindBench("isource");
  testing::BenchServices services_{&bench_.network};
};

TEST_F(PortSourceHoldTest, HeldPortIsKeptAndComesBack) {
  std::vector<double> before, y0;
  ASSERT_EQ(Solve(before), 0);
  {
    const CircuitPortSourceHold hold(1);
    EXPECT_EQ(hbPorts()[0].flag, kVoltageSourcePort);
    EXPECT_EQ(hbPorts()[0].value, std::complex<double>(0.0, 0.0));
    ASSERT_EQ(Solve(y0), 0);
    // The nodal admittance of the two resistors, nothing swept.
    const std::vector<double> nodal = {0.01, -0.01, -0.01, 0.01 + 0.02};
    for (size_t i = 0; i < nodal.size(); ++i)
      EXPECT_NEAR(y0[i], nodal[i], 1e-15) << i;
  }
  EXPECT_EQ(hbPorts()[0].flag, kCurrentSourcePort);
  EXPECT_EQ(hbPorts()[0].value, std::complex<double>(75.0, 5.0));
  ASSERT_EQ(Solve(y0), 0);
  EXPECT_EQ(y0, before); // the port's own classes and termination again
}

TEST_F(PortSourceHoldTest, FailedSolveStillGivesThePortBack) {
  const auto failing = [] {
    const CircuitPortSourceHold hold(1);
    std::vector<double> y0(1);
    std::vector<HbCplx> yk(1), ykn(1);
    int32_t status = 0;
    LINCALC(y0, yk, ykn, status); // arrays too short: refused
    return status;
  };
  EXPECT_NE(failing(), 0);
  EXPECT_EQ(hbPorts()[0].flag, kCurrentSourcePort);
  EXPECT_EQ(hbPorts()[0].value, std::complex<double>(75.0, 5.0));
}

} // namespace
} // namespace qjeng
