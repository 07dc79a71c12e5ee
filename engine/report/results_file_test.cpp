// The results file read back record by record against its layout: the fixtures of the kit, the
// edge cases of the counts, the port table and package conversion against closed forms, and the
// failures (counts beyond their tables, a file that cannot be written, a missing circuit element).
// While an analysis is in hand its blocks go to a temporary beside the file; the tests read that,
// and the finished file where the run's end has put it in place.
#include "engine/report/results_file.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "common/files/file_block.h"
#include "common/numeric/constants.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/nonlinear/hb_outputs.h"
#include "engine/core/results/results_format.h"
#include "engine/core/results/results_record.h"
#include "engine/core/results/results_stage.h"
#include "engine/core/testing/run_blocks.h"
#include "engine/report/testing/hb_fixture.h"
#include "engine/report/testing/results_file_fixture.h"
#include "platform/own_temporary.h"

namespace qjeng {
namespace {

using cplx = std::complex<double>;
using Record = std::vector<std::byte>;

std::vector<std::byte> readAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::byte> out(raw.size());
  for (size_t i = 0; i < raw.size(); ++i)
    out[i] = static_cast<std::byte>(raw[i]);
  return out;
}

int32_t word(const std::vector<std::byte> &b, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i)
    v |= static_cast<uint32_t>(std::to_integer<uint8_t>(b[at + i])) << (8 * i);
  return static_cast<int32_t>(v);
}

// Walks the file by its length words; the walk must end exactly at the end of the file and every
// leading length must equal its trailing one.
std::vector<Record> records(const std::string &path) {
  const std::vector<std::byte> b = readAll(path);
  std::vector<Record> out;
  size_t at = 0;
  while (at < b.size()) {
    EXPECT_LE(at + 4, b.size());
    if (at + 4 > b.size())
      break;
    const int32_t n = word(b, at);
    EXPECT_GE(n, 0);
    EXPECT_LE(at + 8 + static_cast<size_t>(n), b.size());
    if (n < 0 || at + 8 + static_cast<size_t>(n) > b.size())
      break;
    EXPECT_EQ(word(b, at + 4 + static_cast<size_t>(n)), n);
    out.emplace_back(b.begin() + static_cast<long>(at + 4), b.begin() + static_cast<long>(at + 4 + n));
    at += 8 + static_cast<size_t>(n);
  }
  return out;
}

std::vector<size_t> lengths(const std::vector<Record> &r) {
  std::vector<size_t> v;
  for (const Record &x : r)
    v.push_back(x.size());
  return v;
}

class ResultsFile : public testing::ResultsFileFixture {
protected:
  // The results file, and the file the blocks of the analysis in hand go to.
  std::string target() const { return dir_ + "amp.out"; }
  std::string path() const { return ResultsFileActive(target()) ? ResultsFileTemporary() : target(); }

  // One call at the fixture's present point words.
  int32_t write(std::span<const cplx> portMatrix = {}, int32_t portLd = 1,
                std::span<const cplx> noiseMatrix = {}, int32_t noiseLd = 1) {
    const double v1[] = {0.25}, v2[] = {0.5};
    int32_t failed = 99;
    WriteHBOut(portMatrix, portLd, noiseMatrix, noiseLd, v1, v2, failed);
    return failed;
  }
  int32_t point(int32_t iterations, int32_t counter) {
    testing::hbFixture().iterations = iterations;
    testing::hbFixture().pointCounter = counter;
    return write();
  }
};

