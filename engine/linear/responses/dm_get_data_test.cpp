// Responses from stored sweep points (FakeWalk: a resistive tee, an RC ladder, a three-port star,
// a probe network) against closed forms and direct solutions of the terminated networks, the
// frequency matching with and without group-delay pairs, instrument data, and refused requests.
#include "engine/linear/responses/dm_get_data.h"

#include <cctype>
#include <cmath>
#include <complex>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/current_element.h"
#include "common/msg/error_report.h"
#include "common/msg/message_capture.h"
#include "common/msg/message_files.h"
#include "common/msg/messages.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "engine/core/blocks/circuit_layout.h"
#include "engine/core/blocks/instrument_data.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/core/services/scratch_store.h"
#include "engine/core/services/small_services.h"
#include "engine/linear/solve/testing/fake_walk.h"

namespace qjeng {
namespace {

namespace mk = common::msgkey;
using test::FakeWalk;
using test::Rec;
using C = std::complex<double>;
using Mat = std::vector<C>; // row-major

constexpr int32_t kStore = 100, kFreqPos = 30000;
constexpr float kUntouched = -12345.0f;
using common::kPi;
constexpr int32_t kProbeMark = 77; // parameter word of the probe element's record

// ---- independent truths

Mat Inverse(Mat a, int n) {
  Mat b(static_cast<size_t>(n * n), 0.0);
  auto at = [n](Mat &m, int i, int j) -> C & { return m[static_cast<size_t>(i * n + j)]; };
  for (int i = 0; i < n; ++i)
    at(b, i, i) = 1.0;
  for (int c = 0; c < n; ++c) {
    int p = c;
    for (int r = c + 1; r < n; ++r)
      if (std::abs(at(a, r, c)) > std::abs(at(a, p, c)))
        p = r;
    for (int k = 0; k < n; ++k) {
      std::swap(at(a, c, k), at(a, p, k));
      std::swap(at(b, c, k), at(b, p, k));
    }
    const C piv = at(a, c, c);
    for (int k = 0; k < n; ++k) {
      at(a, c, k) /= piv;
      at(b, c, k) /= piv;
    }
    for (int r = 0; r < n; ++r) {
      if (r == c)
        continue;
      const C f = at(a, r, c);
      for (int k = 0; k < n; ++k) {
        at(a, r, k) -= f * at(a, c, k);
        at(b, r, k) -= f * at(b, c, k);
      }
    }
  }
  return b;
}

// Power-wave S of an admittance matrix for real references r: (I - y)(I + y)^-1 with
// y = sqrt(R) Y sqrt(R).
Mat SOfY(const Mat &y, int n, const std::vector<double> &r) {
  Mat minus(y.size()), plus(y.size());
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const C yn = std::sqrt(r[static_cast<size_t>(i)] * r[static_cast<size_t>(j)]) *
                   y[static_cast<size_t>(i * n + j)];
      minus[static_cast<size_t>(i * n + j)] = (i == j ? 1.0 : 0.0) - yn;
      plus[static_cast<size_t>(i * n + j)] = (i == j ? 1.0 : 0.0) + yn;
    }
  const Mat inv = Inverse(plus, n);
  Mat s(y.size(), 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k)
        s[static_cast<size_t>(i * n + j)] +=
            minus[static_cast<size_t>(i * n + k)] * inv[static_cast<size_t>(k * n + j)];
  return s;
}

// Node voltages of a two-port driven by 1 V behind zs at port 1 (or port 2) and loaded by zl.
std::pair<C, C> Drive(const Mat &y, C zs, C zl, bool fromPort2 = false) {
  Mat a = y;
  a[fromPort2 ? 3 : 0] += 1.0 / zs;
  a[fromPort2 ? 0 : 3] += 1.0 / zl;
  const Mat inv = Inverse(a, 2);
  const int s = fromPort2 ? 1 : 0;
  return {inv[static_cast<size_t>(0 * 2 + s)] / zs, inv[static_cast<size_t>(1 * 2 + s)] / zs};
}

// The tee of 10, 120, 10 ohms: Z = [[130, 120], [120, 130]].
const Mat kTeeY = {130.0 / 2500.0, -120.0 / 2500.0, -120.0 / 2500.0, 130.0 / 2500.0};

std::vector<Rec> Tee(float) {
  return {{-2, {}, {}, 3},
          {1, {1, 2}, 0.1},
          {1, {2, 0}, 1.0 / 120.0},
          {1, {2, 3}, 0.1},
          {202, {1, 0, 3, 0}, {}, kStore}};
}

// Series 50 ohms, shunt 1.5 pF, series 50 ohms, shunt 1.5 pF.
C LadderShunt(double f) { return C(0.0, 2.0 * kPi * f * 1.5e-12); }
std::vector<Rec> Ladder(float f) {
  const C yp = LadderShunt(f);
  return {{-2, {}, {}, 3},   {1, {1, 2}, 0.02}, {1, {2, 0}, yp},
          {1, {2, 3}, 0.02}, {1, {3, 0}, yp},   {202, {1, 0, 3, 0}, {}, kStore}};
}
Mat LadderY(double f) {
  const C ys = 0.02, yp = LadderShunt(f), y22 = 2.0 * ys + yp;
  const C y11 = ys - ys * ys / y22, y13 = -ys * ys / y22, y33 = ys + yp - ys * ys / y22;
  return {y11, y13, y13, y33};
}

// ---- stored sweeps and requests

struct Circuit {
  const char *name;
  float kind;
  float results;
};

// Runs the walk at every frequency and stores each point as the linear run does.
void Sweep(FakeWalk &w, const std::vector<float> &freqs, int32_t h,
           const std::function<std::vector<Rec>(float)> &net,
           const std::vector<Circuit> &table = {{"NET", 202.0f, kStore}}) {
  FakeWalk::Directory(4);
  CircuitTable &t = circuitTable();
  t = CircuitTable{};
  t.count = static_cast<int32_t>(table.size());
  for (size_t i = 0; i < table.size(); ++i) {
    t.names[i].fill(' ');
    for (size_t c = 0; table[i].name[c] != '\0'; ++c)
      t.names[i][c] = table[i].name[c];
    t.kinds[i] = table[i].kind;
    t.results[i] = table[i].results;
  }
  auto &cc = circuit();
  cc.nFreq = static_cast<int32_t>(freqs.size());
  cc.freqListPos = kFreqPos;
  cc.GroupDelayPairs = h;
  for (size_t k = 0; k < freqs.size(); ++k)
    cc.at(kFreqPos + static_cast<int32_t>(k)) = freqs[k];
  cc.at(kStore - 1) = 202.0f; // the n-port trailer's code, right before the stored block
  noiseSwitches() = NoiseSwitches{};
  scratchStore().nextRecord = 1;
  for (const float f : freqs) {
    common::CurrentElement &e = common::currentElement();
    e.ElmFreq = f;
    e.ElmFreqD = f;
    e.ElmOmega = 2.0 * kPi * f;
    w.records = net(f);
    SolveFreq(w);
    ASSERT_EQ(common::errorWords().ErrFlag, 0);
    ScrPutPt();
    ASSERT_EQ(common::errorWords().status, 0);
  }
}

struct Term {
  int32_t port, kind;
  float a, b;
};

struct Resp {
  int32_t code, i = 1, j = 1, circuit = 1;
  std::vector<Term> terms = {};
  float p1 = 0.0f, p2 = 0.0f, p3 = 0.0f, p4 = 0.0f;
};

struct Request {
  std::vector<Resp> resp;
  std::vector<float> freq;
  std::vector<float> out1, out2;
  std::vector<int32_t> termRecords; // to corrupt in tests
  int32_t recordCount = -1;

