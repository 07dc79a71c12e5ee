// Metals and substrate of the line program: their keywords, the "Metals:" listing lines and
// GetCnd, which hands substrate and metallization to the calculators.
#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "kez/lineprog/lineprog_internal.h"
#include "linephys/metals.h"
#include "linephys/model_error.h"

namespace kez {

namespace {

// A layer carrying this code has no metal from the table: its resistivity was entered as a number
// and is kept in metalRes. GetCnd tests for it ahead of the table range check.
constexpr int kCodeByResistivity = 51;
// Thickness under this code is held in ounces, not as a length, so ShowMetals and GetCnd both
// treat it apart from the other metals.
constexpr int kRolledCopper = 21;
constexpr int kCopper = 3;
constexpr float kMetresPerOunce = 3.429e-5f; // 1 oz of rolled copper = 1.35 mil

// Fields count from 1. The bound is tested first, so at() is not called for a field past the end
// of the line.
bool isNumber(const detail::SplitLine &s, int i) { return i <= s.count() && s.at(i).kind == 0; }

// The keywords of the substrate and the metals (their first four characters, lower case).
constexpr std::array<std::string_view, 16> kSubstrateKeywords{"er",   "tand", "rgh",  "msat", "mrem", "tanm",
                                                              "met1", "met2", "met3", "rs1",  "rs2",  "rs3",
                                                              "t",    "t1",   "t2",   "t3"};

// A field whose factor is 0 does not pass on its own unit word, so storing the result replaces a
// unit left from an earlier entry.
Word4 unitOf(const detail::Field &f) { return f.factor != 0 ? f.unit : MakeWord(""); }

} // namespace

namespace detail {

// Searches upward from 1 and takes the first match, which leaves 0 free to mean that the word is
// no metal.
int MetalCodeOf(std::string_view word) {
  const linephys::MetalTable &t = linephys::metalTable();
  for (int32_t k = 1; k <= linephys::MetalTable::kCount; ++k)
    if (KeyEq(word, t.code(k)))
      return k;
  return 0;
}

// Inverse of MetalCodeOf. A code outside 1..kCount gives an empty view without touching the table.
std::string_view MetalWordOf(int code) {
  if (code < 1 || code > linephys::MetalTable::kCount)
    return {};
  std::string_view w = linephys::metalTable().code(code);
  while (!w.empty() && w.back() == ' ')
    w.remove_suffix(1);
  return w;
}

// Works on double copies and writes them back only when the watch saw no flag raised by Resis, so
// after a false return both arguments still hold what the caller passed. The watch has to exist
// before the call it observes.
bool LayerResistivity(float &thicknessA, int code, float &resistivity) {
  linephys::FlagWatch watch;
  double thick = thicknessA;
  double rho = resistivity;
  linephys::Resis(thick, code, rho);
  if (watch.raised())
    return false;
  thicknessA = static_cast<float>(thick);
  resistivity = static_cast<float>(rho);
  return true;
}

std::span<const std::string_view> SubstrateKeywords() { return kSubstrateKeywords; }

// Compares whole keys after Key4 has shortened the word, so "t" matches neither "t1" nor "tand".
bool IsSubstrateKeyword(std::string_view word) {
  const std::string key = Key4(word);
  return std::find(kSubstrateKeywords.begin(), kSubstrateKeywords.end(), key) != kSubstrateKeywords.end();
}

// Walks fields 1..n and stores accepted values straight into the design common. There is no
// rollback: if a later keyword on the line fails, the earlier values stay and changed is already
// true.
void MetSubKeys(int n, bool &changed, LineFault &fault, ConsumedMarks &marks) {
  changed = false;
  if (n < 1) {
    fault.fail(LineFault::kWhole, 0);
    return;
  }
  const SplitLine &s = splitLine();
  DesignCommon &d = designCommon();
  // A number of at least `floor` (strictly above when `strict`) after the field i, which belongs
  // to the keyword at field k; a fault names the keyword and the field.
  auto numberAfterOf = [&](int k, int i, float floor, bool strict, float &v, Word4 *unit) {
    if (i + 1 > s.count()) {
      fault.fail(LineFault::kMissing, k);
      return false;
    }
    if (!isNumber(s, i + 1)) {
      fault.fail(LineFault::kNotNumber, k, i + 1);
      return false;
    }
    const Field &f = s.at(i + 1);
    // The comparisons are negated so that a NaN is refused too. With floor 0, a value of 0 passes
    // the plain test and fails the strict one.
    if (strict ? !(f.value > floor) : !(f.value >= floor)) {
      fault.fail(strict ? LineFault::kNotAbove : LineFault::kBelow, k, i + 1, floor);
      return false;
    }
    // Value and unit are written only after the checks have passed, so a refused number leaves the
    // previous pair in place.
    v = f.value;
    if (unit != nullptr)
      *unit = unitOf(f);
    return true;
  };
  auto numberAfter = [&](int i, float floor, bool strict, float &v, Word4 *unit) {
    return numberAfterOf(i, i, floor, strict, v, unit);
  };
  int i = 1;
  while (i <= n) {
    if (i > kMaxKeywordField) {
      fault.fail(LineFault::kWhole, 0);
      return;
    }
    const Field &f = s.at(i);
    // Numbers and other non-word fields are stepped over without a fault; only words can be
    // keywords here.
    if (f.kind <= 0) {
      ++i;
      continue;
    }
    std::string key = Key4(f.text);
    int used = 1; // fields taken, keyword included
    bool ok = true;
    // The layer number is the last character of the key: "met2" gives 2, which becomes array index
    // 1. The bare "t" has no digit and is handled separately.
    auto layer = [&key]() { return key.back() - '0'; };
    if (key == "er") {
      // Exactly 1 is accepted, matching GetCnd, which asks again only while er is below 1.
      ok = numberAfter(i, 1.0f, false, d.er, nullptr);
      used = 2;
    } else if (key == "tand") {
      ok = numberAfter(i, 0.0f, false, d.tand, nullptr);
      used = 2;
    } else if (key == "rgh") {
      // Roughness keeps its own unit word because the conversion to metres waits until GetCnd.
      ok = numberAfter(i, 0.0f, false, d.rgh, &d.roughUnitWord);
      used = 2;
    } else if (key == "msat" || key == "mrem" || key == "tanm") {
      float &target = key == "msat" ? d.msat : key == "mrem" ? d.mrem : d.tanm;
      ok = numberAfter(i, 0.0f, false, target, nullptr);
      used = 2;
    } else if (key == "met1" || key == "met2" || key == "met3") {
      auto n1 = static_cast<std::size_t>(layer() - 1);
      ok = i + 1 <= n;
      if (!ok)
        fault.fail(LineFault::kMissing, i);
      if (ok) {
        const Field &c = s.at(i + 1);
        if (c.kind == 0) {
          // A number in place of a metal name is taken as the layer's resistivity.
          d.metalCode[n1] = kCodeByResistivity;
          d.metalRes[n1] = c.value;
          d.metalWords[n1] = MakeWord("");
        } else if (c.kind > 0 && MetalCodeOf(c.text) > 0) {
          // metalRes is not set for a named metal; GetCnd fills it in from the table model.
          int code = MetalCodeOf(c.text);
          d.metalCode[n1] = static_cast<float>(code);
          d.metalWords[n1] = MakeWord(c.text);
        } else {
          fault.fail(LineFault::kNotNumber, i, i + 1);
          ok = false;
        }
      }
      // The thickness is the second field after the keyword, so the keyword's position and the
      // preceding field are passed separately; a fault then still names the keyword, not the
      // metal. Unlike the "t" keywords, this accepts a thickness of 0.
      ok = ok && numberAfterOf(i, i + 1, 0.0f, false, d.metalThick[n1], &d.thickUnitWords[n1]);
      used = 3;
    } else if (key == "rs1" || key == "rs2" || key == "rs3") {
      // A layer's resistivity; its thickness stays.
      auto n1 = static_cast<std::size_t>(layer() - 1);
      float v = 0;
      ok = numberAfter(i, 0.0f, false, v, nullptr);
      if (ok) {
        d.metalCode[n1] = kCodeByResistivity;
        d.metalRes[n1] = v;
        d.metalWords[n1] = MakeWord("");
      }
      used = 2;
    } else if (key == "t" || key == "t1" || key == "t2" || key == "t3") {
      auto n1 = static_cast<std::size_t>(key == "t" ? 0 : layer() - 1);
      ok = numberAfter(i, 0.0f, true, d.metalThick[n1], &d.thickUnitWords[n1]);
      used = 2;
    } else {
      if (marks[static_cast<std::size_t>(i)]) {
        // A word no stage took: the value of the keyword before it when that takes values
        // ("G=1..2"), else a word that is no keyword.
        if (i > 1 && s.at(i - 1).kind > 0 && IsValueKeyword(s.at(i - 1).text))
          fault.fail(LineFault::kNotNumber, i - 1, i);
        else
          fault.fail(LineFault::kUnknownWord, 0, i);
        return;
      }
      ++i;
      continue;
    }
    if (!ok) {
      fault.fail(LineFault::kWhole, i);
      return;
    }
    changed = true;
    // Only the keyword's own mark is cleared. Jumping by used keeps a metal name after "met1" from
    // being examined as a keyword itself.
    marks[static_cast<std::size_t>(i)] = false;
    i += used;
  }
}

} // namespace detail

using namespace detail;

void ShowMetals(const DesignHeader &header) {
  const DesignCommon &d = designCommon();
  for (std::size_t n = 0; n < kMetalLayers; ++n) {
    // A blank layer is passed over rather than ending the list, so a later layer is still shown.
    // GetCnd differs: it stops at the first layer without a valid code.
    if (d.metalRes[n] == 0 && WordText(d.metalWords[n]).empty())
      continue;
    float t = d.metalThick[n];
    std::string unit = "Oz";
    int code = static_cast<int>(std::lround(d.metalCode[n]));
    if (code != kRolledCopper) {
      // LenUnit gets a copy, so the stored unit word is not altered by the listing.
      Word4 w = d.thickUnitWords[n];
      int32_t c = 0;
      float factor = 1;
      bool bad = false;
      LenUnit(header, w, c, factor, bad);
      if (WordText(d.thickUnitWords[n]).empty()) {
        unit = WordText(d.lengthUnitWord);
      } else {
        unit = WordText(d.thickUnitWords[n]);
        // Undoes the unit scaling to show the figure in its own unit: a stored 2.0e-5 with factor
        // 1e-3 prints as 0.0200.
        if (!bad && c > 0)
          t /= factor;
      }
    }
    std::string line = " Metals:";
    if (code == kCodeByResistivity) {
      line += " " + Fmt(d.metalRes[n], 5, 2);
    } else {
      line += "    " + Pad(WordText(d.metalWords[n]), 2);
    }
    line += Fmt(t, 11, 4) + Pad(unit, 4);
    WriteMessage(kToScreenAndLog, line);
  }
}

// Settles er first, then converts roughness and layers, and looks up resistivities last, once the
// thicknesses are known. When error is set, out may be only partly filled.
void GetCnd(Conductors &out, bool &error) {
  DesignCommon &d = designCommon();
  DesignRecord &rec = d.record;
  // Cleared at the start because the resistivity loop tests status, and a value left by earlier
  // work would be taken for a failure there.
  common::errorWords().status = 0;
  common::errorWords().detail = 0;
  error = false;
  out = Conductors{};
  // In library mode a missing er ends the call; at the console the question repeats until er
  // reaches 1 or reading fails.
  while (d.er < 1.0f) {
    if (IsLibMode()) {
      if (!GivenOnRefusedLine("er"))
        Report(common::msgkey::kLineNeedEr, common::kSevWarning, common::kModeDeliver);
      error = true;
      return;
    }
    const common::Question &question = kConsoleQuestions[ConsoleQ::kEr];
    WriteMessage(kToScreenAndLog, std::string(question.text) + sessionCommon().promptMarker);
    std::string answer;
    if (!ReadConsoleLine(question, {}, answer)) {
      error = true;
      return;
    }
    WriteMessage(kToLog, answer.empty() ? std::string("\n") : answer);
    // RdLine parses into the shared split line, so the caller's line is put aside and restored
    // whatever the answer was. An answer that is not a number leaves er unchanged, and the loop
    // asks again.
    SplitLine saved = splitLine();
    if (RdLine(answer) >= 1 && splitLine().at(1).kind == 0)
      d.er = splitLine().at(1).value;
    splitLine() = saved;
  }
  out.er = d.er;
  out.tand = d.tand;
  if (d.rgh > 0) {
    Word4 w = d.roughUnitWord;
    int32_t code = 0;
    float factor = 0;
    bool bad = false;
    LenUnit(rec.header, w, code, factor, bad);
    // Without a usable unit of its own the value is scaled by the session-wide lengthFactor;
    // otherwise it is taken as metres already. For example, 2.54e-6 m gives roughIn = 1e-4.
    out.roughM = (bad || code == 0) ? d.rgh * d.lengthFactor : d.rgh;
    out.roughIn = out.roughM / 2.54f * 100.0f;
  }
  out.msat = d.msat;
  out.mrem = d.mrem;
  out.tanm = d.tanm;
  std::array<int, kMetalLayers> codes{};
  for (std::size_t n = 0; n < kMetalLayers; ++n) {
    int c = static_cast<int>(std::lround(d.metalCode[n]));
    float metres = 0;
    if (c == kCodeByResistivity) {
      metres = d.metalThick[n];
    } else if (c < 1 || c > linephys::MetalTable::kCount) {
      // Layers must be contiguous: an unset second layer also hides the third.
      break;
    }
    if (c == kRolledCopper) {
      // From here on rolled copper counts as plain copper, with ounces turned into metres: 1 oz
      // gives 3.429e-5 m, so thickA is 342900 and thickCm 0.003429.
      c = kCopper;
      metres = d.metalThick[n] * kMetresPerOunce;
    } else {
      Word4 w = d.thickUnitWords[n];
      int32_t code = 0;
      float factor = 0;
      bool bad = false;
      LenUnit(rec.header, w, code, factor, bad);
      metres = (bad || code == 0) ? d.metalThick[n] * d.lengthFactor : d.metalThick[n];
    }
    codes[n] = c;
    out.codes[n] = c;
    out.thickA[n] = metres * 1e10f;
    out.thickCm[n] = metres * 100.0f;
    out.totalCm += out.thickCm[n];
    out.layers = static_cast<int>(n) + 1;
  }
  out.totalIn = out.totalCm / 2.54f;
  // Roughness must be strictly less than the total metal thickness. With no layers the total is 0,
  // so a positive roughness is refused here as well.
  if (d.rgh > 0 && !(out.roughIn < out.totalIn)) {
    common::SetRtn("GetCnd");
    Report(common::msgkey::kLineRoughness, common::kSevError, common::kModeDeliverNamed);
    d.ErrFlag() = 1;
    error = true;
    return;
  }
  for (int k = 0; k < out.layers; ++k) {
    auto idx = static_cast<std::size_t>(k);
    if (codes[idx] == kCodeByResistivity) {
      out.res[idx] = d.metalRes[idx];
      continue;
    }
    float rho = 0;
    // LayerResistivity may change thickA, while thickCm and the totals keep the entered thickness.
    if (!LayerResistivity(out.thickA[idx], codes[idx], rho) || common::errorWords().status != 0) {
      error = true;
      return;
    }
    out.res[idx] = rho;
    d.metalRes[idx] = rho;
  }
}

} // namespace kez
