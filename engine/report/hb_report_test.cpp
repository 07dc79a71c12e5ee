#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/numeric/stop_fake.h"
#include "engine/report/hb_report.h"
#include "engine/report/state_tables.h"
#include "engine/report/testing/hb_fixture.h"
#include "engine/report/testing/report_capture.h"

namespace qjeng {
namespace {

using testing::ReportCapture;

const std::string kMinimum = "THE OPTIMIZATION STOPS BECAUSE A MINIMUM HAS BEEN REACHED";
const std::string kIterations = "THE MAXIMUM ALLOWED NUMBER OF ITERATIONS HAS BEEN REACHED";
const std::string kKeystroke = "THE PROGRAM HAS BEEN INTERRUPTED BY A KEYSTROKE";
const std::string kNewton = "NEWTON ALGORITHM STOPS HERE";

// The markers of the report's sections in the order they were written.
std::vector<std::string> sections(const std::vector<std::string> &lines) {
  static const std::vector<std::string> markers = {"* FIXED QUANTITIES *",
                                                   "* STARTING-POINT VALUES *",
                                                   "* FINAL VALUES *",
                                                   "* HARMONICS AND CIRCUIT PARAMETERS OPTIMIZATION *",
                                                   "* CIRCUIT PARAMETERS OPTIMIZATION *",
                                                   "* HARMONICS OPTIMIZATION *",
                                                   "IMPEDANCE MATRIX",
                                                   "ADMITTANCE MATRIX",
                                                   "S T A T E   V A R I A B L E S",
                                                   "L E G E N D",
                                                   "$$$$$",
                                                   "+++++",
                                                   "THE OPTIMIZATION STOPS BECAUSE",
                                                   "THE MAXIMUM ALLOWED",
                                                   "INTERRUPTED BY A KEYSTROKE",
                                                   "THE OBJECTIVE FUNCTION CANNOT",
                                                   kNewton};
  std::vector<std::string> found;
  for (const std::string &line : lines)
    for (const std::string &m : markers)
      if (line.find(m) != std::string::npos) {
        found.push_back(m);
        break;
      }
  return found;
}

int32_t gErrNormStatus = 0;
void failingErrNorm(int32_t, int32_t &status) { status = gErrNormStatus; }

class HbReportTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(testing::loadHbFixture("OneTone"));
    gErrNormStatus = 0;
    BindHbReportOps({failingErrNorm, nullptr});
  }
  void TearDown() override {
    BindHbReportOps({});
    testing::unloadHbFixture();
  }
  HbReportWords &words() { return testing::hbFixture().report; }
  std::vector<std::string> run(int32_t stage, int32_t &failed) {
    ReportCapture cap;
    HBReport(testing::fixtureSubnet(), stage, failed);
    lines_ = cap.lines();
    return sections(lines_);
  }
  std::vector<std::string> run(int32_t stage) {
    int32_t failed = -1;
    std::vector<std::string> s = run(stage, failed);
    EXPECT_EQ(failed, 0);
    return s;
  }
  std::vector<std::string> lines_;
};

using Sections = std::vector<std::string>;

TEST_F(HbReportTest, FullStartingPointReport) {
  words().verbose = 4;
  EXPECT_EQ(run(2), (Sections{"* FIXED QUANTITIES *", "IMPEDANCE MATRIX", "ADMITTANCE MATRIX",
                              "S T A T E   V A R I A B L E S", "* STARTING-POINT VALUES *",
                              "* HARMONICS OPTIMIZATION *", "L E G E N D", "+++++"}));
  // The banners start their box in one column; the first line carries the page mark.
  size_t start = 0;
  while (lines_[start].find("*****") == std::string::npos ||
         lines_[start + 2].find("STARTING") == std::string::npos)
    ++start;
  const std::string box(25, '*'), open = "*" + std::string(23, ' ') + "*", indent(54, ' ');
  EXPECT_EQ(lines_[start], "1" + std::string(53, ' ') + box);
  EXPECT_EQ(lines_[start + 1], indent + open);
  EXPECT_EQ(lines_[start + 2], indent + "* STARTING-POINT VALUES *");
  EXPECT_EQ(lines_[start + 3], indent + open);
  EXPECT_EQ(lines_[start + 4], indent + box);
}

