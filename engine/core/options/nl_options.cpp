// The eleven fields of NonlinearEngineOptions become set values of the control-option table for
// the span of one run; the export clears them afterwards. They pass the range checks of the CTRL
// block: a refused value is reported and leaves the option as it was.
#include "engine/core/options/nl_options.h"

#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msgkeys.h"
#include "engine/core/options/control_option_table.h"
#include "engine/core/options/control_options.h"

namespace qjeng {

namespace {

// One field of the record: its option and its value as the option stores it. A switch of the
// record (flag) is 1 for on and 0 for off; any other value is refused, not read as either.
struct RecordField {
  int32_t id;
  double (*value)(const NonlinearEngineOptions &);
  int32_t NonlinearEngineOptions::*flag = nullptr;
};

constexpr RecordField kFields[] = {
    {kOptDcInit, [](const NonlinearEngineOptions &o) { return static_cast<double>(o.dcinit); },
     &NonlinearEngineOptions::dcinit},
    {kOptPrevSol, [](const NonlinearEngineOptions &o) { return static_cast<double>(o.prevsol); },
     &NonlinearEngineOptions::prevsol},
    {kOptHReset, [](const NonlinearEngineOptions &o) { return static_cast<double>(o.hreset); },
     &NonlinearEngineOptions::hreset},
    {kOptHbTol, [](const NonlinearEngineOptions &o) { return static_cast<double>(o.hbtol); }},
    {kOptMaxIter, [](const NonlinearEngineOptions &o) { return static_cast<double>(o.maxiter); }},
    {kOptCfNewt, [](const NonlinearEngineOptions &o) { return static_cast<double>(o.cfnewt); }},
    {kOptVerbose, [](const NonlinearEngineOptions &o) { return static_cast<double>(o.verbose); }},
    {kOptItQMin, [](const NonlinearEngineOptions &o) { return static_cast<double>(o.itqmin); }},
    {kOptQnMax, [](const NonlinearEngineOptions &o) { return static_cast<double>(o.qnmax); }},
    {kOptOscFStep, [](const NonlinearEngineOptions &o) { return static_cast<double>(o.oscfstep); }},
    {kOptFSwpNum, [](const NonlinearEngineOptions &o) { return static_cast<double>(o.fswpnum); }},
};

// Whether the value is the option's default as the record holds it (single precision or integer).
// Some defaults lie outside their option's range on purpose (fswpnum -1: the reader's own rule),
// so the default a host copied from GetDefaultNonlinearEngineOptions is taken unchecked.
bool IsDefault(const ControlOption &o, double value) {
  return static_cast<float>(value) == static_cast<float>(o.defaultValue);
}

} // namespace

void ApplyNlOptions(const NonlinearEngineOptions *o) {
  if (o == nullptr)
    return;
  for (const RecordField &f : kFields) {
    const int32_t position = ctrlOptionPosition(f.id);
    const ControlOption &option = ControlOptionTable[static_cast<size_t>(position - 1)];
    const double value = f.value(*o);
    if (f.flag != nullptr && o->*f.flag != 0 && o->*f.flag != 1) {
      common::msg_report_key_plain(common::kSevError, common::msgkey::kRecordFlagNotOnOff, option.name,
                                   o->*f.flag);
      continue;
    }
    if (!IsDefault(option, value) && ctrlCheckRange(option.name, value, position) != 0)
      continue;
    if (ctrlStoreValue(f.id, value) != 0)
      common::msg_report_key_plain(common::kSevError, common::msgkey::kCtrlNotStored);
  }
}

} // namespace qjeng
