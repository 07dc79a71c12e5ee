// Per-point cost of the linear solve on LC ladders (series L, shunt C, ports at both ends).
// - BM_SolveFreqLadder: a flat block of 10, 100 and 1,000 sections fed by FakeWalk, so that
//   neither process start nor file reading counts; its "element" counter is the time per element.
// - BM_SparseReferenceLadder: a plain sparse reference on the same networks (rows as sorted
//   lists, inner nodes eliminated in order, admittances only), the yardstick of that counter.
// - BM_DenseReferenceLadder: the dense nodal matrix and Gaussian elimination, small ladders only.
// - BM_LoadedPoint: one point of circuit files through the loaded circuit's walk (records decoded
//   from the compiled circuit, element models, stamping, reduction, stored blocks): a flat block of
//   ten sections, and the 100-section ladder built from it as scripts/bench-linear.sh times it;
//   with the noise correlation carried (noise:1, the default) and without (noise:0, as lindump runs
//   when it prints S-parameters only).
// - BM_LadderSweep: the whole sweep of those files as lindump's run sequence runs it (1,001 points
//   from 10 MHz, each solved and stored, then every S-parameter of both blocks read back at every
//   point). Below
//   about 180 MHz the ten-section block is stored as S and its instances gain a node per terminal,
//   which a single point at 1 GHz never meets; its "point" counter is the time per point.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <complex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/current_element.h"
#include "common/linebuf/line_buffer.h"
#include "common/msg/error_report.h"
#include "common/numeric/constants.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/input/loader/circuit_loader.h"
#include "engine/linear/responses/dm_get_data.h"
#include "engine/linear/responses/response_code.h"
#include "engine/linear/responses/response_lists.h"
#include "engine/linear/run/lin_run.h"
#include "engine/linear/solve/solve.h"
#include "engine/linear/solve/testing/fake_walk.h"

