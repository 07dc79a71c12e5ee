// The cost of one bipolar evaluation at HARM 9 (two transistors' worth of an oscillator's error
// evaluation): with the values alone, against the evaluation that computes every derivative and,
// outside derivative mode, writes none (how every error evaluation ran before), and against the
// evaluation in derivative mode. The first two give the same values to the last digit; the
// benchmark stops with an error where they do not.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "common/numeric/constants.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/devices/bipolar/bip_model.h"
#include "engine/devices/contract/one_tone_plan.h"
#include "engine/devices/dev_models.h"
#include "engine/devices/records/dev_records.h"

namespace qjeng {
namespace {

constexpr int32_t kHarmonics = 9;
constexpr int32_t kWaveColumns = 12, kDerivColumns = 16;

// An npn of the oscillator tests (IS 1e-16, BF 100, 1 pF junctions) at 298 K, the other
// parameters at their SPICE defaults.
DevParamRec Npn() {
  DevParamRec r;
  r.slot(kSlotTj) = r.slot(kSlotTnom) = 298.0;
  r.slot(kBipPolarity) = 1.0;
  r.slot(kBipIs) = 1e-16;
  r.slot(kBipBf) = 100.0;
  r.slot(kBipBr) = 1.0;
  for (int32_t s : {kBipNf, kBipNr, kBipArea})
    r.slot(s) = 1.0;
  r.slot(kBipNe) = 1.5;
  r.slot(kBipNc) = 2.0;
  r.slot(kBipEg) = 1.11;
  r.slot(kBipXti) = 3.0;
  for (int32_t s : {kBipVa, kBipVb, kBipIkf, kBipIkr, kBipIrb, kBipItf, kBipVtf})
    r.slot(s) = 1e30;
  r.slot(kBipIse) = r.slot(kBipIsc) = 1e-36;
  r.slot(kBipCje) = r.slot(kBipCjc) = 1e-12;
  r.slot(kBipVje) = r.slot(kBipVjc) = 0.75;
  r.slot(kBipMje) = r.slot(kBipMjc) = 0.33;
  r.slot(kBipFcc) = 0.5;
  r.slot(kBipXcjc) = 1.0;
  return r;
}

// The ports of a cross-coupled pair near its swing: a 0.3 V fundamental on the base about 0.75 V,
// 0.6 V on the collector about 3 V, their third harmonics a tenth of that.
bool Plan() {
  if (!PlanOneTone(70e6, kHarmonics, OneToneSamples(kHarmonics)))
    return false;
  portState().at(1).dc = 0.75;
  portState().at(1).line(1) = {0.3, 0.0};
  portState().at(1).line(3) = {0.03, 0.01};
  portState().at(2).dc = 3.0;
  portState().at(2).line(1) = {-0.6, 0.1};
  portState().at(2).line(3) = {-0.06, 0.0};
  return true;
}

enum class Path { kValuesAlone, kDerivativesUnwritten, kDerivativeMode };

void Evaluate(benchmark::State &state, Path path) {
  if (!Plan()) {
    state.SkipWithError("no one-tone plan");
    return;
  }
  const DevParamRec r = Npn();
  const auto n = static_cast<size_t>(OneToneSamples(kHarmonics));
  std::vector<double> W1(kWaveColumns * n), W2(kDerivColumns * n);
  SetFlag(analysisFlags().DeviceDerivMode, path == Path::kDerivativeMode);
  auto run = [&](Path p) {
    if (p == Path::kValuesAlone)
      EvBipValues(kFamilyBip, r, EvalWork{W1, W2}, 1, 2, 3, 1, 2, 3);
    else
      EvBip(kFamilyBip, r, EvalWork{W1, W2}, 1, 2, 3, 1, 2, 3);
  };
  if (path != Path::kDerivativeMode) {
    run(Path::kDerivativesUnwritten);
    const std::vector<double> before = W1;
    run(Path::kValuesAlone);
    if (W1 != before) {
      state.SkipWithError("the values alone differ from the evaluation with derivatives");
      return;
    }
  }
  for (auto _ : state) {
    run(path);
    benchmark::DoNotOptimize(W1.data());
  }
  SetFlag(analysisFlags().DeviceDerivMode, false);
}

void BM_BipValuesAlone(benchmark::State &state) { Evaluate(state, Path::kValuesAlone); }
void BM_BipDerivativesUnwritten(benchmark::State &state) { Evaluate(state, Path::kDerivativesUnwritten); }
void BM_BipDerivativeMode(benchmark::State &state) { Evaluate(state, Path::kDerivativeMode); }

BENCHMARK(BM_BipValuesAlone);
BENCHMARK(BM_BipDerivativesUnwritten);
BENCHMARK(BM_BipDerivativeMode);

} // namespace
} // namespace qjeng
