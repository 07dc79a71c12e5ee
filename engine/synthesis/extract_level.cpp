// The element extraction level of the synthesis ("Ext >"): the normalised input impedance left by
// the network level is realised as a ladder from the source side, one element per pass, until only
// the load termination is left; the working network is listed for the user and for the writer.
#include <algorithm>
#include <array>
#include <cmath>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "common/reader/line_reader.h"
#include "engine/synthesis/syn_dialogue.h"
#include "engine/synthesis/syn_levels.h"
#include "engine/synthesis/syn_store.h"

namespace qjeng {

namespace {

// Coefficients are compared with this after each pass has scaled the largest to 1, so it acts as a
// relative threshold. The same number also serves as the tolerance for normalised bounds, ratios
// and impedances.
constexpr double kZero = 1e-6;
// An F2 equal to this value makes Entry take F1 as the frequency for converting lumped values.
constexpr double kNoUpperEdge = 999.0;
constexpr double kEquivalentAngle = 45.0;
constexpr int32_t kReturnToNet = 9;
constexpr size_t kCandidates = 15;

// The value is in ohms for stubs and unit elements, in pF or nH for lumped elements, and a plain
// turns ratio for the transformer.
struct Candidate {
  int32_t code = 0;
  double value = 0.0;
};

// The element names of this level, by code (7 and 8 are the double unit element and the open
// stub that leads to one; 9 and 15 name nothing).
constexpr std::array<std::string_view, 16> kNames = {"",    "os", "ss", "op", "sp", "ue", "trf", "due",
                                                     "dop", "",   "rl", "cs", "ls", "cp", "lp",  ""};
// Codes outside the table and the unnamed ones give an empty name, so the index is checked before
// use.
std::string_view NameOf(int32_t code) {
  return code >= 0 && code < static_cast<int32_t>(kNames.size()) ? kNames[static_cast<size_t>(code)] : "";
}

// One call of the level: the work polynomials, counts, candidates and this pass's bounds.
class Extractor {
public:
  // The level code is held by reference, so each change of code_ reaches the caller at once.
  explicit Extractor(int32_t &code) : code_(code), net_(synNet()), s_(net_.spec) {}

  void Run();

private:
  // Pass asks for the bounds and candidates to be recomputed because the impedance or the list
  // changed; Prompt goes back to the user with the candidates as they stand; Leave ends the level.
  enum class Next { Pass, Prompt, Leave };

  void Entry();
  bool AskEquivalent();
  Next Pass();
  Next Prompt();
  Next Command(int32_t keyword);
  Next Element();
  Next Extract(Candidate c, bool own);
  void ExtractUE(double z0);
  Next Absorb();
  Next Replace();
  void PutBack(int32_t code, double value);
  void Help();
  bool Leaves();
  // The termination is always the last entry, so looking at entry k_ is enough to know whether the
  // ladder is finished.
  bool Complete() const { return k_ > 0 && Work(k_) == kCodeRL; }
  // Entries are numbered from 1 here, as k_ counts them, while the arrays start at 0; k_ = 0 has
  // no entry and must not be used as an index.
  int32_t &Work(int32_t i) { return net_.WorkCode[static_cast<size_t>(i - 1)]; }
  int32_t Work(int32_t i) const { return net_.WorkCode[static_cast<size_t>(i - 1)]; }
  double &Value(int32_t i) { return net_.WorkValue[static_cast<size_t>(i - 1)]; }
  bool Append(int32_t c, double v);
  void Add(int32_t c, double v) {
    if (nCand_ < kCandidates)
      cand_[nCand_++] = Candidate{c, v};
  }
  // With the equivalent chosen, both this and Lumped() hold, so a pass offers the stub and the
  // lumped form of the same pole or zero side by side.
  bool Distributed() const { return s_.Topology > topology::kDistributed || equivalent_; }
  bool Lumped() const { return s_.Topology < topology::kDistributed || equivalent_; }
  double A(int32_t i) const { return a_[static_cast<size_t>(i)]; }
  double B(int32_t i) const { return b_[static_cast<size_t>(i)]; }