namespace qjeng {
namespace {

using C = std::complex<double>;
constexpr double kOmega = 2.0 * common::kPi * 1e9;
constexpr double kL = 5e-9, kC = 2e-12;

std::vector<test::Rec> Ladder(int32_t sections) {
  std::vector<test::Rec> r;
  r.push_back({-2, {}, {}, sections + 1});
  for (int32_t k = 1; k <= sections; ++k) {
    r.push_back({1, {k, k + 1}, 1.0 / C(0.0, kOmega * kL)});
    r.push_back({1, {k + 1, 0}, C(0.0, kOmega * kC)});
  }
  r.push_back({202, {1, 0, sections + 1, 0}, {}, 100});
  return r;
}

// The time per element of a ladder of `sections` (two elements a section).
void CountElements(benchmark::State &state, int32_t sections) {
  state.counters["element"] = benchmark::Counter(
      2.0 * sections, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.SetComplexityN(sections);
}

void BM_SolveFreqLadder(benchmark::State &state) {
  const auto sections = static_cast<int32_t>(state.range(0));
  test::FakeWalk w;
  test::FakeWalk::Directory(sections + 1);
  w.records = Ladder(sections);
  for (auto _ : state) {
    SolveFreq(w);
    benchmark::DoNotOptimize(circuit().at(101));
  }
  if (common::errorWords().ErrFlag != 0)
    state.SkipWithError("the solve failed");
  CountElements(state, sections);
}
BENCHMARK(BM_SolveFreqLadder)->Arg(10)->Arg(100)->Arg(1000)->Complexity();

// A plain sparse elimination: each row a list of (column, value) sorted by column, the elements
// stamped at every point as the solve stamps them, every inner node eliminated in turn (ports are
// the first and the last node). Admittances only: the solve carries the noise correlation too.
class SparseReference {
public:
  explicit SparseReference(size_t n) : rows_(n) {}

  void Stamp(size_t a, size_t b, C y) { // b == npos: to ground
    add(a, a, y);
    if (b == kGround)
      return;
    add(b, b, y);
    add(a, b, -y);
    add(b, a, -y);
  }
  void Clear() {
    for (auto &r : rows_)
      r.clear();
  }
  // Eliminates nodes 1..n-2 and returns Y(n-1, n-1) of the two-port that is left.
  C Reduce() {
    const size_t n = rows_.size();
    for (size_t p = 1; p + 1 < n; ++p) {
      const Row &pivotRow = rows_[p];
      const C piv = at(p, p);
      for (const auto &[i, unused] : pivotRow) {
        if (i == p || (i < p && i != 0))
          continue; // rows above p (but the port 0) are eliminated already
        const C f = at(i, p) / piv;
        for (const auto &[j, v] : pivotRow)
          if (j != p)
            add(i, j, -f * v);
        drop(i, p);
      }
    }
    return at(n - 1, n - 1);
  }
  static constexpr size_t kGround = static_cast<size_t>(-1);

private:
  using Row = std::vector<std::pair<size_t, C>>;
  // The place of column c in row r: its entry, or where it would go.
  static Row::iterator find(Row &row, size_t c) {
    return std::lower_bound(row.begin(), row.end(), c, [](const auto &e, size_t k) { return e.first < k; });
  }
  void add(size_t r, size_t c, C v) {
    Row &row = rows_[r];
    const auto it = find(row, c);
    if (it != row.end() && it->first == c)
      it->second += v;
    else
      row.insert(it, {c, v});
  }
  C at(size_t r, size_t c) {
    Row &row = rows_[r];
    const auto it = find(row, c);
    return it != row.end() && it->first == c ? it->second : C(0.0);
  }
  void drop(size_t r, size_t c) {
    Row &row = rows_[r];
    const auto it = find(row, c);
    if (it != row.end() && it->first == c)
      row.erase(it);
  }
  std::vector<Row> rows_;
};

void BM_SparseReferenceLadder(benchmark::State &state) {
  const auto sections = static_cast<int32_t>(state.range(0));
  const auto n = static_cast<size_t>(sections + 1);
  SparseReference ref(n);
  for (auto _ : state) {
    ref.Clear();
    const C ys = 1.0 / C(0.0, kOmega * kL), yp(0.0, kOmega * kC);
    for (size_t k = 0; k + 1 < n; ++k) {
      ref.Stamp(k, k + 1, ys);
      ref.Stamp(k + 1, SparseReference::kGround, yp);
    }
    benchmark::DoNotOptimize(ref.Reduce());
  }
  CountElements(state, sections);
}
BENCHMARK(BM_SparseReferenceLadder)->Arg(10)->Arg(100)->Arg(1000)->Complexity();

// Dense nodal matrix of the ladder, inner nodes eliminated one by one (ports are the first and the
// last node).
void BM_DenseReferenceLadder(benchmark::State &state) {
  const auto sections = static_cast<int32_t>(state.range(0));
  const auto n = static_cast<size_t>(sections + 1);
  for (auto _ : state) {
    std::vector<C> y(n * n);
    const C ys = 1.0 / C(0.0, kOmega * kL), yp(0.0, kOmega * kC);
    for (size_t k = 0; k + 1 < n; ++k) {
      y[k * n + k] += ys;
      y[(k + 1) * n + k + 1] += ys + yp;
      y[k * n + k + 1] -= ys;
      y[(k + 1) * n + k] -= ys;
    }
    for (size_t p = 1; p + 1 < n; ++p) {
      const C piv = y[p * n + p];
      for (size_t i = 0; i < n; ++i) {
        if (i == p || y[i * n + p] == C(0.0))
          continue;
        const C f = y[i * n + p] / piv;
        for (size_t j = 0; j < n; ++j)
          y[i * n + j] -= f * y[p * n + j];
      }
    }
    benchmark::DoNotOptimize(y[n - 1]);
  }
  CountElements(state, sections);
}
BENCHMARK(BM_DenseReferenceLadder)->Arg(10)->Arg(100)->Complexity();

// The circuit files: a flat block of ten sections, and the 100-section ladder of ten instances of
// it as the ladder generator of the speed comparison writes it.
std::string TenSections() {
  std::string s = "blk\n";
  for (int k = 1; k <= 10; ++k)
    s += "ind " + std::to_string(k) + " " + std::to_string(k + 1) + " l=5nh\ncap " + std::to_string(k + 1) +
         " 0 c=2pf\n";
  return s + "lc10: 2por 1 11\nend\n";
}
std::string LadderFile(bool hundred) {
  std::string s = "* ladder\n" + TenSections();
  if (hundred) {
    s += "blk\n";
    for (int k = 1; k <= 10; ++k)
      s += "lc10 " + std::to_string(k) + " " + std::to_string(k + 1) + "\n";
    s += "lc100: 2por 1 11\nend\n";
  }
  return s + "freq\nstep 10mhz 1010mhz 1mhz\nend\n";
}

bool Load(const std::string &text) {
  common::BufClr();
  std::string_view rest(text);
  while (!rest.empty()) {
    const size_t end = std::min(rest.find('\n'), rest.size());
    common::BufPut(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  common::BufGo(1);
  const bool ok = LoadLinCkt();
  circuit().runMode = 2;
  return ok;
}

// One point at 1 GHz; the element counter counts the 20 elements of a block of ten sections and,
// for the ladder, the ten instances of it as elements too.
void BM_LoadedPoint(benchmark::State &state) {
  const bool hundred = state.range(0) == 100;
  if (!Load(LadderFile(hundred))) {
    state.SkipWithError("the circuit did not load");
    return;
  }
  CarryNoise(state.range(1) != 0);
  for (auto _ : state) {
    common::SetElementFrequency(1e9, common::AngularPrecision::kDouble);
    SolveFreq(productionWalk());
    benchmark::DoNotOptimize(circuit().at(101));
  }
  if (common::errorWords().ErrFlag != 0 || common::errorWords().status != 0)
    state.SkipWithError("the solve failed");
  state.counters["element"] = benchmark::Counter(
      hundred ? 30.0 : 20.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  CarryNoise(true);
}
BENCHMARK(BM_LoadedPoint)->ArgNames({"sections", "noise"})->ArgsProduct({{10, 100}, {1, 0}});

// S11, S12, S21 and S22 of every two-port circuit at every analysed point, as lindump reads them.
bool ReadAllS(std::vector<float> &re, std::vector<float> &im) {
  const CircuitTable &t = circuitTable();
  std::vector<int32_t> code, portI, portJ, circuits;
  for (int32_t i = 0; i < std::min(t.count, kMaxCircuits); ++i) {
    if (t.kinds[static_cast<size_t>(i)] != 202.0f)
      continue;
    for (int32_t r = 1; r <= 2; ++r)
      for (int32_t c = 1; c <= 2; ++c) {
        code.push_back(kCodeS);
        portI.push_back(r);
        portJ.push_back(c);
        circuits.push_back(i + 1);
      }
  }
  int32_t m = NFreq();
  std::vector<float> freq(static_cast<size_t>(std::max(m, 0)));
  GetFrqList(m, freq);
  const size_t slots = code.size() * freq.size();
  re.assign(slots, 0.0f);
  im.assign(slots, 0.0f);
  std::vector<int32_t> termRef(2 * code.size(), 0);
  std::vector<float> params(code.size(), 0.0f), p1 = params, p2 = params;
  int32_t status = 0;
  DMGetData(static_cast<int32_t>(code.size()), m, 0, 0, code, portI, portJ, circuits, termRef, {}, {}, p1, p2,
            params, params, freq, re, im, status);
  return !code.empty() && common::errorWords().ErrFlag == 0;
}

void BM_LadderSweep(benchmark::State &state) {
  const bool hundred = state.range(0) == 100;
  if (!Load(LadderFile(hundred))) {
    state.SkipWithError("the circuit did not load");
    return;
  }
  CarryNoise(false);
  std::vector<float> re, im;
  bool ok = true;
  for (auto _ : state) {
    common::BufGo(1);
    common::errorWords().status = 0;
    LinRun(productionWalk());
    ok = ok && common::errorWords().status == 0 && ReadAllS(re, im);
    benchmark::DoNotOptimize(re.data());
  }
  if (!ok)
    state.SkipWithError("the sweep failed");
  state.counters["point"] =
      benchmark::Counter(static_cast<double>(NFreq()),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  CarryNoise(true);
}
BENCHMARK(BM_LadderSweep)->ArgName("sections")->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace qjeng
