// devdump: evaluates one nonlinear device as the harmonic-balance solver does, before any
// harmonic-balance run exists: device 1 of a family, its parameter record written word by word
// (no circuit element), its port states given on the command line, on a one-tone plan. Prints the
// messages the evaluation issued (as qjeng prints them), then the device's port currents (I),
// auxiliary values (V) and the derivative spectra of its family's linear block (W).
#include <algorithm>
#include <complex>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/files/file_block.h"
#include "common/files/units.h"
#include "common/msg/error_report.h"
#include "common/msg/message_list.h"
#include "common/msg/messages.h"
#include "common/numeric/hb_fft.h"
#include "common/numeric/hb_words.h"
#include "engine/api/engine_init.h"
#include "engine/core/control_options.h"
#include "engine/core/dev_spectra.h"
#include "engine/core/device_blocks.h"
#include "engine/core/devwave_slots.h"
#include "engine/core/hb_blocks.h"
#include "engine/devices/dev_eval.h"
#include "tools/message_lines.h"
#include "tools/number_text.h"

namespace {

using namespace qjeng;

constexpr int kUsage = 2;
constexpr int kFailed = 1;
constexpr int32_t kDevice = 1;
constexpr int32_t kMaxStates = 3;
constexpr double kOpVerbosity = 6.0;
constexpr int32_t kOn = -1;

constexpr const char *kUsageText =
    "usage: devdump [--op] --family F [--word N=V]... COMMAND\n"
    "  F        model family 1..26 (device 1 of it, no circuit element)\n"
    "  N=V      word N (1..150) of the device's parameter record\n"
    "  --op     verbose 6 and the linearised analysis on; the report goes to stdout\n"
    "commands:\n"
    "  wave FREQ H N S1[,S2,S3]  one evaluation with derivatives on a one-tone plan of FREQ hertz,\n"
    "           H lines (0..31), grid half-width 2H and N samples; Sk is the state of voltage port k,\n"
    "           DC[:RE1:IM1[:RE2:IM2...]]. Prints \"I c k re im\", \"V c k re im\" (port c, line k),\n"
    "           \"W a m re im\" (derivative spectrum a, grid line m).\n";

bool gErrorSeen = false;

void PrintMessages(const MessageList *list) {
  if (tools::PrintMessageLines(list))
    gErrorSeen = true;
}

int Usage() {
  std::fputs(kUsageText, stderr);
  return kUsage;
}

struct State {
  double dc = 0.0;
  std::vector<std::complex<double>> lines;
};

std::vector<std::string_view> Split(std::string_view text, char by) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t at = text.find(by, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos)
      return parts;
    start = at + 1;
  }
}

bool ParseState(std::string_view text, int32_t H, State &state) {
  const std::vector<std::string_view> values = Split(text, ':');
  std::vector<double> v(values.size());
  for (size_t i = 0; i < values.size(); ++i)
    if (!tools::ParseNumber(values[i], v[i]))
      return false;
  const size_t lines = values.size() / 2; // a trailing real part stands alone
  if (lines > static_cast<size_t>(H))
    return false;
  state.dc = v[0];
  for (size_t k = 1; k < v.size(); k += 2)
    state.lines.emplace_back(v[k], k + 1 < v.size() ? v[k + 1] : 0.0);
  return true;
}

// The one-tone plan: H lines at harmonics 1..H, grid lines 1..2H, n samples.
bool PlanOneTone(double freq, int32_t H, int32_t n) {
  common::SpectrumPlan &sp = common::spectrumPlan();
  sp = common::SpectrumPlan{};
  sp.T = 1;
  sp.N = sp.N1 = n;
  sp.H = H;
  sp.G = 2 * H;
  for (int32_t j = 1; j <= sp.G; ++j) {
    sp.mix[static_cast<size_t>(j)] = {j, 0, 0};
    if (j <= H)
      sp.harmonic[static_cast<size_t>(j)] = j;
  }
  int32_t status = 0;
  common::HbFftPlan(status);
  if (status != 0)
    return false;
  hbState().toneFreq = {freq, 0.0, 0.0};
  HbSpectrum &hs = hbSpectrum();
  hs.lines = H;
  for (int32_t j = 0; j <= H; ++j)
    hs.harmonics[static_cast<size_t>(j)] = {j, 0, 0};
  return true;
}

double Clean(double v) { return v + 0.0; } // -0 prints as 0

void PrintPorts(char label, const PortSpectrumSet &set, int32_t count, int32_t H) {
  for (int32_t c = 1; c <= count; ++c) {
    const PortSpectrum &p = set.at(c);
    std::printf("%c %d 0 %.9e %.9e\n", label, c, Clean(p.dc), 0.0);
    for (int32_t k = 1; k <= H; ++k)
      std::printf("%c %d %d %.9e %.9e\n", label, c, k, Clean(p.line(k).real()), Clean(p.line(k).imag()));
  }
}

