// Report blocks, the sweep rule, entered-unit display, layer resistance and message reports
// shared by the medium calculators.
#include "kez/lineprog/calc_support.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msgkeys.h"
#include "kez/lineprog/lineprog_internal.h"
#include "linephys/metals.h"

namespace kez::calc {

// Turns a calculator's figures into report blocks and messages, and supplies the sweep, unit and
// metal-layer steps the calculators share. Report text passes through one shared buffer, cleared
// for each block, on its way to screen and log. Units and entered values come from the shared
// design record, so slotUnit runs before enteredValue, which takes its result. The model error
// flag sits in that record too: modelFailed reads it and clearModelError resets it.
void emitText(std::string_view text) {
  ReportBuffer &rb = reportBuffer();
  rb.clear();
  rb.append(text);
  detail::WriteMessage(detail::kToScreenAndLog, rb.text());
}

void emit(std::string_view format, std::initializer_list<common::FmtArg> values) {
  // A value the model could not compute never reaches a row as "NaN" or "Inf": its field is
  // written as asterisks (a text under a numeric descriptor) and one message says why.
  const bool finite = std::all_of(values.begin(), values.end(), [](const common::FmtArg &a) {
    if (const double *d = std::get_if<double>(&a))
      return std::isfinite(*d);
    if (const float *f = std::get_if<float>(&a))
      return std::isfinite(*f);
    return true;
  });
  if (finite) {
    emitText(common::formatRecord(format, values));
    return;
  }
  // The values are read-only in the initializer list, so a copy takes the replacements. For 1.0,
  // NaN, 2.0 only the middle field changes, and the row keeps its columns.
  std::vector<common::FmtArg> shown(values.begin(), values.end());
  for (common::FmtArg &a : shown) {
    const double *d = std::get_if<double>(&a);
    const float *f = std::get_if<float>(&a);
    if ((d != nullptr && !std::isfinite(*d)) || (f != nullptr && !std::isfinite(*f)))
      a = std::string_view{};
  }
  emitText(common::formatRecord(format, shown));
  // Follows the row it explains, once per row however many of its fields were replaced.
  reportKey(common::msgkey::kLineRowNotFinite, common::kSevError);
}

bool nextSweepValue(float &value, float stop, float step) {
  // Written so that a NaN anywhere ends the sweep too.
  if (!(step > 0.0f) || !(value <= stop - 0.1f * step))
    return false;
  float next = std::min(value + step, stop);
  // A float near 1e9 has neighbours 64 apart, so adding 1 gives the same number back and the sweep
  // would never end.
  if (!(next > value))
    return false;
  value = next;
  return true;
}

// A negative status stops the calculation without error being set, and so does a first value that
// is not above 0. Callers must therefore go by the result, not by error alone.
bool readLengthList(DesignHeader &header, int slot, std::string_view name, float count, bool positive,
                    Sweep &sw, int32_t &status, bool &error) {
  float first = 0;
  // Called for its status and error; the list itself is read by GetSweep below.
  GetDim(header, slot, name, true, first, status, error);
  if (error || status < 0)
    return false;
  GetSweep(header, slot, static_cast<int>(count), sw.start, sw.stop, sw.step, error);
  return !error && (!positive || positiveDimension(sw.start, name));
}

// Slots count from 1. A number outside the range gets the default unit: factor 1 and no unit of
// its own.
SlotUnit slotUnit(const DesignHeader &header, int slot) {
  SlotUnit u;
  if (slot < 1 || slot > kValueSlots)
    return u;
  u.word = designCommon().unitWords[static_cast<std::size_t>(slot - 1)];
  int32_t code = 0;
  bool bad = false;
  LenUnit(header, u.word, code, u.factor, bad);
  // An unknown word has been refused by the input services already; show the design's unit.
  if (bad || !(u.factor > 0.0f)) {
    u.word = MakeWord("");
    code = 0;
    LenUnit(header, u.word, code, u.factor, bad);
    // enteredValue divides by the factor, so it must leave here above 0.
    if (!(u.factor > 0.0f))
      u.factor = 1.0f;
  }
  u.own = code != 0;
  return u;
}

// With a factor of 0.001 metres per unit, a stored 0.000635 is shown as 0.635. A value without a
// unit of its own is returned as stored.
float enteredValue(int slot, const SlotUnit &unit) {
  if (slot < 1 || slot > kValueSlots)
    return 0.0f;
  float v = designCommon().values[static_cast<std::size_t>(slot - 1)];
  return unit.own ? v / unit.factor : v;
}

// A list of one frequency leaves step at 0, which nextSweepValue takes as the end after the first
// point.
FreqList freqList(std::span<const float> freq) {
  FreqList f;
  if (freq.size() > 0)
    f.start = freq[0];
  if (freq.size() > 1)
    f.stop = freq[1];
  if (freq.size() > 2)
    f.step = freq[2];
  return f;
}

SurfaceResistance layerResistance(const Conductors &cnd, double fG) {
  SurfaceResistance r;
  if (cnd.layers < 1)
    return r;
  // LayerRs squeezes empty layers out of its arrays: it gets copies.
  std::array<double, 3> rho{}, thick{};
  for (std::size_t k = 0; k < 3; ++k) {
    rho[k] = cnd.res[k];
    thick[k] = cnd.thickCm[k];
  }
  linephys::LayerRs(cnd.layers, fG, rho, thick, r.Rs, r.depth);
  return r;
}

// Any nonzero flag counts as a failure. Reading does not reset it, so clear it before a model call
// that is to be judged by itself.
bool modelFailed() { return designCommon().ErrFlag() != 0; }
void clearModelError() { designCommon().ErrFlag() = 0; }

void reportKey(int32_t key, int32_t severity) { detail::Report(key, severity, common::kModeDeliver); }

// Goes from metres to inches to the report's unit: 0.000635 m is 0.025 inch, and at 25.4 units per
// inch that gives 0.635.
std::string reportLength(double metres) {
  const DesignCommon &d = designCommon();
  return detail::ShortNumber(static_cast<float>(metres * kInchesPerMetre * d.unitsPerInch)) + " " +
         std::string(WordText(d.reportLengthWord));
}

void tellNearestImpedance(float target, double nearest, std::string_view dimension, double metres) {
  const std::string where = std::string(dimension) + " = " + reportLength(metres);
  // A nearest figure of 0, below 0 or NaN means there is nothing to quote, and no message is sent.
  if (nearest > 0.0)
    detail::ReportSynthesisNearest("Z0 = " + detail::ShortNumber(target) + " ohms",
                                   "Z0 = " + detail::ShortNumber(static_cast<float>(nearest)) + " ohms",
                                   where);
}

void tellNearestPair(std::array<float, 2> target, std::array<double, 2> nearest, NamedLength first,
                     NamedLength second) {
  // Both figures must be above 0; one without the other says nothing. The negated tests catch NaN
  // as well.
  if (!(nearest[0] > 0.0) || !(nearest[1] > 0.0))
    return;
  const std::string where = std::string(first.name) + " = " + reportLength(first.metres) + ", " +
                            std::string(second.name) + " = " + reportLength(second.metres);
  detail::ReportSynthesisNearest(
      detail::PairText(target[0], target[1]),
      detail::PairText(static_cast<float>(nearest[0]), static_cast<float>(nearest[1])), where);
}

// NaN fails the comparison and is refused like 0 or a negative length.
bool positiveDimension(float value, std::string_view name) {
  if (value > 0.0f)
    return true;
  detail::Report(common::msgkey::kLineDimNotPositive, common::kSevError, common::kModeDeliver, name);
  return false;
}

void reportKeyReals(int32_t key, int32_t severity, std::initializer_list<float> reals,
                    const int32_t *integer) {
  // The line program's reporter takes one real; the ones before it go on the argument list
  // first, in order.
  if (integer != nullptr)
    common::MsgAddInt(*integer);
  std::optional<float> last;
  std::size_t n = 0;
  for (float r : reals) {
    // For the reals 1, 2, 3 the first two go on the argument list here, and 3 goes with ReportR.
    // An empty list leaves last without a value.
    if (++n == reals.size()) {
      last = r;
    } else {
      common::MsgAddReal(r);
    }
  }
  detail::ReportR(key, severity, common::kModeDeliver, {}, last);
}

// Warnings and errors are remembered apart, so one law can be told once as each. Laws are matched
// by address, so callers must pass the same object each time. The result depends on the use alone:
// a figure beyond the margin is refused on every row, also after its message has been sent.
bool LawWatch::told(const linephys::DispersionLaw &law, double frequency, const std::array<double, 3> &others,
                    linephys::LawUse use) {
  const bool beyond = use == linephys::LawUse::kBeyond;
  if ((beyond ? refused_ : warned_).first(law))
    detail::ReportRangeTexts(beyond ? common::msgkey::kLineLawBeyond : common::msgkey::kLineLawOutside,
                             beyond ? common::kSevError : common::kSevWarning,
                             {law.figure, law.source, linephys::LawRangeText(law),
                              linephys::LawOutsideText(law, frequency, others)});
  return !beyond;
}

} // namespace kez::calc
