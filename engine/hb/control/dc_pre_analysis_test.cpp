// The DC pre-analysis: the display file of a diode and a probe against a file laid out by hand, the
// restart decisions of a second run (file untouched and no run phase 4 while nothing changed), the
// stop and failure paths (no display file left behind), and the plan put back bitwise.
#include "engine/hb/control/dc_pre_analysis.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/numeric/numeric_hooks.h"
#include "common/testing/reference_table.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/services/api_state.h"
#include "engine/core/services/callbacks.h"
#include "engine/core/testing/run_blocks.h"
#include "engine/hb/control/display_file.h"
#include "engine/hb/testing/dsp_fixture.h"

namespace qjeng {
namespace {

namespace fs = std::filesystem;

// What the stand-in characteristic saw, and how it answers: "no characteristic" for every device,
// or the given status at one device.
struct IvScript {
  std::vector<int32_t> devices;
  int32_t failDevice = 0;
  int32_t failStatus = 0;
  bool dcPlanSeen = true;
};
IvScript gIv;

void ScriptedIv(int32_t unit, int32_t device, int32_t, int32_t &status) {
  gIv.devices.push_back(device);
  gIv.dcPlanSeen = gIv.dcPlanSeen && IsOn(analysisFlags().DcPreMode) && hbSpectrum().lines == 0 &&
                   hbCtl().IMD == 10 && hbSampl().NP == 1;
  if (device == gIv.failDevice) {
    status = gIv.failStatus;
    return;
  }
  WriteIntVec(unit, -1, 0, {}, status);
}

std::vector<int32_t> gPhases;
// C linkage for the host callbacks; static keeps them to this file.
extern "C" {
static int RecordPhase(int phase) {
  gPhases.push_back(phase);
  return 0;
}
}

struct FileStamp {
  ino_t inode = 0;
  timespec mtime{};
  bool operator==(const FileStamp &o) const {
    return inode == o.inode && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
  }
};
FileStamp Stamp(const fs::path &p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return {st.st_ino, st.st_mtim};
}

class DcPreAnalysisTest : public testing::DspFixture {
protected:
  void SetUp() override {
    DspFixture::SetUp();
    fs::remove(dspFile());
    gIv = IvScript{};
    gPhases.clear();
    dcCurveOps().iv = ScriptedIv;
    ClearEngineCallbacks(&apiState().callbacks);
    apiState().callbacks.runPhase = RecordPhase;
  }
  void TearDown() override {
    ClearEngineCallbacks(&apiState().callbacks);
    ResetDcCurveOps();
    DspFixture::TearDown();
  }
  // One pre-analysis; its status, with what the stand-in and the host saw cleared before it.
  int32_t Run() {
    gIv.devices.clear();
    gPhases.clear();
    int32_t status = -7;
    DcPreAnalysis(status);
    return status;
  }
};

TEST_F(DcPreAnalysisTest, DisplayFileOfADiodeAndAProbe) {
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(gPhases, std::vector<int32_t>{4});
  EXPECT_EQ(gIv.devices, (std::vector<int32_t>{1, 2}));
  EXPECT_TRUE(gIv.dcPlanSeen) << "the devices are evaluated on a single DC point";
  EXPECT_EQ(Slurp(dspFile()),
            Slurp(common::reftest::SourceFile("engine/hb/control/testdata/diode_probe.dsp")));
}

TEST_F(DcPreAnalysisTest, SecondRunKeepsOrRewritesTheFile) {
  ASSERT_EQ(Run(), 0);
  const FileStamp first = Stamp(dspFile());
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(Stamp(dspFile()) == first) << "nothing changed: the file is untouched";
  EXPECT_TRUE(gPhases.empty()) << "and no run phase 4";
  EXPECT_TRUE(gIv.devices.empty());

  struct Case {
    const char *what;
    void (*change)();
    bool rewritten;
  };
  const Case cases[] = {
      {"IS changed by 1e-6 relative", [] { DeviceRecord(1)->slot(0) = testing::kDiodeIs * (1 + 1e-6); },
       false},
      {"IS changed by 1e-4 relative", [] { DeviceRecord(1)->slot(0) = testing::kDiodeIs * (1 + 1e-4); },
       true},
      {"a device added",
       [] {
         SetDevices({{testing::kFamilyDiode13, 1, 1}, {kFamilyVprb, 2, 2}, {kFamilyIprb, 3, 3}});
       },
       true},
  };
  for (const Case &c : cases) {
    const std::string before = Slurp(dspFile());
    c.change();
    EXPECT_EQ(Run(), 0) << c.what;
    EXPECT_EQ(Slurp(dspFile()) != before, c.rewritten) << c.what;
    EXPECT_EQ(gPhases.size(), c.rewritten ? 1u : 0u) << c.what;
    EXPECT_EQ(gIv.devices.size(), c.rewritten ? static_cast<size_t>(nlDevTab().count) : 0u) << c.what;
  }
  // A file whose device count lies beyond the marks is no display file of the engine's: the curves
  // are computed, and the file stays as it is.
  const std::string foreign = "    11\n" + Slurp(dspFile()).substr(7);
  Put(dspFile(), foreign);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(gPhases, std::vector<int32_t>{4});
  EXPECT_EQ(Slurp(dspFile()), foreign);
}

TEST_F(DcPreAnalysisTest, AStoppedOrFailedPassLeavesNoDisplayFile) {
  const std::string stale = "     2\n";
  for (const int32_t failStatus : {common::kStopStatus, -1}) {
    Put(dspFile(), stale);
    gIv.failDevice = 2;
    gIv.failStatus = failStatus;
    EXPECT_EQ(Run(), failStatus == common::kStopStatus ? common::kStopStatus : 0);
    EXPECT_EQ(gPhases, std::vector<int32_t>{4});
    EXPECT_EQ(gIv.devices, (std::vector<int32_t>{1, 2}));
    EXPECT_FALSE(fs::exists(dspFile())) << "status " << failStatus << ": neither the new nor the old file";
    EXPECT_FALSE(IsOn(analysisFlags().DcPreMode));
  }
  // The next run computes every curve again.
  gIv.failDevice = 0;
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(fs::exists(dspFile()));
}

TEST_F(DcPreAnalysisTest, ThePlanIsPutBackBitwise) {
  hbCtl().IMD = 21;
  hbCtl().tones = 2;
  hbSampl().NP1 = 16;
  hbSampl().NP = 128;
  hbDims().states = 2;
  hbDims().devicePorts = 2;
  hbSpectrum().lines = 7;
  hbSpectrum().MixRowCount = 40;
  portState().at(1).dc = 0.1 + 0.2; // not a short decimal
  portState().at(2).dc = -1e-300;
  portState().at(1).line(3) = {1.0 / 3.0, -2.0 / 7.0};
  const HbCtl ctl = hbCtl();
  const HbSampl sampl = hbSampl();
  const int32_t states = hbDims().states, ports = hbDims().devicePorts;
  const int32_t lines = hbSpectrum().lines, mixRows = hbSpectrum().MixRowCount;
  const PortSpectrumSet spectra = portState();

  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(gIv.dcPlanSeen);
  EXPECT_EQ(hbCtl().IMD, ctl.IMD);
  EXPECT_EQ(hbCtl().tones, ctl.tones);
  EXPECT_EQ(hbSampl().NP1, sampl.NP1);
  EXPECT_EQ(hbSampl().NP, sampl.NP);
  EXPECT_EQ(hbDims().states, states);
  EXPECT_EQ(hbDims().devicePorts, ports);
  EXPECT_EQ(hbSpectrum().lines, lines);
  EXPECT_EQ(hbDims().Hl, lines);
  EXPECT_EQ(hbSpectrum().MixRowCount, mixRows);
  EXPECT_EQ(std::memcmp(&portState(), &spectra, sizeof spectra), 0) << "every state's values bitwise";
  testing::ResetRunBlocks();
}

} // namespace
} // namespace qjeng