  void Run(CircuitWalk *walk = nullptr) {
    const auto n = static_cast<int32_t>(resp.size()), m = static_cast<int32_t>(freq.size());
    std::vector<int32_t> code, pi, pj, ckt, ref;
    std::vector<float> values, p1, p2, p3, p4;
    const bool ownRecords = termRecords.empty();
    for (const Resp &r : resp) {
      code.push_back(r.code);
      pi.push_back(r.i);
      pj.push_back(r.j);
      ckt.push_back(r.circuit);
      ref.push_back(static_cast<int32_t>(r.terms.size()));
      ref.push_back(static_cast<int32_t>(termRecords.size() / 3) + 1);
      for (const Term &t : r.terms) {
        if (!ownRecords)
          break;
        termRecords.insert(termRecords.end(), {t.port, t.kind, static_cast<int32_t>(values.size()) + 1});
        values.push_back(t.a);
        values.push_back(t.b);
      }
      p1.push_back(r.p1);
      p2.push_back(r.p2);
      p3.push_back(r.p3);
      p4.push_back(r.p4);
    }
    out1.assign(static_cast<size_t>(n * m), kUntouched);
    out2.assign(static_cast<size_t>(n * m), kUntouched);
    const int32_t records = recordCount >= 0 ? recordCount : static_cast<int32_t>(termRecords.size() / 3);
    int32_t status = 0;
    if (walk != nullptr)
      DMGetData(n, m, static_cast<int32_t>(values.size()), records, code, pi, pj, ckt, ref, termRecords,
                values, p1, p2, p3, p4, freq, out1, out2, status, *walk);
    else
      DMGetData(n, m, static_cast<int32_t>(values.size()), records, code, pi, pj, ckt, ref, termRecords,
                values, p1, p2, p3, p4, freq, out1, out2, status);
    common::msg_flush();
    common::FlushHeldMsgs();
  }
  // Response i at point k, both from 1.
  C Out(int k, int i) const {
    const auto s = static_cast<size_t>((k - 1) * static_cast<int>(resp.size()) + (i - 1));
    return {out1[s], out2[s]};
  }
  bool Untouched(int k, int i) const { return Out(k, i) == C(kUntouched, kUntouched); }
};

// Whether the message of a key was delivered: its longest literal part appears in a text.
bool Reported(const common::MessageCapture &cap, int32_t key) {
  const std::string t = common::errmsg_text(key);
  std::string best, cur;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] != '%') {
      cur += t[i];
      continue;
    }
    if (cur.size() > best.size())
      best = cur;
    cur.clear();
    while (i + 1 < t.size() && !std::isalpha(static_cast<unsigned char>(t[i + 1])))
      ++i;
    ++i;
  }
  if (cur.size() > best.size())
    best = cur;
  return !best.empty() && cap.contains(best);
}

void ExpectNear(C got, C want, double tol, const std::string &what) {
  EXPECT_NEAR(std::abs(got - want), 0.0, tol * std::max(1.0, std::abs(want)))
      << what << ": " << got << " vs " << want;
}

class DMGetDataTest : public ::testing::Test {
protected:
  void SetUp() override { SetDefTerm(50.0, 0.0); }
  void TearDown() override {
    SetDefTerm(50.0, 0.0);
    vnaBuffers() = VNABuffers{};
  }
  FakeWalk walk;
};

