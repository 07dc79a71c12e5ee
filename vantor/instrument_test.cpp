// The instrument base: binding, identity check, command formatting, release, and the bus port.
#include "vantor/instrument.h"

#include "vantor/command_format.h"
#include "vantor/testing/instrument_fixture.h"

#include <cstdlib>

namespace vantor {
namespace {

using testing::BusFixture;

const char *const kDefs = "NWA\nHP8510B\nRD_ID\t\"OUTPIDEN;\"\nRD_ALIASES\t\"nwa;Nwa;empty;\"\n"
                          "RD_INST_ID\t\"8510B;8510b;;\"\nend\nTRIG\nRD_ID\t\"NONE\"\nRD_ALIASES\t\"trig;\"\n"
                          "RD_INST_ID\t\"x;\"\nend\nend\n"
                          "POWER_SUPPLY\nPSU\nRD_ALIASES\t\"orphan;\"\nRD_INST_ID\t\"x;\"\nBROKEN\n";

class Instrument : public BusFixture {
protected:
  void SetUp() override {
    BusFixture::SetUp();
    loadDefinitions(kDefs);
    addDevice(16, "nwa", "HEWLETT PACKARD,8510B,0,1.0");
  }
};

TEST_F(Instrument, IdentityTextAnywhereInTheReply) {
  CInstrument nwa("nwa", 1, 16);
  EXPECT_EQ(nwa.IsConnected(), 1);
  EXPECT_EQ(callNames(), (std::vector<std::string>{"ibdev", "ibclr", "ibwrt", "ibrd"}));
  CInstrument other("Nwa", 1, 16);
  EXPECT_EQ(other.IsConnected(), 0) << "the identification text is compared with its letter case";
  EXPECT_EQ(nwa.IdText(), "8510B");
  EXPECT_EQ(nwa.Name(), "nwa");
  EXPECT_GE(nwa.Device(), 1);
}

TEST_F(Instrument, EmptyIdentityOrTriggerIsTakenWithANotice) {
  CInstrument empty("empty", 1, 16);
  EXPECT_EQ(empty.IsConnected(), 1);
  ASSERT_EQ(notices_.size(), 1u);
  EXPECT_NE(notices_[0].find("empty"), std::string::npos);
  sim_->clearTranscript();
  CInstrument trig("trig", 1, 16);
  EXPECT_EQ(trig.IsConnected(), 1);
  EXPECT_EQ(callNames(), (std::vector<std::string>{"ibdev", "ibclr", "ibtrg", "ibrd"}));
  EXPECT_EQ(notices_.size(), 2u);
}

TEST_F(Instrument, UnresolvedAliasOpensOnly) {
  CInstrument orphan("orphan", 2, 16);
  EXPECT_EQ(orphan.IsConnected(), 0);
  CInstrument unknown("nobody", 1, 16);
  EXPECT_EQ(unknown.IsConnected(), 0);
  EXPECT_EQ(callNames(), (std::vector<std::string>{"ibdev", "ibdev"}));
  CInstrument absent("nwa", 1, 9);
  EXPECT_EQ(absent.IsConnected(), 0);
  EXPECT_EQ(absent.Device(), -1);
  EXPECT_EQ(absent.ReleaseDevice(), -1);
  EXPECT_EQ(absent.CheckIdentity(), -1);
}

TEST_F(Instrument, ReleaseGoesLocalThenOffline) {
  CInstrument nwa("nwa", 1, 16);
  sim_->clearTranscript();
  EXPECT_EQ(nwa.ReleaseDevice(), 0);
  EXPECT_EQ(callNames(), (std::vector<std::string>{"ibloc", "ibonl"}));
  EXPECT_EQ(calls("ibonl"), (std::vector<std::string>{"0"}));
  sim_->clearTranscript();
  EXPECT_EQ(nwa.ReleaseDevice(), -1) << "the descriptor is offline now";
  EXPECT_EQ(callNames(), (std::vector<std::string>{"ibloc"}));
}

TEST_F(Instrument, BuildCommandUsesTheSlots) {
  CInstrument nwa("nwa", 1, 16);
  struct Case {
    const char *text;
    std::vector<int> slots;
    const char *expected; // null: nothing built
  };
  SetSlotInteger(2, 2);
  SetSlotInteger(1, 7);
  SetSlotReal(3, 1e9);
  SetSlotText(4, "B");
  const Case cases[] = {
      {"CHAN%d;", {2}, "CHAN2;"},
      {"STAR %.3E;", {3}, "STAR 1.000E+09;"},
      {"%d,%d", {2, 2}, "2,2"},
      {"CALS%d;INP %c", {1, 4}, "CALS7;INP B"},
      {"%-4d|%05.1f|%lx", {2, 3, 1}, "2   |1000000000.0|7"},
      {"100%%", {}, "100%"},
      {"%s", {4}, nullptr},
      {"%n", {2}, nullptr},
      {"%d", {3}, nullptr},
      {"%d%d", {2}, nullptr},
      {"%d", {}, nullptr},
      {"CHAN", {2}, nullptr},
      {"%*d", {2}, nullptr},
      {"%p", {2}, nullptr},
      {"%hd", {2}, nullptr},
      {"%9999d", {2}, nullptr},
      {"%200d%200d", {2, 2}, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    CInstCommand record;
    record.id = SET_CHAN;
    record.text = c.text;
    for (int s : c.slots)
      record.slots[static_cast<std::size_t>(record.slotCount++)] = s;
    notices_.clear();
    const auto built = nwa.BuildCommand(record);
    if (c.expected == nullptr) {
      EXPECT_FALSE(built.has_value());
      ASSERT_EQ(notices_.size(), 1u);
      EXPECT_NE(notices_[0].find("SET_CHAN"), std::string::npos);
    } else {
      ASSERT_TRUE(built.has_value());
      EXPECT_EQ(*built, c.expected);
      EXPECT_TRUE(notices_.empty());
    }
  }
}

// A driver that answers every read with a canned text and remembers the requested size.
class CannedDriver : public platform::IGpibDriver {
public:
  std::string reply;
  long requested = 0;
  std::string written;
  int ibdev(int, int, int, int, int, int, platform::GpibStatus &st) override { return okStatus(st, 0), 1; }
  int ibwrt(int, const char *data, long count, platform::GpibStatus &st) override {
    written.assign(data, static_cast<std::size_t>(count));
    return okStatus(st, count);
  }
  int ibrd(int, char *buffer, long count, platform::GpibStatus &st) override {
    requested = count;
    const long n = std::min(count, static_cast<long>(reply.size()));
    reply.copy(buffer, static_cast<std::size_t>(n));
    reply.erase(0, static_cast<std::size_t>(n));
    return okStatus(st, n);
  }
  int ibclr(int, platform::GpibStatus &st) override { return okStatus(st, 0); }
  int ibloc(int, platform::GpibStatus &st) override { return okStatus(st, 0); }
  int ibonl(int, int, platform::GpibStatus &st) override { return okStatus(st, 0); }
  int ibtrg(int, platform::GpibStatus &st) override { return okStatus(st, 0); }

private:
  static int okStatus(platform::GpibStatus &st, long count) {
    st = {platform::kGpibStatusComplete, 0, count};
    return st.status;
  }
};

TEST(GpibPort, ReplySizesAndLongWrites) {
  auto canned = std::make_shared<CannedDriver>();
  platform::SetGpibDriver(canned);
  CGpibPort port;
  canned->reply = std::string(50, 'a');
  auto reply = port.GpibRead(1);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(*reply, std::string(50, 'a'));
  EXPECT_EQ(reply->c_str()[50], '\0');
  canned->reply = std::string(50, 'b') + "c";
  EXPECT_EQ(port.GpibRead(1)->size(), 50u);
  EXPECT_EQ(*port.GpibRead(1), "c");

  canned->reply = std::string(102656, '1');
  reply = port.GpibReadBlock(1, 401);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(canned->requested, 102656);
  EXPECT_EQ(reply->size(), 102656u);
  EXPECT_FALSE(port.GpibReadBlock(1, 402).has_value());
  EXPECT_FALSE(port.GpibReadBlock(1, 0).has_value());

  const std::string longCommand(200, 'X');
  EXPECT_EQ(port.GpibWrite(1, longCommand), 0);
  EXPECT_EQ(canned->written, longCommand);
  EXPECT_EQ(port.GpibWrite(1, std::string(256, 'X')), -1);
  platform::SetGpibDriver(nullptr);
}

TEST(GpibPort, NoDriverFailsEveryCallAndBindsAgain) {
  platform::SetGpibDriver(nullptr);
  ::setenv("VANTOR_GPIB", "none", 1);
  CGpibPort port;
  EXPECT_EQ(port.GpibOpen(16, "nwa"), -1);
  EXPECT_NE(port.Status().status & platform::kGpibStatusError, 0);
  EXPECT_EQ(port.Status().error, platform::kGpibErrorNoDriver);
  EXPECT_EQ(port.GpibWrite(1, "x"), -1);
  EXPECT_FALSE(port.GpibRead(1).has_value());
  EXPECT_EQ(port.GpibClear(1), -1);
  EXPECT_EQ(port.GpibLocal(1), -1);
  EXPECT_EQ(port.GpibOffline(1), -1);
  EXPECT_EQ(port.GpibTrigger(1), -1);
  ::setenv("VANTOR_GPIB", "sim", 1);
  EXPECT_EQ(port.GpibOpen(16, "nwa"), -1) << "the empty simulated bus has no device";
  EXPECT_EQ(port.Status().error, platform::kGpibErrorNoListener);
  ::unsetenv("VANTOR_GPIB");
  platform::SetGpibDriver(nullptr);
}

} // namespace
} // namespace vantor
