// The work-array wrappers of the device evaluation, the user-model evaluation, the
// Levenberg-Marquardt optimiser, the noise analysis and the harmonic-balance run: each gives its
// status on every failed allocation and leaves nothing held.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <span>
#include <vector>

#include "engine/core/services/array_store.h"
#include "engine/devices/dev_eval.h"
#include "engine/hb/control/run_entry.h"
#include "engine/hb/noise/hb_noise.h"
#include "engine/hb/solver/user_devices.h"
#include "engine/optim/levmar.h"

namespace {

using namespace qjeng;

// Fails the allocation numbered `failAt` (1-based) and records every request.
struct FailingAllocator {
  explicit FailingAllocator(int failAt) {
    SetArrayAllocHook([this, failAt](int64_t n) {
      counts.push_back(n);
      return static_cast<int>(counts.size()) != failAt;
    });
  }
  ~FailingAllocator() { SetArrayAllocHook({}); }
  std::vector<int64_t> counts;
};

TEST(ArrayStore, WrappersGiveTheirStatusOnEveryFailure) {
  int32_t status = 0;
  {
    FailingAllocator none(0);
    std::vector<double> a(1);
    std::vector<double> b(1);
    eval_devices_with_temps(1, 0, 5, a, b, status);
    ASSERT_GE(none.counts.size(), 2u);
    EXPECT_EQ(none.counts[0], 1) << "p = 0 still allocates one value";
    EXPECT_EQ(none.counts[1], 5);
  }
  struct Wrapper {
    const char *name;
    int allocations;
    int32_t failure;
    std::function<void(int32_t &)> call;
  };
  std::vector<double> c(4);
  const std::array<std::span<double>, 6> caller{c, c, c, c, c, c};
  const Wrapper wrappers[] = {
      {"eval", 2, kStoreAllocFailed, [&](int32_t &s) { eval_devices_with_temps(1, 3, 4, c, c, s); }},
      {"udm", 1, kStoreAllocFailed, [](int32_t &s) { udm_eval_with_temps(1, 0, s); }},
      {"lm", 7, kLmAllocFailed, [](int32_t &s) { lm_opt_with_temps(s, 3); }},
      {"noise", 12, kStoreAllocFailed, [&](int32_t &s) { hb_noise_with_temps(caller, 3, 2, 2, s); }},
      {"scratch", 1, kStoreAllocFailed, [](int32_t &s) { model_scratch_alloc(3, 4, s); }},
      {"devres", 5, kStoreAllocFailed, [](int32_t &s) { devres_alloc(3, 4, s); }},
  };
  for (const Wrapper &w : wrappers)
    for (int fail = 1; fail <= w.allocations; ++fail) {
      FailingAllocator failing(fail);
      status = 0;
      w.call(status);
      EXPECT_EQ(status, w.failure) << w.name << " failing allocation " << fail;
    }
  for (int32_t bad : {-1, 1 << 20}) {
    status = 0;
    model_scratch_alloc(bad, bad, status);
    EXPECT_EQ(status, kStoreAllocFailed) << bad;
    lm_opt_with_temps(status, bad);
    EXPECT_EQ(status, kLmAllocFailed) << bad;
  }
}

TEST(ArrayStore, RunArraysAllocateReleaseAndFailWhole) {
  std::array<int32_t, 18> sizes{};
  sizes.fill(2);
  int32_t status = -9;
  hb_run_with_arrays(sizes, 1, 0, 0, status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(hbRunArraysHeld());
  hb_run_with_arrays(sizes, 0, 1, 0, status);
  EXPECT_FALSE(hbRunArraysHeld());
  for (int fail = 1; fail <= 20; ++fail) {
    FailingAllocator failing(fail);
    hb_run_with_arrays(sizes, 1, 0, 1, status);
    EXPECT_EQ(status, kStoreAllocFailed) << fail;
    EXPECT_FALSE(hbRunArraysHeld()) << fail;
  }
  sizes[4] = -3;
  hb_run_with_arrays(sizes, 1, 1, 0, status);
  EXPECT_EQ(status, kStoreAllocFailed);
  sizes[4] = 1 << 20; // a5 squared times a6 overflows the element limit
  sizes[5] = 1 << 20;
  hb_run_with_arrays(sizes, 1, 1, 0, status);
  EXPECT_EQ(status, kStoreAllocFailed);

  // Per-device results read 0 everywhere, inside and outside.
  devres_alloc(3, 2, status);
  double v = 1;
  devres_get_a(2, v);
  EXPECT_EQ(v, 0.0);
  devres_get_dev(3, 2, v);
  EXPECT_EQ(v, 0.0);
  v = 1;
  devres_get_e(99, v);
  EXPECT_EQ(v, 0.0);
}

} // namespace
