// lindump FILE: runs the linear analysis of a circuit file as the engine's linear-analysis export
// does, then prints, for every circuit with ports, the S-parameters of each analysed frequency
// from the stored points through the response route of the data manager: "sparams NAME N", then
// per frequency |Sij| and its angle in row order (a first line names the columns: the order is
// S11 S12 S21 S22, not the S11 S21 S12 S22 of two-port exchange files). With --goals it runs the goal sweep
// over the file's statistics (or optimisation) goals instead and prints "goals N" and the N goal values. With
// --noise it prints, for every two-port circuit, "noise NAME" and per frequency Fmin and F in dB, Rn in ohms
// and the optimum source reflection (magnitude, angle).
#include <algorithm>
#include <cctype>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/fmt/fixed_decimal.h"
#include "common/linebuf/line_buffer.h"
#include "common/msg/error_report.h"
#include "common/msg/message_list.h"
#include "common/msg/messages.h"
#include "common/numeric/constants.h"
#include "engine/api/engine_init.h"
#include "engine/api/run_sequence.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/input/loader/circuit_loader.h"
#include "engine/linear/goals/lin_sweep.h"
#include "engine/linear/responses/dm_get_data.h"
#include "engine/linear/responses/response_code.h"
#include "engine/linear/responses/response_lists.h"
#include "engine/linear/solve/solve.h"
#include "engine/optim/goal_sweep.h"
#include "tools/circuit_text.h"
#include "tools/cli.h"
#include "tools/message_lines.h"

