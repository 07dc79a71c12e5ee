// The network analyser against the simulated bus: sweep settings, BYTE and STREAM transfers,
// the display and calibration queries.
#include "common/numeric/constants.h"
#include "vantor/analyzer.h"

#include "vantor/testing/instrument_fixture.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <map>

namespace vantor {
namespace {

// The delay of the simulated line in seconds. It turns the phase by 90 degrees at 1 GHz and by 180
// degrees at 2 GHz, so both the real and the imaginary part get tested.
constexpr double kTau = 0.25e-9;

// The commands of a simulated analyser, as VANTOR.DAT gives them; tests change single ones.
std::map<std::string, std::string> analyserCommands(const std::string &transfer) {
  // Each value is the rest of a definition line: the quoted command text and, for commands with a
  // format, a tab and the argument's name.
  std::map<std::string, std::string> c = {
      {"RD_ID", "\"OUTPIDEN;\""},
      {"SET_FREQ_FLAG", "\"SET\""},
      {"SET_CHAN", "\"CHAN%d;\"\tCH"},
      {"RD_START_FREQ", "\"STAR;OUTPACTI;\""},
      {"RD_STOP_FREQ", "\"STOP;OUTPACTI;\""},
      {"RD_NOP", "\"POIN;OUTPACTI;\""},
      {"RD_SPAR_STREAM", "\"" + transfer + "\""},
      {"RD_CHAN", "\"OUTPCHAN;\""},
      {"RD_REFV", "\"REFV;OUTPACTI;\""},
      {"RD_SCALE", "\"SCAL;OUTPACTI;\""},
      {"RD_LOG_MAG", "\"LOGM;\""},
      {"RD_PHASE", "\"NONE\""},
      {"NUM_CALSET", "\"3\""},
      {"RD_S11_CALSET", "\"CALS%d;\"\tCALSET"},
      {"RD_S22_CALSET", "\"CALS%d;\"\tCALSET"},
      {"RD_CALSET_TYPE", "\"OUTPCALT;\""},
      {"SET_START_FREQ", "\"STAR %.6E;\"\tF"},
      {"SET_NOP", "\"POIN %d;\"\tP"},
  };
  // In the BYTE form every S-parameter has its own query. In the STREAM form the sense commands
  // choose the parameter and RD_S11_SPAR alone asks for the data; SET_WAIT is left out, which
  // PrepareStreamRead must tolerate.
  if (transfer == "BYTE") {
    for (const char *s : {"11", "12", "21", "22"})
      c[std::string("RD_S") + s + "_SPAR"] = std::string("\"S") + s + ";OUTPDATA;\"";
  } else {
    c["SET_SENSE1"] = "\"S11;\"";
    c["SET_SENSE2"] = "\"S21;\"";
    c["SET_SENSE3"] = "\"S12;\"";
    c["SET_SENSE4"] = "\"S22;\"";
    c["RD_FORMAT"] = "\"FORM4;\"";
    c["SET_SWEEP"] = "\"SING;\"";
    c["RD_S11_SPAR"] = "\"OUTPFORM;\"";
  }
  return c;
}

// Writes one instrument section: its name, a line per command with keyword and text parted by a
// tab, then the alias, the identity and the closing "end".
std::string instrumentText(const std::string &name, const std::string &alias,
                           const std::map<std::string, std::string> &commands) {
  std::string text = name + "\n";
  for (const auto &[keyword, rest] : commands)
    text += keyword + "\t" + rest + "\n";
  return text + "RD_ALIASES\t\"" + alias + ";\"\nRD_INST_ID\t\"8510;\"\nend\n";
}

// Puts one simulated analyser at address 16 and keeps the arrays that stand for the caller's
// buffers, so a test can check them after the sweep as well as the returned record.
class Analyzer : public testing::BusFixture {
protected:
  void SetUp() override {
    BusFixture::SetUp();
    platform::SimDeviceConfig &c = addDevice(16, "nwa", "HP8510B");
    c.dut = platform::SimDutKind::Through;
    c.dutValue = kTau;
  }
  // The outer "NWA" and "end" enclose the instrument section. Tests that change commands call this
  // again and then construct a new analyser object.
  void define(const std::map<std::string, std::string> &commands) {
    loadDefinitions("NWA\n" + instrumentText("HP8510B", "nwa", commands) + "end\n");
  }
  // The arrays start at -1, a value these tests do not expect from a transfer, so an element that
  // was never written can be told from one written as 0.
  std::unique_ptr<CSweepRecord> sweep(CNetworkAnalyzer &nwa, int points, int ports) {
    freq_.assign(static_cast<std::size_t>(points), -1.0f);
    re_.assign(static_cast<std::size_t>(points * ports * ports), -1.0f);
    im_ = re_;
    return nwa.ReadSweep(points, ports, 1e9, 2e9, re_, im_, freq_);
  }
  std::vector<float> freq_, re_, im_;
};

// Fits only the 5-point sweep from 1 to 2 GHz, whose step is 1 GHz / 4 = 0.25 GHz. The line is
// matched, so the reflections must be exactly 0, while transmission is compared within a
// tolerance.
void expectThrough(const CSweepRecord &r) {
  for (int i = 0; i < r.points; ++i) {
    const double f = 1e9 + i * 0.25e9;
    // A lossless delay has magnitude 1 and phase -2 pi f tau; at 1 GHz this is -j, at 2 GHz it is
    // -1.
    const std::complex<double> t = std::exp(std::complex<double>(0, -2 * common::kPi * f * kTau));
    const auto k = static_cast<std::size_t>(i);
    EXPECT_DOUBLE_EQ(r.frequency[k], f);
    for (SParamBlock b : {kS21, kS12}) {
      EXPECT_NEAR(r.first[b][k], t.real(), 1e-12);
      EXPECT_NEAR(r.second[b][k], t.imag(), 1e-12);
    }
    for (SParamBlock b : {kS11, kS22}) {
      EXPECT_EQ(r.first[b][k], 0.0);
      EXPECT_EQ(r.second[b][k], 0.0);
    }
  }
}

TEST_F(Analyzer, SweepSettings) {
  define(analyserCommands("BYTE"));
  CNetworkAnalyzer nwa("nwa", 16);
  ASSERT_EQ(nwa.IsConnected(), 1);
  double start = 0, stop = 0;
  int points = 0;
  EXPECT_EQ(nwa.ReadStartFreq(start), 0);
  EXPECT_EQ(nwa.ReadStopFreq(stop), 0);
  EXPECT_EQ(nwa.ReadNop(points), 0);
  EXPECT_EQ(start, 1e9);
  EXPECT_EQ(stop, 2e9);
  EXPECT_EQ(points, 5);
  // Clearing the transcript drops the earlier queries, so the check below sees only what
  // SelectChannel writes.
  sim_->clearTranscript();
  EXPECT_EQ(nwa.SelectChannel(2), 0);
  EXPECT_EQ(calls("ibwrt"), (std::vector<std::string>{"CHAN2;"}));
  const auto grid = nwa.BuildFrequencyGrid();
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->points, 5);
  EXPECT_DOUBLE_EQ(grid->frequency[4], 2e9);
  // The setters run only for values that cannot be read.
  sim_->clearTranscript();
  // All three values can be read, so only the queries appear and neither "STAR %.6E;" nor "POIN
  // %d;" is sent.
  EXPECT_EQ(nwa.SetSweepRange(), 0);
  EXPECT_EQ(calls("ibwrt"), (std::vector<std::string>{"STAR;OUTPACTI;", "STOP;OUTPACTI;", "POIN;OUTPACTI;"}));
}

TEST_F(Analyzer, NoFrequencyFlagSelectsNothing) {
  auto commands = analyserCommands("BYTE");
  commands["SET_FREQ_FLAG"] = "\"NONE\"";
  define(commands);
  CNetworkAnalyzer nwa("nwa", 16);
  sim_->clearTranscript();
  EXPECT_EQ(nwa.SelectChannel(1), 0);
  EXPECT_TRUE(sim_->transcript().empty());
  // Lower case must not match, since the flag is compared exactly.
  commands["SET_FREQ_FLAG"] = "\"set\"";
  define(commands);
  CNetworkAnalyzer lower("nwa", 16);
  sim_->clearTranscript();
  EXPECT_EQ(lower.SelectChannel(1), 0);
  EXPECT_TRUE(sim_->transcript().empty());
}

TEST_F(Analyzer, ByteTransferOfTwoPorts) {
  define(analyserCommands("BYTE"));
  CNetworkAnalyzer nwa("nwa", 16);
  sim_->clearTranscript();
  const auto r = sweep(nwa, 5, 2);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(calls("ibwrt"),
            (std::vector<std::string>{"S11;OUTPDATA;", "S12;OUTPDATA;", "S21;OUTPDATA;", "S22;OUTPDATA;"}));
  // 4 blocks of 5 points, with one reply per point.
  EXPECT_EQ(calls("ibrd").size(), 20u);
  expectThrough(*r);
  // The caller's arrays: blocks S11, S12, S21, S22 of five values.
  EXPECT_FLOAT_EQ(re_[10], static_cast<float>(r->first[kS21][0]));
  // Index 19 is the last element: S22 is block 3, so 3 x 5 + 4 = 19. In the same way S21 begins at
  // 2 x 5 = 10.
  EXPECT_FLOAT_EQ(im_[19], static_cast<float>(r->second[kS22][4]));
  EXPECT_FLOAT_EQ(freq_[4], 2e9f);
}

TEST_F(Analyzer, StreamTransferOfTwoPorts) {
  define(analyserCommands("STREAM"));
  CNetworkAnalyzer nwa("nwa", 16);
  sim_->clearTranscript();
  const auto r = sweep(nwa, 5, 2);
  ASSERT_NE(r, nullptr);
  const std::vector<std::string> writes = calls("ibwrt");
  std::vector<std::string> senses;
  // Four characters beginning with S keep "S11;" and its kind but drop "SING;", which has five.
  for (const std::string &w : writes)
    if (w.size() == 4 && w[0] == 'S')
      senses.push_back(w);
  EXPECT_EQ(senses, (std::vector<std::string>{"S11;", "S12;", "S21;", "S22;"}));
  // The channel is selected again before every block, not once per sweep.
  EXPECT_EQ(std::count(writes.begin(), writes.end(), "CHAN1;"), 4);
  EXPECT_EQ(std::count(writes.begin(), writes.end(), "OUTPFORM;"), 4);
  // One read per block, against 20 in the BYTE form, because all points arrive in a single reply.
  EXPECT_EQ(calls("ibrd").size(), 4u);
  expectThrough(*r);

  // The same sweep read in the BYTE form gives the same values.
  define(analyserCommands("BYTE"));
  CNetworkAnalyzer byteForm("nwa", 16);
  const auto b = sweep(byteForm, 5, 2);
  ASSERT_NE(b, nullptr);
  // The comparison is exact, so any difference in how the two forms are split or parsed would
  // show, down to the last digit.
  for (int blk = 0; blk < 4; ++blk) {
    EXPECT_EQ(r->first[static_cast<std::size_t>(blk)], b->first[static_cast<std::size_t>(blk)]);
    EXPECT_EQ(r->second[static_cast<std::size_t>(blk)], b->second[static_cast<std::size_t>(blk)]);
  }
}

TEST_F(Analyzer, PadAndOnePoint) {
  sim_->device(16)->dut = platform::SimDutKind::Pad;
  sim_->device(16)->dutValue = 6;
  // The simulated device must hold as many points as the sweep asks for. A single point also
  // covers a grid whose stop frequency is never reached.
  sim_->device(16)->points = 1;
  define(analyserCommands("STREAM"));
  CNetworkAnalyzer nwa("nwa", 16);
  const auto r = sweep(nwa, 1, 1);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->frequency[0], 1e9);
  EXPECT_EQ(r->first[kS11][0], 0.0);
  sim_->device(16)->points = 5;
  const auto two = sweep(nwa, 5, 2);
  ASSERT_NE(two, nullptr);
  // A 6 dB pad passes 10^(-6/20) = 0.501187 of the amplitude with no phase shift.
  EXPECT_NEAR(two->first[kS21][2], 0.501187, 1e-6);
  EXPECT_NEAR(two->second[kS21][2], 0.0, 1e-12);
}

