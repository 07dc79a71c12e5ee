// The linear run: the sweep over the frequency list with its per-point report, the heading and
// console rows, and the answer lines the run's dialogues read. A tuning run hands the sweep to the
// tuning loop (lin_tune.cpp), which repeats it once per combination of values.
#include "engine/linear/run/lin_run.h"
#include "engine/core/seams/report.h"
#include "engine/core/seams/results.h"

#include <algorithm>
#include <cmath>

#include "common/current_element.h"
#include "common/files/file_block.h"
#include "common/msg/error_report.h"
#include "common/msg/text_output.h"
#include "common/msgkeys.h"
#include "common/reader/dialogue_answer.h"
#include "common/reader/line_reader.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/core/blocks/output_request.h"
#include "engine/core/services/callbacks.h"
#include "engine/core/services/clr_nxt.h"
#include "engine/core/services/file_services.h"
#include "engine/core/services/scratch_store.h"
#include "engine/linear/run/lin_tune.h"
#include "engine/linear/run/run_entries.h"
#include "engine/linear/solve/analysis_point.h"

namespace qjeng {

namespace mk = common::msgkey;

namespace {

constexpr float kSwrCap = 999.0f;

void SolvePoint(CircuitWalk &walk) {
  if (circuit().NlDevicesFlag == 0) {
    SolveFreq(walk);
    return;
  }
  SolveSubCkts(walk, 1, 0, {});
}

// The points of the frequency list; false when the run is to end.
bool SweepPoints(CircuitWalk &walk, bool evaluation, bool rows) {
  common::ErrorWords &ew = common::errorWords();
  const CompiledCircuit &c = circuit();
  const bool pairs = c.GroupDelayPairs != 0;
  const int32_t count = c.nFreq;
  if (count > 0 && (c.freqListPos < 1 || c.freqListPos + count - 1 > kCompiledCircuitWords)) {
    common::SetRtn("LinRun");
    common::MsgRptI(mk::kPositionOutside, common::kSevError, common::kModeDeliverNamed, common::kAbsentText,
                    common::kAbsentInt, c.freqListPos);
    ew.status = 1;
    ew.detail = 1;
    return false;
  }
  for (int32_t k = 1; k <= count; ++k) {
    const float f = c.at(c.freqListPos + k - 1);
    linRunState().pointIndex = k;
    linCtl().freqIndex = k;
    linPoint().counter = k;
    linPoint().frequency = f;
    common::SetElementFrequency(f, common::AngularPrecision::kDouble);
    HostFrqPt(k, count);
    SolvePoint(walk);
    if (ew.status != 0) {
      ClrNxt();
      return false;
    }
    ChkFrqLst();
    if (ew.status != 0) {
      ClrNxt();
      return false;
    }
    ScrPutPt(count);
    if (ew.status != 0)
      return false;
    if (c.CompareMode != 0) {
      BlkCompare(evaluation);
      if (ew.status != 0) {
        common::RptErr(common::kSevError, mk::kBlkCompareFailed, nullptr);
        ClrNxt();
        return false;
      }
    }
    if (rows) {
      reportSeam().loadPointResult();
      if (ew.status == 0) {
        reportSeam().writePointRow();
        if (ew.status != 0) {
          ClrNxt();
          return false;
        }
      }
      ew.status = 0;
      ew.detail = 0;
    }
    if (pairs)
      linPoint().toggle = -linPoint().toggle;
  }
  return true;
}

// The heading and the sweep over the frequency list; false when the run is to end.
bool Sweep(CircuitWalk &walk, bool evaluation) {
  common::ErrorWords &ew = common::errorWords();
  CompiledCircuit &c = circuit();
  const OutReq &req = outReq();
  const bool rows = !evaluation && c.runMode == 1 && c.CompareMode == 0 && req.circuit > 0 && req.code >= 1 &&
                    req.code <= 12;
  if (rows) {
    const std::string name = req.circuit <= kMaxCircuits ? CircuitTableName(req.circuit) : "";
    std::string work = common::fileBlk().workName;
    while (!work.empty() && work.back() == ' ')
      work.pop_back();
    if (work.empty())
      work = "EX10.DAT";
    common::WriteMessage(common::kDestBoth, " CIRCUIT: " + name + "  FILE: " + work);
    reportSeam().writeOutputHeading();
  }
  scratchStore().nextRecord = 1;
  scratchStore().points = 0;
  linPoint().toggle = c.GroupDelayPairs != 0 ? -1 : 1;
  // The node-voltage probes of a library run get their file for the whole sweep.
  const bool probes = (circuitTable().probeSwitch & 1) != 0 && common::IsLibMode() == 1;
  if (probes && resultsSeam().openProbeFile() == 0) {
    ew.status = kProbeFileStatus;
    ew.detail = 0;
    return false;
  }
  const bool done = SweepPoints(walk, evaluation, rows);
  if (probes)
    resultsSeam().closeProbeFile();
  return done;
}

} // namespace

std::string ReadRunAnswer(RunQ question, std::string_view shown) {
  const common::Question &q = kRunQuestions[question];
  std::string line;
  if (common::RdAnswer(q, shown, common::kRdWholeLine) > 0)
    line = std::string(common::inputLine().text());
  if (!line.empty())
    common::WriteMessage(common::kDestLog, line);
  return line;
}

std::string CircuitTableName(int32_t entry) {
  const auto &name = circuitTable().names[static_cast<size_t>(entry - 1)];
  std::string s(name.data(), name.size());
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
    s.pop_back();
  return s;
}

float SwrOf(float mag) {
  if (std::fabs(mag - 1.0f) < 0.001f || mag >= 1.0f)
    return kSwrCap;
  return std::min(kSwrCap, (1.0f + mag) / (1.0f - mag));
}

void LinRun(CircuitWalk &walk) {
  common::ErrorWords &ew = common::errorWords();
  ew.status = 0;
  ew.detail = 0;
  LinRunState &rs = linRunState();
  if (rs.evaluation != 0) {
    Sweep(walk, true);
    return;
  }
  if (!TuningAsked()) {
    Sweep(walk, false);
    return;
  }
  LinTuneRun([&walk] { return Sweep(walk, false); });
}

} // namespace qjeng
