// What a sweep made of the values it was asked for.
#include "engine/hb/control/sweep_outcome.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>

#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/options/run_options.h"
#include "engine/core/services/rel_compare.h"
#include "engine/hb/control/run_control.h"
#include "engine/hb/minimise/stop_reasons.h"

namespace qjeng {

namespace {

FailedCalculation &failed() {
  static FailedCalculation f;
  return f;
}

int32_t Entries() { return std::clamp(swpTab().count, 0, kMaxSweepEntries); }
const SwpEntry &Entry(int32_t j) { return swpTab().entries[static_cast<size_t>(j - 1)]; }
bool Stepped(const SwpEntry &e) { return (e.kind == kToneEntry || e.kind == kSourceEntry) && e.points >= 1; }

// One dimension of the requested grid: its entries, which step through their lists together, and
// the index of each list value of its first entry (a value listed twice keeps its first index).
struct Dimension {
  std::vector<int32_t> entries;
  int32_t points = 0;
  std::map<double, int32_t> firstIndex;
};

// The index (1-based) of v in the dimension's first list, within the tolerance of RelEq; 0 if none.
int32_t IndexOf(const Dimension &d, double v) {
  auto at = d.firstIndex.lower_bound(v);
  for (int32_t tries = 0; tries < 2; ++tries) {
    if (at != d.firstIndex.end() && RelEq(at->first, v))
      return at->second;
    if (at == d.firstIndex.begin())
      break;
    --at;
  }
  return 0;
}

} // namespace

void ClearFailedCalculation() { failed() = FailedCalculation{}; }

bool StoppedAtLimit(int32_t iterations, int32_t maxiter) {
  const int32_t reason = hbState().stopCode;
  return reason == kReasonIterationLimit || reason == kReasonQnLimit || iterations >= maxiter;
}

void NoteFailedCalculation(int32_t row) {
  FailedCalculation &f = failed();
  f.any = true;
  f.row = row;
  f.values = PathRowValues(row);
  f.error = hbResid().error;
  f.iterations = hbState().iterationCounter;
  f.atLimit = StoppedAtLimit(f.iterations, optionTruncated(runOptions().maxiter));
}

const FailedCalculation &LastFailedCalculation() { return failed(); }

std::vector<double> PathRowValues(int32_t row) {
  std::vector<double> values;
  if (!PathStore::HasRow(row))
    return values;
  for (int32_t j = 1; j <= Entries(); ++j)
    values.push_back(pathStore().row(row)[static_cast<size_t>(j - 1)]);
  return values;
}

std::string SweepValuesText(const std::vector<double> &values) {
  std::string text;
  for (const double v : values) {
    char number[32];
    std::snprintf(number, sizeof number, "%.6g", v);
    text += (text.empty() ? "" : ", ") + std::string(number);
  }
  return values.size() == 1 ? text : "(" + text + ")";
}

SweepGridCheck CheckSweepGrid() {
  SweepGridCheck check;
  check.stored = std::clamp(hbState().sweepStep, 0, kMaxPathPoints);
  const int32_t D = std::clamp(swpTab().dimensions, 0, kMaxSweepEntries);
  std::vector<Dimension> dims(static_cast<size_t>(D));
  for (int32_t j = 1; j <= Entries(); ++j) {
    const SwpEntry &e = Entry(j);
    if (!Stepped(e) || e.dimension < 1 || e.dimension > D)
      return check; // not a grid of value lists: nothing to compare
    Dimension &d = dims[static_cast<size_t>(e.dimension - 1)];
    if (d.entries.empty()) {
      d.points = e.points;
      for (int32_t i = 1; i <= e.points; ++i)
        d.firstIndex.emplace(SweepListValue(e.position, i), i);
    }
    d.points = std::min(d.points, e.points);
    d.entries.push_back(j);
  }
  if (dims.empty() || std::ranges::any_of(dims, [](const Dimension &d) { return d.entries.empty(); }))
    return check;
  // Each stored row as its place in the grid, the first dimension fastest; -1 off the grid.
  std::vector<int64_t> places;
  for (int32_t row = 1; row <= check.stored; ++row) {
    int64_t place = 0, stride = 1;
    for (const Dimension &d : dims) {
      const int32_t i = IndexOf(d, pathStore().at(row, d.entries.front()));
      bool on = i >= 1 && i <= d.points;
      for (const int32_t j : d.entries)
        on = on && RelEq(SweepListValue(Entry(j).position, i), pathStore().at(row, j));
      if (!on) {
        place = -1;
        break;
      }
      place += (i - 1) * stride;
      stride *= d.points;
    }
    if (place < 0)
      check.offGrid.push_back(row);
    else
      places.push_back(place);
  }
  if (places.empty())
    return check;
  const int64_t last = *std::ranges::max_element(places);
  std::vector<bool> seen(static_cast<size_t>(last) + 1, false);
  for (const int64_t place : places)
    seen[static_cast<size_t>(place)] = true;
  for (int64_t place = 0; place < last; ++place) {
    if (seen[static_cast<size_t>(place)])
      continue;
    ++check.leftOutCount;
    if (check.leftOut.size() >= kListedPoints)
      continue;
    std::vector<double> values(static_cast<size_t>(Entries()));
    int64_t rest = place;
    for (const Dimension &d : dims) {
      const auto i = static_cast<int32_t>(rest % d.points) + 1;
      rest /= d.points;
      for (const int32_t j : d.entries)
        values[static_cast<size_t>(j - 1)] = SweepListValue(Entry(j).position, i);
    }
    check.leftOut.push_back(std::move(values));
  }
  return check;
}

} // namespace qjeng