// OneTone, first call: the static part and the first block, by the layout's record lengths.
TEST_F(ResultsFile, OneToneFirstCallHasTheLayoutsRecordLengths) {
  ASSERT_TRUE(testing::loadHbFixture("OneTone"));
  ASSERT_EQ(write(), 0);
  const std::vector<size_t> expect = {
      16, 168,         // S1 (with the point count), S2
      8,               // S5
      80, 80,          // S8: two names
      40,              // S9: output 2
      60,              // S10: three lines of {3 I4, R8}
      8,  4,           // S11, S12
      4,  4,           // S14
      4,               // S15
      8,               // S17
      4,  4,   4,  4,  // S18, S19
      80, 80,  80,     // S21, S22 (one state, one port)
      12, 16,          // S26, S27
      12, 16,  8,  8,  // P1, P2', P3 (two outputs)
      60,              // P4
      56, 56,  56, 56, // P5, P6, P7, P8: value groups of 1 + 3 lines
      56,              // P9
      16, 8,           // P12
  };
  const std::vector<Record> r = records(path());
  EXPECT_EQ(lengths(r), expect);
  RecordCursor header(r[0]);
  EXPECT_EQ(header.getI4(), kResultsYear);
  EXPECT_EQ(header.getR8(), kResultsVersion);
  EXPECT_EQ(header.getI4(), kResultsPointsPending) << "the count is set when the file is complete";
  RecordCursor counts(r[1]);
  std::vector<int32_t> items;
  for (int32_t k = 1; k <= kCountItems; ++k)
    items.push_back(k == 38 ? static_cast<int32_t>(counts.getR8()) : counts.getI4());
  EXPECT_TRUE(counts.ok());
  EXPECT_EQ(counts.remaining(), 0u);
  const auto item = [&](CountItem c) { return items[static_cast<size_t>(countIndex(c))]; };
  EXPECT_EQ(item(CountItem::outputCount), 2);
  EXPECT_EQ(item(CountItem::lineCount), 3);
  EXPECT_EQ(item(CountItem::stateCount), 1);
  EXPECT_EQ(item(CountItem::portCount), 1);
  EXPECT_EQ(item(CountItem::sourceEntryCount), 1);
  EXPECT_EQ(item(CountItem::deviceCount), 1);
  EXPECT_EQ(item(CountItem::circuitUpdateFlag), 0);
  EXPECT_EQ(item(CountItem::portTableWord), 1);
  EXPECT_EQ(item(CountItem::nameCount), 2);
  EXPECT_EQ(item(CountItem::vectorLength), 1);
  EXPECT_EQ(item(CountItem::vectorLength2), 1);
}

// The byte oracle: the file a separate packer wrote from the layout's tables.
TEST_F(ResultsFile, OneToneAndLinSsNoiseMatchTheOracleByteForByte) {
  const std::string data = std::string(std::getenv("ORV_SOURCE_DIR") ? std::getenv("ORV_SOURCE_DIR") : ".") +
                           "/engine/report/testdata/";
  for (const char *name : {"OneTone", "LinSsNoise"}) {
    ASSERT_TRUE(testing::loadHbFixture(name));
    const cplx ym[] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
    const cplx yn[] = {{0.1, 0}, {0.2, 0.1}, {0.2, -0.1}, {0.3, 0}};
    ASSERT_EQ(write(ym, 2, yn, 2), 0) << name;
    testing::hbFixture().iterations = 4;
    testing::hbFixture().pointCounter = 1;
    ASSERT_EQ(write(ym, 2, yn, 2), 0) << name;
    ASSERT_TRUE(FinishResultsFile(true)) << name;
    const std::vector<std::byte> expect = readAll(data + name + ".out");
    ASSERT_FALSE(expect.empty()) << name;
    EXPECT_EQ(readAll(target()), expect) << name;
  }
}

struct EdgeCase {
  const char *fixture;
  void (*change)(HbResultsInput &);
  const char *what;
  std::vector<size_t> head; // record lengths from S5 on (after S1, S2)
};

