// lindump FILE: runs the linear analysis of a circuit file as the engine's linear-analysis export
// does, then prints, for every circuit with ports, the S-parameters of each analysed frequency
// from the stored points: "sparams NAME N", then per frequency |Sij| and its angle in row order.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/linebuf/line_buffer.h"
#include "common/msg/error_report.h"
#include "common/msg/message_list.h"
#include "common/msg/messages.h"
#include "engine/api/scratch_store.h"
#include "engine/api/seams/input.h"
#include "engine/api/seams/linear.h"
#include "engine/linear/ana_seq.h"
#include "tools/circuit_text.h"

namespace {

using qjeng::circuit;
using Cplx = std::complex<double>;
constexpr std::uintmax_t kMaxFileBytes = 16u << 20;
constexpr int32_t kPortKindBase = 200;
constexpr int32_t kMaxPorts = 23;
constexpr double kRadToDeg = 57.29577951308232;
constexpr double kNoAngle = 1e-9; // below this magnitude the angle is noise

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

// S = (I - z0 Y)(I + z0 Y)^-1 by Gauss-Jordan on the transposed system; false when singular.
bool SOfY(const std::vector<Cplx> &y, int32_t n, double z0, std::vector<Cplx> &s) {
  const auto N = static_cast<size_t>(n);
  // Solve (I + z0 Y)^T S^T = (I - z0 Y)^T.
  std::vector<Cplx> a(N * N), b(N * N);
  for (size_t i = 0; i < N; ++i)
    for (size_t j = 0; j < N; ++j) {
      const Cplx id = i == j ? 1.0 : 0.0;
      a[j * N + i] = id + z0 * y[i * N + j];
      b[j * N + i] = id - z0 * y[i * N + j];
    }
  for (size_t c = 0; c < N; ++c) {
    size_t p = c;
    for (size_t r = c + 1; r < N; ++r)
      if (std::abs(a[r * N + c]) > std::abs(a[p * N + c]))
        p = r;
    if (std::abs(a[p * N + c]) < 1e-300)
      return false;
    for (size_t k = 0; k < N; ++k) {
      std::swap(a[c * N + k], a[p * N + k]);
      std::swap(b[c * N + k], b[p * N + k]);
    }
    const Cplx piv = a[c * N + c];
    for (size_t k = 0; k < N; ++k) {
      a[c * N + k] /= piv;
      b[c * N + k] /= piv;
    }
    for (size_t r = 0; r < N; ++r) {
      if (r == c)
        continue;
      const Cplx f = a[r * N + c];
      for (size_t k = 0; k < N; ++k) {
        a[r * N + k] -= f * a[c * N + k];
        b[r * N + k] -= f * b[c * N + k];
      }
    }
  }
  s.assign(N * N, 0.0);
  for (size_t i = 0; i < N; ++i)
    for (size_t j = 0; j < N; ++j)
      s[i * N + j] = b[j * N + i];
  return true;
}

std::string NameOf(int32_t i) {
  const auto &n = qjeng::circuitTable().names[static_cast<size_t>(i)];
  std::string s(n.data(), n.size());
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
    s.pop_back();
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
  return s;
}

bool PrintCircuit(int32_t i) {
  const qjeng::CircuitTable &t = qjeng::circuitTable();
  const auto n = static_cast<int32_t>(t.kinds[static_cast<size_t>(i)]) - kPortKindBase;
  const auto pos = static_cast<int32_t>(std::lround(t.results[static_cast<size_t>(i)]));
  if (n < 1 || n > kMaxPorts || pos < 1 || pos + 3 * n * n > qjeng::kCompiledCircuitWords)
    return true;
  std::printf("sparams %s %d\n", NameOf(i).c_str(), n);
  const double z0 = qjeng::linCtl().RefResistance;
  const qjeng::CompiledCircuit &c = circuit();
  for (int32_t k = 1; k <= c.nFreq; ++k) {
    qjeng::ScrGetPt(k);
    if (common::errorWords().status != 0)
      return false;
    std::vector<Cplx> y(static_cast<size_t>(n * n)), s;
    for (int32_t r = 0; r < n * n; ++r)
      y[static_cast<size_t>(r)] = Cplx(c.at(pos + 1 + 2 * r), c.at(pos + 2 + 2 * r));
    std::printf("%.6e", static_cast<double>(c.at(c.freqListPos + k - 1)));
    if (!SOfY(y, n, z0, s)) {
      std::printf(" singular\n");
      continue;
    }
    for (const Cplx &v : s) {
      const double mag = std::abs(v);
      const double ang = mag > kNoAngle ? std::arg(v) * kRadToDeg : 0.0;
      std::printf(" %.6f %.2f", mag, std::fabs(ang) < 0.005 ? 0.0 : ang);
    }
    std::printf("\n");
  }
  return true;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: lindump FILE\n");
    return 2;
  }
  common::msg_add_client(&PrintMessages);
  if (!FillBuffer(argv[1]))
    return 1;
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
  for (int32_t i = 0; i < std::min(t.count, qjeng::kMaxCircuits); ++i)
    if (!PrintCircuit(i))
      break;
  common::msg_flush();
  return gFailed ? 1 : 0;
}
