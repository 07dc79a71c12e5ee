// A simulated GPIB bus: instruments at primary addresses that answer the command vocabulary of
// examples/vantor/VANTOR.DAT, with a transcript of every call for tests and logs.
#pragma once

#include "platform/gpib/gpib_driver.h"

#include <array>
#include <complex>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The device under test of a simulated analyser.
enum class SimDutKind { Through, Pad, Load };

struct SimDeviceConfig {
  std::string kind = "nwa"; // nwa | supply | meter | dmm
  std::string id;           // reply to the identification query and to a trigger
  // Analyser sweep settings and device under test.
  double start = 1e9;
  double stop = 2e9;
  int points = 5;
  SimDutKind dut = SimDutKind::Through;
  double dutValue = 0.0;   // delay in s, attenuation in dB or load resistance in ohms
  int undefinedCalset = 0; // the calibration set that answers "UNDEFINED"
  // Meter readings.
  double power = 0.0;
  double volts = 0.0;
  double amps = 0.0;
  // Faults.
  std::string timeoutOn; // writes starting with this text time out
  bool wrongId = false;
  bool shortByte = false; // point replies of 20 characters
  int streamCut = -1;     // data blocks cut after this many commas
};

// The S-parameters (S11, S12, S21, S22) of a configured device under test at frequency f.
std::array<std::complex<double>, 4> SimSParameters(const SimDeviceConfig &config, double f);

class SimGpibDriver : public IGpibDriver {
public:
  SimGpibDriver() = default;

  void addDevice(int pad, const SimDeviceConfig &config);
  // The configuration of the device at pad, or null.
  SimDeviceConfig *device(int pad);
  // Reads "[device N]" sections; returns one notice per section that was skipped.
  std::vector<std::string> loadConfig(const std::string &path);

  // One line per call: "<descriptor> <call> [text or count]".
  const std::vector<std::string> &transcript() const { return transcript_; }
  void clearTranscript() { transcript_.clear(); }
  // Appends every transcript line to this file as well (empty: none).
  void setLogFile(std::string path) { logFile_ = std::move(path); }
  // Set values of a power supply channel, as recorded.
  double suppliedVolts(int pad, int channel) const;

  int ibdev(int board, int pad, int sad, int timeout, int eot, int eos, GpibStatus &st) override;
  int ibwrt(int ud, const char *data, long count, GpibStatus &st) override;
  int ibrd(int ud, char *buffer, long count, GpibStatus &st) override;
  int ibclr(int ud, GpibStatus &st) override;
  int ibloc(int ud, GpibStatus &st) override;
  int ibonl(int ud, int online, GpibStatus &st) override;
  int ibtrg(int ud, GpibStatus &st) override;

private:
  struct Device {
    SimDeviceConfig config;
    std::deque<std::string> replies;
    std::string active; // the function that OUTPACTI reports
    std::string sparam = "S11";
    int channel = 1;
    int calset = 0;
    std::map<int, double> setVolts, setAmps, overVolts, overAmps;
  };

  Device *deviceOf(int ud, GpibStatus &st);
  void record(int ud, std::string_view call, std::string_view detail = {});
  void runCommand(Device &d, std::string_view command);
  double frequencyAt(const Device &d, int i) const;
  void queuePointReplies(Device &d);
  void queueBlock(Device &d);
  static int fail(GpibStatus &st, int error);
  static int ok(GpibStatus &st, long count);

  std::map<int, Device> devices_;
  std::map<int, int> descriptors_; // descriptor -> pad, for descriptors still online
  int nextDescriptor_ = 1;
  std::vector<std::string> transcript_;
  std::string logFile_;
};

} // namespace platform