TEST_F(DMGetDataTest, MatrixCodesOfTheTeeEqualItsClosedForms) {
  Sweep(walk, {1e9f}, 0, Tee);
  const C z11 = 130.0, z12 = 120.0, det = z11 * z11 - z12 * z12;
  const C s21 = 2.0 / 3.0;
  struct Case {
    int32_t code, i, j;
    C want;
  };
  const std::vector<Case> cases = {
      {10, 1, 1, kTeeY[0]},      {10, 2, 1, kTeeY[2]},      {20, 1, 1, z11},         {20, 1, 2, z12},
      {30, 1, 1, z11 / z12},     {30, 1, 2, det / z12},     {30, 2, 1, 1.0 / z12},   {30, 2, 2, z11 / z12},
      {40, 1, 1, det / z11},     {40, 1, 2, z12 / z11},     {40, 2, 1, -z12 / z11},  {40, 2, 2, 1.0 / z11},
      {50, 1, 1, 1.0 / z11},     {50, 1, 2, -z12 / z11},    {50, 2, 1, z12 / z11},   {50, 2, 2, det / z11},
      {1010, 1, 1, 0.0},         {1010, 2, 1, s21},         {1011, 1, 1, 50.0},      {1012, 2, 2, 50.0},
      {1013, 1, 1, 0.02},        {1014, 2, 2, 0.02},        {1165, 1, 1, 0.0},       {1170, 2, 2, 0.0},
      {1160, 1, 1, 1.0},         {1110, 1, 2, 97.0 / 72.0}, {1115, 1, 2, 1.0},       {1120, 1, 2, 4.0 / 9.0},
      {1135, 1, 2, 65.0 / 81.0}, {1016, 1, 2, 4.0 / 9.0},   {1017, 1, 2, 4.0 / 9.0}, {1018, 1, 2, 4.0 / 9.0},
      {1015, 1, 2, 0.0}, // reciprocal: no unilateral gain
  };
  Request q;
  for (const Case &c : cases)
    q.resp.push_back({c.code, c.i, c.j});
  q.freq = {0.0f};
  common::MessageCapture cap;
  q.Run();
  for (size_t n = 0; n < cases.size(); ++n)
    ExpectNear(q.Out(1, static_cast<int>(n) + 1), cases[n].want, 2e-6, std::to_string(cases[n].code));
  EXPECT_FLOAT_EQ(q.freq[0], 1e9f); // the request covers every point
  EXPECT_TRUE(cap.records().empty()) << cap.texts();
}

TEST_F(DMGetDataTest, SimultaneousMatchOfTheLadderIsConjugateOnBothSides) {
  Sweep(walk, {1e9f}, 0, Ladder);
  Request q;
  q.resp = {{1130, 1, 2}, {1125, 1, 2}, {1023, 1, 2}, {1021, 1, 2}, {1024, 1, 2}, {1110, 1, 2}};
  q.freq = {0.0f};
  q.Run();
  const Mat s = SOfY(LadderY(1e9), 2, {50.0, 50.0});
  const C gms = q.Out(1, 1), gml = q.Out(1, 2);
  ASSERT_GT(q.Out(1, 6).real(), 1.0); // a lossy passive ladder is unconditionally stable
  ExpectNear(s[0] + s[1] * s[2] * gml / (1.0 - s[3] * gml), std::conj(gms), 1e-5, "input side");
  ExpectNear(s[3] + s[1] * s[2] * gms / (1.0 - s[0] * gms), std::conj(gml), 1e-5, "output side");
  ExpectNear(q.Out(1, 3), 50.0 * (1.0 + gms) / (1.0 - gms), 1e-5, "ZMS");
  ExpectNear(q.Out(1, 4), (1.0 - gms) / (50.0 * (1.0 + gms)), 1e-5, "YMS");
  ExpectNear(q.Out(1, 5), 50.0 * (1.0 + gml) / (1.0 - gml), 1e-5, "ZML");
}

TEST_F(DMGetDataTest, CirclesOfTheTeeFillTheirSlots) {
  Sweep(walk, {1e9f, 2e9f}, 0, Tee);
  // Stability circle from S11: centre C1*/(|S11|^2 - |D|^2) = 0, radius |S12 S21| / 16/81 = 9/4,
  // the inside stable (|S11| < |D|). Sources giving |reflection| q at port 2: |Gout| = 4/9 |Gs|.
  Request q;
  q.resp = {{1405, 1, 2}, {1010, 2, 1}, {1450, 1, 2, 1, {}, 0.2f}, {1010, 2, 1}, {1407, 1, 2}, {1406, 1, 2}};
  q.freq = {1e9f};
  q.Run();
  ExpectNear(q.Out(1, 1), 0.0, 1e-6, "KCS centre");
  ExpectNear(q.Out(1, 2), C(2.25, 1.0), 1e-5, "KCS radius and side");
  ExpectNear(q.Out(1, 3), 0.0, 1e-6, "RCS centre");
  ExpectNear(q.Out(1, 4), C(0.45, 0.0), 1e-6, "RCS radius");
  ExpectNear(q.Out(1, 5), C(2.25, 1.0), 1e-5, "KCSR");
  ExpectNear(q.Out(1, 6), 0.0, 1e-6, "KCSO");
  // A circle family last in the list: its second slot has no room, and the next point starts
  // with its own first response.
  Request last;
  last.resp = {{1010, 2, 1}, {1405, 1, 2}};
  last.freq = {0.0f, 0.0f};
  last.Run();
  ExpectNear(last.Out(1, 2), 0.0, 1e-6, "centre");
  ExpectNear(last.Out(2, 1), 2.0 / 3.0, 1e-6, "next point");
  ExpectNear(last.Out(2, 2), 0.0, 1e-6, "centre");
}

