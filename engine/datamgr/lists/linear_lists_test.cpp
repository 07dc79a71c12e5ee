#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/datamgr/lists/linear_resp.h"

namespace qjeng::dm {
namespace {

using Names = std::vector<std::string>;

LinearRespOptions AllOn(int32_t maxPort) {
  LinearRespOptions o{};
  int32_t *f = &o.showS;
  for (int i = 0; i < 14; ++i)
    f[i] = 1;
  o.maxPort = maxPort;
  return o;
}

LinearCircuitFacts Ports(int32_t n) {
  LinearCircuitFacts f;
  f.portCount = n;
  return f;
}

Names Pairs(const std::string &key, int n) {
  Names out;
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j)
      out.push_back(key + std::to_string(i) + std::to_string(j));
  return out;
}

Names Join(std::initializer_list<Names> parts) {
  Names out;
  for (const Names &p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A two-port in the frequency domain lists the whole table in its written order; the group-delay
// pairs come only with the circuit file's output flag, right after the Z pairs.
TEST(LinearLists, TwoPortListsTheTableInOrder) {
  const Names noise = {"FMIN", "NF", "NT", "RN", "RNU", "GOPT", "YOPT", "ZOPT"};
  const Names ports = {"VSWR1", "VSWR2", "RHO1", "RHO2", "RTL1", "RTL2"};
  const Names stability = {"K", "BI", "MSG", "GMAX", "GML", "GMS"};
  const Names rest = {"KCSR", "KCLR", "KCSO", "KCLO", "VGIO", "VGSL", "VGIN", "UPG", "GFMN", "GA",  "GP",
                      "TG",   "YMS",  "YML",  "ZMS",  "ZML",  "ZIN",  "ZOUT", "YIN", "YOUT", "DATA"};
  const Names expected = Join({Pairs("S", 2), Pairs("Y", 2), Pairs("Z", 2), noise, ports, stability,
                               Pairs("ABCD", 2), Pairs("H", 2), Pairs("G", 2), rest});
  LinearCircuitFacts f = Ports(2);
  EXPECT_EQ(LinearRespNames(f, "Frequency", AllOn(2)), expected);
  EXPECT_EQ(LinearRespNames(f, "FREQUENCY", AllOn(2)), expected) << "the domain compares case-blind";

  f.outputFlag = true;
  const Names withGd = LinearRespNames(f, "Frequency", AllOn(2));
  const Names gd = Pairs("GD", 2);
  auto at = std::find(withGd.begin(), withGd.end(), "Z22");
  ASSERT_NE(at, withGd.end());
  EXPECT_EQ(Names(at + 1, at + 5), gd);
  EXPECT_EQ(withGd.size(), expected.size() + 4);
}

// Ports of 10 and above switch a pair to the comma form; more than two ports drop every
// two-port-only row; maxPort below the port count cuts the names.
TEST(LinearLists, PortNumbersAndLimits) {
  const Names ten = LinearRespNames(Ports(10), "Frequency", AllOn(10));
  auto s99 = std::find(ten.begin(), ten.end(), "S99");
  ASSERT_NE(s99, ten.end());
  EXPECT_EQ(*(s99 + 1), "S9,10");
  EXPECT_EQ(*(s99 + 2), "S10,1");
  EXPECT_EQ(std::count_if(ten.begin(), ten.end(), [](const std::string &s) { return s[0] == 'S'; }), 100);
  EXPECT_NE(std::find(ten.begin(), ten.end(), "VSWR10"), ten.end());
  for (const char *twoPortOnly : {"K", "TG", "NF", "ABCD11", "H11"})
    EXPECT_EQ(std::find(ten.begin(), ten.end(), twoPortOnly), ten.end()) << twoPortOnly;

  const Names cut = LinearRespNames(Ports(4), "Frequency", AllOn(1));
  EXPECT_EQ(cut, (Names{"S11", "Y11", "Z11", "VSWR1", "RHO1", "RTL1", "DATA"}));
  EXPECT_EQ(LinearRespNames(Ports(1), "Frequency", AllOn(1)), cut) << "a one-port has no two-port rows";
  EXPECT_TRUE(LinearRespNames(Ports(0), "Frequency", AllOn(2)).empty());
}

// Time domains list only the S, Y and Z pairs, the probe marker when probes are on, and DATA;
// probe devices and bias elements are named only in the frequency domain.
TEST(LinearLists, DomainsProbesAndBiasElements) {
  LinearCircuitFacts f = Ports(2);
  f.probesOn = true;
  f.devices = {{"PV1", 18}, {"PI1", 19}, {"D1", 1}};
  f.biasElements = {"VB1"};
  const Names time = LinearRespNames(f, "Time", AllOn(2));
  EXPECT_EQ(time, Join({Pairs("S", 2), Pairs("Y", 2), Pairs("Z", 2), {"VProbe", "DATA"}}));
  const Names freq = LinearRespNames(f, "Frequency", AllOn(2));
  EXPECT_EQ(Names(freq.end() - 6, freq.end()),
            (Names{"VProbe", "Vp(PV1)", "Ip(PI1)", "V(VB1)", "I(VB1)", "DATA"}));
  // A linear analysis keeps no voltage or current of its probes and bias elements.
  f.linearRun = true;
  const Names linear = LinearRespNames(f, "Frequency", AllOn(2));
  EXPECT_EQ(Names(linear.end() - 2, linear.end()), (Names{"VProbe", "DATA"}));
  EXPECT_EQ(linear.size(), freq.size() - 4);
  f.linearRun = false;

  LinearRespOptions onlyS{};
  onlyS.showS = 1;
  onlyS.maxPort = 2;
  f.probesOn = false;
  EXPECT_EQ(LinearRespNames(f, "Frequency", onlyS),
            Join({Pairs("S", 2), {"VSWR1", "VSWR2", "RHO1", "RHO2", "RTL1", "RTL2", "DATA"}}));
}

// The option groups: S, Y, Z and GD by their own flag only; the other groups by their flag or
// showAll; the port-reflection rows always; nothing past the table.
TEST(LinearLists, OptionGroups) {
  LinearRespOptions all{};
  all.showAll = 1;
  for (int32_t type : {0, 1, 2, 3, 44, 99})
    EXPECT_FALSE(RespTypeEnabled(type, all)) << type;
  for (int32_t type : {4, 6, 7, 16, 17, 19, 20, 27, 28, 29, 30, 31, 43})
    EXPECT_TRUE(RespTypeEnabled(type, all)) << type;
  const LinearRespOptions none{};
  for (int32_t type = 0; type <= kLinearRespEndType; ++type)
    EXPECT_EQ(RespTypeEnabled(type, none), type >= 17 && type <= 19) << type;
  LinearRespOptions noise{};
  noise.showNoise = 1;
  EXPECT_TRUE(RespTypeEnabled(22, noise));
  EXPECT_FALSE(RespTypeEnabled(7, noise));

  int rows = 0;
  for (const LinearResponseRow *r = LinearResponseTable(); r->type != kLinearRespEndType; ++r)
    ++rows;
  EXPECT_EQ(rows, 44);
}

TEST(LinearLists, DomainListsAndStringLists) {
  EXPECT_EQ(LinearDomainNames(0), (Names{"Frequency"}));
  EXPECT_EQ(LinearDomainNames(1), (Names{"Frequency", "Time"}));
  EXPECT_EQ(LinearDomainNames(2), (Names{"Frequency", "Pulse"}));
  StringList *list = ToStringList(LinearDomainNames(0));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->capacity, 1);
  EXPECT_EQ(list->count, 1);
  EXPECT_STREQ(list->slots[0], "Frequency");
  EXPECT_EQ(dm::freeStringList(list), 1);
  EXPECT_EQ(SplitNames("  TPAD  AMP VNA "), (Names{"TPAD", "AMP", "VNA"}));
  EXPECT_TRUE(SplitNames("").empty());
}

} // namespace
} // namespace qjeng::dm
