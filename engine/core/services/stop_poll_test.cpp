/*
 * Checks that the numerical library works on the engine's own state once ConnectStopPoll has
 * installed the hooks: words set in the harmonic-balance blocks reach it and steer its transform
 * lengths, and a real transform plans its tables in the engine's array store.
 */
#include "engine/core/services/stop_poll.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/interp/spline.h"
#include "common/numeric/constants.h"
#include "common/numeric/numeric_hooks.h"
#include "common/transform/fft.h"
#include "common/transform/fft_store.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/services/array_store.h"

namespace qjeng {
namespace {

TEST(NumericHooks, HarmonicBalanceWordsComeFromTheEngineBlocks) {
  ConnectStopPoll();
  hbCtl().tones = 2;
  hbSpectrum().lines = 7;
  hbSpectrum().solverStatus = 2;
  hbState().word0 = 3;
  const common::HbWords w = common::hbWords();
  EXPECT_EQ(w.tones, 2);
  EXPECT_EQ(w.lines, 7);
  EXPECT_EQ(w.solverStatus, 2);
  EXPECT_EQ(w.stateWord, 3);
  int32_t n = 14;
  common::FftLen(n, 2);
  EXPECT_EQ(n, 16); // two tones: 2, 3, 5 rounding
  hbCtl().tones = 1;
  n = 14;
  common::FftLen(n, 2);
  EXPECT_EQ(n, 16);
  // 14 becomes 16 for one tone as for two, so 17 tells the rules apart: rounding to factors 2, 3
  // and 5 would stop before 32, at 18 or 20.
  n = 17;
  common::FftLen(n, 2);
  EXPECT_EQ(n, 32);
  EXPECT_EQ(common::PollStop(), 0); // no host: never stop
}

TEST(NumericHooks, TransformTablesLiveInTheArrayStore) {
  ConnectStopPoll();
  ASSERT_EQ(fft_tables_alloc(), 0);
  const int32_t n = 24;
  std::vector<double> d(n + 2);
  int32_t status = 0;
  common::RFft(-n, d, status);
  ASSERT_EQ(status, 0);
  // Table 6 (length 12) was planned in the engine's store.
  EXPECT_NEAR(fft_twiddle_get(common::kTabRFftCplx, 2), std::cos(2 * common::kPi / 12), 1e-15);
  for (int32_t i = 0; i < n; ++i)
    d[i] = std::cos(2 * common::kPi * 3 * i / n);
  common::RFft(1, d, status);
  const auto y = common::AsComplex(d);
  // The plain DFT sum of a 3-cycle cosine is n/2 = 12 in bin 3; the expected 24 means this
  // transform doubles it.
  for (int32_t k = 0; k <= n / 2; ++k)
    EXPECT_NEAR(std::abs(y[k] - std::complex<double>(k == 3 ? n : 0.0, 0.0)), 0.0, 1e-12) << k;
  fft_tables_free();
}

} // namespace
} // namespace qjeng
