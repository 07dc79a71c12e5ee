// The simulated bus: descriptors, replies, the analyser's closed forms, faults, configuration
// files and the choice of backend.
#include "platform/gpib/sim_gpib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>

namespace platform {
namespace {

// Exercises the simulated bus through its driver calls, and the choice of backend through
// environment variables. The SimBus fixture shares one driver and one status between its helpers,
// and the next bus call overwrites that status, so it has to be checked straight after the call it
// belongs to. The SimFiles fixture gives a test its own temporary directory and afterwards clears
// the settings and the bound driver. Expected readings are worked out from the formulas for a
// delay, an attenuator and a resistive load.
class SimBus : public ::testing::Test {
protected:
  int open(int pad) { return sim_.ibdev(kGpibBoard, pad, kGpibNoSecondary, kGpibTimeout3s, 1, 0, st_); }
  int write(int ud, const std::string &text) {
    return sim_.ibwrt(ud, text.data(), static_cast<long>(text.size()), st_);
  }
  std::string read(int ud, long count = 50) {
    std::string buffer(static_cast<std::size_t>(count), '\0');
    sim_.ibrd(ud, buffer.data(), count, st_);
    // Cut to the count the driver reports; a failed read reports 0 and gives an empty string, so a
    // test can call this just to look at st_.
    buffer.resize(static_cast<std::size_t>(st_.count));
    return buffer;
  }
  // Five points from 1 to 2 GHz lie 0.25 GHz apart. A delay of 0.25 ns turns the phase by a
  // quarter turn at 1 GHz and by half a turn at 2 GHz.
  SimDeviceConfig analyser() {
    SimDeviceConfig c;
    c.id = "HP8510B";
    c.start = 1e9;
    c.stop = 2e9;
    c.points = 5;
    c.dut = SimDutKind::Through;
    c.dutValue = 0.25e-9;
    return c;
  }