TEST_F(ResultsFile, EdgeCasesOfTheCounts) {
  const EdgeCase cases[] = {
      {"DcOnly",
       [](HbResultsInput &) {},
       "H = 0: no S10/S11/P4, value groups of one R8",
       {8, 80, 80, 40, 4, 4, 4, 4, 8, 4, 4, 4, 4, 80, 80, 80, 12, 16, 12, 4, 8, 8, 8, 8, 8, 8, 8, 8}},
      {"DcOnly",
       [](HbResultsInput &in) { in.linSs = true; },
       "H = 0 with the linearised analysis: S10' and P4 of one R8",
       {8,  80, 80, 40, 8,  4,  4, 4, 4, 8, 4, 4, 4, 4, 80, 80,
        80, 8,  4,  12, 16, 12, 4, 8, 8, 8, 8, 8, 8, 8, 8,  8}},
      {"OneTone",
       [](HbResultsInput &in) { in.outputs.clear(); },
       "outputCount 1: no S9, P3 one R8",
       {8,  80, 80, 60, 8,  4,  4, 4,  4,  8,  4,  4,  4,  4,  80,
        80, 80, 12, 16, 12, 16, 8, 60, 56, 56, 56, 56, 56, 16, 8}},
      {"OneTone",
       [](HbResultsInput &in) {
         in.devices.clear();
         in.devicePortV.clear();
       },
       "no devices: no S15; S18, S19 each {I4 0} and an empty record",
       {8,  80, 80, 40, 60, 8,  4, 4, 4,  8,  4,  0,  4,  0,  80,
        80, 80, 12, 16, 12, 16, 8, 8, 60, 56, 56, 56, 56, 16, 8}},
  };
  for (const EdgeCase &c : cases) {
    ASSERT_TRUE(testing::loadHbFixture(c.fixture));
    c.change(testing::hbFixture());
    ASSERT_EQ(write(), 0) << c.what;
    std::vector<size_t> got = lengths(records(path()));
    ASSERT_GE(got.size(), 2u);
    got.erase(got.begin(), got.begin() + 2);
    EXPECT_EQ(got, c.head) << c.what;
  }
}

TEST_F(ResultsFile, ASweptRunStartsWithTheStaticPartAndItsBlocksWithTheSweptValues) {
  ASSERT_TRUE(testing::loadHbFixture("OneToneSweep"));
  ASSERT_EQ(point(0, 0), 0);
  const size_t staticRecords = records(path()).size();
  EXPECT_EQ(lengths(records(path())).back(), 16u); // S27 ends the file
  // The run hands over each point's own swept value.
  for (int32_t p = 1; p <= 3; ++p) {
    testing::hbFixture().sweep[0].value = -10.0 + (p - 1);
    ASSERT_EQ(point(p, p), 0);
  }
  const std::vector<Record> r = records(path());
  const size_t block = (r.size() - staticRecords) / 3;
  ASSERT_EQ(r.size(), staticRecords + 3 * block);
  for (int32_t p = 0; p < 3; ++p) {
    RecordCursor c(r[staticRecords + static_cast<size_t>(p) * block]);
    EXPECT_EQ(c.getI4(), p + 1);
    c.getR8();
    EXPECT_EQ(c.getR8(), -10.0 + p);
    EXPECT_EQ(c.remaining(), 0u);
  }
}

TEST_F(ResultsFile, UserModelFamiliesAreListedOnceInFirstDeviceOrder) {
  ASSERT_TRUE(testing::loadHbFixture("Udm"));
  ASSERT_EQ(write(), 0);
  const std::vector<Record> r = records(path());
  RecordCursor s5(r[2]);
  EXPECT_EQ(s5.getI4(), 2);
  EXPECT_EQ(s5.getI4(), 2);
  RecordCursor f1(r[3]), f2(r[4]);
  EXPECT_EQ(f1.getI4(), 25);
  EXPECT_EQ(f1.getI4(), 1);
  EXPECT_EQ(f2.getI4(), 26);
  EXPECT_EQ(f2.getI4(), 2);
  // S7: family 25 {3, 6} then its 9 characters, family 26 {6, 6} and its 12.
  RecordCursor s7(r[5]);
  EXPECT_EQ(s7.getI4(), 3);
  EXPECT_EQ(s7.getI4(), 6);
  EXPECT_EQ(RecordCursor(r[6]).getChar4(), 'V');
  EXPECT_EQ(RecordCursor(r[8]).getChar4(), 0);
  RecordCursor s7b(r[15]);
  EXPECT_EQ(s7b.getI4(), 6);
  EXPECT_EQ(s7b.getI4(), 6);
}

