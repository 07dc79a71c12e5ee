// Syntheses either reach their targets or say so: the design keeps no geometry that misses them,
// nothing is sent, and an error message gives the failure status. Decks as kezline feeds them; a
// successful synthesis is checked by analysing the stored line once more.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/msg/messages.h"
#include "common/msgkeys.h"
#include "kez/lineprog/calc_test_session.h"

namespace kez {
namespace {

namespace key = common::msgkey;
using calctest::CalcSession;

float sent(const CalcSession &s, std::string_view k) {
  auto r = s.result(k);
  return r ? r->value : -1.0f;
}

bool anyDimensionSent(const CalcSession &s) {
  for (std::string_view k : {"W", "S", "WC", "d"})
    if (s.result(k))
      return true;
  return false;
}

bool errorSeen(const CalcSession &s) {
  const std::string &t = s.transcript();
  return t.rfind("Error:", 0) == 0 || t.find("\nError:") != std::string::npos;
}

struct Deck {
  std::string_view name;
  std::vector<std::string_view> lines;
  bool reached;
  int32_t key; // the message of a failure (0: any error)
};

// Targets as typed in the deck, checked by the analysis that follows a successful synthesis.
struct Targets {
  float z0 = -1, ze = -1, zo = -1;
};

Targets targetsOf(const CalcSession &s) {
  Targets t;
  const auto &p = designCommon().record.params;
  if (designCommon().record.header.configuration == kSingle) {
    t.z0 = p[0];
  } else {
    t.ze = p[2];
    t.zo = p[4];
  }
  (void)s;
  return t;
}

void expectReached(CalcSession &s, const Targets &t, double tolerance, std::string_view name) {
  EXPECT_TRUE(anyDimensionSent(s)) << name;
  s.clear();
  s.run({"ana"});
  if (t.z0 > 0) {
    EXPECT_NEAR(sent(s, "Z0"), t.z0, tolerance * t.z0) << name;
  } else {
    EXPECT_NEAR(sent(s, "ZE"), t.ze, tolerance * t.ze) << name;
    EXPECT_NEAR(sent(s, "ZO"), t.zo, tolerance * t.zo) << name;
  }
}

void expectRefused(const CalcSession &s, int32_t k, std::string_view name) {
  EXPECT_FALSE(anyDimensionSent(s)) << name;
  EXPECT_FALSE(s.result("ZE")) << name;
  EXPECT_FALSE(s.result("ZO")) << name;
  EXPECT_TRUE(errorSeen(s)) << name;
  if (k != 0) {
    EXPECT_TRUE(s.hasKey(k)) << name << "\n" << s.transcript();
  }
}

TEST(SynthesisCheck, DecksReachTheirTargetsOrFail) {
  const Deck decks[] = {
      {"strip too narrow for 75 ohms",
       {"SL", "MM GHZ", "B=2 ER=10 Z0=75", "MET1 CU 100UM", "F=1", "syn"},
       false,
       key::kLineSynthesisMissed},
      {"strip narrower than thick",
       {"SL", "MM GHZ", "B=2 ER=10 Z0=100", "MET1 CU 17UM", "F=1", "syn"},
       false,
       key::kLineSynthesisMissed},
      {"thick strip at 300 ohms",
       {"SL", "MM GHZ", "B=2 ER=2.2 Z0=300", "MET1 CU 0.4MM", "F=1", "syn"},
       false,
       key::kLineSynthesisMissed},
      {"coupled microstrip 70/35", {"MS CPL", "MM GHZ", "H=1 ER=2.2 ZE=70 ZO=35", "F=10", "syn"}, true, 0},
      {"coupled microstrip 120/20",
       {"MS CPL", "MM GHZ", "H=1 ER=2.2 ZE=120 ZO=20", "F=10", "syn"},
       false,
       key::kLineSynthesisNearest},
      {"thin 100-ohm microstrip",
       {"MS", "MM GHZ", "H=1 ER=9.8 Z0=100", "MET1 CU 35UM", "F=1", "syn"},
       true,
       0},
      {"offset strip beyond its saturation",
       {"OSL", "MM GHZ", "B=2 BL=0.6 ER=10 Z0=90", "F=1", "syn"},
       false,
       0},
      {"stripline 50 ohms", {"SL", "MM GHZ", "B=2 ER=6.25 Z0=50", "F=1", "syn"}, true, 0},
      {"offset-coupled pair", {"OCL", "MM GHZ", "B=2 S=0.5 ER=2.2 ZE=70 ZO=35", "F=2", "syn"}, true, 0},
  };
  for (const Deck &d : decks) {
    CalcSession s;
    for (std::string_view l : d.lines)
      s.feed(l);
    const Targets t = targetsOf(s);
    if (d.reached) {
      EXPECT_FALSE(errorSeen(s)) << d.name;
      // The offset-coupled pair comes from closed formulas its analysis follows to 1 %.
      expectReached(s, t, d.name == "offset-coupled pair" ? 1e-2 : 1e-3, d.name);
    } else {
      expectRefused(s, d.key, d.name);
      EXPECT_EQ(designCommon().values[1], 0.0f) << d.name; // no width stored
    }
  }
}

TEST(SynthesisCheck, CouplingOfZeroDecibelsIsOutsideItsRange) {
  CalcSession s;
  s.run({"SL CPL", "B=2 ER=2.2 Z0=50 K=0", "F=1", "syn"});
  EXPECT_TRUE(s.hasKey(key::kLineCouplingRange));
  EXPECT_FALSE(s.hasKey(key::kLineNeedInput));
  EXPECT_FALSE(anyDimensionSent(s));
}

TEST(SynthesisCheck, OffsetBeyondTheOtherPlaneIsAnError) {
  CalcSession s;
  s.run({"OSL", "MM GHZ", "B=2 BL=1.98 W=1.2 ER=2.2", "MET1 CU 20UM", "F=1", "ana"});
  EXPECT_TRUE(s.hasKey(key::kLineOffsetRange));
  EXPECT_TRUE(errorSeen(s));
  EXPECT_FALSE(s.result("Z0"));
}

TEST(SynthesisCheck, ReportRowsNeverPrintNonFiniteNumbers) {
  const std::vector<std::vector<std::string_view>> decks = {
      {"MS", "MM GHZ", "H=1 W=0.01 ER=40", "F=100", "ana"},
      {"SL CPL", "MM GHZ", "B=2 W=1 ER=2.2 TAND=0.001", "S=1000", "MET1 CU 17UM", "F=2", "ana"},
  };
  for (const auto &deck : decks) {
    CalcSession s;
    for (std::string_view l : deck)
      s.feed(l);
    for (const std::string &t : s.texts()) {
      EXPECT_EQ(t.find("NaN"), std::string::npos) << t;
      EXPECT_EQ(t.find("Inf"), std::string::npos) << t;
    }
    for (std::string_view k : {"Z0", "ZE", "ZO"})
      if (auto r = s.result(k)) {
        EXPECT_TRUE(std::isfinite(r->value)) << k;
      }
  }
}

// Every synthesising medium over a grid of realistic targets: a synthesis either reaches its
// target, checked by analysing the stored line, or fails with an error and stores nothing.
TEST(SynthesisCheck, GridOfTargetsNeverStoresAMiss) {
  struct Medium {
    std::string_view kind;
    std::string_view geometry;
    bool coupled;
    double tolerance;
  };
  const Medium media[] = {
      {"MS", "H=1", false, 1e-3},       {"SL", "B=2", false, 1e-3},    {"OSL", "B=2 BL=0.6", false, 1e-3},
      {"MS CPL", "H=1", true, 1e-3},    {"SL CPL", "B=2", true, 1e-3}, {"BCL", "B=2", true, 1e-3},
      {"OCL", "B=2 S=0.5", true, 1e-2}, {"CAB", "DO=3", false, 1e-3},  {"TWIN", "S=3", false, 1e-3},
  };
  const float impedances[] = {20, 50, 150};
  const float permittivities[] = {2.2f, 12.9f};
  const float couplings[] = {3, 10, 20};
  const char *metals[] = {nullptr, "MET1 CU 17UM"};
  int cases = 0, reached = 0;
  for (const Medium &m : media) {
    for (float er : permittivities) {
      for (const char *metal : metals) {
        // The coupled media, with three couplings a target, take each permittivity with one
        // metal: the low one lossless, the high one with a metal.
        if (m.coupled && (er == permittivities[0]) != (metal == nullptr))
          continue;
        for (float z0 : impedances) {
          for (float k : couplings) {
            if (!m.coupled && k != couplings[0])
              continue;
            CalcSession s;
            std::string line =
                std::string(m.geometry) + " ER=" + std::to_string(er) + " Z0=" + std::to_string(z0);
            if (m.coupled)
              line += " K=" + std::to_string(k);
            s.run({m.kind, "MM GHZ", line});
            if (metal != nullptr)
              s.feed(metal);
            s.run({"F=2", "syn"});
            ++cases;
            const bool ok = anyDimensionSent(s) && !errorSeen(s);
            const std::string name = std::string(m.kind) + " " + line + (metal ? " metal" : "");
            if (!ok) {
              expectRefused(s, 0, name);
              continue;
            }
            ++reached;
            const Targets t = targetsOf(s);
            expectReached(s, t, m.tolerance, name);
          }
        }
      }
    }
  }
  RecordProperty("cases", cases);
  RecordProperty("reached", reached);
  EXPECT_GT(reached, cases / 2);
}

} // namespace
} // namespace kez