  SimGpibDriver sim_;
  GpibStatus st_;
};

TEST_F(SimBus, DescriptorsAndEmptyReads) {
  sim_.addDevice(16, analyser());
  const int ud = open(16);
  EXPECT_GE(ud, 1);
  EXPECT_EQ(st_.status & kGpibStatusError, 0);
  EXPECT_EQ(open(3), -1);
  EXPECT_NE(st_.status & kGpibStatusError, 0);
  // A second open of the same address gives a new descriptor, and the first one stays usable
  // below.
  EXPECT_NE(open(16), ud);

  // Nothing has been asked yet, so the queue is empty and the read ends as a time-out.
  read(ud);
  EXPECT_NE(st_.status & kGpibStatusError, 0);
  EXPECT_EQ(st_.error, kGpibErrorTimeout);

  write(ud, "OUTPIDEN;");
  // Reading 4 of the 7 characters leaves "10B" at the front of the queue; END comes with the piece
  // that finishes the reply.
  EXPECT_EQ(read(ud, 4), "HP85");
  EXPECT_EQ(read(ud, 50), "10B");
  EXPECT_NE(st_.status & kGpibStatusEnd, 0);

  // Going offline succeeds but forgets the descriptor, so the write and ibloc that follow must
  // fail.
  sim_.ibonl(ud, 0, st_);
  EXPECT_EQ(st_.status & kGpibStatusError, 0);
  write(ud, "OUTPIDEN;");
  EXPECT_NE(st_.status & kGpibStatusError, 0);
  sim_.ibloc(ud, st_);
  EXPECT_NE(st_.status & kGpibStatusError, 0);
  EXPECT_EQ(sim_.transcript().front(), "1 ibdev 16");
}

TEST_F(SimBus, IdentityAndTrigger) {
  SimDeviceConfig c = analyser();
  sim_.addDevice(16, c);
  c.wrongId = true;
  sim_.addDevice(17, c);
  const int good = open(16);
  const int wrong = open(17);
  // A trigger queues the identity by itself, with no command written.
  sim_.ibtrg(good, st_);
  EXPECT_EQ(read(good), "HP8510B");
  write(wrong, "*IDN?");
  EXPECT_EQ(read(wrong), "UNKNOWN DEVICE");
}

TEST_F(SimBus, SweepSettingsAndSetters) {
  sim_.addDevice(16, analyser());
  const int ud = open(16);
  // STAR without a value selects the start frequency, and OUTPACTI then reports whatever is
  // selected.
  write(ud, "STAR;OUTPACTI;");
  EXPECT_EQ(read(ud), "1000000000");
  write(ud, "POIN;OUTPACTI;");
  EXPECT_EQ(read(ud), "5");
  // A setter with a value leaves the selection alone, so the bare STOP is needed; without it
  // OUTPACTI would still answer for POIN.
  write(ud, "STOP 3.000000E+09;STOP;OUTPACTI;");
  EXPECT_EQ(read(ud), "3000000000");
  write(ud, "CHAN2;OUTPCHAN;");
  EXPECT_EQ(read(ud), "2");
}

TEST_F(SimBus, ByteRepliesFollowTheClosedForm) {
  sim_.addDevice(16, analyser());
  const int ud = open(16);
  write(ud, "S21;OUTPDATA;");
  for (int i = 0; i < 5; ++i) {
    const std::string reply = read(ud);
    ASSERT_GE(reply.size(), 26u);
    const double f = 1e9 + i * 0.25e9;
    const double phase = -2 * std::numbers::pi * f * 0.25e-9;
    EXPECT_NEAR(std::strtod(reply.c_str(), nullptr), std::cos(phase), 1e-12);
    // The imaginary part begins at column 25, behind the padded real part.
    EXPECT_NEAR(std::strtod(reply.c_str() + 25, nullptr), std::sin(phase), 1e-12);
  }
  // Five points queued five replies, so a sixth read finds nothing and times out.
  read(ud);
  EXPECT_EQ(st_.error, kGpibErrorTimeout);
  // A through reflects nothing, so S11 is exactly 0.
  write(ud, "S11;OUTPDATA;");
  EXPECT_EQ(std::strtod(read(ud).c_str(), nullptr), 0.0);
}

TEST_F(SimBus, StreamBlocksAndFaults) {
  SimDeviceConfig c = analyser();
  c.dut = SimDutKind::Pad;
  c.dutValue = 6;
  sim_.addDevice(16, c);
  // addDevice stored its own copy, so these faults reach device 17 and not device 16.
  c.streamCut = 3;
  c.shortByte = true;
  c.timeoutOn = "S22";
  sim_.addDevice(17, c);
  const int whole = open(16);
  const int faulty = open(17);
  write(whole, "S12;FORM4;SING;OUTPFORM;");
  const std::string block = read(whole, 5 * 256);
  // Five points of two parts make ten numbers and therefore nine commas.
  EXPECT_EQ(std::count(block.begin(), block.end(), ','), 9);
  // 6 dB is a voltage ratio of 10^(-6/20) = 0.501187.
  EXPECT_NEAR(std::strtod(block.c_str(), nullptr), 0.501187, 1e-6);

  write(faulty, "S12;OUTPFORM;");
  const std::string cut = read(faulty, 5 * 256);
  // The block stops where a fourth comma would go, so it holds four numbers.
  EXPECT_EQ(std::count(cut.begin(), cut.end(), ','), 3);
  write(faulty, "S12;OUTPDATA;");
  // The real part alone takes 21 characters here, so a reply of 20 ends inside it.
  EXPECT_EQ(read(faulty).size(), 20u);
  write(faulty, "S22;OUTPDATA;");
  // The time-out is left by the write itself, because its text begins with the configured "S22".
  EXPECT_EQ(st_.error, kGpibErrorTimeout);
  EXPECT_NE(st_.status & kGpibStatusError, 0);

  SimDeviceConfig load;
  load.dut = SimDutKind::Load;
  load.dutValue = 75;
  // (75 - 50) / (75 + 50) = 0.2.
  EXPECT_DOUBLE_EQ(SimSParameters(load, 1e9)[0].real(), 0.2);
}

TEST_F(SimBus, CalibrationAndOtherInstruments) {
  SimDeviceConfig c = analyser();
  c.undefinedCalset = 2;
  sim_.addDevice(16, c);
  SimDeviceConfig supply;
  supply.kind = "supply";
  sim_.addDevice(5, supply);
  SimDeviceConfig meter;
  meter.kind = "meter";
  meter.power = -10.5;
  sim_.addDevice(13, meter);
  const int nwa = open(16);
  write(nwa, "CALS1;OUTPCALT;");
  EXPECT_EQ(read(nwa), "FULL 2-PORT");
  write(nwa, "CALS2;OUTPCALT;");
  EXPECT_EQ(read(nwa), "UNDEFINED");
  const int psu = open(5);
  // The text before the comma is the channel and the text after it the value; VOUT? prints the
  // stored 5.25 without trailing zeros and appends ",0".
  write(psu, "VSET 1,5.250;VOUT? 1;");
  EXPECT_EQ(read(psu), "5.25,0");
  EXPECT_DOUBLE_EQ(sim_.suppliedVolts(5, 1), 5.25);
  write(psu, "STAT? 1;");
  EXPECT_EQ(read(psu), "0");
  const int pm = open(13);
  write(pm, "DBM;MEAS?;");
  EXPECT_EQ(read(pm), "-1.050000E+01");
}

class SimFiles : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so the pattern must be a modifiable
    // string.
    std::string pattern = (std::filesystem::temp_directory_path() / "gpib-sim-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    ::unsetenv("VANTOR_GPIB");
    ::unsetenv("VANTOR_GPIB_LOG");
    // The binding outlives a test; unless it is dropped, the next test would get this driver
    // whatever its own setting says.
    SetGpibDriver(nullptr);
  }
  std::string write(const std::string &name, const std::string &text) {
    std::ofstream(dir_ / name) << text;
    return (dir_ / name).string();
  }
  std::filesystem::path dir_;
};

TEST_F(SimFiles, ConfigSectionsAndBadOnesSkipped) {
  const std::string path =
      write("sim.ini", "[device 16]\nkind = nwa\nid = HP8510B\ndut = pad 6\npoints = 3\n"
                       "[device 99]\nkind = nwa\n[device 5]\nkind = toaster\n"
                       "[device 6]\npoints = many\n[other]\nx = 1\n[device 13]\nkind = meter\n"
                       "power = -3\n");
  SimGpibDriver sim;
  const auto notices = sim.loadConfig(path);
  // One notice each for address 99, the kind "toaster", the points value "many" and the section
  // "other"; devices 16 and 13 still load.
  EXPECT_EQ(notices.size(), 4u);
  ASSERT_NE(sim.device(16), nullptr);
  EXPECT_EQ(sim.device(16)->points, 3);
  EXPECT_EQ(sim.device(16)->dut, SimDutKind::Pad);
  EXPECT_EQ(sim.device(5), nullptr);
  EXPECT_EQ(sim.device(6), nullptr);
  ASSERT_NE(sim.device(13), nullptr);
  EXPECT_EQ(sim.device(13)->power, -3);
  EXPECT_EQ(sim.loadConfig((dir_ / "missing.ini").string()).size(), 1u);
}

TEST_F(SimFiles, BackendChoiceFollowsTheSetting) {
  GpibStatus st;
  std::string notice;
  ::setenv("VANTOR_GPIB", "none", 1);
  // Clears a binding left from before, which would be returned without a look at the variable.
  SetGpibDriver(nullptr);
  EXPECT_EQ(BindGpibDriver(st, notice), nullptr);
  EXPECT_NE(st.status & kGpibStatusError, 0);
  EXPECT_EQ(st.error, kGpibErrorNoDriver);
  EXPECT_TRUE(notice.empty());

  ::setenv("VANTOR_GPIB", "ni488", 1);
  EXPECT_EQ(BindGpibDriver(st, notice), nullptr);
  EXPECT_FALSE(notice.empty());
  notice.clear();
  EXPECT_EQ(BindGpibDriver(st, notice), nullptr);
  EXPECT_TRUE(notice.empty()) << "the same unknown value is reported once";

  const std::string log = (dir_ / "bus.log").string();
  ::setenv("VANTOR_GPIB", ("sim:" + write("sim.ini", "[device 7]\nkind = dmm\nid = DMM\n")).c_str(), 1);
  ::setenv("VANTOR_GPIB_LOG", log.c_str(), 1);
  auto driver = BindGpibDriver(st, notice);
  ASSERT_NE(driver, nullptr);
  EXPECT_EQ(driver->ibdev(0, 7, 0, kGpibTimeout3s, 1, 0, st), 1);
  EXPECT_EQ(driver->ibdev(0, 8, 0, kGpibTimeout3s, 1, 0, st), -1);
  // The log can be read while the driver still exists, because its file is closed again after each
  // line.
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  // The failed open is logged too, with -1 in the descriptor's place.
  EXPECT_EQ(text.str(), "1 ibdev 7\n-1 ibdev 8\n");
  // Bound once: a later change of the setting applies after the binding is forgotten.
  ::setenv("VANTOR_GPIB", "none", 1);
  EXPECT_EQ(BindGpibDriver(st, notice), driver);
  SetGpibDriver(nullptr);
  EXPECT_EQ(BindGpibDriver(st, notice), nullptr);
}

} // namespace
} // namespace platform