// The user-defined instances are counted from their list (closed by the entry after the last),
// not from the devices of user-model families: the three columns of S20 follow the list.
TEST_F(ResultsFile, UserInstancesAreCountedFromTheirList) {
  ASSERT_TRUE(testing::loadHbFixture("Udm"));
  testing::hbFixture().udmInstances = {{2, 3, 1}, {4, 4, 2}};
  ASSERT_EQ(write(), 0);
  const std::vector<Record> r = records(path());
  RecordCursor counts(r[1]);
  for (int32_t item = 1; item < 21; ++item)
    counts.getI4();
  EXPECT_EQ(counts.getI4(), 1);
  // S20 follows S19's count and list: first ports, first states, first auxiliary equations.
  size_t s20 = 0;
  for (size_t k = 0; k + 1 < r.size(); ++k)
    if (r[k].size() == 8 && RecordCursor(r[k]).getI4() == 2 && RecordCursor(r[k + 1]).getI4() == 3) {
      s20 = k;
      break;
    }
  ASSERT_GT(s20, 0u);
  for (const auto &[k, first, second] : {std::tuple{0, 2, 4}, {1, 3, 4}, {2, 1, 2}}) {
    RecordCursor c(r[s20 + static_cast<size_t>(k)]);
    EXPECT_EQ(c.getI4(), first) << k;
    EXPECT_EQ(c.getI4(), second) << k;
  }
}

TEST_F(ResultsFile, AdjacentChannelRecordsComeAndGoWithTheirOutputs) {
  ASSERT_TRUE(testing::loadHbFixture("Acpr"));
  ASSERT_EQ(write(), 0);
  std::vector<Record> r = records(path());
  RecordCursor counts(r[1]);
  for (int32_t k = 1; k < 39; ++k)
    k == 38 ? (void)counts.getR8() : (void)counts.getI4();
  EXPECT_EQ(counts.getI4(), 2); // acprPortCount
  EXPECT_EQ(r[2].size(), 20u);  // S3
  EXPECT_EQ(r[3].size(), 32u);  // S4
  // S23 {1, 2}, S25 two records of one R8, S26, S27 at the end of the static part.
  const std::vector<size_t> all = lengths(r);
  bool found = false;
  for (size_t i = 0; i + 4 < r.size(); ++i)
    if (r[i].size() == 8 && r[i + 1].size() == 8 && r[i + 2].size() == 8 && r[i + 3].size() == 12 &&
        r[i + 4].size() == 32) {
      RecordCursor ports(r[i]);
      EXPECT_EQ(ports.getI4(), 1);
      EXPECT_EQ(ports.getI4(), 2);
      EXPECT_EQ(RecordCursor(r[i + 1]).getR8(), 0.25);
      EXPECT_EQ(RecordCursor(r[i + 2]).getR8(), 0.5);
      found = true;
    }
  EXPECT_TRUE(found);
  // P13 closes the block: {R8 0}, {I4 0}, 2 x {R8 0}, 2 x {R8 0}.
  const std::vector<size_t> tail(all.end() - 6, all.end());
  EXPECT_EQ(tail, (std::vector<size_t>{8, 4, 8, 8, 8, 8}));

  ASSERT_TRUE(testing::loadHbFixture("OneTone"));
  ASSERT_EQ(write(), 0);
  r = records(path());
  EXPECT_EQ(r[2].size(), 8u); // S5 follows S2 directly
}