TEST_F(DMGetDataTest, LadderWithOwnTerminationsMatchesTheDirectSolution) {
  const std::vector<float> freqs = {1e8f, 1e9f, 3e9f};
  Sweep(walk, freqs, 0, Ladder);
  const C zs = 25.0, zl = 75.0;
  const std::vector<Term> terms = {{1, 1, 25.0f, 0.0f}, {2, 1, 75.0f, 0.0f}};
  Request q;
  for (const int32_t code : {1010, 1011, 1012, 1013, 1014, 1310, 1315, 1320})
    q.resp.push_back({code, 2, 1, 1, terms});
  q.freq.assign(3, 0.0f);
  q.Run();
  for (int k = 1; k <= 3; ++k) {
    const double f = freqs[static_cast<size_t>(k - 1)];
    const Mat y = LadderY(f);
    const Mat s = SOfY(y, 2, {25.0, 75.0});
    const auto [v1, v2] = Drive(y, zs, zl);
    const C zin = v1 / ((1.0 - v1) / zs);
    const auto [w1, w2] = Drive(y, zl, zs, true);
    const C zout = w2 / ((1.0 - w2) / zl);
    (void)w1;
    const std::string at = " at " + std::to_string(f);
    ExpectNear(q.Out(k, 1), s[2], 2e-6, "S21" + at);
    ExpectNear(q.Out(k, 2), zin, 2e-5, "ZIN" + at);
    ExpectNear(q.Out(k, 3), zout, 2e-5, "ZOUT" + at);
    ExpectNear(q.Out(k, 4), 1.0 / zin, 2e-5, "YIN" + at);
    ExpectNear(q.Out(k, 5), 1.0 / zout, 2e-5, "YOUT" + at);
    ExpectNear(q.Out(k, 6), v2 / v1, 2e-6, "VGIO" + at);
    ExpectNear(q.Out(k, 7), v2, 2e-6, "VGSL" + at);
    ExpectNear(q.Out(k, 8), v2 * (zs + zl) / zl, 2e-6, "VGIN" + at);
  }
}

// Responses of one circuit at one point share a conversion only where the matrix, the kind and
// the terminations all agree: alternating terminations must each give their own S.
TEST_F(DMGetDataTest, EachTerminationOfAPointGetsItsOwnConversion) {
  const std::vector<float> freqs = {1e8f, 1e9f};
  Sweep(walk, freqs, 0, Ladder);
  const std::vector<Term> odd = {{1, 1, 25.0f, 0.0f}, {2, 1, 75.0f, 0.0f}};
  Request q;
  q.resp = {{1010, 2, 1}, {1010, 2, 1, 1, odd}, {1010, 1, 1}, {1010, 1, 1, 1, odd}, {1010, 2, 1}};
  q.freq.assign(2, 0.0f);
  q.Run();
  for (int k = 1; k <= 2; ++k) {
    const Mat y = LadderY(freqs[static_cast<size_t>(k - 1)]);
    const Mat plain = SOfY(y, 2, {50.0, 50.0}), own = SOfY(y, 2, {25.0, 75.0});
    const std::string at = " at point " + std::to_string(k);
    ExpectNear(q.Out(k, 1), plain[2], 2e-6, "S21 50/50" + at);
    ExpectNear(q.Out(k, 2), own[2], 2e-6, "S21 25/75" + at);
    ExpectNear(q.Out(k, 3), plain[0], 2e-6, "S11 50/50" + at);
    ExpectNear(q.Out(k, 4), own[0], 2e-6, "S11 25/75" + at);
    ExpectNear(q.Out(k, 5), plain[2], 2e-6, "S21 50/50 again" + at);
  }
}

// Two circuits asked in turn at each point, with a two-port figure between: every S is its own
// circuit's, however the responses of one circuit share their point's conversion.
TEST_F(DMGetDataTest, CircuitsAskedInTurnEachGetTheirOwnS) {
  constexpr int32_t kTeeStore = 200;
  const std::vector<float> freqs = {1e8f, 1e9f};
  Sweep(walk, freqs, 0,
        [](float f) {
          std::vector<Rec> r = Ladder(f); // nodes 1 to 3; the tee on nodes 4 to 6
          r[0].index = 6;
          r.push_back({1, {4, 5}, 0.1});
          r.push_back({1, {5, 0}, 1.0 / 120.0});
          r.push_back({1, {5, 6}, 0.1});
          r.push_back({202, {4, 0, 6, 0}, {}, kTeeStore});
          return r;
        },
        {{"LADDER", 202.0f, kStore}, {"TEE", 202.0f, kTeeStore}});
  Request q;
  q.resp = {{1010, 2, 1, 1}, {1010, 2, 1, 2}, {1010, 1, 1, 1}, {1010, 1, 1, 2},
            {1110, 1, 2, 2}, {1010, 2, 2, 2}, {1010, 2, 2, 1}, {1010, 1, 2, 1}};
  q.freq.assign(2, 0.0f);
  common::MessageCapture cap;
  q.Run();
  EXPECT_TRUE(cap.records().empty()) << cap.texts();
  const Mat tee = SOfY(kTeeY, 2, {50.0, 50.0});
  for (int k = 1; k <= 2; ++k) {
    const Mat ladder = SOfY(LadderY(freqs[static_cast<size_t>(k - 1)]), 2, {50.0, 50.0});
    const std::string at = " at point " + std::to_string(k);
    ExpectNear(q.Out(k, 1), ladder[2], 2e-6, "ladder S21" + at);
    ExpectNear(q.Out(k, 2), tee[2], 2e-6, "tee S21" + at);
    ExpectNear(q.Out(k, 3), ladder[0], 2e-6, "ladder S11" + at);
    ExpectNear(q.Out(k, 4), tee[0], 2e-6, "tee S11" + at);
    ExpectNear(q.Out(k, 5), 97.0 / 72.0, 2e-6, "tee figure" + at);
    ExpectNear(q.Out(k, 6), tee[3], 2e-6, "tee S22" + at);
    ExpectNear(q.Out(k, 7), ladder[3], 2e-6, "ladder S22" + at);
    ExpectNear(q.Out(k, 8), ladder[1], 2e-6, "ladder S12" + at);
  }
}

