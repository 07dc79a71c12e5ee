// exprdump: parses one response expression with the engine's lexer and parser and prints the
// reductions in the order the semantic actions receive them:
//   exprdump [--response] TEXT     one line per reduction, "p N" and the lexemes of its tokens
//   exprdump --value TEXT          the value of an expression of numbers, functions and operators
//                                  (no response of a circuit): "value RE [IM]", the undefined
//                                  value 4e+36 with its warning where it has none
//   exprdump --grammar             the productions, "N lhs -> written form"
// A text that does not parse, or whose value cannot be formed, prints the engine's message on
// standard error and ends with status 1.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/msg/messages.h"
#include "engine/api/engine_init.h"
#include "engine/datamgr/expr/expr_actions.h"
#include "engine/datamgr/expr/expr_front.h"
#include "engine/datamgr/expr/undefined_points.h"
#include "engine/datamgr/vectors/vec_support.h"
#include "tools/cli.h"
#include "tools/message_lines.h"

namespace {

using namespace qjeng::dm;

constexpr const char *kUsageText =
    "usage: exprdump [--response] TEXT | exprdump --value TEXT | exprdump --grammar\n"
    "  TEXT        a response expression, or a running variable's\n"
    "  --response  parse TEXT as the response of a sequence\n"
    "  --value     evaluate TEXT, numbers, functions and operators\n"
    "  --grammar   print the productions of the language\n";

// Prints the production and the lexemes of its tokens, then records it as every action does.
bool PrintReduction(ExprParser &parser, int32_t production, ExprValue &work) {
  std::string line = "p " + std::to_string(production);
  for (int32_t i = 0; i < parser.RhsLength(); ++i)
    if (GetRhsValue(parser, i) == nullptr)
      line += " " + std::string(GetRhsLexeme(parser, i));
  std::puts(line.c_str());
  return RecordProduction(parser, production, work);
}

// The whole expression: its value kept as the work value (a sequence would spread it over the
// points of its running variable).
bool KeepValue(ExprParser &parser, int32_t, ExprValue &work) {
  const ExprValue *value = GetRhsValue(parser, 0);
  if (value != nullptr)
    CopyExprValue(*value, work);
  return true;
}

int PrintValue(std::string_view text) {
  static ExprActionTable table = ExprSemanticActions();
  table[3] = &KeepValue;
  SetExprActions(&table);
  ExprValue work;
  work.runVarMode = 0;
  const int64_t made = qjeng::dm::vecops::vecOpTally().madeUndefined;
  if (!RunExprParse(text, work) || !work.request.result)
    return tools::kExitFailed;
  DmResultLists lists = *work.request.result;
  MarkUndefinedPoints(lists, {ExprTitleOf(text), "", qjeng::dm::vecops::vecOpTally().madeUndefined != made});
  std::fflush(stderr);
  const DmVectorList &data = lists[kListData];
  for (int32_t c = 0; c < data.Count(); ++c) {
    const DmVector &v = data.At(c);
    for (size_t i = 0; v.re && i < v.re->size(); ++i) {
      std::printf("value %.9g", (*v.re)[i]);
      if (v.im && i < v.im->size())
        std::printf(" %.9g", (*v.im)[i]);
      std::printf("\n");
    }
  }
  return tools::kExitOk;
}

int PrintGrammar() {
  for (int32_t p = 1; p < kExprProductionCount; ++p) {
    const ExprProduction &e = ExprProductionAt(p);
    std::printf("%d %s -> %s\n", p, std::string(e.lhs).c_str(),
                e.rhs.empty() ? "(no written form)" : std::string(e.rhs).c_str());
  }
  return tools::kExitOk;
}

} // namespace

int main(int argc, char **argv) {
  qjeng::InitEngine();
  int status = 0;
  if (!tools::CommandLine("exprdump", kUsageText, {{"--response"}, {"--value"}, {"--grammar"}})
           .Check(argc, argv, status))
    return status;
  bool response = false, value = false;
  std::vector<std::string_view> operands;
  bool afterDashes = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (!afterDashes && a == "--")
      afterDashes = true;
    else if (!afterDashes && a == "--response")
      response = true;
    else if (!afterDashes && a == "--value")
      value = true;
    else if (!afterDashes && a == "--grammar")
      return PrintGrammar();
    else
      operands.push_back(a);
  }
  if (operands.size() != 1) {
    std::fputs(kUsageText, stderr);
    return tools::kExitUsage;
  }
  common::msg_add_client(&tools::PrintMessages);
  if (value)
    return PrintValue(operands[0]);
  static ExprActionTable table;
  table.fill(&PrintReduction);
  SetExprActions(&table);
  ExprValue work;
  work.runVarMode = response ? 0 : 1;
  const bool parsed = RunExprParse(operands[0], work);
  std::fflush(stdout);
  return parsed ? tools::kExitOk : tools::kExitFailed;
}
