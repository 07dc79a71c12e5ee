// Display traces into a host's trace set: the set's limit, the automatic y axes, unit codes,
// circle data in polar form, and the trace memory the host frees or asks for.
#include "engine/datamgr/expr/traces.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "common/msg/message_capture.h"
#include "common/numeric/constants.h"
#include "engine/datamgr/expr/expr_front.h"

namespace qjeng::dm {
namespace {

struct SetFree {
  void operator()(TraceSet *s) const {
    FreeTraceSet(s);
    std::free(s);
  }
};

class Traces : public ::testing::Test {
protected:
  void SetUp() override {
    set_.reset(static_cast<TraceSet *>(std::calloc(1, sizeof(TraceSet))));
    ASSERT_NE(set_, nullptr);
    for (int i = 0; i < 5; ++i) {
      axes_[i].state = 2;
      axes_[i].number = 9999;
      set_->axes[i] = &axes_[i];
    }
  }
  // A value of one real curve per unit over a three-point axis.
  static ExprValue Curves(const std::vector<const char *> &units, std::vector<double> x = {1, 2, 3}) {
    ExprValue v;
    auto lists = std::make_shared<DmResultLists>();
    DmVectors ys, xs;
    for (const char *u : units) {
      ys.push_back(std::make_unique<DmFloatVector>(std::span<const double>(std::vector<double>{4, 5, 6})));
      ys.back()->SetUnit(u);
    }
    xs.push_back(std::make_unique<DmFloatVector>(std::span<const double>(x)));
    xs.back()->SetName("FREQ");
    xs.back()->SetUnit("Hz");
    (*lists)[kListData].Adopt(std::move(ys), static_cast<int32_t>(units.size()));
    (*lists)[kListAxis].Adopt(std::move(xs), 1);
    v.request.result = std::move(lists);
    v.request.status = kStatusOk;
    return v;
  }
  std::unique_ptr<TraceSet, SetFree> set_;
  AxisRecord axes_[5] = {};
  common::MessageCapture capture_;
};

TEST_F(Traces, SetHoldsAtMost501) {
  set_->traceCount = 500;
  ExprValue v = Curves({"", ""});
  BuildTraces(*set_, 99, v);
  EXPECT_EQ(set_->traceCount, 501);
  EXPECT_NE(set_->traces[500], nullptr);
  EXPECT_TRUE(capture_.contains("Maximum number of traces reached.")) << capture_.texts();
  BuildTraces(*set_, 99, v);
  EXPECT_EQ(set_->traceCount, 501);
  EXPECT_TRUE(capture_.contains("Sorry, cannot add more traces")) << capture_.texts();
  // A count the host set beyond the limit is taken as the limit, and nothing is written.
  set_->traceCount = 1000;
  EXPECT_EQ(NewHostTrace(set_.get(), 4), nullptr);
  BuildTraces(*set_, 99, v);
  EXPECT_EQ(set_->traceCount, 501);
}

TEST_F(Traces, AutomaticAxesFollowUnits) {
  ExprValue v = Curves({"dBm", "DBM", "GHZ", "V", "A", "W"});
  BuildTraces(*set_, 99, v);
  ASSERT_EQ(set_->traceCount, 6);
  EXPECT_EQ(axes_[0].state, 0);
  EXPECT_STREQ(axes_[0].label, "FREQ");
  EXPECT_EQ(axes_[0].unitCode, 2);
  EXPECT_EQ(axes_[1].unitCode, 14);
  EXPECT_EQ(set_->traces[0]->yAxis, 1);
  EXPECT_EQ(set_->traces[1]->yAxis, 1); // "DBM" joins the dBm axis
  EXPECT_EQ(set_->traces[1]->unitCode, 14);
  EXPECT_EQ(set_->traces[2]->yAxis, 2); // "GHZ" opens the next axis
  EXPECT_EQ(set_->traces[3]->yAxis, 3);
  EXPECT_EQ(set_->traces[4]->yAxis, 4);
  EXPECT_EQ(set_->traces[5]->yAxis, 1); // a fifth unit
  EXPECT_TRUE(capture_.contains("Exceeded Available Y Axes For Display - Data Assigned To Axis 1"));
  for (int32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(set_->traces[i]->n, 3);
    EXPECT_EQ(set_->traces[i]->marker, -1);
    EXPECT_EQ(set_->traces[i]->limits[5], QJENG_NOT_SET);
    EXPECT_EQ(set_->traces[i]->x[2], 3.0);
    EXPECT_EQ(set_->traces[i]->y[2], 6.0);
    EXPECT_EQ(set_->traces[i]->yIm, nullptr);
  }
}

TEST_F(Traces, UnitCodes) {
  struct Case {
    const char *unit;
    int32_t trace, axis;
  };
  for (const Case &c :
       {Case{"RAD", 6, 6}, Case{"MA", 7, 0}, Case{"DBM", 14, 14}, Case{"dB", 4, 4}, Case{"dBc/Hz", 15, 15},
        Case{"", 0, 0}, Case{"GHZ", 2, 0}, Case{"KEL", 17, 17}, Case{"oK", 17, 17}}) {
    EXPECT_EQ(TraceUnitCode(c.unit), c.trace) << c.unit;
    AxisRecord a{};
    EXPECT_EQ(AxisUnitCode(a, c.unit), c.axis != 0 ? 0 : 1) << c.unit;
    EXPECT_EQ(a.unitCode, c.axis) << c.unit;
  }
}

TEST_F(Traces, CirclesInPolarForm) {
  set_->polarForm = 1;
  ExprValue v = Curves({""});
  const std::vector<double> cx{0.0, 3.0}, cy{2.0, 4.0}, r{0.5, 0.25};
  DmVectors ys;
  ys.push_back(std::make_unique<DmCircleVector>(std::span<const double>(cx), std::span<const double>(cy),
                                                std::span<const double>(r)));
  (*v.request.result)[kListData].Adopt(std::move(ys), 1);
  BuildTraces(*set_, 99, v);
  ASSERT_EQ(set_->traceCount, 1);
  const TraceRecord &t = *set_->traces[0];
  EXPECT_EQ(t.plotKind, 10);
  ASSERT_EQ(t.n, 2); // the x axis has three points, the circles two
  EXPECT_EQ(t.y[0], 0.5);
  EXPECT_EQ(t.y[1], 0.25);
  EXPECT_NEAR(t.radius[0], 2.0, 1e-12);
  EXPECT_NEAR(t.radius[1], 5.0, 1e-12);
  EXPECT_NEAR(t.yIm[0], 90.0, 1e-9);
  EXPECT_NEAR(t.yIm[1], std::atan2(4.0, 3.0) * 180.0 / common::kPi, 1e-9);
}

TEST_F(Traces, ShorterXVectorLimitsThePoints) {
  ExprValue v = Curves({"V"}, {1.0, 2.0});
  BuildTraces(*set_, 2, v);
  ASSERT_EQ(set_->traceCount, 1);
  EXPECT_EQ(set_->traces[0]->n, 2);
  EXPECT_EQ(set_->traces[0]->yAxis, 2);
  EXPECT_EQ(axes_[2].number, 2);
  // No x data at all: a warning, no trace.
  ExprValue empty;
  BuildTraces(*set_, 99, empty);
  EXPECT_EQ(set_->traceCount, 1);
  EXPECT_TRUE(capture_.contains("Invalid X Data Vector Found"));
}

TEST_F(Traces, HostMemoryRoundTrip) {
  EXPECT_EQ(FreeOneTrace(nullptr), 0);
  EXPECT_EQ(NewHostTrace(set_.get(), -1), nullptr);
  set_->traceCount = -4;
  EXPECT_EQ(NewHostTrace(set_.get(), 2), nullptr);
  set_->traceCount = 0;
  double *scratch = NewHostTrace(set_.get(), 2);
  ASSERT_NE(scratch, nullptr);
  EXPECT_EQ(set_->traceCount, 0); // the host counts the trace when it keeps it
  TraceRecord *t = set_->traces[0];
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->scratch, scratch);
  EXPECT_EQ(t->n, 2);
  // Host blocks from malloc go back with the trace.
  t->hostData = std::malloc(16);
  t->pointData = static_cast<void **>(std::malloc(2 * sizeof(void *)));
  t->pointData[0] = std::malloc(8);
  t->pointData[1] = std::malloc(8);
  set_->pointTable = static_cast<void **>(std::malloc(2 * sizeof(void *)));
  set_->pointTable[0] = std::malloc(8);
  set_->pointTable[1] = std::malloc(8);
  set_->traceCount = 1;
  EXPECT_EQ(FreeTraceSet(set_.get()), 1);
  EXPECT_EQ(set_->traces[0], nullptr);
  EXPECT_EQ(set_->pointTable, nullptr);
  EXPECT_EQ(set_->traceCount, 1);
  EXPECT_EQ(FreeTraceSet(set_.get()), 1); // nothing is freed twice
  // A point table without a first trace: only the array goes.
  set_->pointTable = static_cast<void **>(std::malloc(sizeof(void *)));
  set_->traceCount = 0;
  EXPECT_EQ(FreeTraceSet(set_.get()), 1);
  EXPECT_EQ(set_->pointTable, nullptr);
}

} // namespace
} // namespace qjeng::dm
