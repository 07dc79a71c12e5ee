// The simulated bus: instruments that answer our command vocabulary from their configuration. It
// stands in for the GPIB hardware driver, which this build does not have.
#include "platform/gpib/sim_gpib.h"

#include "platform/byte_order_mark.h"
#include "platform/ini.h"
#include "platform/safe_file.h"
#include "platform/standin.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <numbers>
#include <sstream>

// Plays a GPIB bus in memory. Devices are kept by address, each with its configuration and a queue
// of replies, and come from loadConfig or addDevice; ibdev then hands out descriptors that stand
// for an address. ibwrt splits its text at semicolons and gives the pieces to runCommand, which
// changes settings or queues replies, and ibrd takes those from the front of the queue. Measured
// values are computed from the configured network, so equal settings give equal readings. Bus
// calls are noted in a transcript and leave their outcome in the caller's status.
ORV_STANDIN(gpib_hardware_driver);

namespace platform {

namespace {

constexpr double kReferenceOhms = 50.0;
// Highest device address a configuration file may use.
constexpr int kMaxAddress = 30;
// Width of the real part in a point reply; the imaginary part starts right after it.
constexpr int kPointReplyColumn = 25;
// Less than the 21 characters that the shortest "%.15E" number takes, so a shortened reply ends
// inside its real part.
constexpr std::size_t kShortPointReply = 20;

// Long enough for the formats used here: "%.15E" takes at most 23 characters.
std::string formatNumber(const char *format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string trim(std::string_view s) {
  const std::size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos)
    return {};
  const std::size_t e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

std::string lower(std::string s) {
  // The cast matters because tolower is undefined for negative char values other than EOF.
  for (char &c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The number must run to the end of the text: "5x", an empty text and "inf" are refused. On
// failure out keeps its value, so a bad argument leaves the earlier setting in place.
bool parseDouble(const std::string &text, double &out) {
  if (text.empty())
    return false;
  char *end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || *end != '\0' || !std::isfinite(v))
    return false;
  out = v;
  return true;
}

// Goes through parseDouble, so "1e3" gives 1000 and "5.0" gives 5, while "2.5" is refused. The
// limit of 1e9 keeps the cast inside the range of int.
bool parseInt(const std::string &text, int &out) {
  double v = 0;
  if (!parseDouble(text, v) || v != std::floor(v) || std::abs(v) > 1e9)
    return false;
  out = static_cast<int>(v);
  return true;
}

// Applies one "key = value" of a device section; false when the value is not understood.
bool applySetting(SimDeviceConfig &c, const std::string &key, const std::string &value) {
  const std::string k = lower(key);
  if (k == "kind") {
    // Stored before it is checked; on false the caller throws the whole configuration away.
    c.kind = lower(value);
    return c.kind == "nwa" || c.kind == "supply" || c.kind == "meter" || c.kind == "dmm";
  }
  if (k == "id") {
    c.id = value;
    return true;
  }
  if (k == "timeout_on") {
    c.timeoutOn = value;
    return true;
  }
  if (k == "dut") {
    std::istringstream in(value);
    std::string form, number;
    in >> form >> number;
    form = lower(form);
    // Takes a form and a number, as in "pad 6"; a form without its number is refused here.
    if (!parseDouble(number, c.dutValue))
      return false;
    if (form == "through")
      c.dut = SimDutKind::Through;
    else if (form == "pad")
      c.dut = SimDutKind::Pad;
    else if (form == "load")
      c.dut = SimDutKind::Load;
    else
      return false;
    // A load of 0 ohms or more keeps the divisor in SimSParameters at 50 or above, so it cannot
    // become zero.
    return c.dut != SimDutKind::Load || c.dutValue >= 0;
  }
  struct RealKey {
    const char *name;
    // A pointer to member lets one loop fill whichever field the row names, so a new numeric key
    // needs just one more row.
    double SimDeviceConfig::*field;
  };
  static const RealKey reals[] = {{"start", &SimDeviceConfig::start},
                                  {"stop", &SimDeviceConfig::stop},
                                  {"power", &SimDeviceConfig::power},
                                  {"volts", &SimDeviceConfig::volts},
                                  {"amps", &SimDeviceConfig::amps}};
  for (const RealKey &r : reals)
    if (k == r.name)
      return parseDouble(value, c.*(r.field));
  struct IntKey {
    const char *name;
    int SimDeviceConfig::*field;
  };
  static const IntKey ints[] = {{"points", &SimDeviceConfig::points},
                                {"undefined_calset", &SimDeviceConfig::undefinedCalset},
                                {"stream_cut", &SimDeviceConfig::streamCut}};
  for (const IntKey &i : ints)
    if (k == i.name)
      return parseInt(value, c.*(i.field));
  struct FlagKey {
    const char *name;
    bool SimDeviceConfig::*field;
  };
  static const FlagKey flags[] = {{"wrong_id", &SimDeviceConfig::wrongId},
                                  {"short_byte", &SimDeviceConfig::shortByte}};
  for (const FlagKey &f : flags)
    if (k == f.name) {
      // Flags are written as whole numbers: 0 is off, another integer is on, and a word such as
      // "yes" is refused.
      int v = 0;
      if (!parseInt(value, v))
        return false;
      c.*(f.field) = v != 0;
      return true;
    }
  // An unknown key counts as a bad value, so a misspelt key makes loadConfig skip its section.
  return false;
}

} // namespace

// Returns S11, S12, S21, S22 in that order; sparamIndex relies on it.
std::array<std::complex<double>, 4> SimSParameters(const SimDeviceConfig &config, double f) {
  using C = std::complex<double>;
  switch (config.dut) {
  case SimDutKind::Through: {
    // A pure delay has magnitude 1 and phase -2*pi*f*delay: 0.25 ns at 1 GHz gives -pi/2, so t is
    // about -i.
    const C t = std::exp(C(0.0, -2.0 * std::numbers::pi * f * config.dutValue));
    return {C(0), t, t, C(0)};
  }
  case SimDutKind::Pad: {
    // Decibels of attenuation become a voltage ratio, hence the 20: 20 dB gives 0.1.
    const C t(std::pow(10.0, -config.dutValue / 20.0), 0.0);
    return {C(0), t, t, C(0)};
  }
  case SimDutKind::Load:
    // The reflection of a resistor against 50 ohms: 50 gives 0, 75 gives 0.2 and a short of 0 ohms
    // gives -1. Nothing is transmitted.
    return {C((config.dutValue - kReferenceOhms) / (config.dutValue + kReferenceOhms), 0.0), C(0), C(0),
            C(0)};
  }
  return {};
}

// Replaces whatever is at the address, queued replies and settings included. Open descriptors go
// on working, because they hold the address and not the device.
void SimGpibDriver::addDevice(int pad, const SimDeviceConfig &config) {
  Device d;
  d.config = config;
  devices_[pad] = std::move(d);
}

// Points at the live configuration, so a change made through it affects the next command; null
// when the address is empty.
SimDeviceConfig *SimGpibDriver::device(int pad) {
  const auto it = devices_.find(pad);
  return it == devices_.end() ? nullptr : &it->second.config;
}

double SimGpibDriver::suppliedVolts(int pad, int channel) const {
  const auto it = devices_.find(pad);
  if (it == devices_.end())
    return 0.0;
  // Looked up with find, so asking about a channel that was not set adds no entry and answers 0.
  const auto v = it->second.setVolts.find(channel);
  return v == it->second.setVolts.end() ? 0.0 : v->second;
}

std::vector<std::string> SimGpibDriver::loadConfig(const std::string &path) {
  std::vector<std::string> notices;
  std::string contents;
  if (ReadBoundedFile(path, kInputFileLimit, contents) != ReadStatus::kOk) {
    notices.push_back("simulation file " + path + " cannot be read; the bus is empty");
    return notices;
  }
  // Must come before the scan: with the mark in front, a header on the first line would not begin
  // with '['.
  DropByteOrderMark(contents);
  std::stringstream text(contents);
  const IniDocument doc = IniDocument::parse(text.str());
  // The parsed document supplies the values, while this second pass over the text finds the
  // headers in file order, so that bad ones can be reported.
  std::istringstream lines(text.str());
  for (std::string line; std::getline(lines, line);) {
    const std::string t = trim(line);
    if (t.size() < 2 || t.front() != '[' || t.back() != ']')
      continue;
    const std::string name = trim(std::string_view(t).substr(1, t.size() - 2));
    std::istringstream words(name);
    std::string word, address, extra;
    words >> word >> address >> extra;
    int pad = -1;
    // extra catches a third word, as in "[device 5 b]". "[Device 7]" passes, because the case of
    // the word does not matter.
    if (lower(word) != "device" || !extra.empty() || !parseInt(address, pad) || pad < 0 ||
        pad > kMaxAddress) {
      notices.push_back("simulation section [" + name + "] skipped: not \"device N\" with N in 0..30");
      continue;
    }
    SimDeviceConfig config;
    std::string bad;
    // Later keys are still tried after a bad one, so the notice names the last bad key; the
    // section then adds no device.
    for (const auto &[key, value] : doc.section(name))
      if (!applySetting(config, key, value))
        bad = key;
    if (!bad.empty()) {
      notices.push_back("simulation section [" + name + "] skipped: bad value of " + bad);
      continue;
    }
    addDevice(pad, config);
  }
  return notices;
}

// A time-out sets both bits, 0x8000 | 0x4000 = 0xC000; other errors set the error bit alone.
// Returning the status lets a call end with "return fail(...)".
int SimGpibDriver::fail(GpibStatus &st, int error) {
  st.status = kGpibStatusError | (error == kGpibErrorTimeout ? kGpibStatusTimeout : 0);
  st.error = error;
  st.count = 0;
  return st.status;
}

int SimGpibDriver::ok(GpibStatus &st, long count) {
  st.status = kGpibStatusComplete;
  st.error = 0;
  st.count = count;
  return st.status;
}

void SimGpibDriver::record(int ud, std::string_view call, std::string_view detail) {
  std::string line = std::to_string(ud) + " " + std::string(call);
  if (!detail.empty())
    line += " " + std::string(detail);
  transcript_.push_back(line);
  if (!logFile_.empty()) {
    // Opened for appending and closed again for each line, so the log is complete up to the latest
    // call even while the program runs.
    std::ofstream log(logFile_, std::ios::app);
    log << line << '\n';
  }
}

// On an unknown descriptor st is already filled in, so callers just return st.status. at() finds
// its entry because ibdev maps only addresses that have a device, and these methods remove none.
SimGpibDriver::Device *SimGpibDriver::deviceOf(int ud, GpibStatus &st) {
  const auto it = descriptors_.find(ud);
  if (it == descriptors_.end()) {
    fail(st, kGpibErrorBadDescriptor);
    return nullptr;
  }
  return &devices_.at(it->second);
}

int SimGpibDriver::ibdev(int board, int pad, int sad, int, int, int, GpibStatus &st) {
  const bool present = board == kGpibBoard && sad == kGpibNoSecondary && devices_.count(pad) != 0;
  // The counter moves on only for a successful open, and a number is not handed out again after
  // ibonl has closed it.
  const int ud = present ? nextDescriptor_++ : -1;
  // Recorded before the failure return, so a search for an absent device shows up as "-1 ibdev 8".
  record(ud, "ibdev", std::to_string(pad));
  if (!present) {
    fail(st, kGpibErrorNoListener);
    return -1;
  }
  descriptors_[ud] = pad;
  ok(st, 0);
  return ud;
}

int SimGpibDriver::ibwrt(int ud, const char *data, long count, GpibStatus &st) {
  // A negative count is treated as 0, which gives an empty text.
  const std::string text(data, data + (count > 0 ? count : 0));
  record(ud, "ibwrt", text);
  Device *d = deviceOf(ud, st);
  if (d == nullptr)
    return st.status;
  // Tests whether the text begins with the configured command, before anything is run: "S22" stops
  // "S22;OUTPDATA;" but not "FORM4;S22;".
  if (!d->config.timeoutOn.empty() && text.rfind(d->config.timeoutOn, 0) == 0)
    return fail(st, kGpibErrorTimeout);
  std::size_t start = 0;
  // For "S21;OUTPDATA;" (13 characters) start goes 0, 4, 13: the last pass finds an empty piece,
  // skips it and sets start to 14, which ends the loop. The <= makes that pass harmless, since
  // substr accepts a start equal to the size.
  while (start <= text.size()) {
    std::size_t semi = text.find(';', start);
    if (semi == std::string::npos)
      semi = text.size();
    const std::string command = trim(std::string_view(text).substr(start, semi - start));
    if (!command.empty())
      runCommand(*d, command);
    start = semi + 1;
  }
  return ok(st, static_cast<long>(text.size()));
}

int SimGpibDriver::ibrd(int ud, char *buffer, long count, GpibStatus &st) {
  Device *d = deviceOf(ud, st);
  // An empty queue answers as a time-out, the way a silent instrument would; a count of 0 or less
  // does the same and leaves the queue alone.
  if (d == nullptr || d->replies.empty() || count <= 0) {
    record(ud, "ibrd", "0");
    return d == nullptr ? st.status : fail(st, kGpibErrorTimeout);
  }
  std::string &reply = d->replies.front();
  const std::size_t n = std::min(reply.size(), static_cast<std::size_t>(count));
  reply.copy(buffer, n);
  record(ud, "ibrd", std::to_string(n));
  // Worked out before the queue changes, because reply refers to the front element and is gone
  // after pop_front.
  const bool whole = n == reply.size();
  if (whole)
    d->replies.pop_front();
  else
    reply.erase(0, n);
  // ok overwrites the status word, so END has to be added after it; a partly read reply ends
  // without END and its rest waits for the next read.
  ok(st, static_cast<long>(n));
  if (whole)
    st.status |= kGpibStatusEnd;
  return st.status;
}

int SimGpibDriver::ibclr(int ud, GpibStatus &st) {
  record(ud, "ibclr");
  Device *d = deviceOf(ud, st);
  if (d == nullptr)
    return st.status;
  // Drops unread replies only; sweep settings, selections and set voltages survive a clear.
  d->replies.clear();
  return ok(st, 0);
}

int SimGpibDriver::ibloc(int ud, GpibStatus &st) {
  record(ud, "ibloc");
  return deviceOf(ud, st) == nullptr ? st.status : ok(st, 0);
}

int SimGpibDriver::ibonl(int ud, int online, GpibStatus &st) {
  record(ud, "ibonl", std::to_string(online));
  if (deviceOf(ud, st) == nullptr)
    return st.status;
  // Forgets this descriptor but not the device, whose settings and waiting replies are there for
  // the next open. A non-zero online changes nothing.
  if (online == 0)
    descriptors_.erase(ud);
  return ok(st, 0);
}

int SimGpibDriver::ibtrg(int ud, GpibStatus &st) {
  record(ud, "ibtrg");
  Device *d = deviceOf(ud, st);
  if (d == nullptr)
    return st.status;
  d->replies.push_back(d->config.wrongId ? "UNKNOWN DEVICE" : d->config.id);
  return ok(st, 0);
}

double SimGpibDriver::frequencyAt(const Device &d, int i) const {
  const SimDeviceConfig &c = d.config;
  // A single point would make the divisor below zero.
  if (c.points <= 1)
    return c.start;
  // Both ends are included: 1 to 2 GHz in 5 points puts i = 1 at 1.25 GHz and i = 4 at 2 GHz.
  return c.start + i * (c.stop - c.start) / (c.points - 1);
}

namespace {

int sparamIndex(const std::string &name) {
  static const char *const names[] = {"S11", "S12", "S21", "S22"};
  for (int i = 0; i < 4; ++i)
    if (name == names[i])
      return i;
  // Other names fall back to S11; runCommand stores just the four listed ones.
  return 0;
}

} // namespace

void SimGpibDriver::queuePointReplies(Device &d) {
  const int index = sparamIndex(d.sparam);
  for (int i = 0; i < d.config.points; ++i) {
    const std::complex<double> s =
        SimSParameters(d.config, frequencyAt(d, i))[static_cast<std::size_t>(index)];
    std::string reply = formatNumber("%.15E", s.real());
    // The real part has at most 23 characters, so this pads and does not cut, leaving at least two
    // blanks before the imaginary part.
    reply.resize(kPointReplyColumn, ' ');
    reply += formatNumber("%.15E", s.imag());
    if (d.config.shortByte)
      reply.resize(kShortPointReply);
    d.replies.push_back(reply);
  }
}

void SimGpibDriver::queueBlock(Device &d) {
  const int index = sparamIndex(d.sparam);
  std::string block;
  int commas = 0;
  for (int i = 0; i < d.config.points; ++i) {
    const std::complex<double> s =
        SimSParameters(d.config, frequencyAt(d, i))[static_cast<std::size_t>(index)];
    for (double part : {s.real(), s.imag()}) {
      if (!block.empty()) {
        // Checked before the comma is added, so a cut block ends on a complete number: a limit of
        // 3 leaves four numbers, a limit of 0 leaves one. A negative limit means no cut.
        if (d.config.streamCut >= 0 && commas >= d.config.streamCut) {
          d.replies.push_back(block);
          return;
        }
        block += ',';
        ++commas;
      }
      block += formatNumber("%.15E", part);
    }
  }
  d.replies.push_back(block);
}

void SimGpibDriver::runCommand(Device &d, std::string_view command) {
  const std::string text(command);
  // Compared whole before the split below, which would stop at the digit and turn "S21" into "S"
  // with the argument "21".
  if (text == "S11" || text == "S12" || text == "S21" || text == "S22") {
    d.sparam = text;
    return;
  }
  std::size_t headEnd = 0;
  // Letters, '*' and '?' form the head, so "CHAN2" splits into "CHAN" and "2", and "VSET 1,5.250"
  // into "VSET" and "1,5.250".
  while (headEnd < text.size() && (std::isalpha(static_cast<unsigned char>(text[headEnd])) ||
                                   text[headEnd] == '*' || text[headEnd] == '?'))
    ++headEnd;
  const std::string head = text.substr(0, headEnd);
  const std::string arg = trim(std::string_view(text).substr(headEnd));
  const SimDeviceConfig &c = d.config;
  auto reply = [&d](std::string r) { d.replies.push_back(std::move(r)); };
  // Reads the part before the comma, or the whole argument when there is none; text that is not a
  // whole number becomes channel 0.
  auto channelArg = [&arg]() {
    int ch = 0;
    const std::size_t comma = arg.find(',');
    return parseInt(trim(std::string_view(arg).substr(0, comma)), ch) ? ch : 0;
  };
  // Without a comma or a readable number the value is 0, so "VSET 1" sets channel 1 to 0.
  auto valueArg = [&arg]() {
    double v = 0;
    const std::size_t comma = arg.find(',');
    return comma != std::string::npos && parseDouble(trim(std::string_view(arg).substr(comma + 1)), v) ? v
                                                                                                       : 0.0;
  };
  using Handler = std::function<void()>;
  // Rebuilt for each command because the handlers refer to this call's d, arg and c; they must not
  // outlive it. Since c refers to d.config, queries see what earlier setters changed.
  const std::map<std::string, Handler> handlers = {
      {"OUTPIDEN", [&] { reply(c.wrongId ? "UNKNOWN DEVICE" : c.id); }},
      {"*IDN?", [&] { reply(c.wrongId ? "UNKNOWN DEVICE" : c.id); }},
      {"CHAN", [&] { parseInt(arg, d.channel); }},
      {"STAR", [&] { arg.empty() ? void(d.active = "STAR") : void(parseDouble(arg, d.config.start)); }},
      {"STOP", [&] { arg.empty() ? void(d.active = "STOP") : void(parseDouble(arg, d.config.stop)); }},
      {"POIN", [&] { arg.empty() ? void(d.active = "POIN") : void(parseInt(arg, d.config.points)); }},
      {"OUTPACTI",
       [&] {
         // The twelve digits of "%.12g" print whole-hertz frequencies up to 999999999999 without
         // an exponent: 1e9 reads 1000000000.
         if (d.active == "STAR")
           reply(formatNumber("%.12g", c.start));
         else if (d.active == "STOP")
           reply(formatNumber("%.12g", c.stop));
         else if (d.active == "POIN")
           reply(std::to_string(c.points));
         else
           reply("0");
       }},
      {"OUTPCHAN", [&] { reply(std::to_string(d.channel)); }},
      {"OUTPDATA", [&] { queuePointReplies(d); }},
      {"OUTPFORM", [&] { queueBlock(d); }},
      {"CALS", [&] { parseInt(arg, d.calset); }},
      {"OUTPCALT", [&] { reply(d.calset == c.undefinedCalset ? "UNDEFINED" : "FULL 2-PORT"); }},
      {"OUTPERRO", [&] { reply("0,\"NO ERRORS\""); }},
      {"VSET", [&] { d.setVolts[channelArg()] = valueArg(); }},
      {"ISET", [&] { d.setAmps[channelArg()] = valueArg(); }},
      {"OVSET", [&] { d.overVolts[channelArg()] = valueArg(); }},
      {"OCSET", [&] { d.overAmps[channelArg()] = valueArg(); }},
      {"VOUT?", [&] { reply(formatNumber("%.6g", d.setVolts[channelArg()]) + ",0"); }},
      {"IOUT?", [&] { reply(formatNumber("%.6g", d.setAmps[channelArg()]) + ",0"); }},
      {"STAT?", [&] { reply("0"); }},
      {"ERR?", [&] { reply("0"); }},
      {"MEAS?", [&] { reply(formatNumber("%.6E", c.power)); }},
      {"VDC?", [&] { reply(formatNumber("%.6E", c.volts)); }},
      {"IDC?", [&] { reply(formatNumber("%.6E", c.amps)); }},
  };
  // The match is exact and case-sensitive, and a query keeps its question mark: "VOUT?" is found,
  // "VOUT" is not.
  const auto it = handlers.find(head);
  if (it != handlers.end())
    it->second();
  else if (!head.empty())
    d.active = head; // other settings and selections are accepted as they come
}

} // namespace platform
