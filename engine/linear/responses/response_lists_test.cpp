// Response validity, reported frequencies, port impedance and the circuit-table accessors.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "common/current_element.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/linear/responses/response_lists.h"
#include "engine/network/testing/test_oracle.h"
#include "qjeng.h"

namespace qjeng {
namespace {

void setCircuits(std::initializer_list<std::pair<const char *, float>> entries) {
  auto &table = circuitTable();
  table.count = 0;
  for (const auto &[name, kind] : entries) {
    auto &slot = table.names[static_cast<size_t>(table.count)];
    slot.fill(' ');
    std::memcpy(slot.data(), name, std::strlen(name));
    table.kinds[static_cast<size_t>(table.count++)] = kind;
  }
}

TEST(BadResp, RequestsThatCannotBeEvaluated) {
  setCircuits({{"AMP", 202.0f}, {"TRI", 203.0f}, {"TERM", 8.0f}, {"BIG", 223.0f}});
  circuit().GroupDelayPairs = 0;
  struct Case {
    int32_t circuit, code, i, j, want;
  };
  const Case cases[] = {
      {1, 1020, 2, 1, -1},                      // group delay without frequency pairs
      {2, 1110, 1, 3, -1},                      // K between ports 1 and 3
      {2, 1110, 1, 2, -1},                      // K of a three-port: a two-port figure
      {1, 1110, 2, 1, 0},                       // K of a two-port
      {2, 1011, 1, 1, -1},                      // the input impedance of a three-port
      {1, 1160, 2, 2, 0},                       // VSWR on one port
      {1, 1160, 1, 2, -1},                      // VSWR across ports
      {1, 1160, 0, 0, -1},                      // no port 0
      {3, 1160, 1, 1, -1},                      // a termination has no ports
      {4, 1160, 5, 5, 0},                       // kind 223 is accepted here
      {0, 1160, 1, 1, -1},                      // circuit index outside the table
      {9, 1160, 1, 1, -1}, {1, 1160, 3, 3, -1}, // port beyond the circuit's ports
  };
  for (const Case &c : cases)
    EXPECT_EQ(BadResp(c.circuit, c.code, c.i, c.j), c.want)
        << c.circuit << " " << c.code << " " << c.i << c.j;
  // A probe map needs a probe element in the circuit.
  const auto out = oracle::outcomeOf([&] { EXPECT_EQ(BadResp(1, 1150, 1, 2), -1); });
  EXPECT_EQ(out.messages, 1u);
  circuit().GroupDelayPairs = 1;
  EXPECT_EQ(BadResp(1, 1020, 2, 1), 0);
  circuit().GroupDelayPairs = 0;
}

TEST(FrequencyList, PairsAndCapacity) {
  auto &cc = circuit();
  cc.freqListPos = 500;
  cc.nFreq = 10;
  for (int32_t j = 1; j <= 10; ++j)
    cc.at(500 + j - 1) = static_cast<float>(j);
  cc.GroupDelayPairs = 1;
  std::array<float, 10> list{};
  int32_t capacity = 5;
  GetFrqList(capacity, list);
  EXPECT_EQ(capacity, 5);
  EXPECT_EQ(list[0], 2.0f);
  EXPECT_EQ(list[4], 10.0f);
  capacity = 4;
  GetFrqList(capacity, list);
  EXPECT_EQ(capacity, 0);
  cc.GroupDelayPairs = -1;
  cc.nFreq = 11;
  EXPECT_EQ(NFreq(), 5);
  cc.GroupDelayPairs = 0;
  cc.nFreq = 0;
}

TEST(FrequencyList, TheExportsAnswerFromTheList) {
  auto &cc = circuit();
  cc.freqListPos = 700;
  cc.nFreq = 4;
  cc.GroupDelayPairs = 0;
  for (int32_t j = 1; j <= 4; ++j)
    cc.at(700 + j - 1) = 1e9f * static_cast<float>(j);
  EXPECT_EQ(GetNFreq(), 4);
  std::array<float, 4> f{};
  int count = 0;
  GetFreqList(&count, f.data());
  EXPECT_EQ(count, 4);
  EXPECT_EQ(f[3], 4e9f);
  cc.nFreq = 0;
}

TEST(PortImp, TerminatedAdmittanceAndTiedNodes) {
  std::mt19937 rng(137);
  const Mat23 y = oracle::randomDominant(rng, 2, 0.02);
  std::array<std::complex<float>, kMatDim * kMatDim> m{};
  auto load = [&] {
    for (int j = 1; j <= 2; ++j)
      for (int i = 1; i <= 2; ++i)
        m[static_cast<size_t>((i - 1) + (j - 1) * kMatDim)] = std::complex<float>(y(i, j));
  };
  const std::array<std::complex<float>, 2> z{std::complex<float>(50.0f), std::complex<float>(30.0f, 10.0f)};
  common::currentElement().PivLogCount = 0;
  for (int32_t code : {1011, 1012}) {
    load();
    int32_t kind = 0;
    PortImp(code, kind, 2, kMatDim, m, z);
    EXPECT_EQ(kind, 2);
    // Y seen at one port with the other terminated: the Schur complement.
    const int a = code == 1011 ? 1 : 2, b = 3 - a;
    const Cplx yt = y(b, b) + 1.0 / Cplx(z[static_cast<size_t>(b - 1)]);
    const Cplx want = y(a, a) - y(a, b) * y(b, a) / yt;
    EXPECT_NEAR(std::abs(Cplx(m[0]) - want), 0.0, 1e-6 * std::abs(want)) << code;
  }
  load();
  common::currentElement().PivLogCount = 1;
  int32_t kind = 7;
  PortImp(1011, kind, 2, kMatDim, m, z);
  EXPECT_EQ(m[0], std::complex<float>(1.00001e38f, 0.0f));
  EXPECT_EQ(kind, 7);
  common::currentElement().PivLogCount = 0;
}

TEST(ElimNodes, DenseSchurComplement) {
  std::mt19937 rng(139);
  for (int n : {3, 6, 12}) {
    const Mat23 a = oracle::randomDominant(rng, n, 0.1);
    Mat23 w = a;
    int32_t order = n;
    ElimNodes(w.a, kMatDim, order, 2);
    EXPECT_EQ(order, 2);
    EXPECT_LT(oracle::relDiff(w, oracle::schur(a, 2, n), 2), 1e-10) << n;
  }
}

TEST(CircuitTable, NamesAndKinds) {
  setCircuits({{"FIRST", 202.0f}, {"TERM", 8.0f}, {"LAST", 201.0f}});
  std::array<char, 8> text{};
  text.fill('x');
  BlkCktName(text);
  EXPECT_EQ(std::string(text.data(), 8), "LAST    ");
  EXPECT_EQ(IsBlkCkt("term"), 1);
  EXPECT_EQ(IsBlkCkt("nothing"), -1);
  EXPECT_EQ(IsBlkCkt("first"), 0);
  setCircuits({});
  text.fill('x');
  BlkCktName(text);
  EXPECT_EQ(text[0], 'x');
}

TEST(CircuitTable, HistogramInfoWithinTheResponses) {
  auto &hist = histTab();
  hist.nResponses = 2;
  hist.count1 = 17;
  hist.title.fill(' ');
  std::memcpy(hist.title.data(), "GAIN DB OF S21", 14);
  hist.unit = {'d', 'B', ' ', ' '};
  std::array<char, 8> text1{};
  std::array<char, 4> text2{};
  int32_t word = 0;
  GetHistInfo(2, text1, word, text2);
  EXPECT_EQ(std::string(text1.data(), 8), "GAIN DB ");
  EXPECT_EQ(std::string(text2.data(), 2), "dB");
  EXPECT_EQ(word, 17);
  word = -5;
  GetHistInfo(3, text1, word, text2);
  EXPECT_EQ(word, -5);
  hist = HistTab{};
}

} // namespace
} // namespace qjeng