  int32_t &code_;
  SynNet &net_;
  SynSpec &s_;
  // Numerator and denominator of the impedance divided by RS, with coefficient i belonging to the
  // power p^i. Both share the degree n_, so either leading coefficient may be zero, which marks a
  // zero or a pole at infinity.
  std::array<double, kPolyCoefficients + 1> a_{}, b_{};
  int32_t n_ = 0;
  int32_t k_ = 0;
  // Elements still owed by the minimum structure: hpe_ governs the cleaning of the coefficients at
  // p = 0, lpe_ that at infinity, and ue_ the number of linear factors a unit element cancels.
  int32_t hpe_ = 0, lpe_ = 0, ue_ = 0;
  double omega_ = 0.0;
  bool equivalent_ = false;
  std::array<Candidate, kCandidates> cand_{};
  size_t nCand_ = 0;
  // This pass's bounds (cleared at the start of every pass: a typed value is never judged against
  // the limits of an earlier pass).
  double cmax_ = 0.0, cmin_ = 0.0, lmin_ = 0.0, lmax_ = 0.0;
  bool hasCmax_ = false, hasCmin_ = false, hasLmin_ = false, hasLmax_ = false;
  double ueTest_ = 0.0;
  double zUE_ = 0.0;
  double opZ0_ = 0.0;
  bool hasOp_ = false;
  // The parasitic absorption of this call: the network with its parasitics has been shown; the
  // second parasitic has been offered (a dropped one is not offered again).
  bool parasiticAnnounced_ = false;
  bool secondOffered_ = false;
  bool absorbDone_ = false; // a parasitic of no positive value was put into the impedance
};

// Works on copies of ZNum and ZDen, which stay untouched, so the "top" command can call this again
// and start from the same impedance.
void Extractor::Entry() {
  a_.fill(0.0);
  b_.fill(0.0);
  n_ = net_.ZNum.degree;
  std::copy_n(net_.ZNum.c.begin(), n_ + 1, a_.begin());
  std::copy_n(net_.ZDen.c.begin(), n_ + 1, b_.begin());
  net_.WorkCode.fill(0);
  net_.WorkValue.fill(0.0);
  k_ = 0;
  hpe_ = net_.counts.NumHPE;
  lpe_ = net_.counts.NumLPE;
  ue_ = net_.counts.NumUE;
  equivalent_ = false;
  parasiticAnnounced_ = false;
  secondOffered_ = false;
  absorbDone_ = false;
  const double f = s_.F2 == kNoUpperEdge ? s_.F1 : s_.F2;
  // With the frequency in GHz, omega times nH gives ohms directly, and omega times pF times ohms
  // needs the division by 1000 seen in the conversions. For example, c = 1 at 1 GHz and 50 ohms is
  // 1000 / (50 · 6.2832) = 3.183 pF.
  omega_ = static_cast<double>(common::kTwoPiSingle) * f;
  synShow(synLayout("(' The minimum structure has ',i2,' HPE ',i2,' LPE & ',i2,' KEZ')", {hpe_, lpe_, ue_}));
}

// "syn" leaves code_ as it is, so the caller sees whatever was set before; only "cmd" overwrites
// it.
bool Extractor::Leaves() {
  if (synIs("cmd")) {
    code_ = kLevelLeave;
    return true;
  }
  return synIs("syn");
}

// False when the answer left the level.
bool Extractor::AskEquivalent() {
  // An automatic run entering with code 8 skips the question. The code becomes 9 here, so a later
  // "top" in the same call does ask it.
  if (s_.Automatic == 1 && code_ == 8) {
    code_ = kReturnToNet;
    return true;
  }
  synAsk(s_.Topology < topology::kLPTransformer ? SynQ::kDistributedEquivalent : SynQ::kLumpedEquivalent);
  if (Leaves())
    return false;
  // The angle is written to the shared spec, not to a member, so the listing picks it up and it
  // outlasts this call.
  if (synIs("y")) {
    equivalent_ = true;
    if (s_.Topology < topology::kLPTransformer)
      s_.LineAngle = kEquivalentAngle;
  }
  code_ = kReturnToNet;
  return true;
}

// Extract calls this before it touches the polynomials: when the list is full, neither the list
// nor the impedance changes and the two stay in step.
bool Extractor::Append(int32_t c, double v) {
  if (k_ >= kWorkEntries) {
    common::MsgRptI(common::msgkey::kSynNetworkFull, common::kSevWarning, common::kModeHold,
                    common::kAbsentText, kWorkEntries);
    return false;
  }
  ++k_;
  Work(k_) = c;
  Value(k_) = v;
  return true;
}

// Cleans the impedance until its end coefficients agree with the counts still owed, then either
// appends the termination at degree 0 or derives the bounds and candidates from the end
// coefficients and from the values at p = 1 and p = -1.
Extractor::Next Extractor::Pass() {
  // Each repeat has just cleared a pair of end coefficients, so the next round lowers the degree;
  // the guard keeps the number of rounds finite.
  for (int32_t guard = 0; guard <= kPolyCoefficients; ++guard) {
    hasCmax_ = hasCmin_ = hasLmin_ = hasLmax_ = hasOp_ = false;
    nCand_ = 0;
    // Normalise by the largest coefficient.
    double m = 0.0;
    for (int32_t i = 0; i <= n_; ++i)
      m = std::max({m, A(i), B(i)});
    // Without a positive coefficient there is nothing to divide by and no impedance left to
    // realise.
    if (!(m > 0.0)) {
      common::MsgRptI(common::msgkey::kSynNoPole, common::kSevInformation, common::kModeDeliver);
      return Next::Leave;
    }
    // Small and negative coefficients become exactly 0, which the later comparisons with 0.0 rely
    // on.
    for (int32_t i = 0; i <= n_; ++i) {
      a_[static_cast<size_t>(i)] /= m;
      b_[static_cast<size_t>(i)] /= m;
      if (a_[static_cast<size_t>(i)] < kZero)
        a_[static_cast<size_t>(i)] = 0.0;
      if (b_[static_cast<size_t>(i)] < kZero)
        b_[static_cast<size_t>(i)] = 0.0;
    }
    // Both constant terms gone means a common factor p, which is cancelled by moving every
    // coefficient down one place. For example, (2p + p²)/(3p) becomes (2 + p)/3.
    if (n_ > 0 && A(0) <= kZero && B(0) <= kZero) {
      std::copy(a_.begin() + 1, a_.end(), a_.begin());
      std::copy(b_.begin() + 1, b_.end(), b_.begin());
      a_.back() = b_.back() = 0.0;
      --n_;
    }
    // When both leading coefficients have vanished, the true degree is one lower; extracting a
    // whole pole at infinity leaves exactly this state.
    if (n_ > 0 && A(n_) <= kZero && B(n_) <= kZero)
      --n_;
    const size_t nt = static_cast<size_t>(n_);
    bool again = false;
    if (n_ >= 1) {
      const bool topBoth = A(n_) != 0.0 && B(n_) != 0.0;
      const bool zeroBoth = A(0) != 0.0 && B(0) != 0.0;
      // No low-pass element is owed, so a single leading coefficient cannot stand for a real pole
      // or zero at infinity. It is taken as rounding residue: with 3e-5 over 0 both are cleared,
      // and the next round drops the degree.
      if (lpe_ == 0 && (A(n_) == 0.0 || B(n_) == 0.0)) {
        a_[nt] = b_[nt] = 0.0;
        again = true;
      } else if (lpe_ > 0) {
        // A low-pass element is owed, so one leading coefficient has to be zero. The smaller one
        // is taken as the residue: 0.4 over 0.002 becomes 0.4 over 0, a pole at infinity that a
        // series inductance can take.
        if (A(n_) > B(n_))
          b_[nt] = 0.0;
        else if (B(n_) > A(n_))
          a_[nt] = 0.0;
      }
      // The same rule at p = 0 for the high-pass elements. Clearing both constant terms lets the
      // next round cancel the factor p.
      if (!again && hpe_ == 0 && (A(0) == 0.0 || B(0) == 0.0)) {
        a_[0] = b_[0] = 0.0;
        again = true;
      } else if (!again && hpe_ > 0) {
        if (A(0) > B(0))
          b_[0] = 0.0;
        else if (B(0) > A(0))
          a_[0] = 0.0;
      }
      // Equal nonzero coefficients give no way to tell which is the residue, so no pole or zero
      // can be chosen and the level ends.
      if (!again && ((lpe_ > 0 && topBoth && A(n_) == B(n_)) || (hpe_ > 0 && zeroBoth && A(0) == B(0)))) {
        common::MsgRptI(common::msgkey::kSynNoPole, common::kSevInformation, common::kModeDeliver);
        return Next::Leave;
      }
      if (again)
        continue;
    }
    break;
  }
  // At degree 0 the impedance is a plain resistance. With RS = 50 and coefficients 1.5 over 1 the
  // termination is 75 ohms; a zero denominator gives 0.
  if (n_ == 0 && !Complete()) {
    const double r = B(0) != 0.0 ? s_.RS * A(0) / B(0) : 0.0;
    if (Append(kCodeRL, r))
      synShow(synLayout("(' Termination = ',f10.5,' Ohms')", {r}));
    return Next::Prompt;
  }
  if (Complete())
    return Next::Prompt;
  const double rs = s_.RS;
  const double aTop = A(n_), bTop = B(n_), a0 = A(0), b0 = B(0);
  // The impedance falls as 1/p at infinity, so the admittance grows as p·B(n)/A(n-1). That factor
  // is the largest shunt capacitance that can be removed without making the leading coefficient
  // negative.
  if (n_ >= 1 && aTop < kZero && bTop >= kZero && A(n_ - 1) != 0.0) {
    cmax_ = B(n_) / A(n_ - 1);
    hasCmax_ = true;
    if (Distributed()) {
      opZ0_ = rs / cmax_;
      hasOp_ = true;
      Add(kCodeOP, opZ0_);
    }
    if (Lumped())
      Add(kCodeCP, cmax_ * 1000.0 / (rs * omega_));
  }
  // Near p = 0 the impedance behaves as A(0)/(B(1)·p), a series capacitance of B(1)/A(0). A
  // smaller one would have more reactance than the pole holds, hence a minimum.
  if (n_ >= 1 && a0 >= kZero && b0 < kZero && A(0) != 0.0) {
    cmin_ = B(1) / A(0);
    hasCmin_ = true;
    if (Distributed())
      Add(kCodeOS, rs / cmin_);
    if (Lumped())
      Add(kCodeCS, cmin_ * 1000.0 / (rs * omega_));
  }
  // Near p = 0 the impedance behaves as p·A(1)/B(0), which is a shunt inductance. A smaller one
  // would take more from the admittance pole than is there.
  if (n_ >= 1 && a0 < kZero && b0 >= kZero && B(0) != 0.0) {
    lmin_ = A(1) / B(0);
    hasLmin_ = true;
    if (Distributed())
      Add(kCodeSP, lmin_ * rs);
    if (Lumped())
      Add(kCodeLP, lmin_ * rs / omega_);
  }
  // The impedance grows as p·A(n)/B(n-1) at infinity, and that factor is the whole series
  // inductance available.
  if (n_ >= 1 && aTop >= kZero && bTop < kZero && B(n_ - 1) != 0.0) {
    lmax_ = A(n_) / B(n_ - 1);
    hasLmax_ = true;
    if (Distributed())
      Add(kCodeSS, lmax_ * rs);
    if (Lumped())
      Add(kCodeLS, lmax_ * rs / omega_);
  }
  // A transformer is offered only when no pole or zero is left at either end. Its ratio brings the
  // impedance at infinity to RS: 4 over 1 gives a ratio of 2, and dividing by 2² leaves 1. A ratio
  // of 1 would do nothing and is left out.
  if (aTop >= kZero && bTop >= kZero && a0 >= kZero && b0 >= kZero && B(n_) != 0.0) {
    const double ratio = std::sqrt(A(n_) / B(n_));
    if (std::fabs(ratio - 1.0) >= kZero)
      Add(kCodeTRF, ratio);
  }
  if (Distributed()) {
    // a1/b1 and am/bm are the normalised impedance at p = 1 and p = -1; the alternating sign gives
    // the second sum.
    double a1 = 0.0, b1 = 0.0, am = 0.0, bm = 0.0;
    for (int32_t i = 0; i <= n_; ++i) {
      const double sign = i % 2 == 0 ? 1.0 : -1.0;
      a1 += A(i);
      b1 += B(i);
      am += sign * A(i);
      bm += sign * B(i);
    }
    if (b1 != 0.0 && a1 != 0.0) {
      zUE_ = a1 / b1;
      Add(kCodeUE, rs * zUE_);
      // Zero when Z(-1) = -Z(1), the condition for a unit element to cancel p + 1 as well as p - 1
      // and so lower the degree. With Z(1) = 1.2 and Z(-1) = -0.9 the result is 0.25, which
      // Extract reports.
      ueTest_ = bm != 0.0 ? (am / bm + zUE_) / zUE_ : 0.0;
      // Distributed designs: two equal unit elements when Z' vanishes at p = 1, and the open stub
      // that leaves such a pair behind it.
      if (s_.Topology > topology::kDistributed && n_ != 1) {
        double da = 0.0, db = 0.0;
        for (int32_t i = 1; i <= n_; ++i) {
          da += i * A(i);
          db += i * B(i);
        }
        if (std::fabs(da * b1 - db * a1) <= kZero)
          Add(kCodeDUE, rs * zUE_);
        // This is the slope of the normalised admittance at p = 1. An open stub adds c·p to the
        // admittance, so removing c = yd brings the slope to 0, as the double unit element
        // requires.
        const double yd = (db * a1 - da * b1) / (a1 * a1);
        if (aTop < kZero && bTop >= kZero && yd != 0.0 && hasOp_) {
          const double z0 = rs / yd;
          // The lower limit keeps the stub's capacitance within cmax_, since a lower impedance
          // means a larger capacitance.
          if (z0 <= 10000.0 && z0 >= opZ0_)
            Add(kCodeDOP, z0);
        }
      }
    }
  }
  return Next::Prompt;
}

void Extractor::Help() {
  static constexpr std::string_view kLines[] = {
      "      EXT  => Extract elements <Default>",
      "      SYN  => Return to 'SYN >' level",
      "      REP  => Replace last extracted element",
      "      PRI  => List synthesized network (can also use 'LIS')",
      "      SAV  => Save network (can also use 'SAVE')",
      "      TOP  => Replace all extracted elements and start over",
      "      HELP => This message or element description if at",
      "              'Element?' prompt",
      "      CMD  => Return to TESSALY 'CMD >' level",
  };
  for (std::string_view l : kLines)
    synShow(l);
}

// Returns the position in the table counted from 1, which is the case number in Command, so the
// order of the words must not change without it. An unknown word gives 0.
int32_t Keyword() {
  static constexpr std::string_view kKeys[] = {"ext", "rep", "help", "pri", "top",  "r",   "mil", "rip",
                                               "tfm", "sav", "q",    "lis", "save", "end", "exit"};
  for (size_t i = 0; i < std::size(kKeys); ++i)
    if (synIs(kKeys[i]))
      return static_cast<int32_t>(i) + 1;
  return 0;
}

void RemainingCounts(int32_t hpe, int32_t lpe, int32_t ue) {
  if (hpe != 0 || lpe != 0 || ue != 0)
    synShow(
        synLayout("(' Elements to be extracted are: ',i2,' HPE, ',i2,' LPE, &',i2,' KEZ')", {hpe, lpe, ue}));
}

Extractor::Next Extractor::Command(int32_t keyword) {
  switch (keyword) {
  case 2:
    return Replace();
  case 3:
    Help();
    return Next::Prompt;
  case 4:
  case 12: {
    // The listing takes a reference, so it is given a copy and k_ stays out of its reach.
    int32_t k = k_;
    ListSynthNet(k);
    RemainingCounts(hpe_, lpe_, ue_);
    return Next::Prompt;
  }
  // Starts over from the original impedance with an empty list, zeroed flags and the full counts;
  // the question about the equivalent is asked again because Entry has cleared the earlier answer.
  case 5:
    Entry();
    if (!AskEquivalent())
      return Next::Leave;
    return Next::Pass;
  case 6:
  case 7:
  case 8:
  case 9:
  case 10:
  case 11:
  case 13:
  case 14:
  case 15:
    // These words are not carried out here: the level ends with code 9.
    code_ = kReturnToNet;
    return Next::Leave;
  default:
    Help();
    return Next::Prompt;
  }
}

Extractor::Next Extractor::Prompt() {
  const int32_t count = synAsk(SynQ::kExtPrompt);
  if (Leaves())
    return Next::Leave;
  // An empty answer counts as "ext", the default.
  const int32_t keyword = count == 0 ? 1 : Keyword();
  if (keyword != 1)
    return Command(keyword);
  if (Complete()) {
    synShow(" Synthesis is complete.");
    if (!Distributed())
      return Next::Prompt;
    // A finished ladder still accepts a line with the impedance of its own termination, since that
    // changes nothing at the input. It becomes the only candidate; a design without line elements
    // has nothing to offer here.
    nCand_ = 0;
    Add(kCodeUE, Value(k_));
  }
  synShow(" Select one of the following elements:");
  for (size_t i = 0; i < nCand_; ++i) {
    const Candidate &c = cand_[i];
    const std::string_view name = NameOf(c.code);
    if (c.code >= kCodeOS && c.code <= kCodeSP)
      synShow(synLayout("(6x,a2,'   Z0=',f9.4,' Ohms')", {name, c.value}));
    else if (c.code == kCodeUE)
      synShow(synLayout(ue_ < 1 ? "(6x,a2,'   Z0=',f9.4,' Ohms  (non-minimum)')"
                                : "(6x,a2,'   Z0=',f9.4,' Ohms')",
                        {name, c.value}));
    else if (c.code == kCodeTRF)
      synShow(synLayout("(6x,'TRF  TR= ',f9.4)", {c.value}));
    else if (c.code == kCodeDUE)
      synShow(synLayout("(6x,'DUE  Z0= ',f9.4,' Ohms')", {c.value}));
    else if (c.code == kCodeDOP)
      synShow(synLayout("(6x,'DOP  Z0= ',f9.4,' Ohms')", {c.value}));
    else if (c.code == kCodeCS || c.code == kCodeCP)
      synShow(synLayout("(6x,a2,'   C = ',f9.4,' pf')", {name, c.value}));
    else if (c.code == kCodeLS || c.code == kCodeLP)
      synShow(synLayout("(6x,a2,'   L = ',f9.4,' nh')", {name, c.value}));
  }
  return Element();
}

// Keeps asking while a typed value is refused; a successful extraction returns Pass so that the
// candidates are derived afresh.
Extractor::Next Extractor::Element() {
  for (;;) {
    const int32_t count = synAsk(SynQ::kElement);
    if (Leaves())
      return Next::Leave;
    if (count == 0)
      return Next::Prompt;
    if (synIs("help")) {
      static constexpr std::string_view kLines[] = {
          "      OS or OP => OST SE, or OST PA",
          "      SS or SP => SST SE, or SST PA",
          "      UE       => KEZ SE",
          "      DOP      => Value of OP which will result in a DUE",
          "      DUE      => Double-length KEZ, or two identical UE",
          "      TRF      => Transformer",
          "      CS or CP => CAP SE, or CAP PA",
          "      LS or LP => IND SE, or IND PA"};
      for (std::string_view l : kLines)
        synShow(l);
      return Next::Prompt;
    }
    const Candidate *chosen = nullptr;
    for (size_t i = 0; i < nCand_; ++i)
      if (synIs(NameOf(cand_[i].code)))
        chosen = &cand_[i];
    if (chosen == nullptr) {
      const int32_t keyword = Keyword();
      if (keyword > 1)
        return Command(keyword);
      common::MsgRptI(common::msgkey::kSynNoCandidate, common::kSevWarning, common::kModeHold);
      return Next::Prompt;
    }
    // A copy, because the next pass refills the candidate array that the pointer refers to.
    Candidate c = *chosen;
    if (Complete()) { // the line in front of the termination
      // The termination entry is relabelled as a line and keeps its value. The list then no longer
      // ends in a termination, and since the degree is still 0, the next pass appends the same
      // resistance behind the line.
      Work(k_) = kCodeUE;
      return Next::Pass;
    }
    bool own = false;
    // Lines, transformers and the stub before a double line work only with the value computed for
    // them, so a number typed after their name is ignored.
    if (c.code != kCodeUE && c.code != kCodeTRF && c.code != kCodeDUE && c.code != kCodeDOP) {
      float typed = 0.0f;
      if (count >= 2 && synNumber(2, typed)) {
        if (!(typed > 0.0f)) {
          common::MsgRptR(common::msgkey::kSynValueTooSmall, common::kSevWarning, common::kModeDeliver,
                          common::kAbsentText, common::kAbsentInt, 0.0f);
          continue;
        }
        c.value = typed;
        own = true;
      }
    }
    const Next next = Extract(c, own);
    if (next != Next::Prompt)
      return next;
  }
}

// Removes the element from the impedance; Prompt means the value was refused ("Element?" again).
Extractor::Next Extractor::Extract(Candidate c, bool own) {
  const double rs = s_.RS;
  const double w = c.value;
  const bool stub = IsLineCode(c.code);
  auto tooLarge = [](double bound) {
    common::MsgRptR(common::msgkey::kSynValueTooLarge, common::kSevWarning, common::kModeDeliver,
                    common::kAbsentText, common::kAbsentInt, static_cast<float>(bound));
  };
  auto tooSmall = [](double bound) {
    common::MsgRptR(common::msgkey::kSynValueTooSmall, common::kSevWarning, common::kModeDeliver,
                    common::kAbsentText, common::kAbsentInt, static_cast<float>(bound));
  };
  // Only removing the whole pole settles an owed element; a smaller share leaves the pole in place
  // and the count unchanged. A candidate taken without a typed value is the bound itself.
  auto atBound = [&](double v, double bound) { return !own || std::fabs(v - bound) <= kZero; };
  switch (c.code) {
  case kCodeOP:
  case kCodeDOP:
  case kCodeCP: {
    // For stubs the capacitance is RS/Z0, so the upper limit on c is a lower limit on ohms. With
    // RS = 50 and cmax_ = 0.5 the limit is 100 ohms: 200 gives c = 0.25 and is accepted, 80 gives
    // 0.625 and is refused as too small.
    const double cc = c.code != kCodeCP ? rs / w : omega_ * w * rs / 1000.0;
    if (!hasCmax_ || cc - cmax_ > kZero) {
      if (c.code == kCodeCP)
        tooLarge(cmax_ * 1000.0 / (rs * omega_));
      else
        tooSmall(rs / cmax_);
      return Next::Prompt;
    }
    if (!Append(c.code == kCodeDOP ? kCodeOP : c.code, w))
      return Next::Pass;
    // Subtracts c·p from the admittance: B - c·p·A over an unchanged A. At the full bound the
    // leading coefficient of B vanishes and the next pass lowers the degree.
    for (int32_t i = n_; i >= 1; --i)
      b_[static_cast<size_t>(i)] -= cc * A(i - 1);
    if (atBound(cc, cmax_) && (c.code != kCodeDOP || std::fabs(cc - cmax_) <= kZero))
      --lpe_;
    return Next::Pass;
  }
  case kCodeOS:
  case kCodeCS: {
    // Here the limit is a minimum capacitance, so a stub is refused when its impedance is too high
    // and a capacitor when its pF value is too low.
    const double cc = stub ? rs / w : omega_ * w * rs / 1000.0;
    if (!hasCmin_ || cmin_ - cc > kZero) {
      if (c.code == kCodeCS)
        tooSmall(cmin_ * 1000.0 / (rs * omega_));
      else
        tooLarge(rs / cmin_);
      return Next::Prompt;
    }
    if (!Append(c.code, w))
      return Next::Pass;
    // Subtracts 1/(c·p) from the impedance. At the full bound both constant terms are zero, and
    // the next pass cancels the factor p.
    for (int32_t i = 0; i < n_; ++i)
      a_[static_cast<size_t>(i)] -= B(i + 1) / cc;
    if (atBound(cc, cmin_))
      --hpe_;
    return Next::Pass;
  }
  case kCodeSP:
  case kCodeLP: {
    const double l = stub ? w / rs : omega_ * w / rs;
    if (!hasLmin_ || lmin_ - l > kZero) {
      tooSmall(stub ? lmin_ * rs : lmin_ * rs / omega_);
      return Next::Prompt;
    }
    if (!Append(c.code, w))
      return Next::Pass;
    // Subtracts 1/(l·p) from the admittance, the dual of the series capacitance.
    for (int32_t i = 0; i < n_; ++i)
      b_[static_cast<size_t>(i)] -= A(i + 1) / l;
    if (atBound(l, lmin_))
      --hpe_;
    return Next::Pass;
  }
  case kCodeSS:
  case kCodeLS: {
    const double l = stub ? w / rs : omega_ * w / rs;
    if (!hasLmax_ || l - lmax_ > kZero) {
      tooLarge(stub ? lmax_ * rs : lmax_ * rs / omega_);
      return Next::Prompt;
    }
    if (!Append(c.code, w))
      return Next::Pass;
    // Subtracts l·p from the impedance; only A changes, so the coefficients of B can be read in
    // any order.
    for (int32_t i = n_; i >= 1; --i)
      a_[static_cast<size_t>(i)] -= l * B(i - 1);
    if (atBound(l, lmax_))
      --lpe_;
    return Next::Pass;
  }
  case kCodeTRF:
    if (!Append(c.code, w))
      return Next::Pass;
    for (int32_t i = 0; i <= n_; ++i)
      a_[static_cast<size_t>(i)] /= w * w;
    return Next::Pass;
  case kCodeUE:
  case kCodeDUE:
    if (!Append(c.code, w))
      return Next::Pass;
    if (ue_ > 0 && ueTest_ >= 0.15)
      common::MsgRptI(common::msgkey::kSynNoPole, common::kSevInformation, common::kModeDeliver);
    // For the double line the same impedance fits twice: with zero slope at p = 1, the impedance
    // left after the first line again equals z0 there.
    ExtractUE(w);
    if (c.code == kCodeDUE)
      ExtractUE(w);
    return Next::Pass;
  default:
    return Next::Pass;
  }
}

// Synthetic division of p by (p − root), remainder dropped, degree lowered by one.
void DivideLinear(std::array<double, kPolyCoefficients + 1> &p, int32_t n, double root) {
  double carry = 0.0;
  std::array<double, kPolyCoefficients + 1> q{};
  // For p² - 1 and root 1 the carries are 1 and 1, giving p + 1; the constant term is never read,
  // because it affects only the remainder.
  for (int32_t i = n; i >= 1; --i) {
    carry = p[static_cast<size_t>(i)] + carry * root;
    q[static_cast<size_t>(i - 1)] = carry;
  }
  p = q;
}

// Applies Richards' theorem: the impedance behind a line z = Z(1) is (z²·p·B - z·A)/(p·A - z·B).
// Both parts vanish at p = 1, so p - 1 divides out; only an owed line also cancels p + 1. The
// degree then falls by one, whereas a non-minimum line leaves it unchanged.
void Extractor::ExtractUE(double z0) {
  const double z = z0 / s_.RS;
  // The exact zeros at both ends are noted before the division, since rounding would otherwise
  // blur them and the next pass could misread a pole or zero.
  const bool a0 = A(0) == 0.0, b0 = B(0) == 0.0, aTop = A(n_) == 0.0, bTop = B(n_) == 0.0;
  if (n_ + 1 >= static_cast<int32_t>(a_.size()))
    return;
  std::array<double, kPolyCoefficients + 1> an{}, bn{};
  for (int32_t i = 0; i <= n_; ++i) {
    an[static_cast<size_t>(i + 1)] += z * z * B(i);
    an[static_cast<size_t>(i)] -= z * A(i);
    bn[static_cast<size_t>(i + 1)] += A(i);
    bn[static_cast<size_t>(i)] -= z * B(i);
  }
  int32_t n = n_ + 1;
  DivideLinear(an, n, 1.0);
  DivideLinear(bn, n, 1.0);
  --n;
  if (ue_ > 0) {
    --ue_;
    DivideLinear(an, n, -1.0);
    DivideLinear(bn, n, -1.0);
    --n;
  }
  a_ = an;
  b_ = bn;
  n_ = n;
  const size_t nt = static_cast<size_t>(n_);
  // At p = 0 a line is transparent, so a zero constant term stays in the same polynomial. At
  // infinity it inverts the impedance, so a zero leading coefficient moves to the other one.
  if (b0)
    b_[0] = 0.0;
  if (a0)
    a_[0] = 0.0;
  if (aTop)
    b_[nt] = 0.0;
  if (bTop)
    a_[nt] = 0.0;
}

// The device parasitics given with the request go in first: each is matched with the candidate of
// its kind and absorbed, after a question when the candidate differs from it by more than 5 %.
Extractor::Next Extractor::Absorb() {
  if (s_.Parasitic1Kind == 0 || k_ >= 3 || absorbDone_)
    return Next::Prompt;
  // Nothing is left to absorb, so the result is listed once. With a single entry, that listing
  // also stores the element in the request.
  if (k_ == 2 || (k_ == 1 && (s_.Parasitic2Kind == 0 || secondOffered_))) {
    if (!parasiticAnnounced_) {
      parasiticAnnounced_ = true;
      synShow(" Parasitic has been extracted:");
      int32_t k = k_;
      ListSynthNet(k);
      RemainingCounts(hpe_, lpe_, ue_);
    }
    return Next::Prompt;
  }
  const bool second = k_ == 1;
  // Marked before the outcome is known, so declining the second parasitic does not bring the
  // question back on the following passes.
  if (second)
    secondOffered_ = true;
  const int32_t kind = second ? s_.Parasitic2Kind : s_.Parasitic1Kind;
  const double p = second ? s_.Parasitic2Value : s_.Parasitic1Value;
  if (!(p > 0.0)) {
    // A parasitic of no positive value is put into the impedance, after the question of the
    // replace step; it is handled once per call, and an entry the user declines is dropped.
    absorbDone_ = true;
    // The entry exists only so that Replace can put its magnitude into the impedance and remove it
    // again.
    if (!Append(kind, std::fabs(p)))
      return Next::Prompt;
    const int32_t before = k_;
    const Next next = Replace();
    if (next != Next::Pass && k_ == before) {
      Work(k_) = 0;
      Value(k_) = 0.0;
      --k_;
    }
    return next;
  }
  const Candidate *match = nullptr;
  for (size_t i = 0; i < nCand_; ++i)
    if (cand_[i].code == kind)
      match = &cand_[i];
  if (match == nullptr) {
    common::MsgRptI(common::msgkey::kSynNoParasiticCandidate, common::kSevInformation, common::kModeHold);
    return Next::Prompt;
  }
  const double e = match->value;
  const double rel = (p - e) / p;
  // For these kinds the candidate is the largest value allowed; for the others it is the smallest.
  // So d = 2 means the parasitic itself lies within the bound, and d = 1 that it lies beyond it.
  const bool lowPassSide = kind == kCodeLS || kind == kCodeCP || kind == kCodeOS || kind == kCodeSS;
  int32_t d = (lowPassSide ? rel < 0.0 : rel > 0.0) ? 2 : 1;
  if (std::fabs(rel) <= 0.05)
    d = 0;
  if (d != 0 && !(d == 2 && second)) {
    const std::string_view name = NameOf(kind);
    synShow(synLayout("(' Parasitic: ',a2,' = ',f10.5,';  Element: ',a2,' = ',f10.5)", {name, p, name, e}));
    synShow(synLayout("(1x,a2,'crease RIP or MIL for exact absorption')", {d == 1 ? "In" : "De"}));
    synAsk(SynQ::kContinueYes);
    if (Leaves())
      return Next::Leave;
    if (synIs("n"))
      return Next::Prompt;
  }
  // A parasitic well inside its bound goes in with its own value and the rest stays in the
  // impedance: a 1.0 pF shunt capacitor against 1.3 pF leaves 0.3 pF for a later element. Against
  // 1.08 pF the deviation is only 8 %, so the candidate's value is taken.
  const bool keepOwn = d == 2 && std::fabs(rel) > (second ? 0.2 : 0.1);
  const Next next = Extract(Candidate{kind, keepOwn ? p : e}, keepOwn);
  return next == Next::Leave ? next : Next::Pass;
}

// Puts an element back into the impedance (the degree rises by one for stubs and lumped elements)
// and restores the count it took, unless the pole or zero it stands for is still there.
void Extractor::PutBack(int32_t code, double value) {
  const double rs = s_.RS;
  const bool stub = IsLineCode(code) || code == kCodeDOP;
  // Multiplying by p needs one more coefficient; a transformer only scales, so it is exempt.
  if (code != kCodeTRF && code != kCodeRL && n_ + 1 >= kPolyCoefficients)
    return;
  std::array<double, kPolyCoefficients + 1> an{}, bn{};
  const int32_t n = n_;
  // Read before the change, these show whether the extraction took the whole pole. If part of it
  // stayed behind, Extract did not lower the count, and raising it here would ask for one element
  // too many.
  const double aTop = A(n), bTop = B(n), a0 = A(0), b0 = B(0);
  switch (code) {
  case kCodeOS:
  case kCodeCS: { // A = p·A + B/c, B = p·B
    const double c = stub ? rs / value : omega_ * value * rs / 1000.0;
    for (int32_t i = 0; i <= n; ++i) {
      an[static_cast<size_t>(i + 1)] += A(i);
      an[static_cast<size_t>(i)] += B(i) / c;
      bn[static_cast<size_t>(i + 1)] = B(i);
    }
    if (!(a0 >= kZero && b0 < kZero))
      ++hpe_;
    break;
  }
  case kCodeSS:
  case kCodeLS: { // A = A + l·p·B
    const double l = stub ? value / rs : omega_ * value / rs;
    for (int32_t i = 0; i <= n; ++i) {
      an[static_cast<size_t>(i)] += A(i);
      an[static_cast<size_t>(i + 1)] += l * B(i);
      bn[static_cast<size_t>(i)] = B(i);
    }
    if (!(aTop >= kZero && bTop < kZero))
      ++lpe_;
    break;
  }
  case kCodeOP:
  case kCodeDOP:
  case kCodeCP: { // B = B + c·p·A
    const double c = stub ? rs / value : omega_ * value * rs / 1000.0;
    for (int32_t i = 0; i <= n; ++i) {
      bn[static_cast<size_t>(i)] += B(i);
      bn[static_cast<size_t>(i + 1)] += c * A(i);
      an[static_cast<size_t>(i)] = A(i);
    }
    if (!(aTop < kZero && bTop >= kZero))
      ++lpe_;
    break;
  }
  case kCodeSP:
  case kCodeLP: { // B = p·B + A/l, A = p·A
    const double l = stub ? value / rs : omega_ * value / rs;
    for (int32_t i = 0; i <= n; ++i) {
      bn[static_cast<size_t>(i + 1)] += B(i);
      bn[static_cast<size_t>(i)] += A(i) / l;
      an[static_cast<size_t>(i + 1)] = A(i);
    }
    if (!(a0 < kZero && b0 >= kZero))
      ++hpe_;
    break;
  }
  case kCodeUE:
  case kCodeDUE: { // A = z·A + z²·p·B, B = z·B + p·A, once per unit element
    const double z = value / rs;
    for (int32_t twice = code == kCodeDUE ? 2 : 1; twice > 0; --twice) {
      if (n_ + 1 >= kPolyCoefficients)
        return;
      an.fill(0.0);
      bn.fill(0.0);
      for (int32_t i = 0; i <= n_; ++i) {
        an[static_cast<size_t>(i)] += z * A(i);
        an[static_cast<size_t>(i + 1)] += z * z * B(i);
        bn[static_cast<size_t>(i)] += z * B(i);
        bn[static_cast<size_t>(i + 1)] += A(i);
      }
      a_ = an;
      b_ = bn;
      ++n_;
      ++ue_;
    }
    return;
  }
  case kCodeTRF:
    for (int32_t i = 0; i <= n; ++i)
      a_[static_cast<size_t>(i)] *= value * value;
    return;
  default:
    return;
  }
  a_ = an;
  b_ = bn;
  // The degree rises even when the pole was still present; the common factor or empty leading pair
  // this creates is removed by the next pass.
  n_ = n + 1;
}

// Takes back the last entry: a parasitic only after the user agrees; the termination together with
// a line of its own impedance in front of it, or else with the element before it.
Extractor::Next Extractor::Replace() {
  if (k_ == 0) {
    common::MsgRptI(common::msgkey::kSynNothingExtracted, common::kSevInformation, common::kModeDeliver);
    return Next::Prompt;
  }
  const bool parasitic =
      (k_ == 1 && s_.Parasitic1Kind != 0) || (k_ == 2 && s_.Parasitic2Kind != 0 && s_.Parasitic2Value >= 0.0);
  if (parasitic) {
    synAsk(SynQ::kReplaceParasitic);
    if (Leaves())
      return Next::Leave;
    if (!synIs("y"))
      return Next::Prompt;
  }
  // The termination never altered the polynomials, so dropping its entry is enough. Stopping there
  // would have no effect, because at degree 0 the next pass would append it again; that is why the
  // element before it goes too.
  if (Work(k_) == kCodeRL) {
    const double r = Value(k_);
    Work(k_) = 0;
    Value(k_) = 0.0;
    --k_;
    if (k_ == 0)
      return Next::Pass;
    if (Work(k_) == kCodeUE && std::fabs(Value(k_) - r) <= kZero) {
      Work(k_) = 0;
      Value(k_) = 0.0;
      --k_;
      return Next::Pass;
    }
  }
  PutBack(Work(k_), Value(k_));
  // Removed entries are zeroed because the listing runs until it meets an empty code, not until
  // k_.
  Work(k_) = 0;
  Value(k_) = 0.0;
  --k_;
  return Next::Pass;
}

// A pass that yields a prompt first gives the parasitics their turn; only when Absorb has nothing
// more to do is the user asked. The number of turns is limited, and a stopped dialogue ends the
// synthesis.
void Extractor::Run() {
  Entry();
  if (!AskEquivalent()) {
    s_.Automatic = 0;
    return;
  }
  Next next = Next::Pass;
  for (int32_t turns = 0; turns < kMaxAnswers && !synDialogueStopped(); ++turns) {
    if (next == Next::Pass) {
      next = Pass();
      if (next == Next::Prompt)
        next = Absorb();
      if (next == Next::Pass)
        continue;
    }
    if (next == Next::Leave)
      break;
    next = Prompt();
    if (next == Next::Leave)
      break;
  }
  if (synDialogueStopped() && code_ != kLevelLeave)
    code_ = kLevelLeave;
  // The flag lives in the shared spec, so it is cleared on both ways out and does not carry over
  // to the next call.
  s_.Automatic = 0;
}

} // namespace

// Prints from the first entry to the first empty one; the header appears only when entry k is the
// termination. With k = 1 only the first entry is shown, and its keyword, value and angle are
// copied to the request.
void ListSynthNet(int32_t &k) {
  SynNet &net = synNet();
  const SynSpec &s = net.spec;
  if (k >= 1 && k <= kWorkEntries && net.WorkCode[static_cast<size_t>(k - 1)] == kCodeRL) {
    synShow(synLayout("(/21x,'SYNTHESIZED NETWORK'/12x,f8.5,' dB Ripple',5x,f8.5,' dB MIL'/)",
                      {net.Ripple, net.MIL}));
    synShow(synLayout("(13x,'r1','= ',f10.5,' Ohms')", {s.RS}));
  }
  const std::string_view label = s.Topology == topology::kHighpass ? "f1" : "f2";
  for (int32_t i = 1; i <= kWorkEntries; ++i) {
    const int32_t code = net.WorkCode[static_cast<size_t>(i - 1)];
    const double v = net.WorkValue[static_cast<size_t>(i - 1)];
    if (code == kCodeNone || code == kCodeRS || (k == 1 && i > 1))
      break;
    double E = s.LineAngle;
    if (code == kCodeTRF) {
      synShow(synLayout("(3x,'TRF',7x,'TR= ',f10.5)", {v}));
    } else if (code == kCodeRL) {
      synShow(synLayout("(13x,'r2','= ',f10.5,' Ohms')", {v}));
    } else if (IsLumpedCode(code)) {
      static constexpr std::string_view kWord[] = {"cap", "ind", "cap", "ind"};
      static constexpr std::string_view kPos[] = {"se", "se", "pa", "pa"};
      static constexpr std::string_view kQty[] = {"c", "l", "c", "l"};
      static constexpr std::string_view kUnit[] = {"pF", "nH", "pF", "nH"};
      // The four lumped codes follow one another in the order of these tables, starting at the
      // series capacitor.
      const size_t j = static_cast<size_t>(code - kCodeCS);
      synShow(synLayout("(3x,a4,1x,a2,3x,a2,'= ',f10.5,1x,a2)", {kWord[j], kPos[j], kQty[j], v, kUnit[j]}));
    } else {
      const int32_t c = (code >= kCodeOS && code <= kCodeDOP && code != kCodeTRF) ? code : kCodeOS;
      // A double unit element is one line of twice the length, so its angle is listed doubled, 90
      // degrees for a line angle of 45.
      if (c == kCodeDUE)
        E *= 2.0;
      synShow(synLayout("(3x,a4,1x,a2,3x,'Z = ',f10.5,' Ohms   E   = ',f9.5,3x,'F= ',a2)",
                        {LineWord(c), LinePosition(c), v, E, label}));
    }
    if (k == 1 && i == 1) {
      SynRequest &r = net.request;
      const std::string_view key = ParasiticKeyword(code);
      // Blanks first, so a keyword shorter than four characters is padded and leaves nothing of an
      // earlier one.
      r.ParasiticKey = {' ', ' ', ' ', ' '};
      std::copy_n(key.begin(), std::min<size_t>(key.size(), 4), r.ParasiticKey.begin());
      r.ParasiticFinalValue = static_cast<float>(v);
      r.ParasiticFinalAngle = static_cast<float>(E);
    }
  }
}

// Each call builds a new Extractor, so candidates and flags do not survive it; the extracted
// network does, in the shared store.
void SynExtractLevel(int32_t &levelCode) {
  Extractor e(levelCode);
  e.Run();
}

} // namespace qjeng
