// Pieces shared by the medium calculators: report blocks, the sweep rule, dimensions shown in
// the unit they were entered in, the metallization at one frequency and the calculators'
// message reports.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "common/fmt/edit_format.h"
#include "kez/lineprog/design.h"
#include "linephys/dispersion_range.h"

namespace kez::calc {

// Formats one report block by an edit-descriptor list and writes it through the report buffer
// to screen and log.
void emit(std::string_view format, std::initializer_list<common::FmtArg> values = {});
// Writes a text as one report block.
void emitText(std::string_view text);

// The four characters of a word, as the A edit descriptors take them.
inline std::string_view wordArg(const Word4 &w) { return {w.data(), w.size()}; }

// One step of a dimension or frequency sweep: false when the sweep is over (step 0, or the
// value past stop - 0.1 step). A step that does not move the value forward (negative, or lost
// in the rounding) ends the sweep as well, so that every sweep ends.
bool nextSweepValue(float &value, float stop, float step);
// Calls point(value) for each value of one sweep by that rule; a point that returns false ends
// the sweep and the result is false (a model failed), else true.
template <class Point> bool forEachSweepValue(float start, float stop, float step, Point point) {
  float value = start;
  while (true) {
    if (!point(value))
      return false;
    if (!nextSweepValue(value, stop, step))
      return true;
  }
}
// The same with between() called before every point but the first (a blank line between the
// blocks of an outer sweep, or a refusal of a second block); between() returning false ends the
// sweep with false.
template <class Point, class Between>
bool forEachSweepValue(float start, float stop, float step, Point point, Between between) {
  bool first = true;
  return forEachSweepValue(start, stop, step, [&](float value) {
    if (!first && !between())
      return false;
    first = false;
    return point(value);
  });
}

// A dimension's list of values (start, stop, step in metres).
struct Sweep {
  float start = 0, stop = 0, step = 0;
};
// Reads a required length and its list from a value slot; false when the calculation must stop.
// With `positive` a first value not above 0 is refused with its name.
bool readLengthList(DesignHeader &header, int slot, std::string_view name, float count, bool positive,
                    Sweep &sw, int32_t &status, bool &error);

// A length unit as the design holds it for one value slot.
struct SlotUnit {
  Word4 word{};     // the slot's unit word; the design's unit word when none was typed
  float factor = 1; // metres per unit
  bool own = false; // the value carried a unit of its own
};
SlotUnit slotUnit(const DesignHeader &header, int slot);
// The value of a slot as it was entered (in its own unit or the design's).
float enteredValue(int slot, const SlotUnit &unit);

// Frequency and its parts.
inline constexpr double kHzToGHz = 1e-9;
inline constexpr double kHzToMHz = 1e-6;
inline constexpr double kInchesPerMetre = 100.0 / 2.54;

// The frequency list of an analysis (start, stop, step in hertz); missing words are 0.
struct FreqList {
  float start = 0, stop = 0, step = 0;
};
FreqList freqList(std::span<const float> freq);

// Surface resistance (ohms per square) and skin depth (cm) of the design's metal layers at fG
// gigahertz; both 0 without layers.
struct SurfaceResistance {
  double Rs = 0;
  double depth = 0;
};
SurfaceResistance layerResistance(const Conductors &cnd, double fG);

// The model error flag shared with the line models.
bool modelFailed();
void clearModelError();
// True, with the calculator's error flag set, when the last model call failed: the calculators'
// one test after each model call.
inline bool failed(bool &error) {
  if (!modelFailed())
    return false;
  error = true;
  return true;
}

// Reports a calculator message (mode 10, no text). The reals and the integer, when given, are
// its arguments in that order: integer first, then the reals.
void reportKey(int32_t key, int32_t severity);
// A length in metres as a message writes it: in the report's length unit, with its word.
std::string reportLength(double metres);
// Says that a synthesis of one impedance found no line, with the nearest figure its search reached
// and the width (named by `dimension`) that gave it (an error).
void tellNearestImpedance(float target, double nearest, std::string_view dimension, double metres);
// A dimension a synthesis found, by its keyword, in metres.
struct NamedLength {
  std::string_view name;
  double metres = 0;
};
// Says that a synthesis of a pair's even- and odd-mode impedances found no line, with the nearest
// pair of impedances its search reached and the two dimensions that gave it (an error).
void tellNearestPair(std::array<float, 2> target, std::array<double, 2> nearest, NamedLength first,
                     NamedLength second);

// A dimension that must be above 0 (a length typed negative would give numbers without
// meaning): false, with the message naming it, when it is not.
bool positiveDimension(float value, std::string_view name);
void reportKeyReals(int32_t key, int32_t severity, std::initializer_list<float> reals,
                    const int32_t *integer = nullptr);

// The models (or laws) one calculation has told of: each is told once. It holds up to N; past
// that a model is taken as told already.
template <class Model, std::size_t N> class ToldOnce {
public:
  // True, and the model marked, the first time; false after.
  bool first(const Model &model) {
    for (const Model *&slot : seen_) {
      if (slot == &model)
        return false;
      if (slot == nullptr) {
        slot = &model;
        return true;
      }
    }
    return false;
  }

private:
  std::array<const Model *, N> seen_{};
};

// The uses of the dispersion laws in one calculation, judged against their ranges: a law used
// outside its range is said once (a warning), a figure beyond the margin once more (an error),
// at the first row where it happens. A row shows a figure that is not valid as asterisks. Inside
// the range a use costs a few comparisons; the texts are built only for a message.
class LawWatch {
public:
  // True when the figure may be shown.
  bool valid(const linephys::DispersionLaw &law, double frequency, const std::array<double, 3> &others,
             double staticFigure, double figure) {
    const linephys::LawUse use = linephys::JudgeLaw(law, frequency, others, staticFigure, figure);
    return use == linephys::LawUse::kInside || told(law, frequency, others, use);
  }

private:
  // Says a use outside the range, the first time for its law and kind; true when the figure stands.
  bool told(const linephys::DispersionLaw &law, double frequency, const std::array<double, 3> &others,
            linephys::LawUse use);
  ToldOnce<linephys::DispersionLaw, 8> warned_, refused_;
};

// The text under a numeric descriptor that a row shows for a figure that is not valid.
inline constexpr std::string_view kNotValid{};

} // namespace kez::calc
