// elmdump: evaluates one element at one frequency as the linear analysis does and prints its kind,
// terminal count, admittance and noise-correlation matrices, the node pairs it logged and the
// messages it issued.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/current_element.h"
#include "common/msg/error_report.h"
#include "common/msg/message_list.h"
#include "common/msg/messages.h"
#include "common/numeric/constants.h"
#include "engine/api/engine_init.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/devices/udm/udm_loader.h"
#include "engine/elements/cpl_substrate.h"
#include "engine/elements/elm_lib.h"
#include "engine/input/elements/element_types.h"
#include "engine/network/element_matrix.h"
#include "tools/cli.h"
#include "tools/message_lines.h"
#include "tools/message_printer.h"
#include "tools/number_text.h"

namespace {

using namespace qjeng;

constexpr int kFailed = 1;
const tools::CommandLine kCommandLine(
    "elmdump",
    "usage: elmdump [--cpl-analysis] [--temp K] [--word POS=V[,V...]]... [--udm DIR] ELEMENT VARIANT "
    "NODES FREQ [P1 ...]\n"
    "  ELEMENT  keyword or type code; NODES  comma list of node numbers; FREQ  hertz\n"
    "  --udm DIR  loads the user-defined models of DIR first, so ELEMENT may name one\n",
    {{"--cpl-analysis"}, {"--temp", true}, {"--word", true}, {"--udm", true}});

int Usage() { return kCommandLine.Usage(); }

bool Number(std::string_view text, double &value) { return tools::ParseNumber(text, value); }

bool Integer(std::string_view text, int32_t &value) { return tools::ParseWhole(text, 1e9, value); }

bool List(std::string_view text, std::vector<double> &out) {
  size_t start = 0;
  while (start <= text.size()) {
    const size_t comma = std::min(text.find(',', start), text.size());
    double v = 0.0;
    if (!Number(text.substr(start, comma - start), v))
      return false;
    out.push_back(v);
    start = comma + 1;
  }
  return true;
}

// The default of parameter k (from 1) of the type's list, 0 outside the table.
double ListDefault(int32_t type, int32_t variant, int32_t k, int32_t &count) {
  const ElementTypeTable &t = elementTypes();
  count = 0;
  if (type < 1 || type > t.TypeCount)
    return 0.0;
  const auto n = static_cast<int32_t>(t.VariantNum[static_cast<size_t>(type)]);
  if (n == 0 || (n < 0 && (variant < 1 || variant > -n)))
    return 0.0;
  const int32_t v =
      static_cast<int32_t>(t.FirstVariant[static_cast<size_t>(type)]) + (n < 0 ? variant - 1 : 0);
  if (v < 1 || v > kMaxVariants)
    return 0.0;
  count = static_cast<int32_t>(t.VarParCount[static_cast<size_t>(v)]);
  const int32_t p = static_cast<int32_t>(t.VarFirstPar[static_cast<size_t>(v)]) + k - 1;
  if (k > count || p < 1 || p > kMaxParams)
    return 0.0;
  return static_cast<double>(t.ParDefault[static_cast<size_t>(p)]);
}

double Clean(double v) { return v + 0.0; } // -0 prints as 0

void PrintMatrix(char name, const Mat23 &m, int32_t n) {
  for (int32_t i = 1; i <= n; ++i)
    for (int32_t j = 1; j <= n; ++j)
      std::printf("%c %d %d %.9e %.9e\n", name, i, j, Clean(m(i, j).real()), Clean(m(i, j).imag()));
}

} // namespace

