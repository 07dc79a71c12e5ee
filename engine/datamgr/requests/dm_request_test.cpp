// Response requests: the setters' refusals, the token table, the path split, the default ports,
// the running-variable checks, the legend and the conversion of an extraction result.
#include "engine/datamgr/requests/dm_request.h"

#include <complex>
#include <cstring>

#include <gtest/gtest.h>

#include "common/msg/message_capture.h"
#include "engine/core/services/api_state.h"
#include "engine/datamgr/requests/dm_query.h"

namespace qjeng::dm {
namespace {

// The engine's run mode for one test.
struct Mode {
  // The initialiser copies the old mode before the body overwrites it, and the destructor puts it
  // back. The mode is global state, so a test that changed it without this guard would pass it on
  // to the tests after it.
  explicit Mode(int32_t linear) : saved(apiState().linearMode) { apiState().linearMode = linear; }
  ~Mode() { apiState().linearMode = saved; }
  int32_t saved;
};

// A refused setter returns 1 and an accepted one 0. The emptiness checks between the calls show
// that a refusal leaves nothing half added to the request.
TEST(DmRequest, SettersRefuseWhatTheyCannotHold) {
  DmRequest r;
  EXPECT_EQ(r.responseId, kRespUnset);
  EXPECT_EQ(r.status, kStatusNotExecuted);
  EXPECT_EQ(r.defaultTermination, std::complex<double>(50.0, 0.0));
  EXPECT_EQ(r.SetPort2(0), 1);
  EXPECT_EQ(r.port2, 0);
  EXPECT_EQ(r.AddIndexTriple(kIndexAbsent, 1, 2), 1);
  EXPECT_TRUE(r.indexTriples.empty());
  // The count stops at the first absent index: (1, absent, 5) counts 1 although a third index is
  // given, (1, 2, absent) counts 2 and (1, 2, 3) counts 3. Only an absent first index refuses the
  // triple.
  EXPECT_EQ(r.AddIndexTriple(1, kIndexAbsent, 5), 0);
  EXPECT_EQ(r.AddIndexTriple(1, 2, kIndexAbsent), 0);
  EXPECT_EQ(r.AddIndexTriple(1, 2, 3), 0);
  ASSERT_EQ(r.indexTriples.size(), 3u);
  EXPECT_EQ(r.indexTriples[0].count, 1);
  EXPECT_EQ(r.indexTriples[1].count, 2);
  EXPECT_EQ(r.indexTriples[2].count, 3);
  EXPECT_EQ(r.SetCircuitPath(""), 1);
  EXPECT_EQ(r.SetCircuitPath(nullptr), 1);
  EXPECT_EQ(r.AddTermination(0, 0, nullptr, {50, 0}), 1);
  EXPECT_EQ(r.AddTermination(1, 2, nullptr, {50, 0}), 1);
  EXPECT_EQ(r.AddTermination(1, 1, nullptr, {}), 1);
  EXPECT_EQ(r.SetResponseParam(1.0, 0), 1);
  EXPECT_EQ(r.SetResponseParam(1.0, 5), 1);
  EXPECT_EQ(r.AddTimeVar(1, 0), 1);
  EXPECT_EQ(r.AddToneVar(1, 4, {}), 1);
  EXPECT_EQ(r.AddSourceVar(1, 1, 1, kIndexAbsent, 0, 0, {}), 1);
  EXPECT_EQ(r.AddDeviceVar(1, 4, "Q1", nullptr), 1);
  // One negative value refuses the whole sweep, even though the value before it is acceptable.
  const double negative[] = {1.0, -1.0};
  EXPECT_EQ(r.AddIterVar(1, negative), 1);
  EXPECT_TRUE(r.runVars.empty());
  // A name of any length is kept whole.
  const std::string longName(2000, 'N');
  EXPECT_EQ(r.SetInnerName(longName.c_str()), 0);
  EXPECT_EQ(r.innerName, longName);
}

TEST(DmRequest, LexTokensMapToResponses) {
  struct Case {
    int32_t token, id;
  };
  // Tokens can be negative, and some, such as 1013 and 1155, map to themselves, so an unchanged
  // number does not mean that the lookup failed.
  const Case cases[] = {{140, 30},   {-243, 1410}, {1013, 1013}, {57, 4010},
                        {182, 2150}, {292, 3018},  {1155, 1155}};
  for (const Case &c : cases)
    EXPECT_EQ(lexTokenToResponse(c.token), c.id) << c.token;
  common::MessageCapture capture;
  // An unknown token gives -1 and a message. SetResponseToken turns that into its own refusal, 1,
  // and keeps -1 out of responseId.
  EXPECT_EQ(lexTokenToResponse(300), -1);
  EXPECT_TRUE(capture.contains("Unknown Lex Response Type Code"));
  DmRequest r;
  EXPECT_EQ(r.SetResponseToken(300), 1);
  EXPECT_EQ(r.responseId, kRespUnset);
}

TEST(DmRequest, PathSplitsAtDotsDroppingBlanks) {
  EXPECT_EQ(splitCircuitPath(" X1 . AMP "), (std::vector<std::string>{"X1", "AMP"}));
  EXPECT_EQ(splitCircuitPath("X1.AMP"), (std::vector<std::string>{"X1", "AMP"}));
  // Splitting ". . " at its dots leaves one empty and two blank parts; all three are dropped, so
  // the result is an empty path and not a path of empty names.
  EXPECT_EQ(splitCircuitPath(". . "), std::vector<std::string>{});
  const std::string deep = std::string(300, 'A') + "." + std::string(200, 'B');
  EXPECT_EQ(splitCircuitPath(deep), (std::vector<std::string>{std::string(300, 'A'), std::string(200, 'B')}));
}

TEST(DmRequest, DefaultPortsFollowTheRunKind) {
  struct Case {
    int32_t linear, id, port1, port2;
  };
  // Only 1016 changes with the mode here: its first port is 2 with linear 0 and 1 with linear 1.
  // 1160 gets the same ports in both modes, and 1010 keeps both at 0.
  const Case cases[] = {{0, 1016, 2, 1}, {1, 1016, 1, 1}, {0, 1160, 0, 1}, {1, 1160, 0, 1}, {0, 1010, 0, 0}};
  common::MessageCapture capture;
  for (const Case &c : cases) {
    // Declared inside the loop, so each case restores the saved mode before the next one sets its
    // own.
    const Mode mode(c.linear);
    DmRequest r;
    r.responseId = c.id;
    // The request needs a running variable, as Execute reports a request without one as an error.
    r.AddToneValue(1, {});
    r.Execute(); // no circuit and no results: fails, but the ports are set first
    EXPECT_EQ(r.port1, c.port1) << c.id << " " << c.linear;
    EXPECT_EQ(r.port2, c.port2) << c.id << " " << c.linear;
    EXPECT_EQ(r.status, kStatusFailed);
  }
}

TEST(DmRequest, ExecuteRefusesWithoutRunVarOrVna) {
  common::MessageCapture capture;
  DmRequest r;
  r.responseId = 1010;
  EXPECT_EQ(r.Execute(), kStatusFailed);
  EXPECT_TRUE(capture.contains("no running variable"));
  r.SetCircuitPath("VNA");
  // The same request runs again after its failure: with the running variable added, the second
  // Execute gets as far as the missing VNA data, so a failed status does not block a retry.
  r.AddToneValue(1, {});
  EXPECT_EQ(r.Execute(), kStatusFailed);
  EXPECT_TRUE(capture.contains("VNA data is not available."));
  EXPECT_EQ(r.result, nullptr);
}

TEST(DmRequest, RunVarChecksNameTheMismatch) {
  common::MessageCapture capture;
  DmRequest r;
  const double f[] = {1e9};
  r.AddToneVar(1, 1, f);
  // With 1 as first argument the setters here add a running variable; with 0 they compare against
  // the one already held and return a status instead of adding.
  EXPECT_EQ(r.AddIterVar(0, {}), kStatusFailed);
  EXPECT_TRUE(capture.contains("ITER does not match the response's running variable FREQ/TONE"));
  EXPECT_EQ(r.AddToneVar(0, 2, f), kStatusFailed);
  EXPECT_TRUE(capture.contains("FREQ/TONE does not match"));
  DmRequest s;
  s.AddSourceVar(1, 3, 2, 1, -2, kIndexAbsent, f);
  // Only the sign of the second index differs from the variable added above, 2 against -2, and
  // that is enough to make it another source.
  EXPECT_EQ(s.AddSourceVar(0, 3, 2, 1, 2, kIndexAbsent, f), kStatusFailed);
  EXPECT_TRUE(capture.contains("POWER names another source"));
  // A matching variable executes the request for its values.
  capture.clear();
  s.AddSourceVar(0, 3, 2, 1, -2, kIndexAbsent, f);
  EXPECT_EQ(s.responseId, kRespRunVarValues);
}

// A result with the values 0.001 of the second running variable (POWER, source 2, H1-H2).
TEST(DmRequest, LegendOfASourceRunVar) {
  DmRequest r;
  const double f[] = {1e9}, p[] = {0.001, 0.002};
  r.AddToneVar(1, 1, f);
  r.AddSourceVar(1, 3, 2, 1, -2, kIndexAbsent, p);
  common::MessageCapture capture;
  // Asking for a legend before there is a result is not fatal: the text is empty and a message is
  // reported.
  EXPECT_EQ(r.LegendText(0), "");
  EXPECT_TRUE(capture.contains("Response Data are not ready."));
  // The result is built by hand, so the legend is tested without Execute or a results file. The
  // vector is moved into the list, which owns it from then on.
  r.result = std::make_unique<DmResultLists>();
  auto v = std::make_unique<DmFloatVector>(std::span<const double>(p));
  v->SetUnit("W");
  DmVectors one;
  one.push_back(std::move(v));
  (*r.result)[kListRunVar1].Adopt(std::move(one), 1);
  r.status = kStatusOk;
  // The argument picks the value, 0 for 0.001 and 1 for 0.002. The rest comes from the variable:
  // source 2 gives P2, the indices 1 and -2 give H1-H2, and the vector's unit gives W.
  EXPECT_EQ(r.LegendText(0), "P2<H1-H2>=0.001W");
  EXPECT_EQ(r.LegendText(1), "P2<H1-H2>=0.002W");
}

TEST(DmRequest, QueryResultBecomesVectorsCurveByCurve) {
  // 5 points x 2 x 3 complex values: element (p, i, j) = p + 10 i + 100 j + 1000j.
  DmQueryResult res;
  res.values = matrixNew(kMatComplexDouble, 5, 2, 3);
  for (int32_t p = 0; p < 5; ++p)
    for (int32_t i = 0; i < 2; ++i)
      for (int32_t j = 0; j < 3; ++j) {
        // A complex element is two adjacent doubles, the real part first.
        auto *e = static_cast<double *>(matrixAt(res.values.get(), p, i, j));
        e[0] = p + 10 * i + 100 * j;
        e[1] = 1000 * j;
      }
  res.description = "S";
  res.unit = "";
  res.dbRule = kDbPower;
  res.quantityClass = 2;
  const auto lists = queryResultToLists(res);
  ASSERT_NE(lists, nullptr);
  const DmVectorList &data = (*lists)[kListData];
  ASSERT_EQ(data.Count(), 6);
  // The second dimension runs fastest over the curves: curve k holds i = k % 2 and j = k / 2.
  // Curve 3 is therefore i = 1, j = 1, and its point 3 is 3 + 10 + 100 = 113 with imaginary part
  // 1000.
  for (int32_t k = 0; k < 6; ++k) {
    const DmVector &v = data.At(k);
    ASSERT_TRUE(v.IsComplex());
    ASSERT_EQ(v.count, 5);
    EXPECT_EQ((*v.re)[3], 3 + 10 * (k % 2) + 100 * (k / 2)) << k;
    EXPECT_EQ((*v.im)[3], 1000 * (k / 2)) << k;
    EXPECT_EQ(v.dbRule, kDbPower);
    EXPECT_EQ(v.quantityClass, 2);
  }
  EXPECT_EQ((*lists)[kListAxis].Count(), 0); // no x values: the list stays empty
}

} // namespace
} // namespace qjeng::dm
