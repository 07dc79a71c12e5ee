// Data vectors: a named, unit-carrying array of points that is real, complex, a set of circles, of
// arcs or of regions bounded by circles. Which arrays a vector holds decides its kind, so a vector
// copied into a plain DmVector (as the vector lists keep them) still answers the kind tests; the
// five kinds are classes that fix the answer whatever their arrays.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <vector>

#include "engine/datamgr/vectors/dm_string.h"

namespace qjeng::dm {

// The common root of vectors and vector lists; it carries no state.
class DmObject {
public:
  virtual ~DmObject() = default;
};

// dbRule values. A number of an expression has no rule of its own: combined with another operand
// it takes that one's rule (2 x S21 is an amplitude like S21), and DB reads it as an amplitude.
// Sums and differences of rules (a product, a quotient) never reach it.
inline constexpr int32_t kDbNumber = -1000000;
inline constexpr int32_t kDbSweepVariable = 0; // FREQ and TIME vectors
inline constexpr int32_t kDbAmplitude = 1;     // dB is 20 log10 |x|
inline constexpr int32_t kDbPower = 2;         // dB is 10 log10 |x|

using DmArray = std::optional<std::vector<double>>;

class DmVector : public DmObject {
public:
  std::optional<DmString> name; // "FREQ", "TIME", "VOLT", "MAG", a response name
  std::optional<DmString> unit; // "HZ", "SEC", "OHM", "MHO", "oK", "DEG"
  int32_t quantityClass = 0;    // how display traces show it: 0 ordinary, 1 log axis, 2/3 spectrum
  int32_t dbRule = kDbAmplitude;
  int32_t count = 0;
  DmArray re;     // real parts (magnitudes when maForm); centre x of circles, arcs and regions
  DmArray im;     // imaginary parts (angles in degrees when maForm); centre y
  DmArray radius; // circles, arcs and regions
  std::optional<std::vector<uint8_t>> inside; // regions: 1 inside the circle, 0 outside
  DmArray startAngle;                         // arcs
  DmArray endAngle;                           // arcs
  int32_t maForm = 0;                         // 1 while re/im hold magnitude and angle

  DmVector() = default;
  // Copies the fields and the arrays the source's kind has (asked in the order arc, region,
  // circle, complex, else real); an array the source lacks is filled with zeros.
  DmVector(const DmVector &other);
  DmVector(DmVector &&) = default;
  // Frees what it holds and copies the fields and every array the source has (only those); the
  // class of the target never changes.
  DmVector &operator=(const DmVector &other);
  DmVector &operator=(DmVector &&) = default;
  ~DmVector() override = default;

  // The fields with re and im alone; with re alone.
  static DmVector KeepReIm(const DmVector &source);
  static DmVector KeepRe(const DmVector &source);

  virtual bool IsComplex() const { return im.has_value() && !radius.has_value(); }
  virtual bool IsCircle() const {
    return radius.has_value() && !inside.has_value() && !startAngle.has_value() && !endAngle.has_value();
  }
  virtual bool IsRegion() const { return radius.has_value() && inside.has_value(); }
  virtual bool IsArc() const {
    return radius.has_value() && startAngle.has_value() && endAngle.has_value() && !inside.has_value();
  }
  // Writes point i; an index past the points (or one an array does not reach) writes a blank field
  // of the kind's width.
  virtual std::ostream &PrintElement(std::ostream &out, int32_t i) const;

  // A null text gives a present name (or unit) with a null text.
  void SetName(const char *text) { name.emplace(text); }
  void SetUnit(const char *text) { unit.emplace(text); }
  // Keeps the first n points of every array when n is below count; otherwise (and for a negative
  // n) nothing changes.
  void Truncate(int32_t n);

protected:
  // Copies the scalar fields, name and unit.
  void CopyFields(const DmVector &other);
  // Whether point i exists in every given array.
  bool Has(int32_t i, std::initializer_list<const DmArray *> arrays) const;
};

// Widths of the blank fields that stand for a point past the end.
inline constexpr int32_t kBlankWide = 29;
inline constexpr int32_t kBlankNarrow = 13;

class DmFloatVector : public DmVector {
public:
  // n zeros.
  explicit DmFloatVector(int32_t n);
  // The fields and re of any vector; no im.
  explicit DmFloatVector(const DmVector &source);
  DmFloatVector(const DmFloatVector &source) : DmFloatVector(static_cast<const DmVector &>(source)) {}
  explicit DmFloatVector(std::span<const double> values);
  explicit DmFloatVector(std::span<const float> values);
  DmFloatVector &operator=(const DmVector &source);
  DmFloatVector &operator=(const DmFloatVector &source) {
    return *this = static_cast<const DmVector &>(source);
  }

  std::ostream &PrintElement(std::ostream &out, int32_t i) const override;
};

class DmComplexVector : public DmVector {
public:
  DmComplexVector() = default;
  // n zero points.
  explicit DmComplexVector(int32_t n);
  // The fields, re, and im when the source has it, else zeros.
  explicit DmComplexVector(const DmVector &source);
  DmComplexVector(const DmComplexVector &source) : DmComplexVector(static_cast<const DmVector &>(source)) {}
  DmComplexVector(std::span<const double> re, std::span<const double> im);
  DmComplexVector(std::span<const float> re, std::span<const float> im);
  DmComplexVector &operator=(const DmVector &source);
  DmComplexVector &operator=(const DmComplexVector &source) {
    return *this = static_cast<const DmVector &>(source);
  }

  bool IsComplex() const override { return true; }
  std::ostream &PrintElement(std::ostream &out, int32_t i) const override;
  // Magnitude and angle (degrees) to real and imaginary parts; a point whose magnitude or angle is
  // special becomes 4e36 in both. True when the vector is (now) in real and imaginary form, false
  // for magnitude and angle without im.
  bool ToReIm();
};

// The constructors of the circle, arc and region kinds take as many points as the shortest array.
class DmCircleVector : public DmVector {
public:
  DmCircleVector(std::span<const double> x, std::span<const double> y, std::span<const double> r);
  DmCircleVector(std::span<const float> x, std::span<const float> y, std::span<const float> r);

  bool IsCircle() const override { return true; }
  std::ostream &PrintElement(std::ostream &out, int32_t i) const override;
};

class DmArcVector : public DmVector {
public:
  DmArcVector(std::span<const double> x, std::span<const double> y, std::span<const double> r,
              std::span<const double> start, std::span<const double> end);
  DmArcVector(std::span<const float> x, std::span<const float> y, std::span<const float> r,
              std::span<const float> start, std::span<const float> end);

  bool IsArc() const override { return true; }
  std::ostream &PrintElement(std::ostream &out, int32_t i) const override;
};

class DmRegionVector : public DmVector {
public:
  // inside[i] = 1 when side[i] > 0, else 0.
  DmRegionVector(std::span<const double> x, std::span<const double> y, std::span<const double> r,
                 std::span<const double> side);
  DmRegionVector(std::span<const float> x, std::span<const float> y, std::span<const float> r,
                 std::span<const float> side);

  bool IsRegion() const override { return true; }
  bool IsComplex() const override { return false; }
  bool IsCircle() const override { return false; }
  std::ostream &PrintElement(std::ostream &out, int32_t i) const override;
};

} // namespace qjeng::dm
