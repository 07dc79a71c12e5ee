// The Norton transformation level of lumped networks ("TFM" at the network level).
#include "engine/synthesis/norton.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/synthesis/syn_dialogue.h"
#include "engine/synthesis/syn_levels.h"
#include "engine/synthesis/syn_output.h"
#include "engine/synthesis/transform_network.h"

namespace qjeng {

namespace {

// Level code handed back when the dialogue returns to the network prompt.
constexpr int32_t kBackToNet = 8;
constexpr int32_t kMaxRecords = 100;
// Absolute tolerance on the product of ratios: within it each chosen pair is transformed in full
// and none has to be made partial.
constexpr double kExactRatio = 0.0001;
// A ratio R this close to 1 ends the level with nothing changed; between this and kNearOne the
// user must confirm with "y".
constexpr double kNoChange = 0.00001;
constexpr double kNearOne = 0.01;

// One pattern of like pairs: its codes from the first entry, and one or two kinds, each with the
// entries of its x: V(num)/V(den) for a step up, V(num)/(V(den) + V(den2)) for a step down.
struct PatternKind {
  int32_t kind = 0;
  // Offsets from the first matched entry. den2 is read for a step down alone, so the step-up table
  // leaves it at -1.
  int32_t num = 0, den = 0, den2 = -1;
};
// Code slots past length are padding and are not compared; kinds past kindCount are not read.
struct Pattern {
  std::array<int32_t, 4> codes{};
  int32_t length = 0;
  std::array<PatternKind, 2> kinds{};
  int32_t kindCount = 0;
};

constexpr int32_t LS = kCodeLS, CS = kCodeCS, CP = kCodeCP, LP = kCodeLP;

// The first match wins, so a longer pattern must stand before a shorter one that is its prefix: LS
// CS LP CP before LS CS LP. Example: {1, 0, 3} on LS CS CP LP gives x = V(LS)/V(LP).
constexpr std::array<Pattern, 10> kStepUp = {{
    {{LS, CS, CP, LP}, 4, {{{1, 0, 3}, {2, 2, 1}}}, 2},
    {{LS, CS, LP, CP}, 4, {{{3, 0, 2}, {4, 3, 1}}}, 2},
    {{LS, CS, LP, 0}, 3, {{{5, 0, 2}, {}}}, 1},
    {{LS, CP, LP, 0}, 3, {{{6, 0, 2}, {}}}, 1},
    {{LS, LP, 0, 0}, 2, {{{7, 0, 1}, {}}}, 1},
    {{CS, LS, CP, LP}, 4, {{{8, 2, 0}, {9, 1, 3}}}, 2},
    {{CS, LS, LP, CP}, 4, {{{10, 3, 0}, {11, 1, 2}}}, 2},
    {{CS, LS, CP, 0}, 3, {{{12, 2, 0}, {}}}, 1},
    {{CS, LP, CP, 0}, 3, {{{13, 2, 0}, {}}}, 1},
    {{CS, CP, 0, 0}, 2, {{{14, 1, 0}, {}}}, 1},
}};

// Shunt pair first, series pair second, with the same rule of longer patterns first. {15, 0, 0, 3}
// on LP CP CS LS gives x = V(LP)/(V(LP) + V(LS)), which is below 1.
constexpr std::array<Pattern, 10> kStepDown = {{
    {{LP, CP, CS, LS}, 4, {{{15, 0, 0, 3}, {16, 2, 1, 2}}}, 2},
    {{LP, CP, LS, CS}, 4, {{{17, 0, 0, 2}, {18, 3, 1, 3}}}, 2},
    {{LP, CP, LS, 0}, 3, {{{19, 0, 0, 2}, {}}}, 1},
    {{LP, CS, LS, 0}, 3, {{{20, 0, 0, 2}, {}}}, 1},
    {{LP, LS, 0, 0}, 2, {{{21, 0, 0, 1}, {}}}, 1},
    {{CP, LP, LS, CS}, 4, {{{22, 3, 0, 3}, {23, 1, 1, 2}}}, 2},
    {{CP, LP, CS, LS}, 4, {{{24, 2, 0, 2}, {25, 1, 1, 3}}}, 2},
    {{CP, LP, CS, 0}, 3, {{{26, 2, 0, 2}, {}}}, 1},
    {{CP, LS, CS, 0}, 3, {{{27, 2, 0, 2}, {}}}, 1},
    {{CP, CS, 0, 0}, 2, {{{28, 1, 0, 1}, {}}}, 1},
}};

bool In(int32_t kind, std::initializer_list<int32_t> kinds) {
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// The four families of the replacement formulas.
enum class Family { kCapUp, kIndUp, kIndDown, kCapDown };
// Capacitor or inductor pair, stepping up (series element first) or down (shunt element first).
// The lists must agree with the kinds in both tables, because a kind in none of them is taken as
// kCapDown.
Family FamilyOf(int32_t kind) {
  if (In(kind, {2, 4, 8, 10, 12, 13, 14}))
    return Family::kCapUp;
  if (In(kind, {1, 3, 5, 6, 7, 9, 11}))
    return Family::kIndUp;
  if (In(kind, {15, 17, 19, 20, 21, 23, 25}))
    return Family::kIndDown;
  return Family::kCapDown;
}

// Rejects zero, negative, infinite and NaN values. ApplyNorton relies on this to refuse a split
// that asks more of an element than it has.
bool Usable(double v) { return std::isfinite(v) && v > 0.0; }

// Both return references into the working network, so assigning to them changes it; k counts from
// 1.
int32_t &Code(int32_t k) { return synNet().workNetwork.code(k); }
double &Value(int32_t k) { return synNet().workNetwork.value(k); }

} // namespace

TransformNetwork &nortonNetwork() { return synNet().workNetwork; }

// Moves code, value and length together; an index outside 1 to kSavedEntries leaves the network as
// it is.
void SwapEntries(int32_t a, int32_t b) {
  if (a < 1 || b < 1 || a > kSavedEntries || b > kSavedEntries)
    return;
  TransformNetwork &w = synNet().workNetwork;
  std::swap(w.code(a), w.code(b));
  std::swap(w.value(a), w.value(b));
  std::swap(w.length(a), w.length(b));
}

// Returns the impedance ratio applied, or 0 on failure, which no valid ratio can equal. After a
// failure the working network may be half changed, so the caller must load it again before further
// use.
double ApplyNorton(int32_t first, int32_t second, int32_t kind, int32_t partial, double ratio) {
  const int32_t h = first;
  if (h < 1 || second > kSavedEntries || kind < 1 || kind > 28)
    return 0.0;
  // p and m are the two like elements once they are neighbours. Each swap below exchanges two
  // series or two shunt entries side by side, which leaves the electrical network unchanged. Kind
  // 1, for example, turns LS CS CP LP into CS LS LP CP, with LS at p and LP at m.
  int32_t p = h + 1, m = h + 2;
  if (In(kind, {4, 9, 18, 25})) {
    SwapEntries(h + 2, h + 3);
  } else if (In(kind, {6, 13, 20, 27})) {
    SwapEntries(h + 1, h + 2);
    p = h;
    m = h + 1;
  } else if (In(kind, {7, 14, 21, 28})) {
    p = h;
    m = h + 1;
  } else if (In(kind, {1, 10, 15, 22})) {
    SwapEntries(h, h + 1);
    SwapEntries(h + 2, h + 3);
  } else if (!In(kind, {2, 11, 16, 23})) {
    SwapEntries(h, h + 1);
  }
  // Copies, because the formulas below need both old values after Value(p) has been overwritten.
  const double a = Value(p), b = Value(m);
  const Family f = FamilyOf(kind);
  // Full transformation: the two elements change places and n² is the impedance ratio. Example for
  // kCapUp with a = b = 2: n = 2, the shunt capacitor becomes 1, the series one 1, and the ratio
  // is 4.
  if (partial == 0) {
    double n = 0.0;
    switch (f) {
    case Family::kCapUp:
      n = 1.0 + b / a;
      Code(p) = kCodeCP, Value(p) = b / n, Code(m) = kCodeCS, Value(m) = a / n;
      break;
    case Family::kIndUp:
      n = 1.0 + a / b;
      Code(p) = kCodeLP, Value(p) = b * n, Code(m) = kCodeLS, Value(m) = a * n;
      break;
    case Family::kIndDown:
      n = a / (a + b);
      Code(p) = kCodeLS, Value(p) = b * n, Code(m) = kCodeLP, Value(m) = a * n;
      break;
    case Family::kCapDown:
      n = b / (a + b);
      Code(p) = kCodeCS, Value(p) = b / n, Code(m) = kCodeCP, Value(m) = a / n;
      break;
    }
    const double r = n * n;
    if (!Usable(r) || !Usable(Value(p)) || !Usable(Value(m)))
      return 0.0;
    // Everything behind the pair moves to the new impedance level, load included.
    ScaleTransformFrom(synNet().workNetwork, m + 1, r);
    return r;
  }
  // Partial: a third element at u = m + 1; the entries behind move up by one place.
  const int32_t u = m + 1;
  if (!InsertTransformEntry(synNet().workNetwork, u))
    return 0.0;
  // The ratio is now given rather than derived, so only a part Q of one element takes part and the
  // rest stays as a third element. A positive partial splits the shunt element, a negative one the
  // series element.
  const double r = ratio, n = std::sqrt(ratio);
  const bool plus = partial > 0;
  double vp = 0.0, vm = 0.0, vu = 0.0;
  int32_t cp = 0, cm = 0, cu = 0;
  switch (f) {
  case Family::kCapUp:
    if (!plus) {
      // With a = 1, b = 3 and ratio 4, n = 2 and Q = 3: the series capacitor is seen as 1.5 in
      // series with Q, and the result is 1.5, 1.5, 1.5.
      const double Q = b / (n - 1.0);
      cp = kCodeCS, vp = a * Q / (Q - a), cm = kCodeCP, vm = b / n, cu = kCodeCS, vu = Q / n;
    } else {
      // The same numbers give Q = 1 taken from the shunt 3: the result is 0.5, 0.5 and (3 − 1)/4 =
      // 0.5.
      const double Q = a * (n - 1.0);
      cp = kCodeCP, vp = Q / n, cm = kCodeCS, vm = a / n, cu = kCodeCP, vu = (b - Q) / r;
    }
    break;
  case Family::kIndUp:
    if (!plus) {
      const double Q = (n - 1.0) * b;
      cp = kCodeLS, vp = a - Q, cm = kCodeLP, vm = b * n, cu = kCodeLS, vu = Q * n;
    } else {
      const double Q = a / (n - 1.0);
      cp = kCodeLP, vp = Q * n, cm = kCodeLS, vm = a * n, cu = kCodeLP, vu = Q * r * b / (Q - b);
    }
    break;
  case Family::kIndDown:
    if (!plus) {
      const double Q = (1.0 / n - 1.0) * a;
      cp = kCodeLS, vp = Q * n, cm = kCodeLP, vm = a * n, cu = kCodeLS, vu = (b - Q) * r;
    } else {
      const double Q = b / (1.0 / n - 1.0);
      cp = kCodeLP, vp = Q * a / (Q - a), cm = kCodeLS, vm = b * n, cu = kCodeLP, vu = Q * n;
    }
    break;
  case Family::kCapDown:
    if (!plus) {
      const double Q = a / (1.0 / n - 1.0);
      cp = kCodeCS, vp = Q / n, cm = kCodeCP, vm = a / n, cu = kCodeCS, vu = b * Q / ((Q - b) * r);
    } else {
      const double Q = (1.0 / n - 1.0) * b;
      cp = kCodeCP, vp = a - Q, cm = kCodeCS, vm = b / n, cu = kCodeCP, vu = Q / n;
    }
    break;
  }
  Code(p) = cp, Value(p) = vp;
  Code(m) = cm, Value(m) = vm;
  Code(u) = cu, Value(u) = vu;
  // A ratio at or beyond what the full pair gives makes the remainder infinite or negative, and
  // the split is refused here.
  if (!Usable(r) || !Usable(vp) || !Usable(vm) || !Usable(vu))
    return 0.0;
  // Starts behind u, since vu already includes the new impedance level.
  ScaleTransformFrom(synNet().workNetwork, u + 1, r);
  return r;
}

// Bit j − 1 of mask selects candidate j; partial is 0, or ±j for the one candidate that makes up
// the difference to R. False means that a step failed.
bool BuildNortonNetwork(int32_t mask, int32_t partial, double R) {
  const SynNet &net = synNet();
  // Loading first makes each build independent of what an earlier one left behind.
  LoadTransformNetwork();
  double product = 1.0;
  for (int32_t j = 1; j <= kNortonCandidates; ++j)
    if ((mask >> (j - 1)) & 1)
      product *= net.nortonCandidates[static_cast<size_t>(j - 1)].ratio;
  // Candidates must run from the load towards the source: a partial step inserts an entry and
  // shifts those behind it, which would spoil the positions of candidates still to come. Run
  // reverses the list for this reason.
  for (int32_t j = 1; j <= kNortonCandidates; ++j) {
    if (!((mask >> (j - 1)) & 1))
      continue;
    const NortonCandidate &c = net.nortonCandidates[static_cast<size_t>(j - 1)];
    const bool part = partial == j || partial == -j;
    // The partial candidate supplies R divided by the product of the others. With R = 6 and ratios
    // 4 and 2.25 the product is 9, so the second supplies 6 · 2.25/9 = 1.5.
    const double supply = part ? R * c.ratio / product : c.ratio;
    if (ApplyNorton(c.first, c.second, c.kind, part ? partial : 0, supply) == 0.0)
      return false;
  }
  return true;
}

// Fills nortonCandidates from source to load and returns how many were found, at most
// kNortonCandidates. R above 1 searches for steps up, any other R for steps down.
int32_t FindNortonCandidates(double R) {
  SynNet &net = synNet();
  const SavedNetwork &s = net.saved;
  const int32_t rl = SavedLoadEntry(s);
  int32_t count = 0;
  const auto &patterns = R > 1.0 ? kStepUp : kStepDown;
  auto V = [&](int32_t k) { return static_cast<double>(s.at(k).Value); };
  for (int32_t i = 1; i < rl && count < kNortonCandidates;) {
    const Pattern *found = nullptr;
    for (const Pattern &p : patterns) {
      // The whole pattern must end before the load entry.
      if (i + p.length > rl)
        continue;
      bool match = true;
      for (int32_t k = 0; k < p.length && match; ++k)
        match = s.at(i + k).Code == p.codes[static_cast<size_t>(k)];
      if (match) {
        found = &p;
        break;
      }
    }
    if (found == nullptr) {
      ++i;
      continue;
    }
    for (int32_t t = 0; t < found->kindCount && count < kNortonCandidates; ++t) {
      const PatternKind &k = found->kinds[static_cast<size_t>(t)];
      const double x = R > 1.0 ? V(i + k.num) / V(i + k.den) : V(i + k.num) / (V(i + k.den) + V(i + k.den2));
      // Full ratio of the pair: x = 2 gives 9 for a step up, x = 0.5 gives 0.25 for a step down.
      const double ratio = R > 1.0 ? (1.0 + x) * (1.0 + x) : x * x;
      if (!Usable(ratio))
        continue;
      net.nortonCandidates[static_cast<size_t>(count++)] =
          NortonCandidate{ratio, i, i + found->length - 1, k.kind};
    }
    // Matches do not overlap, so two candidates share entries only when they come from the same
    // match and have the same first.
    i += found->length;
  }
  return count;
}

namespace {

// A recipe, not a network: BuildNortonNetwork makes the network again from it when it is listed or
// chosen.
struct Record {
  int32_t mask = 0;
  int32_t partial = 0;
};

// Such candidates use the same entries, and the first transformation would rearrange what the
// second expects, so they exclude each other.
bool SameFirstTwice(int32_t mask, int32_t n) {
  const auto &c = synNet().nortonCandidates;
  for (int32_t a = 0; a < n; ++a)
    for (int32_t b = a + 1; b < n; ++b)
      if (((mask >> a) & 1) && ((mask >> b) & 1) &&
          c[static_cast<size_t>(a)].first == c[static_cast<size_t>(b)].first)
        return true;
  return false;
}

double MaskProduct(int32_t mask, int32_t n) {
  double p = 1.0;
  for (int32_t j = 0; j < n; ++j)
    if ((mask >> j) & 1)
      p *= synNet().nortonCandidates[static_cast<size_t>(j)].ratio;
  return p;
}

// The listing of the working network, from its source to its load.
void ListNetwork(int32_t k) {
  const SynSpec &s = synNet().spec;
  synShow(synLayout("(1x,'Network ',i3)", {k}));
  // Without an upper band edge the electrical length is given at F1.
  const bool upper = s.F2 < kNoUpperBandEdge;
  const double f = upper ? s.F2 : s.F1;
  for (int32_t i = 1; i <= kSavedEntries; ++i) {
    const int32_t c = Code(i);
    const double v = Value(i);
    if (c == kCodeRS) {
      synShow(synLayout("(13x,a2,'= ',f10.5,' Ohms')", {"r1", v}));
      const std::string comment = ParasiticCommentText();
      if (!comment.empty())
        synShow(comment);
    } else if (c == kCodeRL) {
      synShow(synLayout("(13x,a2,'= ',f10.5,' Ohms')", {"r2", v}));
      return;
    } else if (c == kCodeTRF) {
      synShow(synLayout("(3x,'TRF',7x,'TR= ',f10.5)", {v}));
    } else if (IsLumpedCode(c)) {
      const bool cap = c == kCodeCS || c == kCodeCP;
      const bool series = c == kCodeCS || c == kCodeLS;
      synShow(synLayout("(3x,a2,a2,1x,a2,3x,a2,'= ',f10.5,1x,a2)",
                        {cap ? "ca" : "in", cap ? "p " : "d ", series ? "se" : "pa", cap ? "c " : "l ", v,
                         cap ? "pf" : "nh"}));
    } else if (IsLineCode(c)) {
      const double E = f * kDegreesPerGhzMil * synNet().workNetwork.length(i);
      synShow(synLayout("(3x,a4,1x,a2,3x,'Z0= ',f10.5,' Ohms   ELEN= ',f9.5,3x,'F= ',a2)",
                        {LineWord(c), LinePosition(c), v, E, upper ? "f2" : "f1"}));
    }
  }
}

// Runs the level; false when an answer left the synthesis ("cmd" or "syn").
bool Run() {
  SynNet &net = synNet();
  const int32_t rl = SavedLoadEntry(net.saved);
  if (rl == 0) {
    common::MsgRptI(common::msgkey::kSynNothingSaved, common::kSevWarning, common::kModeDeliver);
    return true;
  }
  double desired = net.spec.RL;
  for (;;) {
    const int32_t count = synAsk(SynQ::kDesiredTerminationNorton,
                                 synLayout("(' Desired Termination (x/<',f10.5,'>) ? ')", {net.spec.RL}));
    if (synIs("cmd") || synIs("syn"))
      return false;
    float typed = 0.0f;
    if (count == 0)
      break;
    if (synNumber(1, typed) && typed > 0.0f) {
      desired = typed;
      break;
    }
    return true; // a termination not above 0 (or no number) goes back to the prompt
  }
  // Impedance ratio wanted at the load: a saved 50 ohms and a desired 75 give R = 1.5, a step up.
  const double R = desired / net.saved.at(rl).Value;
  const int32_t n = FindNortonCandidates(R);
  if (n == 0) {
    common::MsgRptI(common::msgkey::kSynNortonNoCandidate, common::kSevWarning, common::kModeDeliver);
    return true;
  }
  if (std::fabs(R - 1.0) <= kNoChange)
    return true;
  if (std::fabs(R - 1.0) < kNearOne) {
    synShow(synLayout("(' R2 = ',f10.5,'; Transformed R2 = ',f10.5)", {net.saved.at(rl).Value, desired}));
    synAsk(SynQ::kExtremeValues);
    if (synIs("cmd") || synIs("syn"))
      return false;
    if (!synIs("y"))
      return true;
  }
  auto &cand = net.nortonCandidates;
  // Only the first n entries belong to this search. Numbers in mask and partial refer to the
  // reversed order from here on.
  std::reverse(cand.begin(), cand.begin() + n);
  // The best reachable ratio: of two candidates of one first element the stronger one counts.
  const bool up = R > 1.0;
  double P = 1.0;
  int32_t bestMask = 0;
  for (int32_t j = 0; j < n; ++j) {
    bool counts = true;
    for (int32_t o = 0; o < n; ++o)
      if (o != j && cand[static_cast<size_t>(o)].first == cand[static_cast<size_t>(j)].first) {
        const double rj = cand[static_cast<size_t>(j)].ratio, ro = cand[static_cast<size_t>(o)].ratio;
        // On equal ratios the lower index counts, so just one candidate of each first entry enters
        // P.
        if ((up ? ro > rj : ro < rj) || (ro == rj && o < j))
          counts = false;
      }
    if (counts) {
      P *= cand[static_cast<size_t>(j)].ratio;
      bestMask |= 1 << j;
    }
  }
  std::vector<Record> records;
  // The trial build is the check: a combination with an unusable element value is dropped without
  // a message.
  auto record = [&](int32_t mask, int32_t partial) {
    if (static_cast<int32_t>(records.size()) < kMaxRecords && BuildNortonNetwork(mask, partial, R))
      records.push_back({mask, partial});
  };
  if ((up && R <= P) || (!up && P <= R)) {
    for (int32_t mask = 1; mask < (1 << n) && static_cast<int32_t>(records.size()) < kMaxRecords; ++mask) {
      if (SameFirstTwice(mask, n))
        continue;
      const double p = MaskProduct(mask, n);
      if (std::fabs(p - R) <= kExactRatio) {
        record(mask, 0);
      } else if (up ? p >= R : p <= R) {
        for (int32_t j = 1; j <= n; ++j) {
          if (!((mask >> (j - 1)) & 1))
            continue;
          // Candidate j may be partial only if the others do not already pass R, or it would have
          // to step the other way. For R = 6 and ratios 9 and 4, the 9 can be cut to 1.5, but the
          // 4 cannot, since 9 is past 6.
          const double without = p / cand[static_cast<size_t>(j - 1)].ratio;
          if (up ? without <= R : without >= R) {
            record(mask, j);
            record(mask, -j);
          }
        }
      }
    }
  } else {
    common::MsgRptI(common::msgkey::kSynNortonOutOfReach, common::kSevWarning, common::kModeDeliver);
    // No combination reaches R, so the nearest one is offered with full steps; its load then
    // differs from the desired one.
    record(bestMask, 0);
  }
  const int32_t count = static_cast<int32_t>(records.size());
  if (count == 0)
    return true;
  if (count > 1)
    synShow(synLayout("(1x,'There are ',i3,' different networks.'/)", {count}));
  int32_t listed = 0;
  for (int32_t k = 1; k <= count; ++k) {
    const Record &r = records[static_cast<size_t>(k - 1)];
    // The trials above overwrote the working network, so each one is built again before it is
    // shown.
    BuildNortonNetwork(r.mask, r.partial, R);
    ListNetwork(k);
    listed = k;
    if (k == count)
      break;
    synAsk(SynQ::kContinueYes);
    if (synIs("cmd") || synIs("syn"))
      return false;
    if (synIs("n"))
      break;
  }
  const int32_t answers =
      synAsk(SynQ::kWhichNetwork, synLayout("(' Which Network to replace Saved (x/<',i3,'>)? ')", {listed}));
  if (synIs("cmd") || synIs("syn"))
    return false;
  // An empty answer takes the last network shown; a number may also name one the user stopped
  // short of.
  int32_t chosen = listed;
  if (answers > 0 && !synInteger(1, chosen))
    return true;
  if (chosen < 1 || chosen > count)
    return true;
  const Record &r = records[static_cast<size_t>(chosen - 1)];
  // The working network still holds the last one listed, which need not be the chosen one.
  if (!BuildNortonNetwork(r.mask, r.partial, R))
    return true;
  StoreTransformNetwork();
  // The working element list follows the stored network; it counts from 0, the network entries
  // from 1.
  for (int32_t k = 1; k <= kWorkEntries; ++k) {
    net.WorkCode[static_cast<size_t>(k - 1)] = Code(k);
    net.WorkValue[static_cast<size_t>(k - 1)] = Value(k);
  }
  return true;
}

} // namespace

// Decides by the last answer given: "cmd" leaves, every other ending goes back to the network
// prompt, whether or not a network was replaced.
void NortonLevel(int32_t &levelCode) {
  Run();
  levelCode = synIs("cmd") ? kLevelLeave : kBackToNet;
}

} // namespace qjeng
