// The distributed network editor ("TFM" at the network level of a distributed design): a working
// copy of the saved network is edited with unit elements, split and combined elements and the
// Kuroda-type identities of adjacent stub and unit-element pairs, then saved or dropped.
#include "engine/synthesis/dist_editor.h"

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/synthesis/syn_dialogue.h"
#include "engine/synthesis/syn_levels.h"
#include "engine/synthesis/transform_network.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

// Level code handed back when the editor ends normally.
constexpr int32_t kBackToNet = 8;
// Electrical length in degrees, at the list frequency, of an added line when no earlier line
// supplies a length.
constexpr double kDefaultAngle = 45.0;
// Relative tolerance of 1 % within which a wanted load ratio counts as no change or as the full
// exchange.
constexpr double kNear = 0.01;

// The working copy is shared state: edits through it take effect at once, while the saved network
// changes only through StoreTransformNetwork.
TransformNetwork &W() { return synNet().workNetwork; }
// Divisions by zero in the split and replacement formulas are not guarded there; their infinite or
// NaN results are caught here, together with zero and negative values.
bool Usable(double v) { return std::isfinite(v) && v > 0.0; }

// Returns the frequency and its label together so that a listed angle and its F= text agree.
// Without an upper band edge F1 takes the place of F2.
double ListFrequency(std::string_view &label) {
  const SynSpec &s = synNet().spec;
  label = s.F2 < kNoUpperBandEdge ? "f2" : "f1";
  return s.F2 < kNoUpperBandEdge ? s.F2 : s.F1;
}

void Report(int32_t key) { common::MsgRptI(key, common::kSevWarning, common::kModeDeliver); }

} // namespace

// The number is the one-based position in kKurodaPairs, so the order of that table must match the
// case numbers in the functions below. The order of x and y matters, and 0 means no identity.
int32_t KurodaIdentity(int32_t x, int32_t y) {
  const auto &kPairs = kKurodaPairs;
  for (size_t i = 0; i < kPairs.size(); ++i)
    if (kPairs[i][0] == x && kPairs[i][1] == y)
      return static_cast<int32_t>(i) + 1;
  return 0;
}

// kUp and kDown change the impedance level behind the pair, kSwap and kFixed do not. Unlisted
// numbers, 0 included, fall into kDown, so callers must rule out 0 first.
KurodaType KurodaTypeOf(int32_t identity) {
  switch (identity) {
  case 1:
  case 4:
  case 7:
  case 10:
    return KurodaType::kSwap;
  case 6:
  case 9:
  case 14:
  case 15:
    return KurodaType::kFixed;
  case 8:
  case 11:
  case 12:
  case 16:
    return KurodaType::kUp;
  default:
    return KurodaType::kDown;
  }
}

// Level ratio k; the load changes by k². With a = 50 and b = 100, kUp gives 150/50 = 3 (load times
// 9) and kDown gives 100/150 = 2/3 (load times 4/9).
double KurodaRatio(int32_t identity, double a, double b) {
  switch (KurodaTypeOf(identity)) {
  case KurodaType::kUp:
    return (a + b) / a;
  case KurodaType::kDown:
    return b / (a + b);
  default:
    return 1.0;
  }
}