namespace {

using qjeng::circuit;
constexpr std::uintmax_t kMaxFileBytes = 16u << 20;
constexpr int32_t kPortKindBase = 200;
constexpr int32_t kMaxPorts = 23;
constexpr double kNoAngle = 1e-6; // below this magnitude the single-precision angle is noise

bool FillBuffer(const std::string &path) { return tools::FillLineBuffer(path, kMaxFileBytes, "lindump"); }

std::string NameOf(int32_t i) {
  const auto &n = qjeng::circuitTable().names[static_cast<size_t>(i)];
  std::string s(n.data(), n.size());
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
    s.pop_back();
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
  return s;
}

struct Request {
  int32_t code, portI, portJ;
};
struct Answers {
  std::vector<float> freq, re, im; // re/im: per frequency, one slot per request
};

// The responses of circuit i (from 0) at every reported frequency, through the response route of
// the data manager with the default termination on every port; false after a message.
bool Evaluate(int32_t i, const std::vector<Request> &requests, Answers &a) {
  const int32_t index = i + 1;
  std::vector<int32_t> code, portI, portJ, circuits;
  for (const Request &r : requests) {
    if (qjeng::BadResp(index, r.code, r.portI, r.portJ) != 0) {
      std::fprintf(stderr, "lindump: response %d (%d, %d) of %s cannot be evaluated\n", r.code, r.portI,
                   r.portJ, NameOf(i).c_str());
      tools::NoteError();
      return false;
    }
    code.push_back(r.code);
    portI.push_back(r.portI);
    portJ.push_back(r.portJ);
    circuits.push_back(index);
  }
  int32_t m = qjeng::NFreq();
  a.freq.assign(static_cast<size_t>(std::max(m, 0)), 0.0f);
  qjeng::GetFrqList(m, a.freq);
  a.freq.resize(static_cast<size_t>(std::max(m, 0)));
  const auto responses = static_cast<int32_t>(code.size());
  const size_t slots = static_cast<size_t>(responses) * a.freq.size();
  std::vector<int32_t> termRef(2 * code.size(), 0);
  std::vector<float> params(code.size(), 0.0f), p1 = params, p2 = params;
  a.re.assign(slots, 0.0f);
  a.im.assign(slots, 0.0f);
  int32_t status = 0;
  qjeng::DMGetData(responses, m, 0, 0, code, portI, portJ, circuits, termRef, {}, {}, p1, p2, params, params,
                   a.freq, a.re, a.im, status);
  common::msg_flush();
  common::FlushHeldMsgs();
  return !tools::ErrorSeen();
}

int32_t PortsOf(int32_t i) {
  const auto n = static_cast<int32_t>(qjeng::circuitTable().kinds[static_cast<size_t>(i)]) - kPortKindBase;
  return n >= 1 && n <= kMaxPorts ? n : 0;
}

// Printed rows, composed in place: fields are written straight into the text, and the rows go
// out in blocks of many, one write each (and the rest when the table ends).
class Rows {
public:
  Rows() = default;
  Rows(const Rows &) = delete;
  Rows &operator=(const Rows &) = delete;
  ~Rows() { flush(); }
  void put(char c) {
    room(1);
    text_[used_++] = c;
  }
  void put(std::string_view s) {
    room(s.size());
    std::copy(s.begin(), s.end(), text_.begin() + static_cast<std::ptrdiff_t>(used_));
    used_ += s.size();
  }
  // A blank and v with `digits` decimals.
  void putFixed(double v, int digits) {
    room(1 + common::kFixedFieldRoom);
    text_[used_] = ' ';
    if (const char *end = common::WriteFixed(text_.data() + used_ + 1, v, digits)) {
      used_ = static_cast<size_t>(end - text_.data());
      return;
    }
    ++used_;
    scratch_.clear();
    common::AppendFixed(scratch_, v, digits);
    put(scratch_);
  }
  void putScientific(double v, int digits) {
    room(common::kScientificFieldRoom);
    if (const char *end = common::WriteScientific(text_.data() + used_, v, digits)) {
      used_ = static_cast<size_t>(end - text_.data());
      return;
    }
    scratch_.clear();
    common::AppendScientific(scratch_, v, digits);
    put(scratch_);
  }
  void endRow() {
    put('\n');
    if (used_ >= kBlock)
      flush();
  }
  void flush() {
    std::fwrite(text_.data(), 1, used_, stdout);
    used_ = 0;
  }

private:
  static constexpr size_t kBlock = 16384; // rows are sent on once this much has gathered
  // The check stays inline at every field; growing is rare (a row longer than the margin).
  void room(size_t n) {
    if (used_ + n > text_.size()) [[unlikely]]
      grow(n);
  }
  [[gnu::noinline]] void grow(size_t n) { text_.resize(std::max(2 * text_.size(), used_ + n)); }
  std::string text_ = std::string(kBlock + 256, ' ');
  size_t used_ = 0;
  std::string scratch_;
};

// The field of a value the engine has none for at the point (4e36 from the data manager).
constexpr std::string_view kNoValueField = " UNDEFINED";
bool NoValue(float v) { return v == qjeng::kResponseNoValue; }

void PutMagAngle(Rows &row, std::complex<double> v) {
  if (NoValue(static_cast<float>(v.real()))) {
    row.put(kNoValueField);
    row.put(kNoValueField);
    return;
  }
  const double mag = std::hypot(v.real(), v.imag()); // |v| as std::abs gives it, without the wrapper
  const double ang = mag > kNoAngle ? std::arg(v) * common::kDegPerRad : 0.0;
  row.putFixed(mag, 6);
  row.putFixed(std::fabs(ang) < 0.005 ? 0.0 : ang, 2);
}

// Every S element of circuit i (from 0) at every reported frequency.
bool PrintCircuit(int32_t i) {
  const int32_t n = PortsOf(i);
  if (n == 0)
    return true;
  std::vector<Request> requests;
  for (int32_t r = 1; r <= n; ++r)
    for (int32_t c = 1; c <= n; ++c)
      requests.push_back({qjeng::kCodeS, r, c});
  Answers a;
  if (!Evaluate(i, requests, a))
    return false;
  std::printf("sparams %s %d\n", NameOf(i).c_str(), n);
  std::string columns = "# FREQ";
  for (const Request &r : requests)
    columns += " |S" + std::to_string(r.portI) + (n > 9 ? "," : "") + std::to_string(r.portJ) + "| ANG";
  std::puts(columns.c_str());
  Rows rows;
  for (size_t k = 0; k < a.freq.size(); ++k) {
    rows.putScientific(static_cast<double>(a.freq[k]), 6);
    for (size_t r = 0; r < requests.size(); ++r) {
      const size_t slot = k * requests.size() + r;
      PutMagAngle(rows, {a.re[slot], a.im[slot]});
    }
    rows.endRow();
  }
  return true;
}

// The noise parameters of a two-port circuit i (from 0) at its default source termination:
// per frequency Fmin and F in dB, Rn in ohms and the optimum source reflection.
bool PrintNoise(int32_t i) {
  if (PortsOf(i) != 2)
    return true;
  const std::vector<Request> requests = {
      {qjeng::kCodeFmin, 2, 1}, {qjeng::kCodeNf, 2, 1}, {qjeng::kCodeRnu, 2, 1}, {qjeng::kCodeGopt, 2, 1}};
  Answers a;
  if (!Evaluate(i, requests, a))
    return false;
  std::printf("noise %s\n", NameOf(i).c_str());
  std::puts("# FREQ FMIN_DB F_DB RN_OHM |GOPT| ANG");
  Rows rows;
  const auto db = [](float ratio) {
    return ratio > 0.0f ? 10.0 * std::log10(static_cast<double>(ratio)) : 0.0;
  };
  for (size_t k = 0; k < a.freq.size(); ++k) {
    const size_t s = k * requests.size();
    rows.putScientific(static_cast<double>(a.freq[k]), 6);
    for (size_t j = 0; j < 3; ++j) {
      const float v = a.re[s + j];
      if (NoValue(v))
        rows.put(kNoValueField);
      else
        rows.putFixed(j < 2 ? db(v) : static_cast<double>(v), 6);
    }
    PutMagAngle(rows, {a.re[s + 3], a.im[s + 3]});
    rows.endRow();
  }
  return true;
}

// The goal values of one sweep over the analysed frequencies, as the optimisers evaluate the goals
// (every response an optimisation goal may name).
void PrintGoals() {
  std::vector<double> values;
  qjeng::GoalValues(qjeng::productionWalk(), qjeng::SweepGoalStart(), values);
  common::msg_flush();
  common::FlushHeldMsgs();
  if (tools::ErrorSeen() || common::errorWords().status != 0) {
    tools::NoteError();
    return;
  }
  std::printf("goals %zu\n", values.size());
  for (double v : values)
    std::printf("%.6e\n", v);
}

} // namespace