// Without a fixture the view comes from the engine's blocks: a one-line plan with one driven port.
TEST_F(ResultsFile, TheEnginesBlocksGiveAFileOfTheirCounts) {
  hbSpectrum().lines = 1;
  hbSpectrum().harmonics[1] = {1, 0, 0};
  hbSpectrum().LineFreq[1] = 2e9;
  hbDims().states = 0;
  hbDims().devicePorts = 2;
  hbDims().externalPorts = 1;
  // The source-port table is by outer port: its first entry is the circuit's port 1.
  hbPorts()[0] = HbPortTerm{{75.0, 0.0}, kVoltageSourcePort, 1};
  hbPorts()[2] = HbPortTerm{{300.0, 0.0}, kCurrentSourcePort, 1};
  outputQuantityTable().count = 1;
  hbResid().iterations = 0;
  hbState().NLGCOUNT = 0;
  ASSERT_EQ(write(), 0);
  const std::vector<Record> r = records(path());
  ASSERT_GT(r.size(), 2u);
  RecordCursor counts(r[1]);
  EXPECT_EQ(counts.getI4(), 1); // outputCount
  EXPECT_EQ(counts.getI4(), 1); // lineCount
  counts.getI4();
  EXPECT_EQ(counts.getI4(), 0);          // stateCount
  EXPECT_EQ(counts.getI4(), 1);          // portCount
  RecordCursor s27(r[r.size() - 1 - 8]); // S27 before the block of 8 records (2 device ports)
  EXPECT_EQ(s27.getC16(), cplx(75.0, 0.0));
  testing::ResetRunBlocks();
}

// The eight rows of the port table, for t = 50 + j10, x = 0.01 + j0.002, u = 2, e = 1 - j0.5.
TEST(ResultsPortTable, VoltagesAndCurrentsFollowTheTerminationAndSources) {
  const cplx t{50, 10}, x{0.01, 0.002}, e{1, -0.5};
  const double u = 2.0, x0 = 0.01;
  for (int32_t kind : {-1, 1}) {
    HbResultsInput in;
    in.ports = {{0, kind, t}};
    in.stateX = {ResultsSpectrum{x0, {x, x}}}; // line 1 with a source entry, line 2 without
    in.sourceEntries = {{1, 1, e, 0.0}};
    HbResultsInput withDc = in;
    withDc.dcPorts = {1};
    withDc.dcValues = {u};
    const ResultsSpectrum v = PortVoltageOrCurrent(in, 1, false), i = PortVoltageOrCurrent(in, 1, true);
    const ResultsSpectrum vDc = PortVoltageOrCurrent(withDc, 1, false);
    const ResultsSpectrum iDc = PortVoltageOrCurrent(withDc, 1, true);
    if (kind == -1) {
      EXPECT_DOUBLE_EQ(v.dc, x0);
      EXPECT_DOUBLE_EQ(vDc.dc, x0);
      EXPECT_EQ(v.lines[1], x);
      EXPECT_EQ(v.lines[0], x);
      EXPECT_DOUBLE_EQ(i.dc, -50.0 * x0);
      EXPECT_DOUBLE_EQ(iDc.dc, -u - 50.0 * x0);
      EXPECT_EQ(i.lines[1], -t * x);
      EXPECT_EQ(i.lines[0], -e - t * x);
    } else {
      EXPECT_DOUBLE_EQ(v.dc, -50.0 * x0);
      EXPECT_DOUBLE_EQ(vDc.dc, u - 50.0 * x0);
      EXPECT_EQ(v.lines[1], -t * x);
      EXPECT_EQ(v.lines[0], e - t * x);
      EXPECT_DOUBLE_EQ(i.dc, x0);
      EXPECT_DOUBLE_EQ(iDc.dc, x0);
      EXPECT_EQ(i.lines[1], x);
      EXPECT_EQ(i.lines[0], x);
    }
  }
}