// Here a is the value of the second element and b that of the first, while the result is in
// network order. For the ratio types the pair is equivalent only if what follows is scaled by k²,
// which ApplyExchange does. Identity 8 with a = 50, b = 100 gives a shunt stub of 150 and a series
// stub of 300.
KurodaPair KurodaExchange(int32_t identity, double a, double b) {
  const double k = KurodaRatio(identity, a, b);
  switch (identity) {
  case 1:
    return {{kCodeOP, a}, {kCodeSP, b}};
  case 2:
    return {{kCodeSS, a * k}, {kCodeSP, b * k}};
  case 3:
    return {{kCodeUE, a * k}, {kCodeSP, b * k}};
  case 4:
    return {{kCodeSP, a}, {kCodeOP, b}};
  case 5:
    return {{kCodeOS, a * k}, {kCodeOP, b * k}};
  case 6: {
    // The two new values always add up to a: with a = 60 and b = 30, m = 2/3 gives a line of 20
    // and a stub of 40.
    const double m = a / (a + b);
    return {{kCodeUE, b * m}, {kCodeSS, a * m}};
  }
  case 7:
    return {{kCodeOS, a}, {kCodeSS, b}};
  case 8:
    return {{kCodeSP, a * k}, {kCodeSS, b * k}};
  case 9:
    return {{kCodeUE, a + b}, {kCodeOP, a * (a + b) / b}};
  case 10:
    return {{kCodeSS, a}, {kCodeOS, b}};
  case 11:
    return {{kCodeOP, a * k}, {kCodeOS, b * k}};
  case 12:
    return {{kCodeUE, a * k}, {kCodeOS, b * k}};
  case 13:
    return {{kCodeOS, a * k}, {kCodeUE, b * k}};
  case 14:
    return {{kCodeOP, b * (a + b) / a}, {kCodeUE, a + b}};
  case 15: {
    // Mirror image of identity 6: the unit element now comes second, so a and b change roles.
    const double m = b / (a + b);
    return {{kCodeSS, b * m}, {kCodeUE, a * m}};
  }
  case 16:
    return {{kCodeSP, a * k}, {kCodeUE, b * k}};
  default:
    return {};
  }
}

// Replaces the pair by three elements that multiply the load by r, a value strictly between 1 and
// k². At r = 1 a formula divides by zero or yields a zero element, and at r = k² an outer element
// becomes infinite or zero; Pair handles both ends before calling.
std::optional<KurodaTriple> KurodaReplacement(int32_t identity, int32_t network, double a, double b,
                                              double r) {
  // r scales impedances behind the triple, so n = √r is the matching transformer ratio: below 1
  // for identities 2, 3, 5 and 13, above 1 for 8, 11, 12 and 16.
  const double n = std::sqrt(r);
  KurodaTriple t{};
  auto set = [&t](int32_t c1, double v1, int32_t c2, double v2, int32_t c3, double v3) {
    t = {{{c1, v1}, {c2, v2}, {c3, v3}}};
  };
  switch (identity) {
  // Richards' variable turns the short stubs of identity 2 into the open stubs of identity 5 with the
  // same characteristic impedances, so both share their replacement formulas.
  case 2:
    if (network == 1) {
      // Q is one part of the shunt stub b, split off and moved behind the series stub. With a =
      // 100, b = 50 and n = 0.5, Q = 100 and the triple is 100, 50, 50.
      const double Q = a / (1.0 / n - 1.0);
      set(kCodeSP, Q * b / (Q - b), kCodeSS, a * n, kCodeSP, Q * n);
    } else {
      // The second form splits the series stub instead: w = 50 for the same numbers gives 25, 25,
      // 12.5.
      const double w = (1.0 / n - 1.0) * b;
      set(kCodeSS, w * n, kCodeSP, b * n, kCodeSS, (a - w) * r);
    }
    break;
  case 5:
    if (network == 1) {
      const double Q = a / (1.0 / n - 1.0);
      set(kCodeOP, Q * b / (Q - b), kCodeOS, a * n, kCodeOP, Q * n);
    } else {
      const double w = (1.0 / n - 1.0) * b;
      set(kCodeOS, w * n, kCodeOP, b * n, kCodeOS, (a - w) * r);
    }
    break;
  case 8:
  case 11: {
    // Short and open stubs follow the same formulas here; only the codes differ. With a = 50, b =
    // 100 and n = 2, network 1 gives 200, 200, 400 and network 2 gives 50, 100, 100.
    const int32_t shunt = identity == 8 ? kCodeSP : kCodeOP, series = identity == 8 ? kCodeSS : kCodeOS;
    if (network == 1) {
      const double Q = b / (n - 1.0);
      set(shunt, Q * n, series, b * n, shunt, Q * r * a / (Q - a));
    } else {
      set(series, b - (n - 1.0) * a, shunt, a * n, series, (n - 1.0) * a * n);
    }
    break;
  }
  // The pairs with a unit element have one form only, so network is not read: the line ends up
  // between two stubs of one kind. In identity 12, a = 50, b = 100 and n = 2 give 50, 100, 100.
  case 3:
    set(kCodeSP, a * b / (a - (1.0 / n - 1.0) * b), kCodeUE, a * n, kCodeSP, a * r / (1.0 - n));
    break;
  case 12:
    set(kCodeOS, b - (n - 1.0) * a, kCodeUE, a * n, kCodeOS, (n - 1.0) * a * n);
    break;
  case 13:
    set(kCodeOS, (1.0 - n) * b, kCodeUE, b * n, kCodeOS, (a - (1.0 / n - 1.0) * b) * r);
    break;
  case 16:
    set(kCodeSP, b / (1.0 - 1.0 / n), kCodeUE, b * n, kCodeSP, a * b * r / (b - (n - 1.0) * a));
    break;
  // Swap and fixed identities leave the load alone and have no three-element form.
  default:
    return std::nullopt;
  }
  // An r beyond k² shows up as a negative element: identity 8, network 2 with a = 50, b = 100 and
  // n = 4 starts with 100 - 150 = -50, and the triple is dropped.
  for (const KurodaElement &e : t)
    if (!Usable(e.value))
      return std::nullopt;
  return t;
}

