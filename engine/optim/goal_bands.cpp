// Goal bands that hold no analysed frequency, named at their lines.
#include "engine/optim/goal_bands.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/input/reader.h"
#include "engine/linear/goals/goal_records.h"

namespace qjeng {

namespace {

std::string Hz(double f) {
  char text[32];
  std::snprintf(text, sizeof text, "%g Hz", f);
  return text;
}

// The analysed frequencies nearest to the band: the highest below it and the lowest above it.
std::string Nearest(const std::vector<double> &analysed, double lower, double upper) {
  const double none = -1.0;
  double below = none, above = none;
  for (const double f : analysed) {
    if (f < lower && (below == none || f > below))
      below = f;
    if (f > upper && (above == none || f < above))
      above = f;
  }
  if (below != none && above != none)
    return Hz(below) + " and " + Hz(above);
  if (below != none || above != none)
    return Hz(below != none ? below : above);
  return "none";
}

// The line of a band as written, without its leading and trailing blanks.
std::string LineText(const ReaderPlace &place) {
  std::string text;
  for (const std::string &part : place.echo)
    text += (text.empty() ? "" : " ") + part;
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos)
    return {};
  text.erase(0, first);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// One band without an analysed frequency: at its line when the reader kept it.
void Report(const CktReader::GoalBand *band, double lower, double upper,
            const std::vector<double> &analysed) {
  const std::string near = Nearest(analysed, lower, upper);
  if (band != nullptr && band->place.line > 0) {
    const common::MessageArg args[] = {common::MessageArg::Text(LineText(band->place)),
                                       common::MessageArg::Text(near)};
    ReportAtPlace(band->place, common::msgkey::kGoalNotAnalysed, args);
    return;
  }
  const std::string text = lower == upper ? "f " + Hz(lower) : "f " + Hz(lower) + " to " + Hz(upper);
  common::msg_report_key_plain(common::kSevError, common::msgkey::kGoalNotAnalysed, text, near);
}

} // namespace

bool LinearGoalBandsAnalysed(int32_t goalStart) {
  const CompiledCircuit &c = circuit();
  if (c.nFreq < 1 || !GoalWordsHeld(c.freqListPos, static_cast<int64_t>(c.freqListPos) + c.nFreq - 1))
    return true;
  std::vector<double> analysed;
  for (int32_t k = 0; k < c.nFreq; ++k)
    analysed.push_back(c.at(c.freqListPos + k));
  GoalPoint all;
  all.allWindows = true;
  std::vector<int32_t> blocks;
  int64_t where = 0;
  if (CollectGoalBlocks(goalStart, all, static_cast<size_t>(kCompiledCircuitWords), blocks, where) !=
      GoalListFault::kNone)
    return true;
  bool analysedAll = true;
  std::vector<std::pair<float, float>> reported;
  // A group without a band line of its own (its band is the analysed list's) holds no analysed
  // frequency only where its section's band lines leave them all out: those lines are named, and
  // the group is said only when no line was.
  std::vector<std::pair<float, float>> unplaced;
  bool placed = false;
  for (const int32_t g : blocks) {
    const GoalBlockView b{g};
    for (int64_t gl = b.groupList(), n = 0; n < kCompiledCircuitWords; ++gl, ++n) {
      if (!GoalWordsHeld(gl, gl))
        return analysedAll;
      const int32_t gp = truncWord(c.at(static_cast<int32_t>(gl)));
      if (gp == 0)
        break;
      if (!GoalWordsHeld(gp, static_cast<int64_t>(gp) + kGoalGroupHead - 1))
        return analysedAll;
      const GoalGroupView grp{gp};
      // Each point as the goal sweep tests it, a delay pair's auxiliary point at its partner.
      bool held = false;
      bool auxiliary = c.GroupDelayPairs != 0 && c.GroupDelayPert > 0.0f;
      for (int32_t k = 1; k <= c.nFreq && !held; ++k) {
        GoalPoint p;
        p.f = static_cast<float>(analysed[static_cast<size_t>(k - 1)]);
        p.fPrev = static_cast<float>(analysed[static_cast<size_t>(std::max(k - 2, 0))]);
        p.fNext = static_cast<float>(analysed[static_cast<size_t>(std::min(k, c.nFreq - 1))]);
        p.pairs = c.GroupDelayPairs;
        p.auxiliary = auxiliary;
        if (c.GroupDelayPairs != 0)
          auxiliary = !auxiliary;
        held = InGoalWindow(grp.lower(), grp.upper(), p) && InGoalWindow(b.lower(), b.upper(), p);
      }
      const std::pair<float, float> band{grp.lower(), grp.upper()};
      if (held || std::ranges::find(reported, band) != reported.end())
        continue;
      analysedAll = false;
      reported.push_back(band);
      const std::vector<CktReader::GoalBand> &bands = cktReader().goalBands;
      const auto at = std::ranges::find_if(bands, [&](const CktReader::GoalBand &r) {
        return r.blockKind != 0 && r.lower == band.first && r.upper == band.second && r.place.line > 0;
      });
      if (at == bands.end()) {
        unplaced.push_back(band);
        continue;
      }
      Report(&*at, band.first, band.second, analysed);
      placed = true;
    }
  }
  if (!placed)
    for (const auto &[lower, upper] : unplaced)
      Report(nullptr, lower, upper, analysed);
  return analysedAll;
}

void NlBandsSeen::Add(const std::vector<int8_t> &atPoint, const std::array<double, 3> &toneFreq) {
  if (held.size() < atPoint.size())
    held.resize(atPoint.size(), -1);
  for (size_t g = 0; g < atPoint.size(); ++g)
    if (atPoint[g] != -1)
      held[g] = std::max(held[g], atPoint[g]);
  for (size_t t = 0; t < tones.size(); ++t)
    tones[t].push_back(toneFreq[t]);
}

bool NonlinearGoalBandsAnalysed(const NlBandsSeen &seen) {
  bool analysedAll = true;
  const std::vector<CktReader::GoalBand> &bands = cktReader().goalBands;
  for (size_t g = 0; g < seen.held.size(); ++g) {
    if (seen.held[g] != 0)
      continue;
    analysedAll = false;
    const int32_t goal = static_cast<int32_t>(g) + 1;
    // The goal's first band that no point held (every band of it when none is known).
    const CktReader::GoalBand *first = nullptr;
    for (const CktReader::GoalBand &r : bands)
      if (r.blockKind == 0 && r.goal == goal && r.tone >= 1 && r.tone <= 3) {
        const std::vector<double> &f = seen.tones[static_cast<size_t>(r.tone - 1)];
        const bool met = std::ranges::any_of(f, [&r](double v) {
          const double eps = std::abs(static_cast<double>(r.lower)) * 1e-6;
          return v >= r.lower - eps && v <= r.upper + std::abs(static_cast<double>(r.upper)) * 1e-6;
        });
        if (!met) {
          first = &r;
          break;
        }
      }
    if (first != nullptr)
      Report(first, first->lower, first->upper, seen.tones[static_cast<size_t>(first->tone - 1)]);
    else
      common::msg_report_key_plain(common::kSevError, common::msgkey::kGoalNotAnalysed,
                                   "goal " + std::to_string(goal) + " of NOPT", std::string("none"));
  }
  return analysedAll;
}

} // namespace qjeng