TEST_F(HbReportTest, SectionsByLevelStageAndStopCode) {
  struct Case {
    int32_t verbose, stage, code;
    bool sweep;
    Sections want;
  };
  const std::vector<Case> cases = {
      {3, 2, 0, false, {"* STARTING-POINT VALUES *"}},
      {0, 3, 5, true, {"INTERRUPTED BY A KEYSTROKE"}},
      {4, 3, 13, false, {"$$$$$", "* FINAL VALUES *", "INTERRUPTED BY A KEYSTROKE", kNewton}},
      {4, 3, 12, false, {"$$$$$", "THE MAXIMUM ALLOWED", kNewton, "* FINAL VALUES *"}},
      {2, 3, 2, false, {"THE MAXIMUM ALLOWED"}},
      {3, 3, 4, false, {"* FINAL VALUES *"}}, // no optimisation ran: no sentence of one
      {4, 3, 14, false, {"$$$$$", "THE OBJECTIVE FUNCTION CANNOT", kNewton, "* FINAL VALUES *"}},
      {7, 2, 0, false, {}},
  };
  for (const Case &c : cases) {
    ASSERT_TRUE(testing::loadHbFixture(c.sweep ? "OneToneSweep" : "OneTone"));
    words().verbose = c.verbose;
    words().stopCode = c.code;
    EXPECT_EQ(run(c.stage), c.want) << c.verbose << " " << c.stage << " " << c.code;
  }
}

// The solve of an evaluation that met its tolerance (3, 11) met no goal: the optimisation says
// whether its goals are met, once, at its end.
TEST_F(HbReportTest, OptimisationSentencesOnlyAfterAnOptimisation) {
  for (const bool optim : {false, true}) {
    for (const int32_t code : {1, 3, 4, 11}) {
      const bool tolerance = code == 3 || code == 11;
      ASSERT_TRUE(testing::loadHbFixture("OneTone"));
      testing::hbFixture().optim = optim;
      words().verbose = 3;
      words().stopCode = code;
      run(3);
      const bool said = std::any_of(lines_.begin(), lines_.end(), [](const std::string &l) {
        return l.find("THE OPTIMIZATION STOPS BECAUSE") != std::string::npos;
      });
      EXPECT_EQ(said, optim && !tolerance) << code;
    }
  }
}

TEST_F(HbReportTest, StopSentencesAndTheNewtonLine) {
  words().verbose = 4;
  words().stopCode = 12;
  run(3);
  size_t at = 0;
  while (at < lines_.size() && lines_[at].find(kIterations) == std::string::npos)
    ++at;
  ASSERT_LT(at + 6, lines_.size());
  EXPECT_EQ(lines_[at - 1], "");
  EXPECT_EQ(lines_[at], " " + kIterations);
  for (size_t i = 1; i <= 5; ++i)
    EXPECT_EQ(lines_[at + i], "");
  EXPECT_EQ(lines_[at + 6], " " + std::string(40, '-') + " " + kNewton + " " + std::string(40, '-'));
  EXPECT_EQ(lines_[at + 7], "1" + std::string(56, ' ') + std::string(16, '*'));
  EXPECT_EQ(lines_[at + 9], std::string(57, ' ') + "* FINAL VALUES *");
}

TEST_F(HbReportTest, OptimisationBannersFollowTheUnknowns) {
  testing::hbFixture().optim = true;
  testing::hbFixture().paramUnknownCount = 1;
  words().verbose = 4;
  words().harmonicUnknownCount = 2;
  EXPECT_EQ(run(2), (Sections{"* STARTING-POINT VALUES *", "IMPEDANCE MATRIX", "ADMITTANCE MATRIX",
                              "S T A T E   V A R I A B L E S",
                              "* HARMONICS AND CIRCUIT PARAMETERS OPTIMIZATION *", "L E G E N D", "+++++"}));
  words().harmonicUnknownCount = 0;
  EXPECT_EQ(run(2), (Sections{"* FIXED QUANTITIES *", "S T A T E   V A R I A B L E S",
                              "* STARTING-POINT VALUES *", "IMPEDANCE MATRIX", "ADMITTANCE MATRIX",
                              "* CIRCUIT PARAMETERS OPTIMIZATION *", "L E G E N D", "+++++"}));
}