TEST_F(DMGetDataTest, ThreePortGivesMatrixElementsAndRefusesTwoPortFigures) {
  // Three ports, 20, 30 and 40 ohms to a centre node with 100 ohms to ground.
  Sweep(walk, {1e9f}, 0,
        [](float) -> std::vector<Rec> {
          return {{-2, {}, {}, 4},         {1, {1, 4}, 1.0 / 20.0},  {1, {2, 4}, 1.0 / 30.0},
                  {1, {3, 4}, 1.0 / 40.0}, {1, {4, 0}, 1.0 / 100.0}, {203, {1, 0, 2, 0, 3, 0}, {}, kStore}};
        },
        {{"STAR", 203.0f, kStore}});
  const double g[3] = {1.0 / 20.0, 1.0 / 30.0, 1.0 / 40.0}, sum = g[0] + g[1] + g[2] + 0.01;
  Mat y(9);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      y[static_cast<size_t>(i * 3 + j)] = (i == j ? g[i] : 0.0) - g[i] * g[j] / sum;
  const Mat s = SOfY(y, 3, {50.0, 50.0, 50.0});
  Request q;
  // K, a gain, an input impedance and a noise figure are figures of a two-port: a three-port has
  // none of them, whichever of its ports the request names.
  q.resp = {{1010, 3, 2}, {10, 1, 3}, {1110, 1, 2}, {1220, 1, 2}, {1016, 2, 1}, {1011, 1, 1}};
  q.freq = {0.0f};
  common::MessageCapture cap;
  q.Run();
  ExpectNear(q.Out(1, 1), s[7], 2e-6, "S32");
  ExpectNear(q.Out(1, 2), y[2], 2e-6, "Y13");
  for (int r = 3; r <= 6; ++r)
    EXPECT_TRUE(q.Untouched(1, r)) << r;
  EXPECT_TRUE(Reported(cap, mk::kRespNoEvaluation));
  EXPECT_TRUE(Reported(cap, mk::kRespFailed));
}

TEST_F(DMGetDataTest, NoiseOfTheTeeAtItsOwnTemperature) {
  Sweep(walk, {1e9f}, 0, Tee);
  Request q;
  q.resp = {{1220, 1, 2}, {1210, 1, 2}, {1240, 1, 2}, {1235, 1, 2}, {1230, 1, 2},
            {1225, 1, 2}, {1245, 1, 2}, {1250, 1, 2}, {1025, 1, 2}};
  q.freq = {0.0f};
  {
    // Without the stored-noise switches the noise codes have nothing to work on.
    Request bare = q;
    noiseSwitches() = NoiseSwitches{};
    common::MessageCapture cap;
    bare.Run();
    EXPECT_TRUE(bare.Untouched(1, 1));
    EXPECT_TRUE(Reported(cap, mk::kRespNoEvaluation));
    EXPECT_TRUE(Reported(cap, mk::kRespFailed));
    ASSERT_GE(cap.records().size(), 2u);
    EXPECT_EQ(cap.records().back().severity & 63, common::kSevError);
  }
  noiseSwitches() = {1, 1};
  q.Run();
  // A passive network at the reference temperature: F = 1/GA and Fmin = 1/GMAX = 9/4, the
  // optimum source is the matched 50 ohms, Rn = Re Y22 / |Y21|^2.
  const double rn = kTeeY[3].real() / std::norm(kTeeY[2]);
  ExpectNear(q.Out(1, 1), 2.25, 1e-4, "NF");
  ExpectNear(q.Out(1, 2), 2.25, 1e-4, "FMIN");
  ExpectNear(q.Out(1, 3), 0.0, 1e-4, "GOPT");
  ExpectNear(q.Out(1, 4), rn, 1e-4, "RNU");
  ExpectNear(q.Out(1, 5), rn / 50.0, 1e-4, "RN");
  // The noise temperature at the 298 K that F refers to: the network's own, at that temperature.
  ExpectNear(q.Out(1, 6), 1.25 * 298.0, 1e-4, "NT");
  ExpectNear(q.Out(1, 7), 0.02, 1e-4, "YOPT");
  ExpectNear(q.Out(1, 8), 50.0, 1e-4, "ZOPT");
  // Available gain from the optimum (matched) source: |S21|^2, in dB.
  ExpectNear(q.Out(1, 9), 10.0 * std::log10(4.0 / 9.0), 1e-4, "GFMN");
}

