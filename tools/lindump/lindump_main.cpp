// lindump FILE: runs the linear analysis of a circuit file as the engine's linear-analysis export
// does, then prints, for every circuit with ports, the S-parameters of each analysed frequency
// from the stored points through the response route of the data manager: "sparams NAME N", then
// per frequency |Sij| and its angle in row order. With --goals it runs the goal sweep over the
// file's statistics (or optimisation) goals instead and prints "goals N" and the N goal values.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/fmt/fixed_decimal.h"
#include "common/linebuf/line_buffer.h"
#include "common/msg/error_report.h"
#include "common/msg/message_list.h"
#include "common/msg/messages.h"
#include "common/numeric/constants.h"
#include "engine/api/engine_init.h"
#include "engine/core/circuit_blocks.h"
#include "engine/core/optim_blocks.h"
#include "engine/core/seams/input.h"
#include "engine/core/seams/linear.h"
#include "engine/linear/ana_seq.h"
#include "engine/linear/dm_get_data.h"
#include "engine/linear/lin_sweep.h"
#include "engine/linear/response_lists.h"
#include "tools/circuit_text.h"

namespace {

using qjeng::circuit;
constexpr std::uintmax_t kMaxFileBytes = 16u << 20;
constexpr int32_t kPortKindBase = 200;
constexpr int32_t kMaxPorts = 23;
constexpr double kNoAngle = 1e-6; // below this magnitude the single-precision angle is noise
constexpr int32_t kSCode = 1010;  // the S-parameter response

bool gFailed = false;

void PrintMessages(const MessageList *list) {
  for (int32_t i = 0; i < list->count; ++i) {
    const MessageRecord *r = list->records[i];
    if (r->severity >= common::kSevError)
      gFailed = true;
    std::printf("%s: %s\n", std::string(common::msg_severity_word(r->severity)).c_str(),
                r->text ? r->text : "");
  }
}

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

// Appends v as printf's "%.<digits>e" prints it (both round the exact binary value correctly),
// without printf's cost, which would otherwise dominate a long sweep.
void AppendNumber(std::string &line, double v, std::chars_format format, int digits) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, format, digits);
  line.append(buf, r.ec == std::errc() ? r.ptr : buf);
}

// Every S element of circuit i (from 0) at every reported frequency, through the response route
// of the data manager with the default termination on every port.
bool PrintCircuit(int32_t i) {
  const qjeng::CircuitTable &t = qjeng::circuitTable();
  const auto n = static_cast<int32_t>(t.kinds[static_cast<size_t>(i)]) - kPortKindBase;
  if (n < 1 || n > kMaxPorts)
    return true;
  const int32_t index = i + 1;
  std::vector<int32_t> code, portI, portJ, circuits;
  for (int32_t r = 1; r <= n; ++r)
    for (int32_t c = 1; c <= n; ++c) {
      if (qjeng::BadResp(index, kSCode, r, c) != 0) {
        std::printf("error: S%d%d of %s cannot be evaluated\n", r, c, NameOf(i).c_str());
        gFailed = true;
        return false;
      }
      code.push_back(kSCode);
      portI.push_back(r);
      portJ.push_back(c);
      circuits.push_back(index);
    }
  int32_t m = qjeng::NFreq();
  std::vector<float> freq(static_cast<size_t>(std::max(m, 0)));
  qjeng::GetFrqList(m, freq);
  freq.resize(static_cast<size_t>(std::max(m, 0)));
  const auto responses = static_cast<int32_t>(code.size());
  const size_t slots = static_cast<size_t>(responses) * freq.size();
  std::vector<int32_t> termRef(2 * code.size(), 0);
  std::vector<float> params(code.size(), 0.0f), p1 = params, p2 = params, out1(slots, 0.0f),
                                                out2(slots, 0.0f);
  int32_t status = 0;
  qjeng::DMGetData(responses, m, 0, 0, code, portI, portJ, circuits, termRef, {}, {}, p1, p2, params, params,
                   freq, out1, out2, status);
  common::msg_flush();
  common::FlushHeldMsgs();
  if (gFailed)
    return false;
  std::printf("sparams %s %d\n", NameOf(i).c_str(), n);
  std::string line;
  for (size_t k = 0; k < freq.size(); ++k) {
    line.clear();
    AppendNumber(line, static_cast<double>(freq[k]), std::chars_format::scientific, 6);
    for (size_t r = 0; r < static_cast<size_t>(responses); ++r) {
      const size_t slot = k * static_cast<size_t>(responses) + r;
      const std::complex<double> v(out1[slot], out2[slot]);
      const double mag = std::abs(v);
      const double ang = mag > kNoAngle ? std::arg(v) * common::kDegPerRad : 0.0;
      line += ' ';
      common::AppendFixed(line, mag, 6);
      line += ' ';
      common::AppendFixed(line, std::fabs(ang) < 0.005 ? 0.0 : ang, 2);
    }
    line += '\n';
    std::fputs(line.c_str(), stdout);
  }
  return true;
}

// The goal values of one sweep over the analysed frequencies.
void PrintGoals() {
  qjeng::LinSweep(qjeng::productionWalk());
  common::msg_flush();
  common::FlushHeldMsgs();
  if (gFailed || common::errorWords().status != 0) {
    gFailed = true;
    return;
  }
  const qjeng::GoalValueBlock &goals = qjeng::goalValueBlock();
  std::printf("goals %d\n", goals.count);
  for (int32_t k = 0; k < goals.count; ++k)
    std::printf("%.6e\n", static_cast<double>(goals.values[static_cast<size_t>(k)]));
}

} // namespace

int main(int argc, char **argv) {
  qjeng::InitEngine();
  const bool goals = argc == 3 && std::string(argv[1]) == "--goals";
  if (argc != 2 && !goals) {
    std::fprintf(stderr, "usage: lindump [--goals] FILE\n");
    return 2;
  }
  common::msg_add_client(&PrintMessages);
  if (!FillBuffer(argv[argc - 1]))
    return 1;
  tools::SetCircuitDirectory(argv[argc - 1]);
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
  if (!ok || gFailed || qjeng::cktState().errCount != 0)
    return 1;
  const qjeng::CircuitTable &t = qjeng::circuitTable();
  if (goals)
    PrintGoals();
  for (int32_t i = 0; !goals && i < std::min(t.count, qjeng::kMaxCircuits); ++i)
    if (!PrintCircuit(i))
      break;
  common::msg_flush();
  return gFailed ? 1 : 0;
}