// The spectra the family's linear block reads, each over grid lines -M..M.
void PrintDerivatives(int32_t family, int32_t M) {
  std::vector<int32_t> spectra;
  for (int32_t slot : LinBlockSlots(devFamilyTable().row(family).group)) {
    const int32_t s = DevWaveNumber(static_cast<DerivOutput>((slot - 1) / kDerivInputs),
                                    static_cast<DerivInput>((slot - 1) % kDerivInputs));
    if (s != kNoDevWave && std::find(spectra.begin(), spectra.end(), s) == spectra.end())
      spectra.push_back(s);
  }
  std::sort(spectra.begin(), spectra.end());
  for (int32_t s : spectra)
    for (int32_t m = -M; m <= M; ++m)
      std::printf("W %d %d %.9e %.9e\n", s, m, Clean(devWave().at(s, m).real()),
                  Clean(devWave().at(s, m).imag()));
}

struct Options {
  bool op = false;
  int32_t family = 0;
  std::vector<std::pair<int32_t, double>> words;
};

// Options before the command; the index of the command, or 0 after bad usage.
size_t ParseOptions(const std::vector<std::string_view> &args, Options &o) {
  size_t a = 0;
  for (; a < args.size() && args[a].starts_with("--"); ++a) {
    if (args[a] == "--op") {
      o.op = true;
    } else if (args[a] == "--family" && a + 1 < args.size()) {
      if (!tools::ParseWhole(args[++a], 1e9, o.family) || !HasFamilyRow(o.family))
        return 0;
    } else if (args[a] == "--word" && a + 1 < args.size()) {
      const std::string_view spec = args[++a];
      const size_t eq = spec.find('=');
      int32_t n = 0;
      double v = 0.0;
      if (eq == std::string_view::npos || !tools::ParseWhole(spec.substr(0, eq), 1e9, n) || n < 1 ||
          n > kDevParamWords || !tools::ParseNumber(spec.substr(eq + 1), v))
        return 0;
      o.words.emplace_back(n, v);
    } else {
      return 0;
    }
  }
  return o.family == 0 ? 0 : a;
}

int Wave(const Options &o, const std::vector<std::string_view> &args) {
  if (args.size() != 4)
    return Usage();
  double freq = 0.0;
  int32_t H = 0, n = 0;
  if (!tools::ParseNumber(args[0], freq) || freq < 0.0 || !tools::ParseWhole(args[1], 1e9, H) || H < 0 ||
      H > common::kHbMaxLines || !tools::ParseWhole(args[2], 1e9, n) || n < 1)
    return Usage();
  const std::vector<std::string_view> texts = Split(args[3], ',');
  if (texts.size() > static_cast<size_t>(kMaxStates))
    return Usage();
  std::vector<State> states(texts.size());
  for (size_t k = 0; k < texts.size(); ++k)
    if (!ParseState(texts[k], H, states[k]))
      return Usage();
  if (!PlanOneTone(freq, H, n))
    return Usage();

  NlDevTab &tab = nlDevTab();
  tab.count = 1;
  tab.family = {o.family};
  tab.ports = {DevPorts{{1, 2, 3}, {1, 2, 3}}};
  for (const auto &[word, value] : o.words)
    SetWord(*DeviceRecord(kDevice), word, value);
  for (size_t k = 0; k < states.size(); ++k) {
    PortSpectrum &p = portState().at(static_cast<int32_t>(k) + 1);
    p.dc = states[k].dc;
    std::copy(states[k].lines.begin(), states[k].lines.end(), p.lines.begin());
  }
  analysisFlags().DeviceDerivMode = kOn;
  if (o.op) {
    ctrlStoreValue(kOptVerbose, kOpVerbosity);
    analysisFlags().LinSSAna = kOn;
    common::cnstblk().auditUnit = common::kStdoutUnit;
  }

  common::msg_add_client(&PrintMessages);
  std::vector<double> x(1), y(1);
  int32_t status = 0;
  EvDev(kDevice, x, y, status);
  common::msg_flush();
  std::fflush(stdout);
  if (gErrorSeen || status != 0 || common::errorWords().ErrFlag != 0)
    return kFailed;
  const int32_t currents = std::min(devFamilyTable().row(o.family).ports, kMaxStates);
  PrintPorts('I', portCurrent(), currents, H);
  PrintPorts('V', portAux(), currents, H);
  PrintDerivatives(o.family, common::spectrumPlan().G);
  std::fflush(stdout);
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  qjeng::InitEngine();
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "--help") {
    std::fputs(kUsageText, stdout);
    return 0;
  }
  Options options;
  const size_t command = ParseOptions(args, options);
  if (command == 0 || command >= args.size())
    return Usage();
  const std::vector<std::string_view> rest(args.begin() + static_cast<ptrdiff_t>(command) + 1, args.end());
  if (args[command] == "wave")
    return Wave(options, rest);
  return Usage();
}
