// The start state of a harmonic-balance run against the values worked out by hand from the family
// rules and the fall-off, the user's entries with their limits, phases and refusals; the minimiser's
// sizes.
#include "engine/hb/setup/init_guess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <regex>
#include <string>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msg/message_capture.h"
#include "common/msg/message_files.h"
#include "common/msgkeys.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/options/control_options.h"
#include "engine/core/services/array_store.h"
#include "engine/core/testing/run_blocks.h"
#include "engine/devices/mosfet/mosfet.h"
#include "engine/devices/records/dev_records.h"
#include "engine/hb/minimise/work_sizes.h"
#include "engine/hb/setup/nl_records.h"
#include "engine/hb/solver/jacobian/jacobian_layout.h"
#include "engine/hb/testing/init_guess_fixture.h"
#include "engine/hb/testing/record_fixture.h"
#include "engine/hb/testing/report_capture.h"
#include "engine/input/nlstore/circuit_setup.h"

namespace qjeng {
namespace {

namespace mk = common::msgkey;
using cplx = std::complex<double>;

constexpr int32_t kDiode = 1, kFet = 2, kBipolar = 4, kMosfet = 9, kDiode13 = 13;

template <class... A> std::string Text(int32_t key, const A &...args) {
  return common::msg_fmt_context(common::errmsg_text(key), args...);
}

using InitGuessTest = testing::InitGuessFixture;
using testing::Nvar;

TEST_F(InitGuessTest, FamilyStartValuesFollowTheDeviceTemperature) {
  ASSERT_EQ(devFamilyTable().row(kBipolar).unknowns, 2);
  struct Case {
    int32_t family;
    double tj;
    double polarity, vt0;
    std::vector<double> dc; // per state
  };
  const std::vector<Case> cases{
      {kDiode, 300.0, 0, 0, {0.4}},
      {kBipolar, 300.0, 0, 0, {0.5, 0.5}},
      {kBipolar, 600.0, 0, 0, {1.0, 0.25}},
      {kMosfet, 300.0, 1.0, 0.7, {1.05, 0.001, 0.001}},
      {kMosfet, 300.0, -1.0, NotSetMarker, {-1.0, 0.001, 0.001}},
      {kFet, 300.0, 0, 0, {0.001, 0.001}}, // no family value: the DC floor alone
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << "family " << c.family << " at " << c.tj);
    Reset();
    Devices({c.family}, c.tj);
    if (c.family == kMosfet) {
      DeviceRecord(1)->slot(mos::kPolarity2) = c.polarity;
      DeviceRecord(1)->slot(mos::kVt0) = c.vt0;
    }
    ASSERT_EQ(Guess(), 0);
    ASSERT_EQ(nlScan().unknowns, static_cast<int32_t>(c.dc.size()));
    for (size_t k = 0; k < c.dc.size(); ++k) {
      const int32_t s = static_cast<int32_t>(k) + 1;
      EXPECT_NEAR(portState().at(s).dc, c.dc[k], 1e-12);
      // Without lines above DC nothing else is set; the limits sit 10 V either side of the value
      // the user's entries left (none here).
      EXPECT_EQ(portState().at(s).line(1), cplx{});
      EXPECT_EQ(dcLimitTable().at(s).lo, -10.0);
      EXPECT_EQ(dcLimitTable().at(s).hi, 10.0);
      EXPECT_EQ(dcLimitTable().at(s).limited, 0);
    }
  }
}

TEST_F(InitGuessTest, LinesFallOffGeometricallyFromTheFirstHarmonic) {
  Devices({kDiode13});
  Lines(3);
  ASSERT_EQ(Guess(), 0);
  const PortSpectrum &s = portState().at(1);
  const cplx first{0.002, 0.0001};
  EXPECT_EQ(s.line(1), first);
  EXPECT_NEAR(std::abs(s.line(2) - 1e-4 * first), 0.0, 1e-20);
  EXPECT_NEAR(std::abs(s.line(3) - 1e-6 * first), 0.0, 1e-22);
  EXPECT_EQ(s.dc, 0.001);
  EXPECT_EQ(dcLimitTable().at(1).lo, -10.0); // set before the DC floor
  EXPECT_EQ(dcLimitTable().at(1).hi, 10.0);
}

TEST_F(InitGuessTest, UserEntriesSetValuesLimitsAndPhases) {
  Devices({kDiode, kDiode});
  Lines(3);
  Entries({{1, {{1, {0, 0, 0}, 2.0, 0, 0}, {1, {1, 0, 0}, 1.0, 90.0, 0}}},
           {2, {{-1, {0, 0, 0}, 2.0, 1.0, 3.0}}}});
  ASSERT_EQ(Guess(), 0);
  EXPECT_EQ(portState().at(1).dc, 2.0);
  EXPECT_EQ(dcLimitTable().at(1).lo, -8.0);
  EXPECT_EQ(dcLimitTable().at(1).hi, 12.0);
  EXPECT_EQ(dcLimitTable().at(1).limited, 0);
  EXPECT_NEAR(std::abs(portState().at(1).line(1) - cplx(0.0, 1.0)), 0.0, 1e-15);
  // The user's line 1 stays; the fall-off fills the others from it.
  EXPECT_NEAR(std::abs(portState().at(1).line(2) - 1e-4 * cplx(0.0, 1.0)), 0.0, 1e-18);
  // Device 2's voltage given as -1: its sign is ignored.
  EXPECT_EQ(portState().at(2).dc, 2.0);
  EXPECT_EQ(dcLimitTable().at(2).lo, 1.0);
  EXPECT_EQ(dcLimitTable().at(2).hi, 3.0);
  EXPECT_EQ(dcLimitTable().at(2).limited, -1);
}

TEST_F(InitGuessTest, EntriesAreNotAppliedInOscillatorDesignOrWithProbesAlone) {
  for (int32_t mode = 0; mode < 2; ++mode) {
    Reset();
    Devices({kDiode});
    Entries({{1, {{1, {0, 0, 0}, 2.0, 0, 0}, {1, {0, 0, 0}, 3.0, 0, 0}}}}); // even a duplicate is not seen
    if (mode == 0)
      SetFlag(analysisFlags().OSCDESIGN, true);
    else
      circuit().ProbeMode = -1;
    EXPECT_EQ(Guess(), 0);
    EXPECT_NEAR(portState().at(1).dc, 0.4, 1e-12);
  }
}

TEST_F(InitGuessTest, RefusedEntriesWriteNothing) {
  struct Case {
    Nvar entry;
    std::string message;
  };
  // No loaded circuit names the device; the indices' last blank is trimmed with the text.
  const std::string name = "";
  const std::vector<Case> cases{
      {{1, {{1, {1, 0, 0}, 1, 0, 0}, {1, {1, 0, 0}, 2, 0, 0}}},
       Text(mk::kNvarDuplicate, name, "  1   0   0")},
      {{1, {{1, {5, 0, 0}, 1, 0, 0}}}, Text(mk::kNvarNoLine, name, "  5   0   0")},
      {{3, {{1, {0, 0, 0}, 1, 0, 0}}}, Text(mk::kNvarDevice, 3, 1)},
      {{0, {{1, {0, 0, 0}, 1, 0, 0}}}, Text(mk::kNvarDevice, 0, 1)},
      {{2, {{2, {0, 0, 0}, 1, 0, 0}}}, Text(mk::kNvarDevice, 2, 2)},
      {{-1, {{1, {0, 0, 0}, 1, 0, 0}}}, Text(mk::kNvarDevice, -1, 1)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    Reset();
    Devices({kDiode, kDiode});
    Lines(3);
    Entries({{1, {{1, {0, 0, 0}, 5.0, 0, 0}}}, c.entry});
    common::MessageCapture capture;
    EXPECT_EQ(Guess(), -1);
    EXPECT_TRUE(capture.contains(c.message, common::kSevError)) << capture.texts();
    EXPECT_EQ(portState().at(1).dc, 0.0);
  }
}

TEST_F(InitGuessTest, MinimiserSizesFromTheDeviceList) {
  ASSERT_EQ(devFamilyTable().row(kFet).unknowns, 2);
  ASSERT_EQ(devFamilyTable().row(kMosfet).unknowns, 3);
  Devices({kDiode, kFet, kMosfet});
  Lines(3);
  HbDims &d = hbDims();
  d.samples = 64;
  d.krylov = 80;
  d.N = 6 * 7;
  CntStVar();
  EXPECT_EQ(d.devStates, 6);
  EXPECT_EQ(d.devEntries, 4 + 19 + 35);
  EXPECT_EQ(d.halfSamples, 32);
  EXPECT_EQ(d.entryWork, 3770);
  EXPECT_EQ(d.stateWork, 36 * 13 + 1);
  EXPECT_EQ(d.krylovWork, (42 + 3) * 82 + 3240);
  // A user-defined family with m ports counts m states and 4 m^2 entries.
  EXPECT_EQ(DerivEntries(2, true), 16);
  // Sizes past the 32-bit range stay at its end, where no allocation is granted.
  d.krylov = 2000000000;
  CntStVar();
  EXPECT_EQ(d.krylovWork, INT32_MAX);
}

} // namespace
} // namespace qjeng
