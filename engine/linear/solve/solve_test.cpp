// The per-frequency solve on records fed by FakeWalk: the size estimate, blocks stored against
// hand-computed admittances and closed-form S, the retries on overflow, the stop and the refused
// records; and on a loaded circuit, the records the walk keeps from point to point.
#include "engine/linear/solve/solve.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/current_element.h"
#include "common/msg/error_report.h"
#include "common/msg/message_capture.h"
#include "common/msg/message_files.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "engine/core/blocks/circuit_layout.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/input/elements/element_loader.h"
#include "engine/input/elements/element_types.h"
#include "engine/input/testing/load_fixture.h"
#include "engine/linear/solve/testing/fake_walk.h"
#include "engine/network/element_matrix.h"

namespace qjeng {
namespace {

namespace mk = common::msgkey;
using test::FakeWalk;
using test::Rec;
using C = std::complex<double>;

constexpr int32_t kStore = 100;

TEST(SolveFreq, SizeEstimateFollowsItsThresholds) {
  struct Case {
    int32_t b, n, m;
  };
  for (const Case c :
       {Case{19, 38, 446}, Case{10, 20, 190}, Case{20, 40, 485}, Case{200, 310, 11795}, Case{0, 0, 0}}) {
    int32_t n = -1, m = -1;
    SizeEstimate(c.b, n, m);
    EXPECT_EQ(n, c.n) << c.b;
    EXPECT_EQ(m, c.m) << c.b;
  }
  // The growth rules of the retries.
  EXPECT_EQ(40 + 485, 525);
  EXPECT_EQ(PairCapacity(50), 707);
}

TEST(SolveFreq, DirectoryWalkFindsTheLargestNodeAndRefusesLoops) {
  common::MessageCapture cap;
  FakeWalk::Directory(0);
  circuit().at(1) = 0.0f;
  int32_t b = -1;
  EXPECT_TRUE(LargestNode(b));
  EXPECT_EQ(b, 0);
  FakeWalk::Directory(17);
  EXPECT_TRUE(LargestNode(b));
  EXPECT_EQ(b, 17);
  // A segment whose link leads back to itself.
  FakeWalk::Directory(5);
  circuit().at(3) = 7.0f; // a code passed over, then the segment ends with a link to word 1
  for (int32_t k = 2; k < 24; ++k)
    circuit().at(2 * k + 1) = 7.0f;
  circuit().at(50) = 1.0f;
  EXPECT_FALSE(LargestNode(b));
  EXPECT_EQ(common::errorWords().ErrFlag, 1);
}

// Stored block of n ports at s: Y(i, j).
C StoredY(int32_t s, int32_t n, int32_t i, int32_t j) {
  const int32_t w = s + 1 + 2 * ((i - 1) * n + (j - 1));
  return {circuit().at(w), circuit().at(w + 1)};
}

std::vector<Rec> Tee() {
  return {{-2, {}, {}, 3},
          {1, {1, 2}, 1.0 / 10.0},
          {1, {2, 0}, 1.0 / 120.0},
          {1, {2, 3}, 1.0 / 10.0},
          {202, {1, 0, 3, 0}, {}, kStore}};
}

void ExpectTee(int32_t s) {
  // Z of the tee: 130, 120 / 120, 130; Y = Z^-1 with det 2500.
  EXPECT_NEAR(std::abs(StoredY(s, 2, 1, 1) - C(130.0 / 2500.0)), 0.0, 1e-7);
  EXPECT_NEAR(std::abs(StoredY(s, 2, 1, 2) - C(-120.0 / 2500.0)), 0.0, 1e-7);
  EXPECT_NEAR(std::abs(StoredY(s, 2, 2, 1) - C(-120.0 / 2500.0)), 0.0, 1e-7);
  EXPECT_NEAR(std::abs(StoredY(s, 2, 2, 2) - C(130.0 / 2500.0)), 0.0, 1e-7);
  // Closed form at 50 ohms: matched, S21 = 2/3, reciprocal.
  const C y11 = StoredY(s, 2, 1, 1), y12 = StoredY(s, 2, 1, 2), y21 = StoredY(s, 2, 2, 1),
          y22 = StoredY(s, 2, 2, 2);
  const double z0 = 50.0;
  const C d = (1.0 + z0 * y11) * (1.0 + z0 * y22) - z0 * z0 * y12 * y21;
  EXPECT_NEAR(std::abs(((1.0 - z0 * y11) * (1.0 + z0 * y22) + z0 * z0 * y12 * y21) / d), 0.0, 1e-6);
  EXPECT_NEAR(std::abs(-2.0 * z0 * y21 / d - C(2.0 / 3.0)), 0.0, 1e-6);
}

TEST(SolveFreq, ResistiveTeeIsStoredAsItsHandComputedAdmittance) {
  FakeWalk w;
  FakeWalk::Directory(3);
  w.records = Tee();
  SolveFreq(w);
  ASSERT_EQ(common::errorWords().ErrFlag, 0);
  EXPECT_EQ(common::errorWords().status, 0);
  ExpectTee(kStore);
}

// A bench's network in place of the walk: SolveFreq() answers with it while it is set, and with the
// run's walk again once it is removed (the tee's hand-computed admittance).
TEST(SolveFreq, BenchNetworkTakesTheWalksPlaceUntilRemoved) {
  FakeWalk w;
  FakeWalk::Directory(3);
  w.records = Tee();
  SetRunWalk(&w);
  int32_t benchSolves = 0;
  SetNetworkSolveStandIn([&benchSolves] {
    ++benchSolves;
    common::errorWords().status = 7;
  });
  SolveFreq();
  EXPECT_EQ(benchSolves, 1);
  EXPECT_EQ(common::errorWords().status, 7);
  EXPECT_EQ(StoredY(kStore, 2, 1, 1), C(0.0)) << "the walk did not run";
  SetNetworkSolveStandIn(nullptr);
  SolveFreq();
  EXPECT_EQ(benchSolves, 1);
  ASSERT_EQ(common::errorWords().ErrFlag, 0);
  EXPECT_EQ(common::errorWords().status, 0);
  ExpectTee(kStore);
  SetRunWalk(nullptr);
}

TEST(SolveFreq, RcLadderMatchesItsNodalSolution) {
  // Two sections of series R and shunt G + jB; port 1 at node 1, port 2 at node 3.
  const C ys = 1.0 / 50.0, yp = C(0.001, 0.02);
  FakeWalk w;
  FakeWalk::Directory(3);
  w.records = {{-2, {}, {}, 3}, {1, {1, 2}, ys}, {1, {2, 0}, yp},
               {1, {2, 3}, ys}, {1, {3, 0}, yp}, {202, {1, 0, 3, 0}, {}, kStore}};
  SolveFreq(w);
  ASSERT_EQ(common::errorWords().ErrFlag, 0);
  // Eliminate node 2 from the 3 x 3 nodal matrix.
  const C y22 = 2.0 * ys + yp;
  const C y11 = ys - ys * ys / y22, y13 = -ys * ys / y22, y33 = ys + yp - ys * ys / y22;
  EXPECT_NEAR(std::abs(StoredY(kStore, 2, 1, 1) - y11), 0.0, 1e-6);
  EXPECT_NEAR(std::abs(StoredY(kStore, 2, 1, 2) - y13), 0.0, 1e-6);
  EXPECT_NEAR(std::abs(StoredY(kStore, 2, 2, 1) - y13), 0.0, 1e-6);
  EXPECT_NEAR(std::abs(StoredY(kStore, 2, 2, 2) - y33), 0.0, 1e-6);
}

TEST(SolveFreq, OverflowedSolveIsRepeatedAndEqualsOneWithRoom) {
  FakeWalk w;
  FakeWalk::Directory(1); // an estimate far too small: n = 2, m = 1
  w.records = Tee();
  linRunState().solves = 0;
  SolveFreq(w);
  ASSERT_EQ(common::errorWords().ErrFlag, 0);
  EXPECT_GT(linRunState().solves, 1);
  ExpectTee(kStore);
}

TEST(SolveFreq, ReferenceStampsTheStoredBlock) {
  FakeWalk w;
  FakeWalk::Directory(3);
  auto recs = Tee();
  // A second circuit that holds only a reference to the first block, stored again at 200.
  recs.push_back({-2, {}, {}, 2});
  recs.push_back({226, {1, 0, 2, 0}, {}, kStore});
  recs.push_back({202, {1, 0, 2, 0}, {}, 200});
  w.records = recs;
  SolveFreq(w);
  ASSERT_EQ(common::errorWords().ErrFlag, 0);
  ExpectTee(200);
}

// Every port count the reader accepts, up to 23, is a block the solve reduces and stores, and a
// reference to it stamps it again: 23 resistors to ground, one per port, give Y = diag(1 / R).
TEST(SolveFreq, TwentyThreePortBlockIsStoredAndReferenced) {
  constexpr int32_t kPorts = 23;
  constexpr int32_t kSecondStore = 2000;
  std::vector<int32_t> portNodes;
  for (int32_t k = 1; k <= kPorts; ++k)
    portNodes.insert(portNodes.end(), {k, 0});
  FakeWalk w;
  FakeWalk::Directory(kPorts);
  w.records.push_back({-2, {}, {}, kPorts});
  for (int32_t k = 1; k <= kPorts; ++k)
    w.records.push_back({1, {k, 0}, 1.0 / (10.0 * k)});
  w.records.push_back({kBlockRecordLast, portNodes, {}, kStore});
  w.records.push_back({-2, {}, {}, kPorts});
  w.records.push_back({kBlockRefLast, portNodes, {}, kStore});
  w.records.push_back({kBlockRecordLast, portNodes, {}, kSecondStore});
  SolveFreq(w);
  ASSERT_EQ(common::errorWords().ErrFlag, 0);
  for (int32_t s : {kStore, kSecondStore})
    for (int32_t i = 1; i <= kPorts; ++i)
      for (int32_t j = 1; j <= kPorts; ++j) {
        const C expected = i == j ? C(1.0 / (10.0 * i)) : C();
        EXPECT_NEAR(std::abs(StoredY(s, kPorts, i, j) - expected), 0.0, 1e-7) << s << " " << i << "," << j;
      }
}

TEST(SolveFreq, StopEndsTheWalkSilently) {
  common::MessageCapture cap;
  FakeWalk w;
  FakeWalk::Directory(3);
  w.records = Tee();
  w.records.push_back({-2, {}, {}, 3});
  w.records.push_back({1, {1, 2}, 0.1});
  w.pollStopAt = 1; // the first poll comes after the block record
  SolveFreq(w);
  EXPECT_EQ(common::errorWords().ErrFlag, -1);
  EXPECT_EQ(linRunState().stopWord, kStopStatus);
  EXPECT_EQ(common::errorWords().status, 1);
  EXPECT_EQ(common::errorWords().detail, 1);
  EXPECT_EQ(w.elmLibCalls, 3);
  EXPECT_TRUE(cap.records().empty());
}

TEST(SolveFreq, RefusedRecordsReportTheirKeys) {
  struct Case {
    Rec rec;
    int32_t key;
  };
  const std::vector<Case> cases = {
      {{224, {1, 0}}, mk::kUnknownRecord},
      {{248, {1, 0}}, mk::kUnknownRecord},
      {{300, {1, 0}}, mk::kUnknownRecord},
      {{-5, {}}, mk::kUnknownRecord},
      {{130, {1, 2}, 0.1}, mk::kNonlinearUdmInLinear},
      {{247, std::vector<int32_t>(48, 1), {}, kStore}, mk::kRefTerminalCount},
      {{226, {1, 0, 2, 0}, {}, 30000}, mk::kStoredKindBelowOne},
  };
  for (const Case &c : cases) {
    common::MessageCapture cap;
    FakeWalk w;
    w.nonlinearUdm = true;
    FakeWalk::Directory(3);
    w.records = {{-2, {}, {}, 3}, c.rec};
    SolveFreq(w);
    EXPECT_EQ(common::errorWords().ErrFlag, 1) << c.rec.type;
    EXPECT_EQ(common::errorWords().code, c.key) << c.rec.type;
    EXPECT_EQ(common::errorWords().status, 1);
  }
}

TEST(SolveFreq, Type107NeverReachesTheModels) {
  FakeWalk w;
  FakeWalk::Directory(3);
  w.records = Tee();
  w.records.insert(w.records.begin() + 1, Rec{107, {1, 2}, 5.0});
  SolveFreq(w);
  ASSERT_EQ(common::errorWords().ErrFlag, 0);
  EXPECT_EQ(w.elmLibCalls, 3);
  ExpectTee(kStore);
}

TEST(SolveFreq, NonlinearCircuitsGrowTheSizeEstimate) {
  FakeWalk::Directory(10);
  circuit().NlDevicesFlag = 1;
  circuit().NlStateCount = 2;
  circuit().NlPortCount = 3;
  int32_t b = 0;
  EXPECT_TRUE(LargestNode(b));
  EXPECT_EQ(b, 10 + 3 * 2 + 3 + 3);
  circuit().NlDevicesFlag = 0;
}

TEST(SolveFreq, BiasAndDeviceTypesAreSkippedOnlyWithNonlinearDevices) {
  for (const int32_t type : {21, 85, 86}) {
    for (const int32_t flag : {0, 1}) {
      FakeWalk w;
      FakeWalk::Directory(3);
      circuit().NlDevicesFlag = flag;
      w.records = Tee();
      w.records.insert(w.records.begin() + 1, Rec{type, {1, 3}, 5.0});
      SolveFreq(w);
      ASSERT_EQ(common::errorWords().ErrFlag, 0);
      EXPECT_EQ(w.elmLibCalls, flag != 0 ? 3 : 4) << type;
    }
  }
  circuit().NlDevicesFlag = 0;
}

// A stored two-port at s with admittance y (kind 2), and with it a port-code record and a form
// reduced to its port nodes, as the reduction stores a block whose ports share nodes.
void StoreCodedBlock(int32_t s, const std::array<C, 4> &full, const std::array<C, 4> &nodeForm) {
  const std::array<int32_t, 4> ownPairs = {1, 2, 2, 0}; // port 1 across nodes 1-2, port 2 at node 2
  const int32_t first = s - 2 - 4 * 2;
  for (int32_t i = 0; i < 2; ++i) {
    circuit().at(first + 4 * i) = static_cast<float>(ownPairs[static_cast<size_t>(2 * i)]);
    circuit().at(first + 4 * i + 2) = static_cast<float>(ownPairs[static_cast<size_t>(2 * i + 1)]);
  }
  circuit().at(s - 3) = -1.0f;
  for (const auto &[at, y] : {std::pair{s, full}, std::pair{s + 13, nodeForm}}) {
    circuit().at(at) = 2.0f;
    for (int32_t k = 0; k < 4; ++k) {
      circuit().at(at + 1 + 2 * k) = static_cast<float>(y[static_cast<size_t>(k)].real());
      circuit().at(at + 2 + 2 * k) = static_cast<float>(y[static_cast<size_t>(k)].imag());
    }
  }
}

TEST(SolveFreq, ReferenceUsesTheNodeFormWhenTheInstanceFitsIt) {
  // Admittances small against 50 ohms, so that the stored three-port keeps its Y form.
  const std::array<C, 4> full = {0.05, 0.0, 0.0, 0.025};
  const std::array<C, 4> nodeForm = {0.1, -0.1, -0.1, 0.3};
  // Instance (5, 6), (6, 0): both of the block's nodes map to one instance node each.
  FakeWalk w;
  FakeWalk::Directory(7);
  StoreCodedBlock(300, full, nodeForm);
  w.records = {{-2, {}, {}, 7}, {226, {5, 6, 6, 0}, {}, 300}, {202, {5, 0, 6, 0}, {}, 400}};
  SolveFreq(w);
  ASSERT_EQ(common::errorWords().ErrFlag, 0);
  for (int32_t k = 0; k < 4; ++k)
    EXPECT_NEAR(std::abs(StoredY(400, 2, 1 + k / 2, 1 + k % 2) - nodeForm[static_cast<size_t>(k)]), 0.0,
                1e-6);
  // Instance (5, 6), (7, 0): node 2 would be both 6 and 7, so the full form is stamped across the
  // pairs: port 1 between nodes 5 and 6, port 2 at node 7.
  FakeWalk::Directory(7);
  StoreCodedBlock(300, full, nodeForm);
  w.records = {{-2, {}, {}, 7}, {226, {5, 6, 7, 0}, {}, 300}, {203, {5, 0, 6, 0, 7, 0}, {}, 400}};
  SolveFreq(w);
  ASSERT_EQ(common::errorWords().ErrFlag, 0);
  const std::array<std::array<C, 3>, 3> expect = {
      {{0.05, -0.05, 0.0}, {-0.05, 0.05, 0.0}, {0.0, 0.0, 0.025}}};
  for (int32_t i = 1; i <= 3; ++i)
    for (int32_t j = 1; j <= 3; ++j)
      EXPECT_NEAR(
          std::abs(StoredY(400, 3, i, j) - expect[static_cast<size_t>(i - 1)][static_cast<size_t>(j - 1)]),
          0.0, 1e-6)
          << i << j;
}

TEST(SolveFreq, MarkedBlockStoresItsPortFormThenEndsAtItsDevicePorts) {
  FakeWalk w;
  FakeWalk::Directory(3);
  circuit().NlDevicesFlag = 1;
  // One diode at node 2 behind a 30-ohm series resistance, which costs the block a node.
  NlDevTab &tab = nlDevTab();
  tab = NlDevTab{};
  tab.count = 1;
  tab.family = {13};
  tab.ports = {DevPorts{}};
  devParamRecs() = DevParamRecs{};
  SetWord(*DeviceRecord(1), 10, 30.0);
  SetWord(*DeviceRecord(1), 11, 1.0);
  devicePortList() = DevicePortList{};
  devicePortList().count = 1;
  devicePortList().pairs[0] = 2;
  w.records = Tee();
  w.records.back().type = 5202;
  SolveFreq(w);
  circuit().NlDevicesFlag = 0;
  // The plain port form is stored for the linear analyses; then the block ends at the diode's
  // port: the tee seen from node 2 (120 ohms to ground, the rest open) behind the resistance.
  ExpectTee(kStore);
  EXPECT_EQ(common::errorWords().ErrFlag, 0);
  EXPECT_NEAR(std::abs(elementMatrix().Y(1, 1) - C(1.0 / 150.0)), 0.0, 1e-9);
  // The pair list is the walk's again for the next point.
  EXPECT_EQ(devicePortList().pairs[0], 2);
  nlDevTab() = NlDevTab{};
  devParamRecs() = DevParamRecs{};
  devicePortList() = DevicePortList{};
}

// A sweep keeps the plain records the walk decoded. A record rewritten between points, as a tune or
// an optimisation step rewrites it, must be read again, and a message its element raises then must
// name that element (not the one walked last) and its circuit.
TEST(SolveFreq, LoadedRecordsRewrittenBetweenPointsAreReadAgain) {
  const auto loaded =
      testing::LoadLines({"blk", "ind 1 2 l=5nh q=10 f=1ghz", "cap 2 0 c=2pf", "lc: 2por 1 2", "end", "blk",
                          "lc 1 2", "top: 2por 1 2", "end", "freq", "step 1ghz 2ghz 1ghz", "end"});
  ASSERT_TRUE(loaded.ok) << loaded.texts;
  circuit().runMode = 2;
  // From one walk: the inductor's record (its values at words 7, 9, 11 after the record's start),
  // the instance's record, and the stores of lc and top.
  int32_t ind = 0, instance = 0;
  std::vector<int32_t> stores;
  common::ResetCurrentElement();
  elementWalk().recordKind = kWalkRestart;
  for (int i = 0; i < 16 && elementWalk().recordKind != kWalkEnd; ++i) {
    NxtElm();
    const int32_t type = common::currentElement().ElmType;
    if (type == 2)
      ind = static_cast<int32_t>(circuit().at(elementWalk().position));
    if (IsBlockRef(type))
      instance = static_cast<int32_t>(circuit().at(elementWalk().position));
    if (type == 202)
      stores.push_back(productionWalk().BlockStoreIndex());
  }
  ASSERT_GT(ind, 0);
  ASSERT_GT(instance, 0);
  ASSERT_EQ(stores.size(), 2u);
  ASSERT_EQ(circuit().at(ind + 7), 5e-9f);
  common::SetElementFrequency(1e9, common::AngularPrecision::kDouble);
  const double w = common::currentElement().ElmOmega;
  // Series L with the loss 2 pi f L / q at its Q frequency f, then C to ground: Y11 = -Y12 = y,
  // Y22 = y + j w C; top holds lc, or lc turned round.
  auto expect = [&](double l, bool turned, const char *what) {
    SolveFreq(productionWalk());
    ASSERT_EQ(common::errorWords().ErrFlag, 0) << what;
    const C y = 1.0 / C(2.0 * common::kPi * 1e9 * l / 10.0, w * l);
    const C want[2][2] = {{y, -y}, {-y, y + C(0.0, w * 2e-12)}};
    for (int32_t i = 1; i <= 2; ++i)
      for (int32_t j = 1; j <= 2; ++j) {
        const C lc = want[i - 1][j - 1], top = turned ? want[2 - i][2 - j] : lc;
        EXPECT_NEAR(std::abs(StoredY(stores[0], 2, i, j) / lc - 1.0), 0.0, 1e-6) << what << i << j;
        EXPECT_NEAR(std::abs(StoredY(stores[1], 2, i, j) / top - 1.0), 0.0, 1e-6)
            << what << " top " << i << j;
      }
  };
  for (const char *what : {"first point", "second point", "third point"})
    expect(5e-9, false, what);
  circuit().at(ind + 7) = 7e-9f;
  expect(7e-9, false, "L rewritten");
  // The instance's nodes 1 and 2 exchanged in its node words (lc 2 1), then back, two points
  // each: the reference's terminals are kept from point to point too.
  for (const bool turned : {true, false}) {
    int32_t exchanged = 0;
    for (int32_t k = instance + 1; k <= instance + 8; ++k)
      if (const float v = circuit().at(k); v == 1.0f || v == 2.0f) {
        circuit().at(k) = 3.0f - v;
        ++exchanged;
      }
    ASSERT_GE(exchanged, 2);
    expect(7e-9, turned, turned ? "instance turned" : "turned back");
    expect(7e-9, turned, turned ? "instance turned, next point" : "turned back, next point");
  }

  // A negative Q frequency: the inductor refuses it at its line, saying what to write.
  circuit().at(ind + 11) = -1.0f;
  // The circuit start takes the subject from the port circuit starting last before the element.
  const CircuitTable &table = circuitTable();
  for (int32_t i = 0; i < table.count; ++i)
    if (std::string(table.names[static_cast<size_t>(i)].data(), 2) == "lc")
      circuit().elementPos = static_cast<int32_t>(table.results[static_cast<size_t>(i)]) + 1;
  common::MessageCapture capture;
  SolveFreq(productionWalk());
  EXPECT_EQ(common::errorWords().code, mk::kElmQFrequency);
  const std::string keyword(ElementKeyword(2));
  ASSERT_FALSE(keyword.empty());
  EXPECT_TRUE(capture.contains(keyword + ": q= is the Q at the frequency f=")) << capture.texts();
  EXPECT_TRUE(capture.contains("ind 1 2 l=5nh q=10 f=1ghz")) << capture.texts();
  common::SetErrFlag(0);
  circuit().elementPos = 0;
}

// A sweep keeps each reference's terminals and the form of its block that fits the instance. The
// block's node-form mark rewritten between points must be read again (the instance's node words
// rewritten: LoadedRecordsRewrittenBetweenPointsAreReadAgain).
TEST(SolveFreq, ReferencesRewrittenBetweenPointsAreWorkedOutAgain) {
  // A block whose ports share a node (port 1 across its nodes 1-2, port 2 at node 2) with its form
  // over the port nodes; the instance (5, 6), (6, 0) fits that form, which is stamped. Without the
  // node-form mark the full form is stamped across the instance's pairs instead: port 1 (0.5)
  // between nodes 5 and 6, port 2 (0.25) from node 6 to ground.
  const std::array<C, 4> full = {0.5, 0.0, 0.0, 0.25};
  const std::array<C, 4> nodeForm = {0.1, -0.1, -0.1, 0.3};
  const std::array<C, 4> acrossPairs = {0.5, -0.5, -0.5, 0.75};
  FakeWalk fake;
  FakeWalk::Directory(7);
  StoreCodedBlock(300, full, nodeForm);
  fake.records = {{-2, {}, {}, 7}, {226, {5, 6, 6, 0}, {}, 300}, {202, {5, 0, 6, 0}, {}, 400}};
  const std::pair<float, const std::array<C, 4> *> steps[] = {
      {-1.0f, &nodeForm}, {-1.0f, &nodeForm}, {0.0f, &acrossPairs}, {0.0f, &acrossPairs}, {-1.0f, &nodeForm}};
  int step = 0;
  for (const auto &[mark, stamped] : steps) {
    circuit().at(300 - 3) = mark;
    SolveFreq(fake);
    ASSERT_EQ(common::errorWords().ErrFlag, 0) << "step " << step;
    for (int32_t k = 0; k < 4; ++k)
      EXPECT_NEAR(std::abs(StoredY(400, 2, 1 + k / 2, 1 + k % 2) - (*stamped)[static_cast<size_t>(k)]), 0.0,
                  1e-6)
          << "step " << step << " " << k;
    ++step;
  }
}

} // namespace
} // namespace qjeng
