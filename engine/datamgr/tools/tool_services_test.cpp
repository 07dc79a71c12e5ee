// The tools layer: host memory, message boxes as messages, prefix factors and the magnitude and
// phase of complex vectors.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msg/message_capture.h"
#include "engine/datamgr/tools/tool_services.h"

namespace qjeng::dm {
namespace {

// Checks the services through their visible results: bytes read back from a block, messages caught
// by a capture, and numbers compared with known values. It covers the edges too: a block of zero
// bytes, prefix indices outside the table and an output shorter than the input.
TEST(ToolServices, MemoryIsZeroFilled) {
  auto *block = static_cast<unsigned char *>(GetMem(64));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 64; ++i)
    EXPECT_EQ(block[i], 0);
  FreeMem(block);
  FreeMem(nullptr);
  void *none = GetMem(0);
  EXPECT_NE(none, nullptr);
  FreeMem(none);
}

TEST(ToolServices, BoxesBecomeMessages) {
  common::MessageCapture capture;
  ErrorBox("The file cannot be read");
  // The percent sign shows that the text arrives unchanged and is not read as a format.
  WarningBox("50% of the points are missing");
  ASSERT_EQ(capture.records().size(), 2u);
  EXPECT_EQ(capture.records()[0].severity, common::kSevError);
  EXPECT_EQ(capture.records()[0].text, "The file cannot be read");
  EXPECT_EQ(capture.records()[1].severity, common::kSevWarning);
  EXPECT_EQ(capture.records()[1].text, "50% of the points are missing");
}

TEST(ToolServices, UnitScalingFactors) {
  // The first and last entries belong to indices 0 and 9, just outside the prefixes, and so expect
  // 1.0.
  const std::array<double, 10> expected = {1.0, 1e-15, 1e-12, 1e-9, 1e-6, 1e-3, 1e3, 1e6, 1e9, 1.0};
  for (int32_t i = 0; i < 10; ++i)
    EXPECT_EQ(UnitScalingFactor(i), expected[static_cast<size_t>(i)]) << i;
  EXPECT_EQ(UnitScalingFactor(-3), 1.0);
}

TEST(ToolServices, MagnitudeAndPhaseInDegrees) {
  // The points are a 3-4-5 triangle, the origin, the negative real axis, the negative imaginary
  // axis and the diagonal.
  const std::vector<double> re = {3.0, 0.0, -1.0, 0.0, 1.0}, im = {4.0, 0.0, 0.0, -2.0, 1.0};
  // few starts at -1, so a 0 found in it later must have been written by the conversion.
  std::vector<double> mag(5), phase(5), few(2, -1.0);
  ComplexToMagnitudeVector(re, im, 5, mag);
  ComplexToPhaseVector(re, im, 5, phase);
  EXPECT_EQ(mag, (std::vector<double>{5.0, 0.0, 1.0, 2.0, std::sqrt(2.0)}));
  // The arc tangent of 4/3 in degrees.
  EXPECT_NEAR(phase[0], 53.13010235415598, 1e-12);
  EXPECT_EQ(phase[1], 0.0);
  EXPECT_DOUBLE_EQ(phase[2], 180.0);
  EXPECT_DOUBLE_EQ(phase[3], -90.0);
  EXPECT_DOUBLE_EQ(phase[4], 45.0);
  // Never past the shortest array.
  ComplexToPhaseVector(re, im, 5, few);
  // The second point is the origin, whose phase is 0; the other three points have no room in few.
  EXPECT_DOUBLE_EQ(few[1], 0.0);
}

} // namespace
} // namespace qjeng::dm