int main(int argc, char **argv) {
  const tools::CommandLine cli(
      "lindump",
      "usage: lindump [--goals | --noise] FILE\n"
      "  prints the S-parameters of every circuit with ports at every analysed frequency\n"
      "  (--goals: the goal values; --noise: the noise parameters of the two-ports)\n",
      {{"--goals"}, {"--noise"}});
  if (int status = 0; !cli.Check(argc, argv, status))
    return status;
  qjeng::InitEngine();
  const bool goals = argc == 3 && std::string(argv[1]) == "--goals";
  const bool noise = argc == 3 && std::string(argv[1]) == "--noise";
  if (argc != 2 && !goals && !noise)
    return cli.Usage();
  if (!cli.InputReadable(argv[argc - 1]))
    return tools::kExitFailed;
  tools::MessagePrinter::SetFile(argv[argc - 1]);
  common::msg_add_client(&tools::PrintMessages);
  if (!FillBuffer(argv[argc - 1]))
    return 1;
  tools::SetCircuitDirectory(argv[argc - 1]);
  // The S-parameters alone read nothing of the noise: the solve leaves it out then.
  qjeng::CarryNoise(noise || goals);
  bool ok = false;
  try {
    ok = qjeng::LoadLinCkt();
    if (ok) {
      circuit().runMode = 2;
      common::BufGo(1);
      common::errorWords().status = 0;
      qjeng::AnaSeq('M', qjeng::productionWalk());
    }
  } catch (const common::EngineAbort &) {
    ok = false;
  }
  common::msg_flush();
  common::FlushHeldMsgs();
  if (!ok || tools::ErrorSeen() || qjeng::cktState().errCount != 0)
    return 1;
  const qjeng::CircuitTable &t = qjeng::circuitTable();
  if (goals)
    PrintGoals();
  for (int32_t i = 0; !goals && i < std::min(t.count, qjeng::kMaxCircuits); ++i)
    if (!(noise ? PrintNoise(i) : PrintCircuit(i)))
      break;
  common::msg_flush();
  return tools::ErrorSeen() ? 1 : 0;
}
