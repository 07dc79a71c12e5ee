// Power supply, power meter and multimeter against the simulated bus, and the reply parser.
#include "vantor/instruments.h"

#include "vantor/testing/instrument_fixture.h"

namespace vantor {
namespace {

TEST(ParseFirstNumber, Pieces) {
  struct Case {
    const char *reply;
    bool found;
    double value;
  };
  const Case cases[] = {
      {"+1.2345E+00,0", true, 1.2345},
      {"VOLT 12", true, 12},
      {"1E400 5", true, 5},
      {"1.5e3 7", true, 7},
      {"2D2", true, 200},
      {"3.0\r", true, 3.0},
      {"abc", false, 0},
      {"", false, 0},
      {"-.5E-1", true, -0.05},
      {"1E308", true, 1e308},
      {"9E308,1", true, 1},
      {"1E309 x", false, 0},
      {"1.2.3 4", true, 4},
      {"+ - .", false, 0},
      {"\t\n,7", true, 7},
      {"1E", false, 0},
      {"12V 3", true, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.reply);
    const auto value = ParseFirstNumber(c.reply);
    ASSERT_EQ(value.has_value(), c.found);
    if (c.found) {
      EXPECT_DOUBLE_EQ(*value, c.value);
    }
  }
}

class SimpleInstruments : public testing::BusFixture {
protected:
  void SetUp() override {
    BusFixture::SetUp();
    addDevice(5, "supply", "AGILENT,E3631A,0,2.1");
    addDevice(13, "meter", "HP437B").power = -10.5;
    auto &dmm = addDevice(22, "dmm", "HP34401A");
    dmm.volts = 1.25;
    dmm.amps = 0.003;
  }
  std::string defs(const std::string &supplyExtra, const std::string &meterExtra) {
    return "NWA\nHP8510B\nend\nend\nPOWER_SUPPLY\nE3631A\nRD_ID\t\"*IDN?;\"\n" + supplyExtra +
           "RD_ALIASES\t\"psu;\"\nRD_INST_ID\t\"E3631A;\"\nend\nend\n"
           "POWER_METER\nHP437B\nRD_ID\t\"*IDN?;\"\n" +
           meterExtra +
           "RD_ALIASES\t\"pm;\"\nRD_INST_ID\t\"437B;\"\nend\nend\n"
           "MULTIMETER\nHP34401A\nRD_ID\t\"*IDN?;\"\nRD_V\t\"VDC?;\"\nRD_I\t\"NONE\"\n"
           "RD_ALIASES\t\"dmm;\"\nRD_INST_ID\t\"34401A;\"\nend\nend\n";
  }
};

TEST_F(SimpleInstruments, PowerSupplySetsAndReads) {
  loadDefinitions(
      defs("SET_V\t\"VSET %d,%.3f;\"\tCH\tV\nGET_V\t\"VOUT? %d;\"\tCH\nGET_STATUS\t\"STAT? %d;\"\tCH\n"
           "GET_ERROR\t\"ERR?;\"\nSET_I\t\"NONE\"\nGET_I\t\"NONE\"\n",
           ""));
  CPowerSupply psu("psu", 5);
  ASSERT_EQ(psu.IsConnected(), 1);
  EXPECT_EQ(psu.SetVoltage(2, 5.5), 0);
  EXPECT_EQ(calls("ibwrt").back(), "VSET 2,5.500;");
  double v = 0;
  EXPECT_EQ(psu.SupplyReadVoltage(2, v), 0);
  EXPECT_DOUBLE_EQ(v, 5.5);
  int status = -1, error = -1;
  EXPECT_EQ(psu.QueryStatus(2, status), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(psu.QueryError(error), 0);
  EXPECT_EQ(error, 0);
  sim_->clearTranscript();
  EXPECT_EQ(psu.SetCurrent(1, 0.1), -1);
  EXPECT_EQ(psu.SupplyReadCurrent(1, v), -1);
  EXPECT_EQ(v, 0.0);
  EXPECT_EQ(psu.SetOverVoltage(1, 6), -1) << "a command missing from the definition fails";
  EXPECT_TRUE(sim_->transcript().empty());
}

TEST_F(SimpleInstruments, PowerMeterReadsEvenWithoutDbm) {
  loadDefinitions(defs("", "RD_DBM\t\"NONE\"\nRD_POWER\t\"MEAS?;\"\nSET_CH\t\"INP %c;\"\tCHA\n"));
  CPowerMeter pm("pm", 13);
  ASSERT_EQ(pm.IsConnected(), 1);
  double p = 0;
  sim_->clearTranscript();
  EXPECT_EQ(pm.ReadPower(p), 0);
  EXPECT_DOUBLE_EQ(p, -10.5);
  EXPECT_EQ(calls("ibwrt"), (std::vector<std::string>{"MEAS?;"}));
  EXPECT_EQ(pm.SetMeterChannel("Beta"), 0);
  EXPECT_EQ(calls("ibwrt").back(), "INP B;");

  loadDefinitions(defs("", "RD_DBM\t\"DBM;\"\nRD_POWER\t\"NONE\"\nSET_CH\t\"NONE\"\n"));
  CPowerMeter none("pm", 13);
  sim_->clearTranscript();
  EXPECT_EQ(none.ReadPower(p), -1);
  EXPECT_EQ(p, 0.0);
  EXPECT_EQ(none.SetMeterChannel("A"), 0);
  EXPECT_EQ(calls("ibwrt"), (std::vector<std::string>{"DBM;"}));
}

TEST_F(SimpleInstruments, MultimeterChecksItsIdentity) {
  loadDefinitions(defs("", ""));
  CSimpleInstrument dmm("dmm", 22);
  EXPECT_EQ(dmm.IsConnected(), 1);
  double v = 0;
  EXPECT_EQ(dmm.MeterReadVoltage(v), 0);
  EXPECT_DOUBLE_EQ(v, 1.25);
  EXPECT_EQ(dmm.MeterReadCurrent(v), -1) << "RD_I is \"NONE\": no value";
  sim_->device(22)->wrongId = true;
  CSimpleInstrument wrong("dmm", 22);
  EXPECT_EQ(wrong.IsConnected(), 0);
  CSimpleInstrument absent("dmm", 23);
  EXPECT_EQ(absent.MeterReadVoltage(v), -1);
}

} // namespace
} // namespace vantor
