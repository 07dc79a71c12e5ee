// The network analyser: sweep settings, whole-sweep transfers in the BYTE and STREAM forms, and
// the display, calibration and sweep-setting commands of its vocabulary.
#pragma once

#include "vantor/instrument.h"
#include "vantor/sweep_record.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantor {

class CNetworkAnalyzer : public CInstrument {
public:
  CNetworkAnalyzer(std::string_view name, int address) : CInstrument(name, kKindAnalyzer, address) {}

  // Operations behind the exports.
  int SelectChannel(int channel);
  int ReadStartFreq(double &start);
  int ReadStopFreq(double &stop);
  int ReadNop(int &points);
  // A new record (zero-filled) with the transferred sweep, also copied into the caller's arrays
  // as CopySweep does; nothing when a step fails. points must be 1..401; the arrays must hold
  // points values (frequencies) and ports x ports x points values (real, imaginary).
  std::unique_ptr<CSweepRecord> ReadSweep(int points, int ports, double start, double stop,
                                          std::span<float> real, std::span<float> imaginary,
                                          std::span<float> frequencies);
  int ReadSParamAscii(const CSweepRecord &record, int commandId, SweepValues &first, SweepValues &second);
  int PrepareStreamRead(int senseId, int readId);
  int ReadSParamStream(int points, SweepValues &first, SweepValues &second);

  // Further queries; their failures are told to the notice sink.
  int ReadChannel(int &value);
  int ReadAverage(int &value);
  int ReadPowerS1(double &value);
  int ReadPowerS2(double &value);
  std::optional<std::string> ReadErrorText();
  int ReadScale(double &value);
  int ReadElectricalDelay(double &value);
  int ReadSmoothing(double &value);
  int ReadReference(double &value);
  int ReadAttenuation1(double &value);
  int ReadAttenuation2(double &value);
  int ShowLogMag(double &reference, double &scale);
  int ShowPhase(double &reference, double &scale);
  int ShowDelay(double &reference, double &scale);
  std::optional<std::string> ReadCalSetType();
  // flags[k-1]: 1 when set k's S11 calibration is defined, plus 2 when its S22 one is.
  int ReadCalSets(int &count, std::vector<int> &flags);
  std::unique_ptr<CSweepRecord> BuildFrequencyGrid();
  int SetSweepRange();
  int SetStartStop(double start, double stop);
  int SetPoints(int points);

  // The last values read.
  double StartFrequency() const { return start_; }
  double StopFrequency() const { return stop_; }
  int Points() const { return points_; }

  // The most calibration sets ReadCalSets takes from the definition.
  static constexpr int kMaxCalSets = 64;

private:
  // A query of the display table: its command, its "get" and its "read" texts.
  struct DisplayQuery {
    int id;
    const char *getText;
    const char *readText;
  };
  std::optional<std::string> displayQuery(const DisplayQuery &query);
  int readDisplayReal(const DisplayQuery &query, double &value);
  int readDisplayInteger(const DisplayQuery &query, int &value);
  int showDisplay(int id, const char *getText, double &reference, double &scale);
  // The sweep-setting query; a "NONE" text or a missing reply fails.
  int readSetting(int id, double &value);
  bool frequencyFlagSet() const;
  int sendSetter(int id);

  double start_ = 0.0;
  double stop_ = 0.0;
  int points_ = 0;
};

} // namespace vantor
