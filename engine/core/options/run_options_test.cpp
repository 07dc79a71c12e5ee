// The run's option record against the option table: its defaults with nothing stored, and the
// values of a CTRL block that sets every option the record holds, through the CTRL reader's setter.
#include "engine/core/options/run_options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string_view>

#include "engine/core/options/control_option_table.h"
#include "engine/core/options/control_options.h"

namespace qjeng {
namespace {

// Runs the option record through the CTRL store and checks it field by field. Each row pairs an
// option's name and input with a member pointer and the number expected, so the same rows serve
// the default test and the full-block test. Row fetches an option's id and default from the table,
// so the default checks follow the table instead of repeating its numbers. The store is not owned
// by the fixture, so each fixture test clears it first and the teardown clears it again. The
// conversion test uses no stored values and stands outside the fixture.
struct Line {
  const char *name; // the option as a CTRL line names it
  const char *text; // its word, or null for a number
  double value;     // its number, NotSetMarker for none
  double RunOptions::*field;
  double stored; // what the store holds after the line
};

// One CTRL block: every option of the record set away from its default.
const Line kBlock[] = {
    {"hbtol", nullptr, 3.25, &RunOptions::hbtol, 3.25},
    {"itqmin", nullptr, 4, &RunOptions::itqmin, 4},
    {"qnmax", nullptr, 5.25, &RunOptions::qnmax, 5.25},
    {"cfnewt", nullptr, 0.5, &RunOptions::cfnewt, 0.5},
    {"maxiter", nullptr, 6, &RunOptions::maxiter, 6},
    {"rnorm", nullptr, 7.25, &RunOptions::rnorm, 7.25},
    {"xsamp", nullptr, 10, &RunOptions::xsamp, 10},
    {"ysamp", nullptr, 11, &RunOptions::ysamp, 11},
    {"pth", nullptr, 11.25, &RunOptions::pth, 11.25},
    {"istop", "off", NotSetMarker, &RunOptions::istop, 0},
    {"istart", "off", NotSetMarker, &RunOptions::istart, 0},
    {"nith", nullptr, 13, &RunOptions::nith, 13},
    {"nitc", nullptr, 12, &RunOptions::nitc, 12},
    {"oscana", "on", NotSetMarker, &RunOptions::oscana, 1},
    {"anader", "off", NotSetMarker, &RunOptions::anader, 0},
    {"nhj", nullptr, 14, &RunOptions::nhj, 14},
    {"maxorj", nullptr, 15, &RunOptions::maxorj, 15},
    {"noj", nullptr, 16, &RunOptions::noj, 16},
    {"nbj", nullptr, 17, &RunOptions::nbj, 17},
    {"q", nullptr, 17.25, &RunOptions::q, 17.25},
    {"hreset", "off", NotSetMarker, &RunOptions::hreset, 0},
    {"verbose", nullptr, 18, &RunOptions::verbose, 18},
    {"printstep", nullptr, 19, &RunOptions::printstep, 19},
    {"iprint", nullptr, 9, &RunOptions::iprint, 9},
    {"prevsol", "on", NotSetMarker, &RunOptions::prevsol, 1},
    {"dcinit", "off", NotSetMarker, &RunOptions::dcinit, 0},
    {"updtype", "perc", NotSetMarker, &RunOptions::updtype, 1},
    {"newttype", "print", NotSetMarker, &RunOptions::newttype, -1},
    {"diag", nullptr, 20, &RunOptions::diag, 20},
    {"zsamp", nullptr, 23, &RunOptions::zsamp, 23},
    {"spectrum", "full", NotSetMarker, &RunOptions::spectrum, 100},
    {"oscfstep", nullptr, 22.25, &RunOptions::oscfstep, 22.25},
    {"oscvext", nullptr, 23.25, &RunOptions::oscvext, 23.25},
    {"fswpnum", nullptr, 29, &RunOptions::fswpnum, 29},
    {"hbesuppress", "on", NotSetMarker, &RunOptions::hbesuppress, 1},
    {"mixinit", nullptr, 1, &RunOptions::mixinit, 1},
    {"addxsamp", nullptr, 25, &RunOptions::addxsamp, 25},
    {"addysamp", nullptr, 26, &RunOptions::addysamp, 26},
    {"addzsamp", nullptr, 27, &RunOptions::addzsamp, 27},
    {"noiseana", "on", NotSetMarker, &RunOptions::noiseana, 1},
    {"quickdc", "on", NotSetMarker, &RunOptions::quickdc, 1},
    {"pivmul", nullptr, 28.25, &RunOptions::pivmul, 28.25},
    {"pivlim", nullptr, 0.005, &RunOptions::pivlim, 0.005},
    {"cputime", "on", NotSetMarker, &RunOptions::cputime, 1},
    {"maxnstep", nullptr, 500, &RunOptions::maxnstep, 500},
    {"logscale", "off", NotSetMarker, &RunOptions::logscale, 0},
    {"newton", nullptr, 1, &RunOptions::newton, 1},
    {"dkrylov", nullptr, 31, &RunOptions::dkrylov, 31},
    {"lotemp", nullptr, 30.25, &RunOptions::lotemp, 30.25},
    {"rftemp", nullptr, 31.25, &RunOptions::rftemp, 31.25},
    {"iftemp", nullptr, 32.25, &RunOptions::iftemp, 32.25},
    {"maxncvpnts", nullptr, 100, &RunOptions::maxncvpnts, 100},
    {"hbreltol", nullptr, 0.03125, &RunOptions::hbreltol, 0.03125},
};

// The match is on the exact name, case included, so every name passed here must be spelled as in
// the option table. The result refers to the table's own entry, which also gives the id for
// ctrlGetValue.
const ControlOption &Row(std::string_view name) {
  const auto row = std::find_if(ControlOptionTable.begin(), ControlOptionTable.end(),
                                [name](const ControlOption &o) { return o.name == name; });
  EXPECT_NE(row, ControlOptionTable.end()) << name;
  return *row;
}

class RunOptionsTest : public ::testing::Test {
protected:
  // Runs even when an ASSERT ends a test body early, so a half-stored block does not reach the
  // next test.
  void TearDown() override { ctrlClearValues(); }
};

TEST_F(RunOptionsTest, HoldsTheTableDefaultsWhenNothingIsStored) {
  ctrlClearValues();
  const RunOptions &r = runOptions();
  // The member pointer picks the field, so the hbtol row compares r.hbtol with the default of the
  // table's hbtol entry.
  for (const Line &l : kBlock)
    EXPECT_EQ(r.*l.field, Row(l.name).defaultValue) << l.name;
  EXPECT_FALSE(r.newttypeSet);
  EXPECT_FALSE(r.diagSet);
  EXPECT_FALSE(r.maxiterSet);
}

TEST_F(RunOptionsTest, HoldsEveryValueOfACtrlBlock) {
  ctrlClearValues();
  // ASSERT stops at the first line the setter refuses, since the comparisons below would only
  // repeat that failure. A word row passes its text with NotSetMarker as the number: "full" for
  // spectrum has to be stored as 100.
  for (const Line &l : kBlock)
    ASSERT_EQ(ctrlSetOption(l.name, l.text, l.value), 0) << l.name;
  // Fetched after the last line is stored, so the test does not rely on an earlier reference
  // following later stores.
  const RunOptions &r = runOptions();
  for (const Line &l : kBlock) {
    EXPECT_EQ(r.*l.field, l.stored) << l.name;
    EXPECT_EQ(r.*l.field, ctrlGetValue(Row(l.name).id)) << l.name;
    // Guards the block itself: a row whose value equalled the default would pass the checks above
    // even if its line had been dropped.
    EXPECT_NE(r.*l.field, Row(l.name).defaultValue) << l.name;
  }
  EXPECT_TRUE(r.newttypeSet);
  EXPECT_TRUE(r.diagSet);
  EXPECT_TRUE(r.maxiterSet);
}

TEST_F(RunOptionsTest, FollowsEveryStoreAndClear) {
  ctrlClearValues();
  // Stores by id, without the name lookup and word handling of ctrlSetOption. The record is asked
  // for anew after each change, so a record built once and never refreshed would fail at the
  // second value.
  ASSERT_EQ(ctrlStoreValue(kOptHbTol, 1e-9), 0);
  EXPECT_EQ(runOptions().hbtol, 1e-9);
  ASSERT_EQ(ctrlStoreValue(kOptHbTol, 2e-9), 0); // a value replaced in place
  EXPECT_EQ(runOptions().hbtol, 2e-9);
  ctrlClearValues();
  EXPECT_EQ(runOptions().hbtol, Row("hbtol").defaultValue);
}

// Truncation goes toward zero, so -2.7 gives -2 where a floor would give -3, and 2.5 rounds up to
// 3. Values an int32_t cannot hold give 0 and are not clamped: 3e9 is above 2147483647, while
// 1.9e9 still fits.
TEST(RunOptionConversions, TruncateAndRoundWithinTheIntegerRange) {
  struct Case {
    double v;
    int32_t truncated, rounded;
  };
  const Case cases[] = {{2.7, 2, 3}, {-2.7, -2, -3}, {2.5, 2, 3}, {1.9e9, 1900000000, 1900000000},
                        {3e9, 0, 0}, {-3e9, 0, 0},   {NAN, 0, 0}, {INFINITY, 0, 0}};
  for (const Case &c : cases) {
    EXPECT_EQ(optionTruncated(c.v), c.truncated) << c.v;
    EXPECT_EQ(optionRounded(c.v), c.rounded) << c.v;
  }
}

} // namespace
} // namespace qjeng