TEST_F(DMGetDataTest, ReflectionFiguresOfOnePorts) {
  // An open port reflects exactly, so its VSWR has no finite value; 150 ohms reflects one half.
  Sweep(walk, {1e9f}, 0,
        [](float) -> std::vector<Rec> {
          return {{-2, {}, {}, 2},
                  {1, {1, 0}, 0.0},
                  {1, {2, 0}, 1.0 / 150.0},
                  {201, {1, 0}, {}, kStore},
                  {201, {2, 0}, {}, 200}};
        },
        {{"OPEN", 201.0f, kStore}, {"HALF", 201.0f, 200}});
  Request q;
  q.resp = {{1160, 1, 1, 1}, {1170, 1, 1, 1}, {1160, 1, 1, 2}, {1170, 1, 1, 2}, {1165, 1, 1, 2}};
  q.freq = {0.0f};
  q.Run();
  EXPECT_EQ(q.out1[0], kResponseNoValue);
  EXPECT_FLOAT_EQ(q.out1[1], 1.0f);
  EXPECT_NEAR(q.out1[2], 3.0, 1e-5);
  EXPECT_NEAR(q.out1[3], 0.5, 1e-6);
  ExpectNear(q.Out(1, 5), 0.5, 1e-6, "RHO");
}

// Group-delay pairs: the ladder at f and f + d (h = 1) or f and f - d (h = -1).
TEST_F(DMGetDataTest, PairsGiveOneDelayAndOneValuePerPair) {
  constexpr double d = 1e6;
  const double base[2] = {1e9, 2e9};
  for (const int32_t h : {1, -1}) {
    std::vector<float> freqs;
    for (const double f : base) {
      freqs.push_back(static_cast<float>(f));
      freqs.push_back(static_cast<float>(f + h * d));
    }
    Sweep(walk, freqs, h, Ladder);
    Request q;
    q.resp = {{1020, 2, 1}, {1010, 2, 1}};
    q.freq = {0.0f, 0.0f};
    common::MessageCapture cap;
    q.Run();
    EXPECT_TRUE(cap.records().empty()) << cap.texts();
    for (int k = 1; k <= 2; ++k) {
      const double f = base[k - 1], reported = h == 1 ? f + d : f;
      EXPECT_FLOAT_EQ(q.freq[static_cast<size_t>(k - 1)], static_cast<float>(reported)) << h;
      ExpectNear(q.Out(k, 2), SOfY(LadderY(reported), 2, {50.0, 50.0})[2], 2e-6,
                 "S21 h=" + std::to_string(h));
      // The delay of the pair equals the phase slope of the closed form at its middle.
      const double mid = f + h * d / 2.0, step = 1e3;
      const C lo = SOfY(LadderY(mid - step), 2, {50.0, 50.0})[2],
              hi = SOfY(LadderY(mid + step), 2, {50.0, 50.0})[2];
      const double tau = -std::arg(hi / lo) / (2.0 * kPi * 2.0 * step);
      EXPECT_NEAR(q.Out(k, 1).real(), tau, 2e-3 * tau) << h << " " << k;
      EXPECT_EQ(q.Out(k, 1).imag(), 0.0);
    }
  }
}

TEST_F(DMGetDataTest, RequestedFrequenciesAreMatchedInOrder) {
  Sweep(walk, {1e9f, 2e9f, 3e9f, 4e9f}, 0, Ladder);
  Request q;
  q.resp = {{1010, 2, 1}};
  q.freq = {1e9f * (1.0f + 1e-5f), 3e9f, 4e9f};
  q.Run();
  EXPECT_TRUE(q.Untouched(1, 1));
  ExpectNear(q.Out(2, 1), SOfY(LadderY(3e9), 2, {50.0, 50.0})[2], 2e-6, "3 GHz");
  ExpectNear(q.Out(3, 1), SOfY(LadderY(4e9), 2, {50.0, 50.0})[2], 2e-6, "4 GHz");
  EXPECT_FLOAT_EQ(q.freq[0], 1e9f * (1.0f + 1e-5f)); // only a full request is written back
  // More points than analysed: nothing at all.
  Request big;
  big.resp = {{1010, 2, 1}};
  big.freq.assign(5, 1e9f);
  common::MessageCapture cap;
  big.Run();
  EXPECT_TRUE(Reported(cap, mk::kRespTooManyPoints));
  EXPECT_FALSE(Reported(cap, mk::kRespFailed));
  EXPECT_TRUE(big.Untouched(1, 1));
}

TEST_F(DMGetDataTest, TerminationsTakenFromCircuits) {
  // The tee, a one-port of 150 ohms stored as its admittance, and a reference termination whose
  // tabulated record at the point reads 75 - j10 ohms.
  constexpr int32_t kOnePort = 200, kTable = 400;
  Sweep(walk, {1e9f}, 0,
        [](float f) {
          std::vector<Rec> r = Tee(f);
          r[0].index = 4;
          r.push_back({1, {4, 0}, 1.0 / 150.0});
          r.push_back({201, {4, 0}, {}, kOnePort});
          return r;
        },
        {{"TEE", 202.0f, kStore}, {"LOAD", 201.0f, kOnePort}, {"REF", 8.0f, kTable}});
  circuit().at(kTable) = -4.0f;
  circuit().at(kTable + 1) = 75.0f;
  circuit().at(kTable + 2) = -10.0f;
  Request q;
  q.resp = {{1010, 2, 1, 1, {{2, 2, 2.0f, 0.0f}}}, {1011, 1, 1, 1, {{2, 2, 3.0f, 0.0f}}}};
  q.freq = {0.0f};
  common::MessageCapture cap;
  q.Run();
  EXPECT_TRUE(cap.records().empty()) << cap.texts();
  ExpectNear(q.Out(1, 1), SOfY(kTeeY, 2, {50.0, 150.0})[2], 2e-6, "S21 into 150 ohms");
  const auto [v1, v2] = Drive(kTeeY, 50.0, C(75.0, -10.0));
  (void)v2;
  ExpectNear(q.Out(1, 2), v1 / ((1.0 - v1) / 50.0), 2e-5, "ZIN with 75 - j10 ohms");
}

