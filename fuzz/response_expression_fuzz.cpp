// Fuzzes the response-expression front end as a host drives it: each line of the input is one
// expression of a sequence (running variables first, the last line the response into a trace set)
// over the results of a swept amplifier. Whatever the text, the parse and the extraction must end
// without reading or writing beyond their tables, and the traces handed back must be whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/msg/message_args.h"
#include "common/msg/messages.h"
#include "engine/datamgr/expr/expr_front.h"
#include "engine/datamgr/expr/traces.h"
#include "engine/datamgr/results/extraction_state.h"
#include "fuzz_engine.h"
#include "fuzz_files.h"
#include "qjeng.h"

namespace {

// Expressions of one sequence at most: a host's sequence is short, and each line parses anew.
constexpr size_t kMaxExpressions = 8;

bool NameResults() {
  const std::string copy = fuzzing::WorkDir() + "/amp.out";
  std::error_code ec;
  std::filesystem::copy_file(ORV_RESULTS_FIXTURE, copy, std::filesystem::copy_options::overwrite_existing,
                             ec);
  return !ec && qjeng::dm::setExtractFilename(copy) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool ready = [] {
    fuzzing::StartEngine();
    return !fuzzing::WorkDir().empty() && NameResults();
  }();
  if (!ready)
    return 0;
  std::vector<std::string> lines;
  fuzzing::ForEachLine(std::string_view(reinterpret_cast<const char *>(data), size), [&](std::string_view l) {
    if (lines.size() < kMaxExpressions)
      lines.emplace_back(l.substr(0, l.find('\0')));
  });
  if (lines.empty())
    return 0;
  auto *set = static_cast<TraceSet *>(std::calloc(1, sizeof(TraceSet)));
  if (set == nullptr)
    return 0;
  AxisRecord axes[5] = {};
  for (int i = 0; i < 5; ++i) {
    axes[i].state = 2;
    axes[i].number = 9999;
    set->axes[i] = &axes[i];
  }
  try {
    for (size_t i = 0; i < lines.size(); ++i) {
      const bool response = i + 1 == lines.size();
      if (qjeng::dm::ParseExpression(lines[i].c_str(), response ? set : nullptr, response ? 1 : 0, 0,
                                     i == 0 ? 1 : 0, 0, nullptr) != 1)
        break;
    }
  } catch (const common::EngineAbort &) {
  }
  // Every point of every trace handed back is there to be read.
  double sum = 0.0;
  for (int32_t k = 0; k < set->traceCount && k < QJENG_MAX_TRACES; ++k)
    if (const TraceRecord *t = set->traces[k])
      for (int32_t i = 0; i < t->n; ++i)
        sum += (t->x != nullptr ? t->x[i] : 0.0) + (t->y != nullptr ? t->y[i] : 0.0);
  volatile double seen = sum;
  (void)seen;
  qjeng::dm::FreeTraceSet(set);
  std::free(set);
  common::msg_flush();
  return 0;
}