TEST_F(Analyzer, ShortRepliesAndCutBlocksLeaveZeros) {
  sim_->device(16)->shortByte = true;
  define(analyserCommands("BYTE"));
  CNetworkAnalyzer byteForm("nwa", 16);
  const auto b = sweep(byteForm, 5, 2);
  ASSERT_NE(b, nullptr);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_NE(b->first[kS21][i], 0.0);
    // The reply ends before the column of the second value, so that value is 0 while the first one
    // is kept.
    EXPECT_EQ(b->second[kS21][i], 0.0);
  }
  sim_->device(16)->shortByte = false;
  // Three values survive the cut: both of point 0 and the first of point 1. Points 2 to 4 must
  // therefore stay 0, and the sweep still succeeds.
  sim_->device(16)->streamCut = 3;
  define(analyserCommands("STREAM"));
  CNetworkAnalyzer stream("nwa", 16);
  const auto s = sweep(stream, 5, 2);
  ASSERT_NE(s, nullptr);
  EXPECT_NE(s->first[kS21][0], 0.0);
  EXPECT_NE(s->second[kS21][0], 0.0);
  EXPECT_NE(s->first[kS21][1], 0.0);
  for (std::size_t i = 2; i < 5; ++i) {
    EXPECT_EQ(s->first[kS21][i], 0.0);
    EXPECT_EQ(s->second[kS21][i], 0.0);
  }
}

