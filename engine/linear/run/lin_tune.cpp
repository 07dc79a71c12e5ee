// The tuning of a linear run: the dialogue that asks for the values of the circuit's tunable
// variables, the steps through their combinations, the error function of each combination when
// the circuit tunes by it, and the loop that repeats the sweep once per combination.
#include "engine/linear/run/lin_tune.h"
#include "engine/core/seams/optim.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msg/text_output.h"
#include "common/msgkeys.h"
#include "common/reader/unit_suffixes.h"
#include "common/text/text.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/core/blocks/output_request.h"
#include "engine/core/services/clr_nxt.h"
#include "engine/core/services/runfiles.h"
#include "engine/linear/run/lin_run.h"

namespace qjeng {

namespace mk = common::msgkey;

namespace {

constexpr int32_t kMaxFields = 4;

TuneArrays gTune;

std::vector<std::string> Fields(std::string_view line) {
  std::vector<std::string> out;
  std::string cur;
  for (char ch : line) {
    if (ch == ' ' || ch == ',' || ch == '\t') {
      if (!cur.empty())
        out.push_back(std::move(cur));
      cur.clear();
    } else {
      cur += ch;
    }
  }
  if (!cur.empty())
    out.push_back(std::move(cur));
  return out;
}

// The prompt with the cursor kept at its end.
std::string KeptOnLine(std::string text) {
  text.push_back(common::KeepOnLineChar);
  return text;
}

bool IsKeyword(std::string_view field, std::string_view word) {
  return common::KeyEq(field, word) == common::kTrue;
}

// Position of the value word of a tunable table entry (from 1); 0 when it is not tunable.
int32_t ValueWord(int32_t entry) {
  const CircuitTable &t = circuitTable();
  if (entry < 1 || entry > std::min(t.count, kMaxCircuits))
    return 0;
  const auto i = static_cast<size_t>(entry - 1);
  const auto kind = static_cast<int32_t>(t.kinds[i]);
  const float r = t.results[i];
  if ((kind != kCktValue && kind != kCktVariable) || !std::isfinite(r))
    return 0;
  const int32_t pos = static_cast<int32_t>(r) + (kind == kCktVariable ? 2 : 0);
  return pos >= 1 && pos <= kCompiledCircuitWords ? pos : 0;
}

std::string Number(float v) {
  char buf[32];
  const float a = std::fabs(v);
  if (a != 0.0f && (a < 1e-4f || a > 1e5f))
    std::snprintf(buf, sizeof buf, "%.4E", static_cast<double>(v));
  else
    std::snprintf(buf, sizeof buf, "%.4f", static_cast<double>(v));
  return buf;
}

// The error function of the values TuneStep just wrote, through the goal evaluation; the request
// of the run is kept across it. False when the evaluation failed.
bool EvaluateErrorFunction(TuneArrays &t) {
  common::ErrorWords &ew = common::errorWords();
  const OutReq saved = outReq();
  common::CommandLevel &level = common::commandStack().current;
  const int32_t arg2 = level.arg2;
  tuneEval().flag = 1;
  level.arg2 = kTuningEvalArgument;
  optimSeam().evaluateObjective();
  tuneEval().flag = 0;
  level.arg2 = arg2;
  outReq() = saved;
  if (ew.status != 0)
    return false;
  const double err = tuneEval().errorFunction;
  common::WriteMessage(common::kDestBoth, "Err. F. = " + Number(static_cast<float>(err)));
  if (t.counter == 0 || err < t.bestError) {
    t.bestError = err;
    t.bestAnalysis = t.counter + 1;
    t.best = t.index;
  }
  return true;
}

} // namespace

TuneArrays &tuneArrays() { return gTune; }

bool TuningAsked() {
  const auto &text = common::commandStack().current.text1;
  const std::string_view first(text.data(), 4);
  return IsKeyword(first, "tun") || IsKeyword(first, "tune") || IsKeyword(first, "var");
}

std::string TuneValueText(float value, const std::array<char, 4> &unit) {
  const std::string_view word(unit.data(), unit.size());
  float shown = value;
  std::string tail;
  if (word.find_first_not_of(' ') != std::string_view::npos) {
    tail = " " + std::string(word.substr(0, word.find_last_not_of(' ') + 1));
    for (const common::UnitSuffix &u : common::unitSuffixTable().entries) {
      if (common::KeyEq(std::string_view(u.name.data(), u.name.size()), word) != common::kTrue)
        continue;
      if (u.factor > 0.0f)
        shown = value / u.factor;
      break;
    }
  }
  return Number(shown) + tail;
}

TuneAnswer ParseTuneAnswer(std::string_view line) {
  TuneAnswer a;
  const std::vector<std::string> f = Fields(line);
  if (f.empty())
    return a;
  if (IsKeyword(f[0], "cmd")) {
    a.kind = TuneAnswerKind::kAbandon;
    return a;
  }
  if (f.size() > static_cast<size_t>(kMaxFields)) {
    a.kind = TuneAnswerKind::kAskAgain;
    return a;
  }
  std::array<common::NumResult, kMaxFields> v{};
  for (size_t i = 0; i < f.size(); ++i) {
    v[i] = common::RdNum(f[i]);
    if (v[i].status == common::kNumNone || !std::isfinite(v[i].value)) {
      a.kind = TuneAnswerKind::kIneffective;
      return a;
    }
  }
  a.kind = TuneAnswerKind::kValues;
  if (f.size() == 1) {
    a.n = 1;
    a.s = v[0].value;
    a.unit = v[0].unit;
    return a;
  }
  const bool firstSmaller = v[0].value <= v[1].value;
  const common::NumResult &lo = firstSmaller ? v[0] : v[1];
  const float larger = firstSmaller ? v[1].value : v[0].value;
  a.s = lo.value;
  a.unit = lo.unit;
  const float span = larger - lo.value;
  if (f.size() == 2) {
    a.n = 2;
    a.d = span;
  } else if (f.size() == 3) {
    const float c = v[2].value;
    if (c > 0.0f) {
      const double steps = std::floor(static_cast<double>(span) / c + 1e-6) + 1.0;
      if (steps > kMaxTuneValues) {
        a.kind = TuneAnswerKind::kRefused;
        return a;
      }
      a.n = static_cast<int32_t>(steps);
      a.d = c;
    } else {
      a.n = 2;
      a.d = span;
    }
  } else {
    const double e = std::floor(static_cast<double>(v[3].value));
    if (e < 1.0 || e > kMaxTuneValues) {
      a.kind = TuneAnswerKind::kRefused;
      return a;
    }
    a.n = static_cast<int32_t>(e);
    a.d = a.n >= 2 ? span / static_cast<float>(a.n - 1) : span;
  }
  return a;
}

bool TuneAsk(TuneArrays &t) {
  common::ErrorWords &ew = common::errorWords();
  const CircuitTable &table = circuitTable();
  for (;;) {
    t = TuneArrays{};
    for (int32_t i = 1; i <= std::min(table.count, kMaxCircuits); ++i) {
      if (ValueWord(i) == 0)
        continue;
      if (t.count == kTuneSlots) {
        ew.detail = 1;
        common::msg_report_key_plain(common::kSevError, mk::kTuneTooMany);
        return false;
      }
      const auto k = static_cast<size_t>(t.count);
      t.entry[k] = i;
      t.ssd[k * kTuneStride + 2] = circuit().at(ValueWord(i));
      t.values[k] = 1;
      t.index[k] = 1;
      t.ssd[k * kTuneStride] = t.ssd[k * kTuneStride + 2];
      t.unit[k] = {' ', ' ', ' ', ' '};
      ++t.count;
    }
    if (t.count == 0) {
      ew.detail = 2;
      common::msg_report_key_plain(common::kSevError, mk::kTuneNone);
      return false;
    }
    for (int32_t k = 0; k < t.count; ++k) {
      const auto ks = static_cast<size_t>(k);
      const std::string name = CircuitTableName(t.entry[ks]);
      for (;;) {
        const std::string prompt = name + "  = ";
        common::WriteMessage(common::kDestBoth, KeptOnLine(prompt));
        const TuneAnswer a = ParseTuneAnswer(ReadRunAnswer(RunQ::kTuneValues, prompt));
        if (a.kind == TuneAnswerKind::kAbandon)
          return false;
        if (a.kind == TuneAnswerKind::kAskAgain)
          continue;
        if (a.kind == TuneAnswerKind::kRefused ||
            (a.kind == TuneAnswerKind::kValues && t.total * a.n > kMaxTuneAnalyses)) {
          common::msg_report_key_plain(common::kSevWarning, mk::kTuneCountRefused);
          continue;
        }
        if (a.kind == TuneAnswerKind::kValues) {
          t.values[ks] = a.n;
          t.ssd[ks * kTuneStride] = a.s;
          t.ssd[ks * kTuneStride + 1] = a.d;
          t.unit[ks] = a.unit;
          t.total *= a.n;
        }
        break;
      }
    }
    const common::Question &countQuestion = kRunQuestions[RunQ::kTuneContinue];
    const std::string prompt =
        std::string(countQuestion.text) + std::to_string(t.total) + " Continue? (Y/N/<Y>): ";
    common::WriteMessage(common::kDestBoth, KeptOnLine(prompt));
    PrtSimInpt(countQuestion.tag);
    const std::vector<std::string> f = Fields(ReadRunAnswer(RunQ::kTuneContinue, prompt));
    if (!f.empty() && IsKeyword(f[0], "cmd"))
      return false;
    if (!f.empty() && IsKeyword(f[0], "n"))
      continue;
    t.index[0] = 0;
    return true;
  }
}

void LinTuneStep(int32_t mode, TuneArrays &t, int32_t analysis) {
  common::ErrorWords &ew = common::errorWords();
  if (mode < 1 || mode > 3) {
    ew.status = 203;
    ew.detail = 1;
    common::msg_report_key_plain(common::kSevError, mk::kTuneStepMode);
    return;
  }
  if (t.count == 0)
    return;
  if (mode == 3) {
    for (int32_t k = 0; k < t.count; ++k)
      if (const int32_t w = ValueWord(t.entry[static_cast<size_t>(k)]); w != 0)
        circuit().at(w) = t.saved(k);
    return;
  }
  std::array<int32_t, kTuneSlots> idx = t.index;
  if (mode == 1) {
    for (int32_t k = 0; k < t.count; ++k) {
      const auto ks = static_cast<size_t>(k);
      if (t.index[ks] < t.values[ks]) {
        ++t.index[ks];
        for (int32_t j = 0; j < k; ++j)
          t.index[static_cast<size_t>(j)] = 1;
        break;
      }
    }
    idx = t.index;
    common::WriteMessage(common::kDestBoth, " ----- Analysis No. " + std::to_string(analysis));
  } else {
    idx = t.best;
    common::WriteMessage(common::kDestBoth, " ----- Best Analysis No. " + std::to_string(analysis));
  }
  for (int32_t k = 0; k < t.count; ++k) {
    const auto ks = static_cast<size_t>(k);
    const int32_t w = ValueWord(t.entry[ks]);
    if (w == 0) {
      ew.status = 203;
      ew.detail = 2;
      common::msg_report_key_plain(common::kSevError, mk::kTuneEntryKind);
      return;
    }
    const float value = static_cast<float>(std::max(idx[ks], 1) - 1) * t.step(k) + t.start(k);
    circuit().at(w) = value;
    common::WriteMessage(common::kDestBoth,
                         CircuitTableName(t.entry[ks]) + ":  " + TuneValueText(value, t.unit[ks]));
  }
}

void LinTuneRun(const std::function<bool()> &sweep) {
  common::ErrorWords &ew = common::errorWords();
  TuneArrays &t = gTune;
  if (!TuneAsk(t) || ew.detail != 0) {
    ClrNxt();
    return;
  }
  t.bestAnalysis = 1;
  t.counter = 0;
  t.bestError = 0.0;
  const bool errorFunction = circuit().ErrFnTuning != 0;
  // The run counts its own sweeps: it ends after the total whatever the evaluation counts.
  for (;;) {
    LinTuneStep(1, t, t.counter + 1);
    if (ew.status != 0)
      return;
    // A failed analysis ends the run with the circuit's own values back in place.
    if (errorFunction && !EvaluateErrorFunction(t)) {
      LinTuneStep(3, t, t.counter);
      ClrNxt();
      return;
    }
    if (!sweep()) {
      LinTuneStep(3, t, t.counter);
      return;
    }
    ++t.counter;
    if (t.counter >= t.total) {
      if (errorFunction)
        LinTuneStep(2, t, t.bestAnalysis);
      LinTuneStep(3, t, t.counter);
      return;
    }
  }
}

} // namespace qjeng
