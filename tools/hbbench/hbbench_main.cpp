// hbbench: the harmonic-balance solver's benches from the command line. "list" names them;
// "lincalc BENCH" puts the bench's solver state in place, runs the linear subnetwork per harmonic
// on its network and prints the hybrid matrices: "dc" and Y0 by rows, then for each line
// "line K F" and YK(., ., K) by rows as real and imaginary parts (a signed zero as 0).
#include <cstdio>
#include <string_view>
#include <vector>

#include "common/msg/messages.h"
#include "engine/api/engine_init.h"
#include "engine/hb/solver/lincalc.h"
#include "engine/hb/testing/bench_services.h"
#include "engine/hb/testing/benches.h"
#include "tools/message_lines.h"

namespace {

using namespace qjeng;

constexpr int kFailed = 1;
constexpr int kUsage = 2;
constexpr const char *kUsageText = "usage: hbbench list\n"
                                   "       hbbench lincalc BENCH\n"
                                   "  BENCH  a name that \"hbbench list\" prints\n";

bool gErrorSeen = false;

void PrintMessages(const MessageList *list) {
  if (tools::PrintMessageLines(list))
    gErrorSeen = true;
}

// A signed zero prints as 0.
double Plain(double v) { return v == 0.0 ? 0.0 : v; }

int Usage() {
  std::fputs(kUsageText, stderr);
  return kUsage;
}

int List() {
  for (const testing::HbBench &b : testing::Benches())
    std::printf("%.*s\n", static_cast<int>(b.name.size()), b.name.data());
  return 0;
}

int RunLincalc(std::string_view name) {
  std::optional<testing::HbBench> bench = testing::FindBench(name);
  if (!bench) {
    std::fprintf(stderr, "hbbench: no bench named %.*s\n", static_cast<int>(name.size()), name.data());
    return kUsage;
  }
  testing::ApplyBench(*bench);
  testing::BenchServices services(&bench->network);
  const int32_t n = bench->ports(), lines = bench->lines;
  std::vector<double> y0(static_cast<size_t>(n * n));
  std::vector<HbCplx> yk(static_cast<size_t>(n * n * lines));
  std::vector<HbCplx> ykn(static_cast<size_t>(lines));
  common::msg_add_client(&PrintMessages);
  int32_t status = 0;
  LINCALC(y0, yk, ykn, status);
  if (status == 0) {
    std::printf("dc\n");
    for (int32_t i = 1; i <= n; ++i)
      for (int32_t j = 1; j <= n; ++j)
        std::printf("%.9g%c", Plain(y0[MatAt(n, i, j)]), j < n ? ' ' : '\n');
    for (int32_t k = 1; k <= lines; ++k) {
      std::printf("line %d %.9g\n", k, hbSpectrum().LineFreq[static_cast<size_t>(k)]);
      for (int32_t i = 1; i <= n; ++i)
        for (int32_t j = 1; j <= n; ++j) {
          const HbCplx v = yk[StackAt(n, i, j, k)];
          std::printf("%.9g %.9g%c", Plain(v.real()), Plain(v.imag()), j < n ? ' ' : '\n');
        }
    }
  }
  std::fflush(stdout);
  return gErrorSeen || status != 0 ? kFailed : 0;
}

} // namespace

int main(int argc, char **argv) {
  qjeng::InitEngine();
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(kUsageText, stdout);
    return 0;
  }
  if (args.size() == 1 && args[0] == "list")
    return List();
  if (args.size() == 2 && args[0] == "lincalc")
    return RunLincalc(args[1]);
  return Usage();
}