TEST_F(Analyzer, FailuresDiscardTheSweep) {
  // Only the query containing "S21" times out. The two-port sweep fails at its third block, but
  // the one-port sweep asks for S11 alone and succeeds.
  sim_->device(16)->timeoutOn = "S21";
  define(analyserCommands("BYTE"));
  CNetworkAnalyzer nwa("nwa", 16);
  EXPECT_EQ(sweep(nwa, 5, 2), nullptr);
  EXPECT_EQ(sweep(nwa, 5, 1) != nullptr, true);
  // 402 is one above the largest sweep of 401 points, and 0 below is one under the smallest.
  EXPECT_EQ(sweep(nwa, 402, 1), nullptr);
  EXPECT_EQ(sweep(nwa, 0, 1), nullptr);
  // A form that is neither BYTE nor STREAM transfers nothing: frequencies only.
  auto commands = analyserCommands("ASCII");
  define(commands);
  CNetworkAnalyzer other("nwa", 16);
  sim_->clearTranscript();
  const auto r = sweep(other, 5, 2);
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(calls("ibwrt").empty());
  // The grid does not depend on a transfer: 1 GHz + 1 x 0.25 GHz.
  EXPECT_EQ(r->frequency[1], 1.25e9);
  EXPECT_EQ(re_[0], -1.0f) << "nothing transferred, nothing copied";
  // A "NONE" S-parameter query leaves its block 0.
  sim_->device(16)->timeoutOn.clear();
  commands = analyserCommands("BYTE");
  commands["RD_S12_SPAR"] = "\"NONE\"";
  define(commands);
  CNetworkAnalyzer none("nwa", 16);
  // The block with the "NONE" query is skipped and the ones after it are still read.
  const auto n = sweep(none, 5, 2);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->first[kS12][1], 0.0);
  EXPECT_NE(n->first[kS21][1], 0.0);
}

