/*
 * Overwrites one expression value with another: the target's two per-sequence lists are moved
 * aside, the whole struct is assigned, and the lists are moved back.
 */
#include "engine/datamgr/expr/expr_value.h"

#include <utility>

namespace qjeng::dm {

void CopyExprValue(const ExprValue &from, ExprValue &to) {
  if (&from == &to)
    return;
  std::vector<DmRunVar> runVars = std::move(to.request.runVars);
  std::vector<Termination> terminations = std::move(to.request.terminations);
  to = from;
  to.request.runVars = std::move(runVars);
  to.request.terminations = std::move(terminations);
}

} // namespace qjeng::dm