// P5 and P7 of the last block of the file: (T, X) of state 1..n at line 1.
std::pair<std::vector<cplx>, std::vector<cplx>> lastTX(const std::string &path, const HbResultsInput &in) {
  const std::vector<Record> r = records(path);
  const size_t states = in.terminalT.size(), ports = in.ports.size();
  const size_t block = 2 + 1 + in.outputs.size() + (in.lines >= 1 ? 1 : 0) + 2 * states + 2 * ports +
                       in.devicePortV.size() + in.aux.size() + (in.dcPorts.empty() ? 0 : 1) +
                       (in.sourceEntries.empty() ? 0 : 2);
  const size_t p5 = r.size() - block + 2 + 1 + in.outputs.size() + (in.lines >= 1 ? 1 : 0);
  std::vector<cplx> T, X;
  for (size_t j = 0; j < states; ++j) {
    RecordCursor ct(r[p5 + j]), cx(r[p5 + states + ports + j]);
    ct.getR8();
    cx.getR8();
    T.push_back(ct.getC16());
    X.push_back(cx.getC16());
  }
  return {T, X};
}

PackageCoefficients coefficients(int32_t n, std::vector<cplx> A, std::vector<cplx> B, std::vector<cplx> C,
                                 std::vector<cplx> D) {
  PackageCoefficients p;
  p.n = n;
  for (size_t k = 0; k < A.size(); ++k) {
    const size_t at = (k / static_cast<size_t>(n)) * 3 + k % static_cast<size_t>(n);
    p.A[at] = A[k];
    p.B[at] = B[k];
    p.C[at] = C[k];
    p.D[at] = D[k];
  }
  return p;
}

TEST_F(ResultsFile, PackageConversionOfOneLineMatchesTheHandComputedNetwork) {
  ASSERT_TRUE(testing::loadHbFixture("OneTone"));
  HbResultsInput &in = testing::hbFixture();
  in.packageConversion = true;
  // A series inductor's chain matrix at line 1: A = D = 1, B = j w L, C = 0 (L = 1 nH, 1 GHz).
  const cplx jwl{0.0, 2 * common::kPi * 1e9 * 1e-9};
  const PackageCoefficients identity = coefficients(1, {1}, {0}, {0}, {1});
  in.devices[0].package = {identity, coefficients(1, {1}, {jwl}, {0}, {1}), identity, identity};
  const cplx X1 = in.stateX[0].lines[0], T1 = in.terminalT[0].lines[0];
  ASSERT_EQ(point(0, 0), 0);
  auto [T, X] = lastTX(path(), in);
  EXPECT_EQ(X[0], X1 - jwl * T1);
  EXPECT_EQ(T[0], T1);
  // A second call at the same point converts the solver's values again, not the converted ones.
  ASSERT_EQ(point(1, 1), 0);
  auto [T2, X2] = lastTX(path(), in);
  EXPECT_EQ(X2, X);
  EXPECT_EQ(T2, T);
}