TEST_F(Analyzer, SettingsThatSayNoneFail) {
  auto commands = analyserCommands("BYTE");
  commands["RD_NOP"] = "\"NONE\"";
  commands["RD_START_FREQ"] = "\"NONE\"";
  define(commands);
  CNetworkAnalyzer nwa("nwa", 16);
  // The outputs start at -1 to show that a failed read sets them to 0 rather than leaving them
  // alone.
  int points = -1;
  double start = -1;
  EXPECT_EQ(nwa.ReadNop(points), -1);
  EXPECT_EQ(points, 0);
  EXPECT_EQ(nwa.ReadStartFreq(start), -1);
  EXPECT_EQ(start, 0.0);
  EXPECT_EQ(nwa.BuildFrequencyGrid(), nullptr);
}

TEST_F(Analyzer, DisplayQueriesTellTheSink) {
  define(analyserCommands("BYTE"));
  CNetworkAnalyzer nwa("nwa", 16);
  int channel = 0;
  ASSERT_EQ(nwa.SelectChannel(2), 0);
  EXPECT_EQ(nwa.ReadChannel(channel), 0);
  EXPECT_EQ(channel, 2);
  double reference = -1, scale = -1;
  EXPECT_EQ(nwa.ShowLogMag(reference, scale), 0);
  EXPECT_EQ(nwa.ShowPhase(reference, scale), 0) << "a NONE display command still reads both values";
  notices_.clear();
  double power = -1;
  // The definition has no such command, so two notices arrive in order: one naming the missing
  // command, then the text of the query itself.
  EXPECT_EQ(nwa.ReadPowerS1(power), -1);
  EXPECT_EQ(notices_, (std::vector<std::string>{"nwa: the definition has no RD_POWER_S1 command",
                                                "Cannot get PowerS1"}));
  // The timeout strikes while the command is being sent, so the "get" text is expected and not the
  // "read" text.
  sim_->device(16)->timeoutOn = "OUTPCHAN";
  notices_.clear();
  EXPECT_EQ(nwa.ReadChannel(channel), -1);
  EXPECT_EQ(notices_, (std::vector<std::string>{"Cannot get Channel"}));
  sim_->device(16)->timeoutOn = "LOGM";
  notices_.clear();
  // The display command itself fails, so reference and scale are not queried and only one notice
  // appears.
  EXPECT_EQ(nwa.ShowLogMag(reference, scale), -1);
  EXPECT_EQ(notices_, (std::vector<std::string>{"Cannot Get LogMag"}));
}