namespace {

// One editing session on the shared working network. Each command returns what Run does next, and
// the position of the load is tracked here rather than searched for after an edit.
class Editor {
public:
  explicit Editor(int32_t &code) : code_(code) {}
  void Run();

private:
  // Prompt asks for a command without listing, List prints the network first, and Save ends the
  // command loop.
  enum class Next { Prompt, List, Save };

  bool Start();
  void List();
  Next Command();
  Next Add();
  Next Split();
  Next Combine();
  Next Pair(bool transform);
  void ApplyExchange(int32_t x, int32_t identity);
  void ApplyTriple(int32_t x, const KurodaTriple &t, double r);
  void Help();
  // Tests the latest answer. Both words end the loop; Run tells them apart afterwards, since cmd
  // skips the save question and syn leads to it.
  bool Left() const { return synIs("cmd") || synIs("syn"); }
  // Asks for two element numbers; false when the answer was empty or left (left_ set).
  bool AskPair(int32_t &x, int32_t &y);

  // The caller's variable, written only by Run; it must outlive the editor.
  int32_t &code_;
  // Entries 2 to N_ - 1 can be edited. Each insertion or removal must move N_ along, or the load
  // is missed or stale entries are listed.
  int32_t N_ = 0; // the load entry
  // Lets Combine and Pair tell a leaving word from an empty answer, as AskPair returns false for
  // both.
  bool left_ = false;
};

// Also serves Restart: loading the saved network again drops the edits and resets N_. With nothing
// saved the working copy is not touched.
bool Editor::Start() {
  N_ = SavedLoadEntry(synNet().saved);
  if (N_ == 0) {
    Report(mk::kSynNothingSaved);
    return false;
  }
  LoadTransformNetwork();
  return true;
}

void Editor::List() {
  TransformNetwork &w = W();
  std::string_view label;
  const double f = ListFrequency(label);
  for (int32_t k = 1; k <= N_; ++k) {
    const int32_t c = w.code(k);
    const double v = w.value(k);
    if (c == kCodeRS || c == kCodeRL) {
      synShow(synLayout("(1x,i2,12x,a2,'= ',f10.5,' Ohms')", {k, c == kCodeRS ? "r1" : "r2", v}));
    } else if (c == kCodeTRF) {
      synShow(synLayout("(1x,i2,2x,'TRF',7x,'TR= ',f10.5)", {k, v}));
    } else if (IsLineCode(c)) {
      // Lines are stored by physical length, so frequency times kDegreesPerGhzMil times length
      // gives the angle at the labelled frequency.
      synShow(synLayout("(1x,i2,2x,a4,1x,a2,3x,'Z0= ',f10.5,' Ohms   ELEN= ',f9.5,3x,'F= ',a2)",
                        {k, LineWord(c), LinePosition(c), v, f * kDegreesPerGhzMil * w.length(k), label}));
    } else if (IsLumpedCode(c)) {
      const bool cap = c == kCodeCS || c == kCodeCP, series = c == kCodeCS || c == kCodeLS;
      synShow(synLayout(
          "(1x,i2,2x,a4,1x,a2,3x,a2,'= ',f10.5,1x,a2)",
          {k, cap ? "cap " : "ind ", series ? "se" : "pa", cap ? "c " : "l ", v, cap ? "pf" : "nh"}));
    }
  }
}

void Editor::Help() {
  static constexpr std::string_view kLines[] = {
      " Add       => non-minimum KEZ to end of network",
      " Split     => into two elements with either specified",
      " Combine   => two identical elements into a single element",
      " Exchange  => two elements - may change termination",
      " Transform => elements such that termination is specified",
      " Print     => Network with all changes",
      " Restart   => delete all changes",
      " SYN       => Return and replace \"Saved\" if desired",
      "     Combinations useful for load transformations :",
      "     Higher Transformation => SS-SP, OS-OP, OS-UE, UE-SP",
      "     Lower  Transformation => SP-SS, OP-OS, UE-OS, SP-UE",
  };
  for (std::string_view l : kLines)
    synShow(l);
}

// Puts a unit element with the load's own impedance in front of the load. Such a line is matched
// at its end, so the gain magnitude stays the same at any length.
Editor::Next Editor::Add() {
  TransformNetwork &w = W();
  if (!InsertTransformEntry(w, N_)) {
    common::MsgRptI(mk::kSynNetworkFull, common::kSevWarning, common::kModeHold, common::kAbsentText,
                    kSavedEntries);
    return Next::Prompt;
  }
  double length = 0.0;
  // Takes the length of the line nearest to the load, passing over zero lengths, so the new
  // element fits the others.
  for (int32_t k = N_ - 1; k >= 2 && length == 0.0; --k)
    if (IsLineCode(w.code(k)))
      length = w.length(k);
  std::string_view label;
  const double f = ListFrequency(label);
  if (length == 0.0 && f > 0.0)
    length = kDefaultAngle / (f * kDegreesPerGhzMil);
  w.code(N_) = kCodeUE;
  // The insertion moved the load to N_ + 1, so its value is read there; N_ may only be raised
  // after these writes.
  w.value(N_) = w.value(N_ + 1);
  w.length(N_) = length;
  ++N_;
  return Next::List;
}

Editor::Next Editor::Split() {
  TransformNetwork &w = W();
  // Bounds the retries, so a run of unusable answers cannot keep the dialogue here forever.
  for (int32_t turn = 0; turn < kMaxAnswers; ++turn) {
    const int32_t count = synAsk(SynQ::kSplitElement);
    if (Left()) {
      left_ = true;
      return Next::Save;
    }
    int32_t x = 0;
    float given = 0.0f;
    if (count == 0 || !synInteger(1, x) || x < 2 || x >= N_)
      return Next::Prompt;
    if (count < 2 || !synNumber(2, given) || given == 0.0f)
      continue;
    const int32_t c = w.code(x);
    // These values add directly when two elements are joined; those of the second group add as
    // reciprocals.
    const bool sum = c == kCodeOS || c == kCodeSS || c == kCodeLS || c == kCodeCP;
    const bool reciprocal = c == kCodeOP || c == kCodeSP || c == kCodeCS || c == kCodeLP;
    if (!sum && !reciprocal) {
      Report(mk::kSynCannotSplit);
      return Next::Prompt;
    }
    const double v = w.value(x);
    // The other part is what makes the two equal to v again: for v = 100, a given 40 leaves 60 in
    // a sum, and a given 150 leaves 1/(1/100 - 1/150) = 300 in a reciprocal one.
    const double rest = sum ? v - given : 1.0 / (1.0 / v - 1.0 / given);
    // A given value equal to v leaves zero or infinity and one beyond it a negative rest, for
    // example 100 - 120 = -20; the question is then repeated.
    if (!Usable(rest)) {
      common::MsgRptR(sum ? mk::kSynValueTooLarge : mk::kSynValueTooSmall, common::kSevWarning,
                      common::kModeDeliver, common::kAbsentText, common::kAbsentInt, static_cast<float>(v));
      continue;
    }
    // Inserted before element x is written, so a full network leaves it as it was.
    if (!InsertTransformEntry(w, x + 1)) {
      common::MsgRptI(mk::kSynNetworkFull, common::kSevWarning, common::kModeHold, common::kAbsentText,
                      kSavedEntries);
      return Next::Prompt;
    }
    w.value(x) = given;
    w.code(x + 1) = c;
    w.value(x + 1) = rest;
    w.length(x + 1) = w.length(x);
    ++N_;
    return Next::List;
  }
  return Next::Prompt;
}

// Repeats the question until two integers come. Range and adjacency are left to the callers, whose
// rules differ.
bool Editor::AskPair(int32_t &x, int32_t &y) {
  for (int32_t turn = 0; turn < kMaxAnswers; ++turn) {
    const int32_t count = synAsk(SynQ::kElementPair);
    if (Left()) {
      left_ = true;
      return false;
    }
    if (count == 0)
      return false;
    if (count >= 2 && synInteger(1, x) && synInteger(2, y))
      return true;
  }
  return false;
}

Editor::Next Editor::Combine() {
  int32_t x = 0, y = 0;
  if (!AskPair(x, y))
    return left_ ? Next::Save : Next::Prompt;
  // Either order is accepted here, unlike in Pair, because joining two like elements is symmetric.
  if (std::abs(x - y) != 1) {
    Report(mk::kSynNotAdjacent);
    return Next::Prompt;
  }
  // Keeps the source and the load out of the joining.
  if (x < 2 || y < 2 || x > N_ - 1 || y > N_ - 1)
    return Next::Prompt;
  TransformNetwork &w = W();
  const int32_t first = std::min(x, y), second = std::max(x, y);
  const int32_t c = w.code(first);
  const double a = w.value(first), b = w.value(second);
  // Two equal unit elements make one of twice the length; transformers multiply their ratios.
  const bool sameLine = c == kCodeUE && a == b;
  if (c != w.code(second) || (c == kCodeUE && !sameLine)) {
    Report(mk::kSynNotIdentical);
    return Next::Prompt;
  }
  // The reverse of Split: series stubs of 40 and 60 give 100, and shunt stubs of 150 and 300 give
  // 1/(1/150 + 1/300) = 100.
  if (c == kCodeOS || c == kCodeSS || c == kCodeLS || c == kCodeCP)
    w.value(first) = a + b;
  else if (c == kCodeTRF)
    w.value(first) = a * b;
  else if (c == kCodeUE)
    w.length(first) += w.length(second);
  else
    w.value(first) = 1.0 / (1.0 / a + 1.0 / b);
  RemoveTransformEntry(w, second);
  --N_;
  return Next::List;
}

void Editor::ApplyExchange(int32_t x, int32_t identity) {
  TransformNetwork &w = W();
  // The second element is a and the first is b, as KurodaExchange expects. Both are read before
  // the entries are overwritten.
  const double a = w.value(x + 1), b = w.value(x);
  const KurodaPair p = KurodaExchange(identity, a, b);
  const double k = KurodaRatio(identity, a, b);
  w.code(x) = p.x.code;
  w.value(x) = p.x.value;
  w.code(x + 1) = p.y.code;
  w.value(x + 1) = p.y.value;
  const KurodaType t = KurodaTypeOf(identity);
  // Scales from the entry behind the pair, load included. Left out, the new pair would no longer
  // match the rest of the network.
  if (t == KurodaType::kUp || t == KurodaType::kDown)
    ScaleTransformFrom(w, x + 2, k * k);
}

void Editor::ApplyTriple(int32_t x, const KurodaTriple &t, double r) {
  TransformNetwork &w = W();
  // The third element needs its own entry, which pushes the later ones back by one; scaling
  // therefore starts at x + 3. The insertion comes first so that a full network stays unchanged.
  if (!InsertTransformEntry(w, x + 2)) {
    common::MsgRptI(mk::kSynNetworkFull, common::kSevWarning, common::kModeHold, common::kAbsentText,
                    kSavedEntries);
    return;
  }
  for (int32_t i = 0; i < 3; ++i) {
    w.code(x + i) = t[static_cast<size_t>(i)].code;
    w.value(x + i) = t[static_cast<size_t>(i)].value;
  }
  // The inserted entry takes the length of its neighbour, as the triple carries only codes and
  // values.
  w.length(x + 2) = w.length(x);
  ++N_;
  ScaleTransformFrom(w, x + 3, r);
}

// Serves Exchange and Transform. Exchange accepts the load that the identity produces; Transform
// asks for a load and picks the plain exchange or a three-element replacement to reach it.
Editor::Next Editor::Pair(bool transform) {
  int32_t x = 0, y = 0;
  if (!AskPair(x, y))
    return left_ ? Next::Save : Next::Prompt;
  if (y != x + 1) {
    Report(mk::kSynNotAdjacent);
    return Next::Prompt;
  }
  TransformNetwork &w = W();
  // Only a pair between the source and the load: entries past the load are stale.
  const int32_t identity = x >= 2 && y <= N_ - 1 ? KurodaIdentity(w.code(x), w.code(y)) : 0;
  if (identity == 0) {
    Report(transform ? mk::kSynNoTransformation : mk::kSynNoExchange);
    return Next::Prompt;
  }
  const KurodaType type = KurodaTypeOf(identity);
  const double a = w.value(y), b = w.value(x);
  const double k = KurodaRatio(identity, a, b);
  const double rl = w.value(N_);
  if (!transform) {
    // Only these types alter the load, so only they need consent; an answer other than y cancels.
    if (type == KurodaType::kUp || type == KurodaType::kDown) {
      synShow(synLayout("(' Exchange will result in a termination of ',f10.5)", {rl * k * k}));
      synAsk(SynQ::kContinueNo);
      if (Left()) {
        left_ = true;
        return Next::Save;
      }
      if (!synIs("y"))
        return Next::Prompt;
    }
    ApplyExchange(x, identity);
    return Next::List;
  }
  if (type == KurodaType::kSwap || type == KurodaType::kFixed) {
    Report(mk::kSynTransformNotUseful);
    return Next::Prompt;
  }
  // k may be below 1, so the limits are sorted: a load of 50 with k = 3 allows 50 to 450, with k =
  // 2/3 it allows 22.2 to 50.
  const double lo = std::min(rl, rl * k * k), hi = std::max(rl, rl * k * k);
  synShow(synLayout("(1x,'Transformation between ',f10.5,' and ',f10.5)", {rl, rl * k * k}));
  const double specRl = synNet().spec.RL;
  // The specified load is offered as the default only if this pair can reach it; otherwise an
  // empty answer repeats the question.
  const bool offer = specRl >= lo && specRl <= hi;
  double desired = 0.0;
  for (int32_t turn = 0;; ++turn) {
    if (turn >= kMaxAnswers)
      return Next::Prompt;
    const int32_t count = offer ? synAsk(SynQ::kDesiredTermination,
                                         synLayout("(' Desired termination (x/<',f10.5,'>) ? ')", {specRl}))
                                : synAsk(SynQ::kDesiredTerminationAsked);
    if (Left()) {
      left_ = true;
      return Next::Save;
    }
    float typed = 0.0f;
    if (count == 0) {
      if (!offer)
        continue;
      desired = specRl;
    } else if (!synNumber(1, typed)) {
      continue;
    } else {
      desired = typed;
    }
    if (!(desired > 0.0))
      return Next::Prompt;
    if (desired < lo || desired > hi) {
      common::MsgRptR(mk::kSynTerminationRange, common::kSevWarning, common::kModeDeliver,
                      common::kAbsentText, common::kAbsentInt, static_cast<float>(lo),
                      static_cast<float>(hi));
      continue;
    }
    break;
  }
  const double r = desired / rl;
  // With a load of 50 and k = 3, a wish of 50.4 gives r = 1.008 and nothing is done, while 447
  // gives r/k² = 0.993 and takes the plain exchange, ending at 450. Near these ends the
  // replacement would need extreme element values.
  if (std::fabs(r - 1.0) <= kNear)
    return Next::Prompt;
  if (std::fabs(1.0 - r / (k * k)) <= kNear) {
    ApplyExchange(x, identity);
    return Next::List;
  }
  std::optional<KurodaTriple> chosen;
  if (identity == 2 || identity == 5 || identity == 8 || identity == 11) {
    const std::optional<KurodaTriple> n1 = KurodaReplacement(identity, 1, a, b, r);
    const std::optional<KurodaTriple> n2 = KurodaReplacement(identity, 2, a, b, r);
    synShow(synLayout("(1x,15x,'Network 1',21x,'Network 2')", {}));
    for (size_t i = 0; i < 3; ++i) {
      // A form that cannot be built is listed as a default element, so the columns stay aligned;
      // picking it ends in the report below.
      const KurodaElement e1 = n1 ? (*n1)[i] : KurodaElement{}, e2 = n2 ? (*n2)[i] : KurodaElement{};
      synShow(synLayout("(1x,10x,a2,' = ',f10.5,' Ohms',10x,a2,' = ',f10.5,' Ohms')",
                        {ElementName(e1.code), e1.value, ElementName(e2.code), e2.value}));
    }
    synAsk(SynQ::kNetworkOneOrTwo);
    if (Left()) {
      left_ = true;
      return Next::Save;
    }
    int32_t pick = 0;
    if (!synInteger(1, pick) || (pick != 1 && pick != 2))
      return Next::Prompt;
    chosen = pick == 1 ? n1 : n2;
  } else {
    chosen = KurodaReplacement(identity, 1, a, b, r);
  }
  if (!chosen) {
    Report(mk::kSynNoTransformation);
    return Next::Prompt;
  }
  ApplyTriple(x, *chosen, r);
  return Next::List;
}

Editor::Next Editor::Command() {
  for (int32_t turn = 0; turn < kMaxAnswers; ++turn) {
    synShow(" Add, Split, Combine, Exchange, Transform, Print, Restart, SYN, Help");
    const int32_t count = synAsk(SynQ::kEditorCommand);
    // Tested ahead of the command letters, since syn and cmd begin like Split and Combine.
    if (Left()) {
      left_ = true;
      return Next::Save;
    }
    if (count == 0)
      continue;
    if (synIs("a"))
      return Add();
    if (synIs("s"))
      return Split();
    if (synIs("c"))
      return Combine();
    if (synIs("e"))
      return Pair(false);
    if (synIs("t"))
      return Pair(true);
    if (synIs("p"))
      return Next::List;
    // A restart that finds nothing saved ends the loop instead of editing on.
    if (synIs("r"))
      return Start() ? Next::List : Next::Save;
    if (synIs("h"))
      Help();
  }
  return Next::Save;
}

void Editor::Run() {
  // Set before Start, so that a caller with nothing saved also returns to the network level.
  code_ = kBackToNet;
  if (!Start())
    return; // nothing loaded: no save question
  Next next = Next::List;
  for (int32_t turn = 0; turn < kMaxAnswers && next != Next::Save && !synDialogueStopped(); ++turn) {
    if (next == Next::List)
      List();
    next = Command();
  }
  // Leaving by cmd or a stopped dialogue skips the save; syn and a used-up turn limit go on to the
  // question.
  if (synIs("cmd") || synDialogueStopped()) {
    code_ = kLevelLeave;
    return;
  }
  synAsk(SynQ::kSaveTransformed);
  if (synIs("cmd")) {
    code_ = kLevelLeave;
    return;
  }
  // Saving is the default: an empty answer stores the working copy too, and only n keeps the old
  // network.
  if (!synIs("n"))
    StoreTransformNetwork();
}

} // namespace

// Each call builds a new Editor, which reloads the working copy, so no edits carry over from an
// earlier session unless they were stored.
void DistributedEditor(int32_t &levelCode) {
  Editor e(levelCode);
  e.Run();
}

} // namespace qjeng