TEST_F(ResultsFile, LaserAndMosfetPackagesFollowTheirOwnArrangements) {
  ASSERT_TRUE(testing::loadHbFixture("OneTone"));
  HbResultsInput &in = testing::hbFixture();
  in.packageConversion = true;
  // Laser: port 1 through the identity, port 2 scaled by D(2, 2) = 0.8.
  ResultsDevice laser;
  laser.family = 6;
  laser.voltageStates = {1, 2};
  const PackageCoefficients lp = coefficients(2, {1, 0, 0, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0.8});
  laser.package.assign(4, lp);
  in.devices = {laser};
  in.terminalT = {ResultsSpectrum{1.0, {{1, 1}, {2, 2}, {3, 3}}},
                  ResultsSpectrum{2.0, {{4, 4}, {5, 5}, {6, 6}}}};
  in.stateX = {in.terminalT[0], ResultsSpectrum{9.0, {{9, 9}, {9, 9}, {9, 9}}}, in.stateX.back()};
  in.stateNames = {"a", "b", "p"};
  in.devicePortV.clear();
  ASSERT_EQ(point(0, 0), 0);
  auto [T, X] = lastTX(path(), in);
  EXPECT_EQ(T[1], 0.8 * cplx(4, 4));
  EXPECT_EQ(X[1], 0.8 * cplx(4, 4));
  EXPECT_EQ(T[0], cplx(1, 1));

  // MOSFET: T' = T - M X with M = d J + diag(a, b, c), (a, b, c, d) = (1, 2, 3, 0.5).
  ResultsDevice mos;
  mos.family = 9;
  mos.voltageStates = {1, 2, 3};
  mos.package.assign(4, coefficients(1, {1}, {2}, {3}, {0.5}));
  in.devices = {mos};
  in.terminalT = {ResultsSpectrum{0, {{1, 0}, {0, 0}, {0, 0}}}, ResultsSpectrum{0, {{2, 0}, {0, 0}, {0, 0}}},
                  ResultsSpectrum{0, {{3, 0}, {0, 0}, {0, 0}}}};
  in.stateX = {ResultsSpectrum{0, {{1, 0}, {0, 0}, {0, 0}}}, ResultsSpectrum{0, {{1, 0}, {0, 0}, {0, 0}}},
               ResultsSpectrum{0, {{1, 0}, {0, 0}, {0, 0}}}, in.stateX.back()};
  in.stateNames = {"a", "b", "c", "p"};
  ASSERT_EQ(point(0, 0), 0);
  std::tie(T, X) = lastTX(path(), in);
  // Row k of M sums to 3 d + diag(k): 2.5, 3.5, 4.5.
  EXPECT_EQ(T[0], cplx(1 - 2.5, 0));
  EXPECT_EQ(T[1], cplx(2 - 3.5, 0));
  EXPECT_EQ(T[2], cplx(3 - 4.5, 0));
  EXPECT_EQ(X[0], cplx(1, 0));

  // Family 23 has no package routine of its own: its values stay as the solver left them.
  in.devices[0].family = 23;
  ASSERT_EQ(point(0, 0), 0);
  std::tie(T, X) = lastTX(path(), in);
  EXPECT_EQ(T[0], cplx(1, 0));
  EXPECT_EQ(T[2], cplx(3, 0));
}

TEST_F(ResultsFile, ANewAnalysisWritesOverAndTheFlagWritesNothing) {
  ASSERT_TRUE(testing::loadHbFixture("OneTone"));
  ASSERT_EQ(point(0, 0), 0);
  const size_t once = records(path()).size();
  ASSERT_EQ(point(1, 1), 0);
  ASSERT_GT(records(path()).size(), once);
  ASSERT_EQ(point(0, 0), 0);
  EXPECT_EQ(records(path()).size(), once);

  FinishResultsFile(false);
  common::fileBlk().noResultsFile = 1;
  EXPECT_EQ(point(0, 0), 0);
  EXPECT_FALSE(ResultsFileActive(target()));
  EXPECT_FALSE(std::filesystem::exists(target()));
}

TEST_F(ResultsFile, CountsBeyondTheirTablesWriteNothing) {
  const struct {
    const char *what;
    void (*change)(HbResultsInput &);
  } cases[] = {
      {"H above 31", [](HbResultsInput &in) { in.lines = 32; }},
      {"nine ports", [](HbResultsInput &in) { in.ports.resize(9); }},
      {"seven sweeps", [](HbResultsInput &in) { in.sweep.resize(7); }},
      {"eleven devices", [](HbResultsInput &in) { in.devices.resize(11); }},
      {"seven outputs", [](HbResultsInput &in) { in.outputs.resize(6); }},
      {"three package ports on a diode",
       [](HbResultsInput &in) {
         in.devices[0].package.assign(4, PackageCoefficients{3, {}, {}, {}, {}});
       }},
      {"a plug-in name list over 4096",
       [](HbResultsInput &in) {
         in.devices[0].family = 25;
         in.udmFamilies = {{25, 25, std::vector<int32_t>(4097, 'a'), {}}};
       }},
  };
  for (const auto &c : cases) {
    ASSERT_TRUE(testing::loadHbFixture("OneTone"));
    c.change(testing::hbFixture());
    std::filesystem::remove(path());
    EXPECT_EQ(point(0, 0), 1) << c.what;
    EXPECT_FALSE(std::filesystem::exists(path())) << c.what;
  }
  // The caller's matrices against the current circuit of the linearised description.
  ASSERT_TRUE(testing::loadHbFixture("LinSsNoise"));
  const cplx small[] = {{1, 0}};
  EXPECT_EQ(write(small, 1, small, 1), 1);
  EXPECT_FALSE(std::filesystem::exists(path()));
}