TEST_F(Analyzer, CalibrationSets) {
  sim_->device(16)->undefinedCalset = 2;
  define(analyserCommands("BYTE"));
  CNetworkAnalyzer nwa("nwa", 16);
  int count = 0;
  std::vector<int> flags;
  EXPECT_EQ(nwa.ReadCalSets(count, flags), 0);
  EXPECT_EQ(count, 3);
  // Sets 1 and 3 have both ports defined, 1 + 2 = 3; set 2 is undefined on both and gives 0.
  EXPECT_EQ(flags, (std::vector<int>{3, 0, 3}));
  sim_->device(16)->timeoutOn = "CALS";
  notices_.clear();
  // The very first port command fails, so the scan ends there with a single notice.
  EXPECT_EQ(nwa.ReadCalSets(count, flags), -1);
  EXPECT_EQ(notices_, (std::vector<std::string>{"Cannot read CalsetS11"}));

  auto commands = analyserCommands("BYTE");
  commands["NUM_CALSET"] = "\"NONE\"";
  define(commands);
  CNetworkAnalyzer none("nwa", 16);
  EXPECT_EQ(none.ReadCalSets(count, flags), 0);
  // The failed call before left count at 3, so this 0 shows that the count is reset.
  EXPECT_EQ(count, 0);
}

} // namespace
} // namespace vantor
