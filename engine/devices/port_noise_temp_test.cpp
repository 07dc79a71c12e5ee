// The port noise temperature by the roles a port plays in the output table, in the order LO, IF,
// RF, with the options given or left at their defaults.
#include "engine/devices/port_noise_temp.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/current_element.h"
#include "common/msg/error_report.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/nonlinear/hb_outputs.h"
#include "engine/core/options/control_options.h"
#include "engine/devices/testing/checked_device.h"

namespace qjeng {
namespace {

constexpr float kAmbient = 296.0f;
constexpr int32_t kLoPort = 3, kIfPort = 2, kRfPort = 3, kOtherPort = 5;

class PortNoiseTempTest : public devtest::CheckedDevice {
protected:
  void SetUp() override {
    b_ = std::make_unique<devtest::RecordBuilder>();
    common::currentElement().ElmTemp = kAmbient;
    SetFlag(analysisFlags().NOISEFLAG, true);
    nlPortWords().loPort = kLoPort;
    // One mixer-noise entry: output (IF) port 2, input (RF) port 3, which is also the LO port.
    OutputQuantityTable &t = outputQuantityTable();
    t.count = 2;
    t.at(2) = OutputQuantity{kNoiseTwoTone, kIfPort, 1, kRfPort, 2, 1};
  }
  void TearDown() override {
    ctrlClearValues();
    nlPortWords() = NlPortWords{};
    outputQuantityTable() = OutputQuantityTable{};
    hbSampl().multiToneNoise = 0;
    CheckedDevice::TearDown();
  }
  // The port's temperature, or nothing after a refusal.
  std::optional<float> Temp(int32_t k) {
    common::errorWords().ErrFlag = 0;
    float T = -1.0f;
    PortNoiseTemp(k, T);
    if (common::errorWords().ErrFlag != 0)
      return std::nullopt;
    return T;
  }
};

TEST_F(PortNoiseTempTest, AmbientOutsideTheNoiseAnalysisAndInTheLargeSignalSolve) {
  ctrlStoreValue(kOptLoTemp, 300.0);
  SetFlag(analysisFlags().largeSignal, true);
  EXPECT_EQ(Temp(kLoPort), kAmbient);
  SetFlag(analysisFlags().largeSignal, false);
  SetFlag(analysisFlags().NOISEFLAG, false);
  EXPECT_EQ(Temp(kLoPort), kAmbient);
}

TEST_F(PortNoiseTempTest, TwoGivenTemperaturesOnOnePortAreRefused) {
  ctrlStoreValue(kOptLoTemp, 300.0);
  ctrlStoreValue(kOptRfTemp, 310.0);
  EXPECT_EQ(Temp(kLoPort), std::nullopt);
  EXPECT_NE(b_->AllText().find("Port 3 is given two different noise temperatures"), std::string::npos)
      << b_->AllText();
  // Equal within a millikelvin is no conflict.
  ctrlStoreValue(kOptRfTemp, 300.0005);
  EXPECT_NEAR(*Temp(kLoPort), 300.0005f, 1e-4f);
}

TEST_F(PortNoiseTempTest, RolesInTheOrderLoIfRf) {
  ctrlStoreValue(kOptLoTemp, 300.0);
  // The RF role comes after the LO role and sets its default.
  EXPECT_EQ(Temp(kRfPort), 290.0f);
  EXPECT_EQ(Temp(kIfPort), 290.0f);
  EXPECT_EQ(Temp(kOtherPort), kAmbient);
  // A port that is only the LO port keeps the LO temperature.
  nlPortWords().loPort = 4;
  EXPECT_EQ(Temp(4), 300.0f);
}

TEST_F(PortNoiseTempTest, NoiseOutputMakesTheLoTemperatureTheRfOne) {
  ctrlStoreValue(kOptLoTemp, 300.0);
  ctrlStoreValue(kOptRfTemp, 320.0);
  nlPortWords().loPort = 4;
  outputQuantityTable().at(2).code = kNoiseOutput;
  EXPECT_EQ(Temp(4), 320.0f);
}

TEST_F(PortNoiseTempTest, IfDefaultIsZeroInMultiToneMixerNoise) {
  EXPECT_EQ(Temp(kIfPort), 290.0f);
  SetFlag(hbSampl().multiToneNoise, true);
  EXPECT_EQ(Temp(kIfPort), 0.0f);
  ctrlStoreValue(kOptIfTemp, 77.0);
  EXPECT_EQ(Temp(kIfPort), 77.0f);
}

} // namespace
} // namespace qjeng
