#include "engine/optim/opt_state.h"

#include <gtest/gtest.h>

#include <cstddef>

#include "common/msg/message_capture.h"
#include "common/msgkeys.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/optim/testing/stat_store.h"

namespace qjeng {
namespace {

namespace mk = common::msgkey;

// The drivers fill the request block word by word: 16 integers in the order the optimisers read.
static_assert(sizeof(OptCtl) == 16 * sizeof(int32_t));
static_assert(offsetof(OptCtl, selector) == 0 && offsetof(OptCtl, optKind) == 4 * sizeof(int32_t));
static_assert(offsetof(OptCtl, phaseShifter) == 7 * sizeof(int32_t));
static_assert(offsetof(OptCtl, libMarker) == 15 * sizeof(int32_t));

TEST(OptState, StatisticsResetForARun) {
  StatOpt &so = statOpt();
  so.at(11) = 20.0f;
  so.at(1500) = 3.0f;
  so.statSeed = 99;
  so.tablesLoaded = true;
  so.fill = 700;
  so.distribution[3] = 1.0f;
  ResetStatForInit();
  for (int32_t k = 1; k <= kStatElements; ++k) {
    const float want = k == 26 ? 1.0f : k == 28 ? 0.01f : k == 60 ? -1.0f : 0.0f;
    ASSERT_EQ(so.at(k), want) << k;
  }
  EXPECT_EQ(so.fill, 101);
  EXPECT_EQ(so.statSeed, 0);
  EXPECT_FALSE(so.tablesLoaded);
  EXPECT_EQ(so.distribution[3], 0.0f);
  EXPECT_EQ(so.settings, (std::array<float, 4>{1.0f, 1.2f, 0.01f, 1.0f}));
  EXPECT_EQ(so.stepMultiplier(), 1.0f);
  EXPECT_EQ(so.yieldEstimate(), -1.0f);
}

TEST(OptState, NamedElementsAndRecordView) {
  StatOpt &so = statOpt();
  ResetStatForInit();
  so.statIterLimit() = 20.0f;
  so.statSwitch() = 1.0f;
  so.samplingFlag() = 1.0f;
  so.lastSample() = 7.0f;
  EXPECT_EQ(so.at(11), 20.0f);
  EXPECT_EQ(so.at(24), 1.0f);
  // The element models read the sampling flag and the sample number from the same elements.
  EXPECT_EQ(statSettings().flag(), 1.0f);
  EXPECT_EQ(statSettings().sample(), 7);
  // They hold a record by its position word: index t reads the store from element t - 1.
  so.at(101) = 4.0f;
  EXPECT_EQ(statSettings().record(102), 4.0f);
  EXPECT_EQ(StatSettings::first(102), 101);
  EXPECT_FALSE(StatSettings::holds(1));
  so.recordBase() = 101.0f;
  EXPECT_EQ(so.recordFirst(1), 101);
  EXPECT_EQ(so.recordFirst(2), 109);
  for (int32_t w = 0; w < kStatRecordWords; ++w)
    so.at(109 + w) = static_cast<float>(w + 1) + 0.5f;
  TolRecord r = so.record(109);
  EXPECT_EQ(r.kind(), 1);
  EXPECT_EQ(r.position(), 2);
  EXPECT_EQ(r.nominal(), 3.5f);
  EXPECT_EQ(r.a(), 4.5f);
  EXPECT_EQ(r.scale(), 5.5f);
  EXPECT_EQ(r.b(), 6.5f);
  EXPECT_EQ(r.column(), 7.5f);
  r.offset() = -2.0f;
  EXPECT_EQ(so.at(116), -2.0f);
  EXPECT_TRUE(StatOpt::holdsRecord(kStatElements - 7));
  EXPECT_FALSE(StatOpt::holdsRecord(kStatElements - 6));
  EXPECT_FALSE(StatOpt::holdsRecord(0));
}

TEST(OptState, ProgressReadsTheOptimisationCells) {
  optSpec() = OptSpec{};
  optWork() = OptWork{};
  optSpec().L[0] = 12.0f;
  optSpec().evaluations = 4;
  optSpec().iterations = 3;
  optSpec().currentError = {0.5f, 1.5f, 2.5f, 3.5f};
  optSpec().normaliser = 2.0f;
  optWork().trials = 9;
  optWork().runIterations = 6;
  circuit().FullAnalysis = -1;
  const OptProgress p = optProgress();
  EXPECT_EQ(p.pass, 12);
  EXPECT_EQ(p.evaluations, 4);
  EXPECT_EQ(p.iterations, 3);
  EXPECT_EQ(p.randomIterations, 9);
  EXPECT_EQ(p.minimaxIterations, 6);
  EXPECT_EQ(p.error[2], 2.5f);
  EXPECT_EQ(p.errorScale, 2.0f);
  EXPECT_EQ(p.reanalysis, -1);
  circuit().FullAnalysis = 0;
}

TEST(OptState, LayoutOfTheReader) {
  testing::PlantStore({{1, 3.0f}, {2, 4.0f, -1.0f, 1.0f, 1.0f, 0.0f, false}, {1, 5.0f}}, {6.0f});
  StatLayout l;
  ASSERT_TRUE(ReadStatLayout(l));
  EXPECT_EQ(l.records, 3);
  EXPECT_EQ(l.placed, 2) << "the unplaced record has no nominal";
  EXPECT_EQ(l.further, 1);
  EXPECT_EQ(l.firstRecord, 101);
  EXPECT_EQ(l.recordAt(3), 117);
  EXPECT_EQ(FurtherPosition(l, 0), testing::kFirstFurther);
  struct Case {
    int32_t element;
    float value;
    int32_t key;
  };
  const Case cases[] = {
      {42, -1.0f, mk::kLookupOutside},       {45, 1995.0f, mk::kLookupOutside},
      {46, 2001.0f, mk::kLookupOutside},     {47, 1999.0f, mk::kLookupOutside},
      {48, 0.0f, mk::kLookupOutside},        {117, 0.0f, mk::kPositionOutside}, // the further position
      {110, 50001.0f, mk::kPositionOutside},
  };
  for (const Case &c : cases) {
    testing::PlantStore({{1, 3.0f}, {2, 4.0f}}, {6.0f});
    statOpt().at(c.element) = c.value;
    common::MessageCapture capture;
    StatLayout bad;
    EXPECT_FALSE(ReadStatLayout(bad)) << c.element;
    ASSERT_EQ(capture.records().size(), 1u) << c.element;
    if (c.key == mk::kPositionOutside) {
      EXPECT_EQ(capture.records()[0].text, testing::KeyText(c.key, static_cast<int32_t>(c.value)));
    }
  }
}

} // namespace
} // namespace qjeng
