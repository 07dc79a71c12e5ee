// AnaEval and the evaluator it forwards to.
#include "engine/optim/evaluator.h"

#include <string>
#include <utility>

#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msgkeys.h"
#include "engine/core/seams/optim.h"

namespace qjeng {

namespace {

Evaluator &Installed() {
  static Evaluator installed;
  return installed;
}

void NotAvailable() {
  common::SetErrFlag(1);
  common::msg_report_key_plain(common::kSevError, common::msgkey::kNotAvailable,
                               std::string(kEvaluationName));
  common::errorWords().status = common::msgkey::kNotAvailable;
}

} // namespace

Evaluator SetEvaluator(Evaluator evaluator) { return std::exchange(Installed(), std::move(evaluator)); }

void AnaEval() {
  // A copy: the evaluator may install another one while it runs.
  const Evaluator current = Installed();
  if (current)
    current();
  else
    NotAvailable();
}

} // namespace qjeng