// A circuit of 23 ports, the most the reader takes, answers its responses: 23 resistors to ground,
// one per port, give S(k, k) = (R - 50) / (R + 50) and no transmission.
TEST_F(DMGetDataTest, TwentyThreePortCircuitAnswersItsResponses) {
  constexpr int32_t kPorts = 23;
  const auto resistors = [](float) {
    std::vector<Rec> recs = {{-2, {}, {}, kPorts}};
    std::vector<int32_t> ports;
    for (int32_t k = 1; k <= kPorts; ++k) {
      recs.push_back({1, {k, 0}, 1.0 / (10.0 * k)});
      ports.insert(ports.end(), {k, 0});
    }
    recs.push_back({kBlockRecordLast, ports, {}, kStore});
    return recs;
  };
  Sweep(walk, {1e9f}, 0, resistors, {{"WIDE", static_cast<float>(kBlockRecordLast), kStore}});
  Request q;
  q.resp = {{1010, 1, 1}, {1010, kPorts, kPorts}, {1010, kPorts, 1}};
  q.freq = {0.0f};
  common::MessageCapture cap;
  q.Run();
  EXPECT_TRUE(cap.records().empty()) << cap.texts();
  ExpectNear(q.Out(1, 1), C((10.0 - 50.0) / (10.0 + 50.0)), 1e-6, "S(1,1)");
  ExpectNear(q.Out(1, 2), C((230.0 - 50.0) / (230.0 + 50.0)), 1e-6, "S(23,23)");
  ExpectNear(q.Out(1, 3), C(), 1e-6, "S(23,1)");
}

TEST_F(DMGetDataTest, TerminationEdgesAndRefusedRequests) {
  Sweep(walk, {1e9f, 1.001e9f}, 1, Tee, {{"TEE", 202.0f, kStore}, {"ANY", 200.0f, kStore}});
  {
    // A zero port-2 termination reads as a short for YIN; group delay takes a zero kind-1
    // termination as 1e-16 ohm, any other code refuses it.
    SetDefTerm(0.0, 0.0);
    Request q;
    q.resp = {{1013, 1, 1}, {1020, 2, 1, 1, {{1, 1, 0.0f, 0.0f}}}, {1010, 2, 1, 1, {{1, 1, 0.0f, 0.0f}}}};
    q.freq = {0.0f};
    common::MessageCapture cap;
    q.Run();
    ExpectNear(q.Out(1, 1), kTeeY[0], 1e-6, "YIN");
    EXPECT_FALSE(q.Untouched(1, 2));
    EXPECT_TRUE(std::isfinite(q.out1[1]));
    EXPECT_TRUE(q.Untouched(1, 3));
    EXPECT_TRUE(Reported(cap, mk::kRespZeroTermination));
    SetDefTerm(50.0, 0.0);
  }
  struct Bad {
    Resp resp;
    int32_t key;
  };
  const std::vector<Bad> bad = {
      {{1010, 2, 1, 2}, mk::kRespNoPorts},                               // a circuit of no ports
      {{1010, 2, 1, 7}, mk::kRespNoPorts},                               // no such circuit
      {{1010, 2, 3, 1}, mk::kRespPortOutside},                           // port 3 of a two-port
      {{1160, 1, 2, 1}, mk::kRespSamePort},                              // VSWR between ports
      {{1010, 2, 1, 1, {{1, 3, 1.0f, 0.0f}}}, mk::kRespTermRecordKind},  // record kind 3
      {{1010, 2, 1, 1, {{5, 1, 1.0f, 0.0f}}}, mk::kRespRequestIndex},    // port 5 terminated
      {{1010, 2, 1, 1, {{1, 2, 9.0f, 0.0f}}}, mk::kRespRequestIndex},    // circuit 9 as termination
      {{1010, 2, 1, 1, {{1, 2, 1.0f, 0.0f}}}, mk::kRespTermCircuitKind}, // a two-port as termination
      {{1403, 1, 2, 1}, mk::kRespNoEvaluation},                          // accepted, no evaluation
  };
  for (const Bad &b : bad)
    for (const bool afterGood : {false, true}) {
      // Also right after a good response of the same code, whose matrix the next may take.
      Request q;
      q.resp = {b.resp, {1010, 2, 1}};
      if (afterGood)
        q.resp.insert(q.resp.begin(), Resp{1010, 2, 1});
      const int at = afterGood ? 2 : 1;
      q.freq = {0.0f};
      common::MessageCapture cap;
      q.Run();
      EXPECT_TRUE(q.Untouched(1, at)) << b.resp.code << " " << b.key;
      ExpectNear(q.Out(1, at + 1), 2.0 / 3.0, 1e-6, "the next response");
      if (afterGood)
        ExpectNear(q.Out(1, 1), 2.0 / 3.0, 1e-6, "the response before");
      EXPECT_TRUE(Reported(cap, b.key)) << b.key << "\n" << cap.texts();
      EXPECT_TRUE(Reported(cap, mk::kRespFailed)) << b.key;
    }
  {
    // Termination records past the count given.
    Request q;
    q.resp = {{1010, 2, 1, 1, {{1, 1, 30.0f, 0.0f}}}};
    q.freq = {0.0f};
    q.recordCount = 0;
    common::MessageCapture cap;
    q.Run();
    EXPECT_TRUE(q.Untouched(1, 1));
    EXPECT_TRUE(Reported(cap, mk::kRespRequestIndex));
  }
}

