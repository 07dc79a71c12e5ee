// The host's options record as set values of the run: checked like the CTRL block's values, with
// the defaults the host was given taken as they are.
#include "engine/core/options/nl_options.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "common/msg/message_args.h"
#include "common/msg/message_capture.h"
#include "common/msg/message_files.h"
#include "common/msg/messages.h"
#include "common/msgkeys.h"
#include "engine/core/options/control_options.h"

namespace qjeng {
namespace {

namespace mk = common::msgkey;

// The record GetDefaultNonlinearEngineOptions hands a host.
NonlinearEngineOptions Defaults() {
  NonlinearEngineOptions o{};
  o.dcinit = 1;
  o.prevsol = 0;
  o.hreset = 1;
  o.hbtol = 1e-6f;
  o.maxiter = 400;
  o.cfnewt = 1.0f;
  o.verbose = 0;
  o.itqmin = 0;
  o.qnmax = 1000.0f;
  o.oscfstep = 0.02f;
  o.fswpnum = -1; // outside the option's own range: the reader's rule applies
  return o;
}

class NlOptionsTest : public ::testing::Test {
protected:
  void SetUp() override { ctrlClearValues(); }
  void TearDown() override { ctrlClearValues(); }
};

TEST_F(NlOptionsTest, DefaultsAreTakenAsTheyAre) {
  common::MessageCapture capture;
  const NonlinearEngineOptions o = Defaults();
  ApplyNlOptions(&o);
  common::msg_flush();
  EXPECT_TRUE(capture.records().empty()) << capture.texts();
  EXPECT_EQ(ctrlGetValue(kOptFSwpNum), -1.0);
  EXPECT_TRUE(ctrlIsSet(kOptFSwpNum));
  EXPECT_EQ(ctrlGetValue(kOptHbTol), static_cast<double>(1e-6f));
  EXPECT_EQ(ctrlGetValue(kOptPrevSol), 0.0);
  ApplyNlOptions(nullptr); // a null record stores nothing
  EXPECT_EQ(ctrlGetValue(kOptMaxIter), 400.0);
}

TEST_F(NlOptionsTest, RefusedValueIsReportedAndNotStored) {
  ctrlStoreValue(kOptMaxIter, 77);
  ctrlStoreValue(kOptDcInit, 1);
  NonlinearEngineOptions o = Defaults();
  o.maxiter = 0;
  o.fswpnum = 3; // no longer the default: checked
  o.dcinit = 2;  // a switch is 1 or 0: neither on nor off
  common::MessageCapture capture;
  ApplyNlOptions(&o);
  common::msg_flush();
  ASSERT_EQ(capture.records().size(), 3u) << capture.texts();
  EXPECT_EQ(capture.records()[0].text,
            common::msg_fmt_context(common::errmsg_text(mk::kRecordFlagNotOnOff), "dcinit", 2));
  EXPECT_EQ(capture.records()[1].text,
            common::msg_fmt_context(common::errmsg_text(mk::kCtrlNotAbove), "maxiter", 0.0));
  EXPECT_EQ(capture.records()[2].text,
            common::msg_fmt_context(common::errmsg_text(mk::kCtrlNotAbove), "fswpnum", 5.0));
  for (const auto &r : capture.records())
    EXPECT_EQ(r.severity & 63, 8);
  EXPECT_EQ(ctrlGetValue(kOptMaxIter), 77.0);
  EXPECT_FALSE(ctrlIsSet(kOptFSwpNum));
  EXPECT_EQ(ctrlGetValue(kOptDcInit), 1.0); // as it was
}

// No option takes an infinity or a NaN from the record, whatever its range ("above 0" included).
TEST_F(NlOptionsTest, NonFiniteValuesAreRefused) {
  for (const float bad : {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
    ctrlClearValues();
    NonlinearEngineOptions o = Defaults();
    o.hbtol = bad;
    o.qnmax = -bad;
    common::MessageCapture capture;
    ApplyNlOptions(&o);
    common::msg_flush();
    ASSERT_EQ(capture.records().size(), 2u) << capture.texts();
    EXPECT_EQ(capture.records()[0].text,
              common::msg_fmt_context(common::errmsg_text(mk::kCtrlNotFinite), "hbtol"));
    EXPECT_EQ(capture.records()[1].text,
              common::msg_fmt_context(common::errmsg_text(mk::kCtrlNotFinite), "qnmax"));
    EXPECT_FALSE(ctrlIsSet(kOptHbTol));
    EXPECT_FALSE(ctrlIsSet(kOptQnMax));
  }
}

} // namespace
} // namespace qjeng