TEST_F(HbReportTest, AFailingTableEndsTheReportWithoutTheTime) {
  words().verbose = 4;
  words().stopCode = 4;
  testing::hbFixture().iterations = 1;
  gErrNormStatus = 9;
  const double before = OutputTimeTotal() = 3.0;
  int32_t failed = 0;
  EXPECT_EQ(run(3, failed), (Sections{"$$$$$"}));
  EXPECT_EQ(failed, 9);
  EXPECT_EQ(OutputTimeTotal(), before);
}

TEST_F(HbReportTest, StopDuringTheInversionIsReturned) {
  // Four device ports: the inversion polls the stop request.
  HbResultsInput &in = testing::hbFixture();
  in.devicePortV.resize(4, in.devicePortV[0]);
  in.report.linearI.resize(4, in.report.linearI[0]);
  in.report.deviceI.resize(4, in.report.deviceI[0]);
  words().verbose = 4;
  common::StopAfter stop(1);
  int32_t failed = 0;
  EXPECT_EQ(run(2, failed), (Sections{"* FIXED QUANTITIES *", "IMPEDANCE MATRIX"}));
  EXPECT_EQ(failed, 1501);
}

// The terminal tables in the order they were written.
Sections terminalTables(const std::vector<std::string> &lines) {
  static const std::vector<std::string> markers = {"* STARTING-POINT VALUES *",
                                                   "E L E C T R I C A L",
                                                   "O P T I M I Z A T I O N   V A R I A B L E S",
                                                   "B I A S",
                                                   "R. F.   S O U R C E S",
                                                   "LOAD IMPEDANCES",
                                                   "CURRENT HARMONICS",
                                                   "ACTIVE POWERS FLOWING INTO",
                                                   "ACTIVE POWERS FLOWING OUT",
                                                   "* HARMONICS OPTIMIZATION *",
                                                   "L E G E N D",
                                                   "+++++"};
  Sections found;
  for (const std::string &line : lines)
    for (const std::string &m : markers)
      if (line.find(m) != std::string::npos) {
        found.push_back(m);
        break;
      }
  return found;
}

TEST_F(HbReportTest, TerminalTablesByLevelAndStage) {
  const Sections performance = {"E L E C T R I C A L", "B I A S", "R. F.   S O U R C E S", "LOAD IMPEDANCES"};
  const Sections powers = {"CURRENT HARMONICS", "ACTIVE POWERS FLOWING INTO", "ACTIVE POWERS FLOWING OUT"};
  Sections full = {"* STARTING-POINT VALUES *"};
  full.insert(full.end(), performance.begin(), performance.end());
  full.insert(full.end(), powers.begin(), powers.end());
  full.insert(full.end(), {"* HARMONICS OPTIMIZATION *", "L E G E N D", "+++++"});
  Sections all = performance;
  all.insert(all.end(), powers.begin(), powers.end());
  struct Case {
    int32_t verbose, stage;
    bool update;
    Sections want;
  };
  Sections updated = performance;
  updated.insert(updated.begin() + 1, "O P T I M I Z A T I O N   V A R I A B L E S");
  const std::vector<Case> cases = {
      {4, 2, false, full}, {1, 3, false, performance}, {2, 3, false, all}, {1, 3, true, updated}};
  for (const Case &c : cases) {
    ASSERT_TRUE(testing::loadHbFixture("Terminals"));
    words().verbose = c.verbose;
    words().stopCode = 0;
    testing::hbFixture().circuitUpdate = c.update;
    run(c.stage);
    EXPECT_EQ(terminalTables(lines_), c.want) << c.verbose << " " << c.stage << " " << c.update;
  }
}

} // namespace
} // namespace qjeng