TEST_F(DMGetDataTest, InstrumentDataAndMixedRequests) {
  Sweep(walk, {1e9f}, 0, Tee);
  VNABuffers &v = vnaBuffers();
  v.ports = 2;
  v.freqs = {1e9f, 2e9f};
  // S of the tee at both points, port pair by port pair.
  v.first = {0.0f, 0.0f, 2.0f / 3.0f, 2.0f / 3.0f, 2.0f / 3.0f, 2.0f / 3.0f, 0.0f, 0.0f};
  v.second.assign(8, 0.0f);
  {
    Request q;
    q.resp = {
        {1010, 2, 1, kInstrumentCircuit}, {20, 1, 2, kInstrumentCircuit}, {1020, 2, 1, kInstrumentCircuit}};
    q.freq = {0.0f, 0.0f};
    common::MessageCapture cap;
    q.Run();
    EXPECT_FLOAT_EQ(q.freq[1], 2e9f);
    for (int k = 1; k <= 2; ++k) {
      ExpectNear(q.Out(k, 1), 2.0 / 3.0, 1e-6, "S21");
      ExpectNear(q.Out(k, 2), 120.0, 1e-4, "Z12");
      EXPECT_TRUE(q.Untouched(k, 3));
    }
    EXPECT_TRUE(Reported(cap, mk::kRespNoPairs));
  }
  {
    Request q;
    q.resp = {{1010, 2, 1, kInstrumentCircuit}, {1010, 2, 1, 1}};
    q.freq = {0.0f, 0.0f};
    common::MessageCapture cap;
    q.Run();
    ASSERT_EQ(cap.records().size(), 1u) << cap.texts();
    EXPECT_EQ(cap.records()[0].text, "VNA response can not mixed with response for other circuit.");
    EXPECT_TRUE(q.Untouched(1, 1));
    EXPECT_TRUE(q.Untouched(1, 2));
  }
  // The stand-in's answer without a link: no points, so nothing is written.
  v = VNABuffers{};
  Request q;
  q.resp = {{1010, 2, 1, kInstrumentCircuit}};
  q.freq = {};
  q.Run();
  EXPECT_TRUE(q.out1.empty());
}

// A walk whose element marked kProbeMark is the probe: it stands for j, 1, -j times the
// reference resistance while the response evaluation solves the probe points.
class ProbeWalk : public FakeWalk {
public:
  void ElmLib() override {
    FakeWalk::ElmLib();
    const common::CurrentElement &e = common::currentElement();
    if (e.ElmPar[static_cast<size_t>(e.ElmFirstPar)] != static_cast<float>(kProbeMark))
      return;
    const C factor[] = {C(0.0, 1.0), 1.0, C(0.0, -1.0)};
    const C z = e.ElmTermSel >= 1 && e.ElmTermSel <= 3 ? refTermZ() * factor[e.ElmTermSel - 1] : C(40.0);
    elementMatrix().Y(1, 1) = 1.0 / z;
    elementMatrix().C(1, 1) = 0.0;
  }
};

C ProbeS21(C zp) { return SOfY({1.0 / zp, -1.0 / zp, -1.0 / zp, 1.0 / zp + 0.01}, 2, {50.0, 50.0})[2]; }

TEST_F(DMGetDataTest, ProbeMapPassesThroughItsThreeSolutions) {
  ProbeWalk w;
  Sweep(w, {1e9f}, 0, [](float) -> std::vector<Rec> {
    return {
        {-2, {}, {}, 2}, {1, {1, 2}, 0.025, kProbeMark}, {1, {2, 0}, 0.01}, {202, {1, 0, 2, 0}, {}, kStore}};
  });
  Request q;
  q.resp = {{1150, 2, 1}, {1151, 2, 1}, {1152, 2, 1}, {1155, 2, 1, 1, {}, 30.0f, 20.0f, 100.0f},
            {1010, 2, 1}, {1010, 2, 1}, {1010, 2, 1}};
  q.freq = {0.0f};
  common::MessageCapture cap;
  q.Run(&w);
  EXPECT_TRUE(cap.records().empty()) << cap.texts();
  const C c = q.Out(1, 1), a = q.Out(1, 2), b = q.Out(1, 3);
  for (const C z : {C(0.0, 1.0), C(1.0), C(0.0, -1.0)})
    ExpectNear(a + b * (z - std::conj(c)) / (z + c), ProbeS21(50.0 * z), 1e-5, "map");
  // A point of the map in impedance form: the response with the probe at 30 + j20 ohms, then
  // its radius and arc slots; the two responses behind it are its slots.
  ExpectNear(q.Out(1, 4), ProbeS21(C(30.0, 20.0)), 1e-5, "point");
  EXPECT_EQ(q.Out(1, 5), C(0.0, 0.0));
  EXPECT_NEAR(q.Out(1, 6).imag(), 2.0 * kPi, 1e-5);
  // The last response reads the stored point again: the probe's own 40 ohms.
  ExpectNear(q.Out(1, 7), ProbeS21(40.0), 1e-6, "stored");
  EXPECT_EQ(common::currentElement().ElmTermSel, 0);
}

} // namespace
} // namespace qjeng
