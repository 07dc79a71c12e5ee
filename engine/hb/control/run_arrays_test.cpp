// The work arrays the store hands to the run against the sizes of the array table row by row; the
// first and last flags of a linear sweep with probes; a failed allocation and the CPU-time lines.
#include "engine/hb/control/run_arrays.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msg/message_capture.h"
#include "common/msg/message_files.h"
#include "common/msgkeys.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/options/control_options.h"
#include "engine/core/services/array_store.h"
#include "engine/hb/control/run_entry.h"
#include "engine/hb/solver/jacobian/jacobian_layout.h"
#include "engine/hb/testing/init_guess_fixture.h"
#include "engine/hb/testing/report_capture.h"

namespace qjeng {
namespace {

namespace mk = common::msgkey;

constexpr int32_t kDiode = 1;

// The sizes of the run arrays as HbRun receives them.
struct Received {
  std::vector<size_t> sizes;
};
Received gReceived;

void RecordArrays(const HbArrays &a, std::span<double>, std::span<double>, int32_t &status) {
  gReceived.sizes = {a.r1.size(), a.r2.size(), a.r3.size(), a.r4.size(),  a.r5.size(),  a.r6.size(),
                     a.r7.size(), a.r8.size(), a.r9.size(), a.r10.size(), a.r11.size(), a.r12.size()};
  status = 7; // no variables file, no verdict
}

class AllocHbArraysTest : public testing::InitGuessFixture {
protected:
  void SetUp() override {
    InitGuessFixture::SetUp();
    nlRunSteps().nlRunControl = RecordArrays;
    gReceived = {};
  }
  static int32_t Alloc() {
    int32_t status = -5;
    AllocHbArrays(status);
    return status;
  }
};

TEST_F(AllocHbArraysTest, EachArrayHasItsTableRowLength) {
  struct Case {
    const char *name;
    void (*set)();
    // Independent of the code: the table's rows from S, H (lines), Pd, NH and the devices.
    std::vector<size_t> rows;
  };
  // One diode (S = 1), H = 5 lines, Pd = 2: N = 11.
  // The work columns hold the eleven unknowns and the two extra entries of the Jacobian's map.
  // R9 holds the sideband table's entries as doubles: two of its words per entry (kT entries).
  constexpr int32_t kRows = 11 + kExtraJacobEntries;
  constexpr size_t kT = 2;
  const std::vector<Case> cases{
      {"plain", [] {}, {1, 1, 1, 4, 4 * 5, 1, 9 * kRows, 4 * kRows, kT * 1, 1, 2, 5 * 2}},
      {"itqmin",
       [] { ctrlStoreValue(kOptItQMin, 2.0); },
       {66, 1, 1, 4, 20, 1, 9 * kRows, 4 * kRows, kT * 1, 1, 2, 10}},
      {"oscillator",
       [] { SetFlag(analysisFlags().OSCFLAG, true); },
       {1, 1, 4 * 5 * 2, 4, 20, 1, 9 * kRows, 4 * kRows, kT * 1, 1, 2, 10}},
      {"optimised by entry",
       [] {
         SetFlag(analysisFlags().OptByEntry, true);
         hbDims().NOptVar = 1;
       },
       {66, 4 * 3, 4 * 5 * 3, 4, 20, 1, 9 * kRows, 4 * kRows, kT * 1, 1, 2, 10}},
      {"linearised",
       [] { SetFlag(analysisFlags().LinSSAna, true); },
       {1, 1, 1, 4, 20, 20, 9 * kRows, 4 * kRows, kT * 1, 1, 2, 10}},
      {"mixer",
       [] { SetFlag(analysisFlags().SSMIXER, true); },
       {1, 1, 1, 4, 20, 1, 9 * kRows, 4 * kRows, kT * 121, 44 * 44, 2, 10}},
      {"oscillator noise",
       [] {
         SetFlag(analysisFlags().OSCFLAG, true);
         SetFlag(analysisFlags().NOISEFLAG, true);
         hbSpectrum().ReportCount = 7;
       },
       {1, 1, 4 * 7 * 2, 4, 4 * 7, 4 * 7, 9 * kRows, 4 * kRows, kT * 121, 44 * 44, 2, 7 * 2}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    Devices({kDiode});
    Lines(5);
    hbState().NH = 5;
    hbDims().devicePorts = 2;
    nlScan().devicePorts = 2;
    c.set();
    EXPECT_EQ(Alloc(), 7);
    // The run arrays are allocated, handed over and released within the call.
    EXPECT_EQ(gReceived.sizes, c.rows);
    EXPECT_FALSE(hbRunArraysHeld());
  }
  // The oscillator noise words themselves (the last case).
  const HbDims &d = hbDims();
  EXPECT_EQ(d.mixSamples, 11);
  EXPECT_EQ(d.mixSamples4, 44);
  EXPECT_EQ(d.deviceCount, 1);
  EXPECT_EQ(d.portBySample, 22);
  EXPECT_EQ(d.noiseMultiplier, 6);
  EXPECT_EQ(d.N, 11);
  EXPECT_EQ(d.NCopy, 11);
}

TEST_F(AllocHbArraysTest, ALinearSweepWithProbesKeepsTheArraysFromFirstToLastPoint) {
  Devices({kDiode});
  Lines(1);
  circuit().ProbeMode = -1;
  circuit().nFreq = 5;
  struct Step {
    int32_t half, point;
    bool allocated, heldAfter;
  };
  const std::vector<Step> steps{{0, 1, true, true}, {0, 2, false, true}, {0, 5, false, false},
                                {1, 1, true, true}, {1, 2, false, true}, {1, 3, false, false}};
  for (const Step &s : steps) {
    SCOPED_TRACE(::testing::Message() << "half " << s.half << " point " << s.point);
    circuit().HalfPoints = s.half;
    hbSpectrum().pointIndex = s.point;
    int32_t allocations = 0;
    SetArrayAllocHook([&](int64_t) { return ++allocations, true; });
    Alloc();
    EXPECT_EQ(allocations > 0, s.allocated);
    EXPECT_EQ(hbRunArraysHeld(), s.heldAfter);
  }
}

TEST_F(AllocHbArraysTest, AFailedAllocationAndTheCpuTimeLines) {
  Devices({kDiode});
  Lines(1);
  {
    SetArrayAllocHook([](int64_t) { return false; });
    common::MessageCapture capture;
    EXPECT_EQ(Alloc(), kStoreAllocFailed);
    EXPECT_TRUE(capture.contains(common::errmsg_text(mk::kWorkStorage), common::kSevError));
    EXPECT_TRUE(gReceived.sizes.empty());
    SetArrayAllocHook({});
  }
  struct Case {
    double cputime;
    bool optimising;
    bool lines;
  };
  for (const Case &c : {Case{1.4, false, true}, Case{0.4, false, false}, Case{1.0, true, false}}) {
    ctrlStoreValue(kOptCpuTime, c.cputime);
    SetFlag(analysisFlags().OPTIMFLAG, c.optimising);
    testing::ReportCapture report;
    Alloc();
    const std::string text = report.text();
    const std::string lead = "\n\n %%% CPU Time in Nonlinear Analysis => ";
    EXPECT_EQ(text.find(lead) != std::string::npos, c.lines) << text;
    if (c.lines) {
      // The seconds in fifteen characters with six digits after the point, then an empty line.
      const std::string tail = text.substr(text.find(lead) + lead.size());
      ASSERT_GE(tail.size(), 17U);
      EXPECT_EQ(tail.substr(15, 2), "\n\n");
      EXPECT_TRUE(std::regex_match(tail.substr(0, 15), std::regex(R"( {3}0\.\d{6}E\+\d\d)"))) << tail;
    }
  }
}

} // namespace
} // namespace qjeng
