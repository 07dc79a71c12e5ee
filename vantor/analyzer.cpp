// Network analyser operations over the instrument base.
#include "vantor/analyzer.h"

#include "vantor/notice.h"

#include <climits>
#include <cmath>
#include <cstdlib>

namespace vantor {

namespace {

// The transfer forms that RD_SPAR_STREAM selects.
constexpr std::string_view kByteTransfer = "BYTE";
constexpr std::string_view kStreamTransfer = "STREAM";
// The comparison with this text is exact and case-sensitive, so a definition that says "set"
// counts as not set.
constexpr std::string_view kFrequencyFlagSet = "SET";
// ReadCalSets searches for this word anywhere in the type reply, so quotes or padding around it do
// not matter.
constexpr std::string_view kUndefinedCalSet = "UNDEFINED";
// Where the second value of a BYTE point reply starts.
constexpr std::size_t kSecondValueColumn = 25;
constexpr int kChannelOne = 1;
constexpr int kCalSetSlot = 1;
// SetPoints puts the point count into this same slot. Each user therefore fills the slot right
// before it sends its command.
constexpr int kChannelSlot = 2;
constexpr int kFrequencySlot = 3;

// Parses the number at the start of the text and ignores what follows it; text with no number
// gives 0, not an error. The copy into a string supplies the terminating null that strtod needs
// and a view does not guarantee.
double decimal(std::string_view text) { return std::strtod(std::string(text).c_str(), nullptr); }

// The BYTE blocks in the order they are read.
constexpr struct {
  // ReadSweep takes the first 1 or 4 rows, so S11 must stay first for a one-port sweep to read the
  // right block.
  int commandId;
  SParamBlock block;
} kByteBlocks[] = {{RD_S11_SPAR, kS11}, {RD_S12_SPAR, kS12}, {RD_S21_SPAR, kS21}, {RD_S22_SPAR, kS22}};

// The STREAM blocks: the sense command that selects each one.
constexpr struct {
  // The sense numbers do not follow the block order: SET_SENSE3 selects S12 and SET_SENSE2 selects
  // S21. Swapping the two rows' blocks would exchange forward and reverse transmission without any
  // error.
  int senseId;
  SParamBlock block;
} kStreamBlocks[] = {{SET_SENSE1, kS11}, {SET_SENSE3, kS12}, {SET_SENSE2, kS21}, {SET_SENSE4, kS22}};

} // namespace

bool CNetworkAnalyzer::frequencyFlagSet() const {
  const CInstCommand *flag = FindCommand(SET_FREQ_FLAG);
  return flag != nullptr && flag->text == kFrequencyFlagSet;
}

// A "NONE" command text counts as success here, because only Sent::Failed becomes -1.
int CNetworkAnalyzer::sendSetter(int id) { return SendCommand(id) == Sent::Failed ? -1 : 0; }

// Without the frequency flag this returns 0 and sends nothing, so a return of 0 does not prove
// that the channel was switched.
int CNetworkAnalyzer::SelectChannel(int channel) {
  if (!opened())
    return -1;
  if (!frequencyFlagSet())
    return 0;
  // The slot must be filled before the send, since the command text takes its number from it:
  // "CHAN%d;" with channel 2 goes out as "CHAN2;".
  SetSlotInteger(kChannelSlot, channel);
  return sendSetter(SET_CHAN);
}

int CNetworkAnalyzer::readSetting(int id, double &value) {
  value = 0.0;
  if (!opened())
    return -1;
  const auto reply = Query(id);
  if (!reply)
    return -1;
  value = decimal(*reply);
  return 0;
}

int CNetworkAnalyzer::ReadStartFreq(double &start) {
  if (readSetting(RD_START_FREQ, start) != 0)
    return -1;
  // The stored value changes only after a successful read, so a failed one keeps the earlier
  // frequency for SetSweepRange to use.
  start_ = start;
  return 0;
}

int CNetworkAnalyzer::ReadStopFreq(double &stop) {
  if (readSetting(RD_STOP_FREQ, stop) != 0)
    return -1;
  stop_ = stop;
  return 0;
}

int CNetworkAnalyzer::ReadNop(int &points) {
  points = 0;
  double value = 0.0;
  if (readSetting(RD_NOP, value) != 0)
    return -1;
  const double truncated = std::trunc(value);
  // The test is written as a negation so that NaN, for which both comparisons are false, is
  // rejected as well. The check must precede the cast, which is undefined for values outside the
  // range of int.
  if (!(truncated >= INT_MIN && truncated <= INT_MAX))
    return -1;
  points = static_cast<int>(truncated);
  points_ = points;
  return 0;
}

// Computes the frequency grid first, then fills the record block by block in the form named by
// RD_SPAR_STREAM, and copies to the caller last. When a transfer fails, frequencies is therefore
// already overwritten while real and imaginary are untouched.
std::unique_ptr<CSweepRecord> CNetworkAnalyzer::ReadSweep(int points, int ports, double start, double stop,
                                                          std::span<float> real, std::span<float> imaginary,
                                                          std::span<float> frequencies) {
  if (points < 1 || points > kMaxSweepPoints || frequencies.size() < static_cast<std::size_t>(points))
    return nullptr;
  auto record = std::make_unique<CSweepRecord>();
  record->ports = ports;
  record->points = points;
  record->start = start;
  record->stop = stop;
  FillFrequencies(*record);
  for (std::size_t i = 0; i < static_cast<std::size_t>(points); ++i)
    frequencies[i] = static_cast<float>(record->frequency[i]);

  const CInstCommand *form = FindCommand(RD_SPAR_STREAM);
  const std::string_view transfer = form != nullptr ? std::string_view(form->text) : std::string_view();
  // One port needs only S11 and two ports need all four blocks. Any other port count transfers no
  // block, and the record comes back with its frequencies alone.
  const std::size_t blocks = ports == 1 ? 1 : ports == 2 ? 4 : 0;
  if (transfer == kByteTransfer) {
    for (std::size_t b = 0; b < blocks; ++b) {
      const auto &step = kByteBlocks[b];
      if (ReadSParamAscii(*record, step.commandId, record->first[step.block], record->second[step.block]) !=
          0)
        return nullptr;
    }
  } else if (transfer == kStreamTransfer) {
    for (std::size_t b = 0; b < blocks; ++b) {
      const auto &step = kStreamBlocks[b];
      // The three steps depend on their order and stop at the first failure. RD_S11_SPAR is the
      // read command for every block, because the sense command sent before it decides which
      // parameter the reply holds.
      if (SelectChannel(kChannelOne) != 0 || PrepareStreamRead(step.senseId, RD_S11_SPAR) != 0 ||
          ReadSParamStream(points, record->first[step.block], record->second[step.block]) != 0)
        return nullptr;
    }
  } else {
    // Returning here skips CopySweep, so an unknown form leaves the caller's real and imaginary
    // arrays as they were.
    return record;
  }
  if (blocks > 0 && CopySweep(*record, frequencies, real, imaginary) != 0)
    return nullptr;
  return record;
}

// Sends one command and then reads one reply per point, each holding both values of that point. A
// two-port sweep of 5 points thus takes 4 commands and 20 replies.
int CNetworkAnalyzer::ReadSParamAscii(const CSweepRecord &record, int commandId, SweepValues &first,
                                      SweepValues &second) {
  const Sent sent = SendCommand(commandId);
  // With a "NONE" text nothing was asked, so waiting for replies would be wrong; the block keeps
  // the zeros of the new record.
  if (sent == Sent::NoneText)
    return 0;
  if (sent == Sent::Failed)
    return -1;
  const int points = std::min(record.points, kMaxSweepPoints);
  for (std::size_t i = 0; i < static_cast<std::size_t>(points); ++i) {
    const auto reply = ReadReply();
    if (!reply)
      return -1;
    // Parsing stops where the first number ends, so the second value further along the same reply
    // does not disturb it.
    first[i] = decimal(*reply);
    // A reply too short to hold the second value gives 0, never bytes of an earlier reply.
    second[i] = reply->size() > kSecondValueColumn
                    ? decimal(std::string_view(*reply).substr(kSecondValueColumn))
                    : 0.0;
  }
  return 0;
}

int CNetworkAnalyzer::PrepareStreamRead(int senseId, int readId) {
  const int order[] = {senseId, RD_FORMAT, SET_SENSE, SET_SWEEP, SET_WAIT, readId};
  for (int id : order) {
    // Only the four middle commands may be absent from the definition. Looking them up first
    // avoids the failure that SendCommand reports for a missing command; the sense and read
    // commands get no such allowance.
    const bool optional = id != senseId && id != readId;
    if (optional && FindCommand(id) == nullptr)
      continue;
    if (SendCommand(id) == Sent::Failed)
      return -1;
  }
  return 0;
}

// Splits one block of alternating values: for 2 points "1,2,3,4" gives first = 1, 3 and second =
// 2, 4. A missing block fails, but a block that ends early still returns 0 and leaves the
// remaining elements unchanged.
int CNetworkAnalyzer::ReadSParamStream(int points, SweepValues &first, SweepValues &second) {
  points = std::min(points, kMaxSweepPoints);
  const auto block = port_.GpibReadBlock(Device(), points);
  if (!block)
    return -1;
  std::string_view rest = *block;
  for (std::size_t i = 0; i < static_cast<std::size_t>(points); ++i) {
    std::size_t comma = rest.find(',');
    if (comma == std::string_view::npos)
      break;
    first[i] = decimal(rest.substr(0, comma));
    rest.remove_prefix(comma + 1);
    // No comma follows the very last value, so it is taken from the rest of the block instead of
    // being searched for.
    if (i + 1 == static_cast<std::size_t>(points)) {
      second[i] = decimal(rest);
      break;
    }
    comma = rest.find(',');
    if (comma == std::string_view::npos)
      break;
    second[i] = decimal(rest.substr(0, comma));
    rest.remove_prefix(comma + 1);
  }
  return 0;
}

// Tells a failed send with getText and a missing reply with readText. A "NONE" command also yields
// nothing, but without a notice.
std::optional<std::string> CNetworkAnalyzer::displayQuery(const DisplayQuery &query) {
  if (!opened())
    return std::nullopt;
  const Sent sent = SendCommand(query.id);
  if (sent == Sent::NoneText)
    return std::nullopt;
  if (sent == Sent::Failed) {
    VantorNotice(query.getText);
    return std::nullopt;
  }
  auto reply = ReadReply();
  if (!reply && query.readText != nullptr)
    VantorNotice(query.readText);
  return reply;
}

int CNetworkAnalyzer::readDisplayReal(const DisplayQuery &query, double &value) {
  value = 0.0;
  const auto reply = displayQuery(query);
  if (!reply)
    return -1;
  value = decimal(*reply);
  return 0;
}

// A value outside the range of int, or NaN, becomes 0 and still returns success, whereas ReadNop
// fails in that case.
int CNetworkAnalyzer::readDisplayInteger(const DisplayQuery &query, int &value) {
  double real = 0.0;
  value = 0;
  if (readDisplayReal(query, real) != 0)
    return -1;
  const double truncated = std::trunc(real);
  value = truncated >= INT_MIN && truncated <= INT_MAX ? static_cast<int>(truncated) : 0;
  return 0;
}

int CNetworkAnalyzer::ReadChannel(int &value) {
  return readDisplayInteger({RD_CHAN, "Cannot get Channel", "Cannot read Channel"}, value);
}
int CNetworkAnalyzer::ReadAverage(int &value) {
  return readDisplayInteger({RD_AVG, "Cannot get Average", "Cannot read Average"}, value);
}
int CNetworkAnalyzer::ReadPowerS1(double &value) {
  return readDisplayReal({RD_POWER_S1, "Cannot get PowerS1", "Cannot read PowerS1"}, value);
}
int CNetworkAnalyzer::ReadPowerS2(double &value) {
  return readDisplayReal({RD_POWER_S2, "Cannot get PowerS2", "Cannot read PowerS2"}, value);
}
std::optional<std::string> CNetworkAnalyzer::ReadErrorText() {
  return displayQuery({RD_ERROR, "Cannot get Error", nullptr});
}
int CNetworkAnalyzer::ReadScale(double &value) {
  return readDisplayReal({RD_SCALE, "Cannot get scale", "Cannot read scale"}, value);
}
int CNetworkAnalyzer::ReadElectricalDelay(double &value) {
  return readDisplayReal({RD_ELEC_DELAY, "Cannot get ElectricDelay", "Cannot read ElectricDelay"}, value);
}
int CNetworkAnalyzer::ReadSmoothing(double &value) {
  return readDisplayReal({RD_SMOOTHING, "Cannot get Smoothing", "Cannot read Smoothing"}, value);
}
int CNetworkAnalyzer::ReadReference(double &value) {
  return readDisplayReal({RD_REFV, "Cannot get reference", "Cannot read reference"}, value);
}
int CNetworkAnalyzer::ReadAttenuation1(double &value) {
  return readDisplayReal({RD_ATTEN1, "Cannot get Attenuation1", "Cannot read Attenuation1"}, value);
}
int CNetworkAnalyzer::ReadAttenuation2(double &value) {
  return readDisplayReal({RD_ATTEN2, "Cannot get Attenuation2", "Cannot read Attenuation2"}, value);
}
std::optional<std::string> CNetworkAnalyzer::ReadCalSetType() {
  return displayQuery({RD_CALSET_TYPE, "Cannot Get CalSetType", nullptr});
}

// Both outputs are zeroed first. If only the scale read fails, the caller gets -1 together with a
// reference that was really read.
int CNetworkAnalyzer::showDisplay(int id, const char *getText, double &reference, double &scale) {
  reference = 0.0;
  scale = 0.0;
  if (!opened())
    return -1;
  // A "NONE" display command leaves the display as it is; the two reads still run.
  if (SendCommand(id) == Sent::Failed) {
    VantorNotice(getText);
    return -1;
  }
  if (ReadReference(reference) != 0 || ReadScale(scale) != 0)
    return -1;
  return 0;
}

int CNetworkAnalyzer::ShowLogMag(double &reference, double &scale) {
  return showDisplay(RD_LOG_MAG, "Cannot Get LogMag", reference, scale);
}
int CNetworkAnalyzer::ShowPhase(double &reference, double &scale) {
  return showDisplay(RD_PHASE, "Cannot Get PHASE", reference, scale);
}
int CNetworkAnalyzer::ShowDelay(double &reference, double &scale) {
  return showDisplay(RD_DELAY, "Cannot Get Delay", reference, scale);
}

// NUM_CALSET is never sent: its own text holds the number of sets. For each set the port command
// selects the calibration and ReadCalSetType then asks for its type, so these two must stay
// paired.
int CNetworkAnalyzer::ReadCalSets(int &count, std::vector<int> &flags) {
  count = 0;
  flags.clear();
  if (!opened())
    return -1;
  const CInstCommand *number = FindCommand(NUM_CALSET);
  if (number == nullptr)
    return -1;
  if (number->text == kNoCommandText)
    return 0;
  const auto text = BuildCommand(*number);
  if (!text)
    return -1;
  const long sets = std::strtol(text->c_str(), nullptr, 10);
  // The limit is checked before the flags are sized, so a wrong number in the definition cannot
  // cause a huge allocation or an endless run of queries.
  if (sets > kMaxCalSets) {
    VantorNotice(Name() + ": NUM_CALSET names more than 64 calibration sets");
    return -1;
  }
  count = sets > 0 ? static_cast<int>(sets) : 0;
  flags.assign(static_cast<std::size_t>(count), 0);
  struct CalPort {
    int id;
    int bit;
    const char *failText;
  };
  static const CalPort ports[] = {{RD_S11_CALSET, 1, "Cannot read CalsetS11"},
                                  {RD_S22_CALSET, 2, "Cannot read CalsetS12"}};
  for (int k = 1; k <= count; ++k) {
    for (const CalPort &port : ports) {
      SetSlotInteger(kCalSetSlot, k);
      const Sent sent = SendCommand(port.id);
      // A "NONE" port command ends the whole scan successfully; count stays as announced, and
      // flags not reached yet stay 0.
      if (sent == Sent::NoneText)
        return 0;
      if (sent == Sent::Failed) {
        VantorNotice(port.failText);
        return -1;
      }
      const auto type = ReadCalSetType();
      if (!type)
        return -1;
      // Each port adds its bit at most once per set, so the sum acts as a bit mask: 1 + 2 = 3 when
      // both are defined.
      if (type->find(kUndefinedCalSet) == std::string::npos)
        flags[static_cast<std::size_t>(k - 1)] += port.bit;
    }
  }
  return 0;
}

// Asks the instrument for its present settings, which also refreshes the stored ones, and computes
// the grid without transferring any S-parameters.
std::unique_ptr<CSweepRecord> CNetworkAnalyzer::BuildFrequencyGrid() {
  double start = 0.0;
  double stop = 0.0;
  int points = 0;
  if (ReadStartFreq(start) != 0 || ReadStopFreq(stop) != 0 || ReadNop(points) != 0)
    return nullptr;
  if (points < 1 || points > kMaxSweepPoints)
    return nullptr;
  auto record = std::make_unique<CSweepRecord>();
  record->points = points;
  record->start = start;
  record->stop = stop;
  FillFrequencies(*record);
  return record;
}

// Works with the values last read or, before any read, with zeros. Like SelectChannel it does
// nothing and returns 0 without the frequency flag.
int CNetworkAnalyzer::SetSweepRange() {
  if (!opened())
    return -1;
  if (!frequencyFlagSet())
    return 0;
  if (SetStartStop(start_, stop_) != 0)
    return -1;
  return SetPoints(points_);
}

// Each limit is read first and its setter is sent only if that read fails. A readable limit stays
// as the instrument has it, and the argument is ignored.
int CNetworkAnalyzer::SetStartStop(double start, double stop) {
  double current = 0.0;
  if (ReadStartFreq(current) != 0) {
    SetSlotReal(kFrequencySlot, start);
    if (sendSetter(SET_START_FREQ) != 0)
      return -1;
  }
  if (ReadStopFreq(current) != 0) {
    SetSlotReal(kFrequencySlot, stop);
    if (sendSetter(SET_STOP_FREQ) != 0)
      return -1;
  }
  return 0;
}

int CNetworkAnalyzer::SetPoints(int points) {
  int current = 0;
  if (ReadNop(current) == 0)
    return 0;
  SetSlotInteger(kChannelSlot, points);
  return sendSetter(SET_NOP);
}

} // namespace vantor