int main(int argc, char **argv) {
  if (int status = 0; !kCommandLine.Check(argc, argv, status))
    return status;
  qjeng::InitEngine();
  std::vector<std::string_view> args(argv + 1, argv + argc);
  double temp = ambient().temperature;
  struct Words {
    int32_t pos;
    std::vector<double> values;
  };
  std::vector<Words> words;
  // Runs the substrate analysis of cpl variants 5 to 10 directly, past the element's refusal.
  bool cplAnalysis = false;
  size_t a = 0;
  for (; a < args.size() && args[a].starts_with("--"); ++a) {
    if (args[a] == "--cpl-analysis") {
      cplAnalysis = true;
    } else if (args[a] == "--temp" && a + 1 < args.size()) {
      if (!Number(args[++a], temp))
        return Usage();
    } else if (args[a] == "--udm" && a + 1 < args.size()) {
      const std::string dir(args[++a]);
      std::error_code ec;
      if (!std::filesystem::is_directory(dir, ec)) {
        tools::ReportCannotOpen("elmdump", dir,
                                std::filesystem::exists(dir, ec) ? "it is not a directory" : nullptr);
        return tools::kExitFailed;
      }
      const auto print = [](std::string_view severity) {
        return [severity](const std::string &text) { tools::MessagePrinter::Print(severity, text); };
      };
      common::msg_add_client(&tools::PrintMessages);
      UdmLoadDirectory(dir.c_str(), UdmReport{print("Error"), print("Information")});
      common::msg_flush();
      common::msg_remove_client(&tools::PrintMessages);
      tools::ClearErrorSeen(); // the element alone decides the exit status
    } else if (args[a] == "--word" && a + 1 < args.size()) {
      const std::string_view spec = args[++a];
      const size_t eq = spec.find('=');
      Words w{};
      if (eq == std::string_view::npos || !Integer(spec.substr(0, eq), w.pos) ||
          !List(spec.substr(eq + 1), w.values))
        return Usage();
      if (w.pos < 1 || w.pos + static_cast<int64_t>(w.values.size()) - 1 > kCompiledCircuitWords)
        return Usage();
      words.push_back(std::move(w));
    } else {
      return Usage();
    }
  }
  if (args.size() - a < 4)
    return Usage();
  int32_t type = 0, variant = 0;
  if (!Integer(args[a], type))
    type = FindElmType(args[a]);
  if (type < 1 || type > elementTypes().TypeCount)
    return Usage();
  std::vector<double> nodes;
  double freq = 0.0;
  if (!Integer(args[a + 1], variant) || !List(args[a + 2], nodes) || !Number(args[a + 3], freq) || freq < 0.0)
    return Usage();
  const auto nodeCount = static_cast<int32_t>(nodes.size());
  if (nodeCount > kMatDim)
    return Usage();
  std::vector<double> pars;
  for (size_t k = a + 4; k < args.size(); ++k) {
    double v = 0.0;
    if (!Number(args[k], v))
      return Usage();
    pars.push_back(v);
  }
  for (double n : nodes)
    if (n < 0.0 || n != std::trunc(n) || n > 1e6)
      return Usage();

  for (const Words &w : words)
    for (size_t i = 0; i < w.values.size(); ++i)
      circuit().at(w.pos + static_cast<int32_t>(i)) = static_cast<float>(w.values[i]);
  common::ResetCurrentElement();
  auto &e = common::currentElement();
  e.ElmType = type;
  e.ElmVariant = variant;
  e.ElmFirstPar = nodeCount;
  for (int32_t i = 0; i < nodeCount; ++i) {
    e.ElmNode[static_cast<size_t>(i)] = static_cast<int32_t>(nodes[static_cast<size_t>(i)]);
    e.ElmPar[static_cast<size_t>(i)] = static_cast<float>(nodes[static_cast<size_t>(i)]);
  }
  int32_t listCount = 0;
  ListDefault(type, variant, 1, listCount);
  const auto total = std::max(listCount, static_cast<int32_t>(pars.size()));
  if (nodeCount + total > static_cast<int32_t>(e.ElmPar.size()))
    return Usage();
  for (int32_t k = 1; k <= total; ++k) {
    int32_t unused = 0;
    const double v = k <= static_cast<int32_t>(pars.size()) ? pars[static_cast<size_t>(k - 1)]
                                                            : ListDefault(type, variant, k, unused);
    e.ElmPar[static_cast<size_t>(nodeCount + k - 1)] = static_cast<float>(v);
  }
  e.ElmFreq = static_cast<float>(freq);
  e.ElmFreqD = freq;
  e.ElmOmega = 2.0 * common::kPi * freq;
  e.ElmTemp = static_cast<float>(temp);
  ambient().temperature = temp;
  // Data elements read the record of the frequency point: the one point of this evaluation.
  linCtl().freqIndex = 1;
  ElementMatrix &em = elementMatrix();
  em = ElementMatrix{};
  em.nTerm = nodeCount;

  common::msg_add_client(&tools::PrintMessages);
  if (cplAnalysis && type == FindElmType("cpl"))
    CplSubstrateAnalysis();
  else
    ElmLib();
  const int32_t n = std::clamp(em.nTerm, 0, kMatDim);
  std::printf("kind %d\nterminals %d\n", em.kind, em.nTerm);
  PrintMatrix('Y', em.Y, n);
  PrintMatrix('C', em.C, n);
  const PivLog &log = pivLog();
  for (int32_t i = 0; i < std::clamp(e.PivLogCount, 0, kPivLogPairs); ++i)
    std::printf("pair %d %d\n", log.first[static_cast<size_t>(i)], log.second[static_cast<size_t>(i)]);
  std::fflush(stdout);
  return tools::ErrorSeen() || common::errorWords().ErrFlag != 0 ? kFailed : 0;
}