TEST_F(ResultsFile, AMissingElementKeepsMinusOneAndZeroPairs) {
  ASSERT_TRUE(testing::loadHbFixture("LinSsNoise"));
  testing::hbFixture().circuits[0].elementFound = false; // a later circuit is found
  const cplx ym[] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
  EXPECT_EQ(write(ym, 2, ym, 2), -1);
  // The pairs record of the first circuit: after S22 ..., find {1, 0, 2, 0} followed by 16 bytes.
  const std::vector<Record> r = records(path());
  bool zeros = false;
  for (size_t i = 0; i + 1 < r.size(); ++i)
    if (r[i].size() == 16 && RecordCursor(r[i]).getI4() == 1 && r[i + 1].size() == 16) {
      RecordCursor pairs(r[i + 1]);
      zeros = pairs.getI4() == 0 && pairs.getI4() == 0 && pairs.getI4() == 0 && pairs.getI4() == 0;
      break;
    }
  EXPECT_TRUE(zeros);
  // An invalid "tambient" (1) comes first and stays.
  testing::hbFixture().tAmbientStatus = 1;
  EXPECT_EQ(write(ym, 2, ym, 2), 1);
}

TEST_F(ResultsFile, AFileThatCannotBeWrittenFailsAndTheNextCallStartsCleanly) {
  ASSERT_TRUE(testing::loadHbFixture("OneTone"));
  // A symbolic link at the name is not followed.
  std::filesystem::create_symlink(dir_ + "elsewhere.out", path());
  EXPECT_EQ(point(0, 0), 1);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "elsewhere.out"));
  std::filesystem::remove(path());
  // Appending to a file that is not there.
  EXPECT_EQ(point(1, 1), 1);
  EXPECT_EQ(point(0, 0), 0);
  EXPECT_GT(records(path()).size(), 10u);
  // A directory that is not one: the open fails, nothing is written.
  std::ofstream(dir_ + "plain").put('x');
  common::fileBlk().workName = dir_ + "plain/amp.ckt";
  EXPECT_EQ(point(0, 0), 1);
  common::fileBlk().workName = dir_ + "amp.ckt";
  EXPECT_EQ(point(0, 0), 0);
  // A directory that cannot be written (only where permissions hold).
  if (::geteuid() != 0) {
    std::filesystem::remove(path());
    ::chmod(dir_.c_str(), 0500);
    EXPECT_EQ(point(0, 0), 1);
    ::chmod(dir_.c_str(), 0700);
  }
}

// A full disk while the file is written: the call fails, the run's end drops the temporary and
// the file of the run before stays whole.
TEST_F(ResultsFile, AFullDiskLeavesTheOldFileWhole) {
  ASSERT_TRUE(testing::loadHbFixture("OneTone"));
  ASSERT_EQ(point(0, 0), 0);
  ASSERT_TRUE(FinishResultsFile(true));
  const std::vector<std::byte> old = readAll(target());
  ASSERT_GT(old.size(), 600u);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{600, 600};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const int32_t failed = point(0, 0);
    FinishResultsFile(true); // the run's end: nothing broken may replace the old file
    ::_exit(failed == 1 ? 0 : 3);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(readAll(target()), old);
  EXPECT_TRUE(platform::TemporariesOf(target()).empty());
}

} // namespace
} // namespace qjeng
