// Data vectors: the base class and its five kinds.
#include "engine/datamgr/vectors/dm_vector.h"

#include <algorithm>
#include <string>

#include "engine/datamgr/vectors/vec_functions.h"

namespace qjeng::dm {

namespace {

// Implements vectors whose optional arrays decide their kind, and the classes that fix it. Copy
// construction asks the source for its kind and fits the arrays to count, while assignment to a
// plain vector takes the arrays as they stand. Constructors from spans cut all arrays to the
// shortest one, and their float forms widen to double and delegate. Printing checks that a point
// exists in the needed arrays before reading it, and writes a blank field otherwise. Here a
// negative count is taken as no points.
size_t Points(int32_t count) { return static_cast<size_t>(std::max(count, 0)); }

// n values: the source's leading ones, zeros past its end or when it is absent.
template <class T> std::vector<T> Sized(const std::optional<std::vector<T>> &source, size_t n) {
  // For n = 4 and a source of two values the result is those two and two zeros; a longer source is
  // cut to n.
  std::vector<T> out(n, T{});
  if (source)
    std::copy_n(source->begin(), std::min(n, source->size()), out.begin());
  return out;
}

// n must not exceed the size of values; callers pass the full size or the shortest of several.
template <class T> std::vector<double> Widen(std::span<const T> values, size_t n) {
  return std::vector<double>(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(n));
}
std::vector<double> Widen(std::span<const float> values) { return Widen(values, values.size()); }

template <class... S> size_t Shortest(const S &...spans) { return std::min({spans.size()...}); }

std::ostream &Blank(std::ostream &out, int32_t width) {
  return out << std::string(static_cast<size_t>(width), ' ');
}

} // namespace

// Leaves the arrays alone, because each caller carries over a different set of them. maForm
// travels along, so re and im must keep the meaning it gives them.
void DmVector::CopyFields(const DmVector &other) {
  name = other.name;
  unit = other.unit;
  quantityClass = other.quantityClass;
  dbRule = other.dbRule;
  count = other.count;
  maForm = other.maForm;
}

DmVector::DmVector(const DmVector &other) : DmObject() {
  CopyFields(other);
  const size_t n = Points(count);
  // re is present in every copy, even when the source has none.
  re = Sized(other.re, n);
  // The tests are virtual, so a source of a fixed kind answers by its class and not by its arrays.
  // Each later test is made only when the earlier ones fail, so at most one of arc, region and
  // circle holds.
  const bool arc = other.IsArc(), region = !arc && other.IsRegion();
  const bool circle = !arc && !region && other.IsCircle();
  // A DmComplexVector without im still counts as complex, so its copy gets count zeros there. For
  // a real source im stays absent, and with it the copy stays real.
  if (arc || region || circle || other.IsComplex())
    im = Sized(other.im, n);
  if (arc || region || circle)
    radius = Sized(other.radius, n);
  if (arc) {
    startAngle = Sized(other.startAngle, n);
    endAngle = Sized(other.endAngle, n);
  }
  if (region)
    inside = Sized(other.inside, n);
}

DmVector &DmVector::operator=(const DmVector &other) {
  if (this == &other)
    return *this;
  CopyFields(other);
  // Unlike the copy constructor, an absent array stays absent here, and no length is fitted to
  // count.
  re = other.re;
  im = other.im;
  radius = other.radius;
  inside = other.inside;
  startAngle = other.startAngle;
  endAngle = other.endAngle;
  return *this;
}

DmVector DmVector::KeepReIm(const DmVector &source) {
  DmVector v = KeepRe(source);
  // The radius is not taken, so the points of a circle vector come out as a complex vector of its
  // centres.
  v.im = source.im;
  return v;
}

DmVector DmVector::KeepRe(const DmVector &source) {
  DmVector v;
  v.CopyFields(source);
  v.re = source.re;
  return v;
}

// Tests count and each array's own size, since an array may be shorter than count. The negative
// index is refused before the cast to size_t. Pointers are passed so that the arrays are not
// copied into the list.
bool DmVector::Has(int32_t i, std::initializer_list<const DmArray *> arrays) const {
  if (i < 0 || i >= count)
    return false;
  return std::all_of(arrays.begin(), arrays.end(), [i](const DmArray *a) {
    return a->has_value() && static_cast<size_t>(i) < (*a)->size();
  });
}

std::ostream &DmVector::PrintElement(std::ostream &out, int32_t i) const {
  // The presence of im alone selects the two-column form and its wider blank; a point missing from
  // either array blanks both columns.
  if (im)
    return Has(i, {&re, &im}) ? out << (*re)[i] << '\t' << (*im)[i] : Blank(out, kBlankWide);
  return Has(i, {&re}) ? out << (*re)[i] : Blank(out, kBlankNarrow);
}

void DmVector::Truncate(int32_t n) {
  if (n < 0 || n >= count)
    return;
  const auto keep = [n](auto &array) {
    // Only longer arrays are resized, since resize would pad a shorter one with zeros. With n = 0
    // the arrays become empty but stay present, so the kind of the vector is kept.
    if (array && array->size() > static_cast<size_t>(n))
      array->resize(static_cast<size_t>(n));
  };
  keep(re);
  keep(im);
  keep(radius);
  keep(inside);
  keep(startAngle);
  keep(endAngle);
  count = n;
}

// --- real

DmFloatVector::DmFloatVector(int32_t n) {
  count = std::max(n, 0);
  // For n of 0 or less re is present and empty, while the complex constructor leaves its arrays
  // absent.
  re.emplace(Points(n), 0.0);
}

DmFloatVector::DmFloatVector(const DmVector &source) {
  CopyFields(source);
  re = source.re;
}

DmFloatVector::DmFloatVector(std::span<const double> values) {
  count = static_cast<int32_t>(values.size());
  re = Widen(values, values.size());
}

// The widened temporary lives until the delegated constructor is done, so the span over it is
// valid while it is copied.
DmFloatVector::DmFloatVector(std::span<const float> values) : DmFloatVector(Widen(values)) {}

DmFloatVector &DmFloatVector::operator=(const DmVector &source) {
  if (this != &source) {
    CopyFields(source);
    re = source.re;
  }
  return *this;
}

std::ostream &DmFloatVector::PrintElement(std::ostream &out, int32_t i) const {
  // Prints re alone even if im has been set, unlike the base class.
  return Has(i, {&re}) ? out << (*re)[i] : Blank(out, kBlankNarrow);
}

// --- complex

DmComplexVector::DmComplexVector(int32_t n) {
  if (n <= 0)
    return;
  count = n;
  re.emplace(Points(n), 0.0);
  im.emplace(Points(n), 0.0);
}

// Goes through the assignment, so both give re and im a value in the same way.
DmComplexVector::DmComplexVector(const DmVector &source) { *this = source; }

DmComplexVector::DmComplexVector(std::span<const double> r, std::span<const double> i) {
  const size_t n = Shortest(r, i);
  count = static_cast<int32_t>(n);
  re = Widen(r, n);
  im = Widen(i, n);
}

DmComplexVector::DmComplexVector(std::span<const float> r, std::span<const float> i)
    : DmComplexVector(Widen(r), Widen(i)) {}

DmComplexVector &DmComplexVector::operator=(const DmVector &source) {
  if (this == &source)
    return *this;
  // Must come before the arrays, because the zeros that replace an absent one are sized by the
  // count just copied. An array that is present keeps its own length.
  CopyFields(source);
  re = source.re ? *source.re : Sized(source.re, Points(count));
  im = source.im ? *source.im : Sized(source.im, Points(count));
  return *this;
}

std::ostream &DmComplexVector::PrintElement(std::ostream &out, int32_t i) const {
  if (!Has(i, {&re, &im}))
    return Blank(out, kBlankWide);
  return out << '(' << (*re)[i] << ",\t" << (*im)[i] << ")\t";
}

bool DmComplexVector::ToReIm() {
  if (maForm == 0)
    return true;
  if (!re || !im)
    return false;
  // Both parts are computed before either array is replaced, since each needs the magnitude and
  // the angle still held in re and im.
  DmVector real = vecMaRealPart(*this), imag = vecMaImagPart(*this);
  re = std::move(real.re);
  im = std::move(imag.re);
  // Clearing the mark makes a second call return at once instead of converting the converted
  // values again.
  maForm = 0;
  return true;
}

// --- circles, arcs and regions

DmCircleVector::DmCircleVector(std::span<const double> x, std::span<const double> y,
                               std::span<const double> r) {
  // With 5 values in x and y and 3 in r, three circles are kept, and all arrays have the length
  // count.
  const size_t n = Shortest(x, y, r);
  count = static_cast<int32_t>(n);
  re = Widen(x, n);
  im = Widen(y, n);
  radius = Widen(r, n);
}

DmCircleVector::DmCircleVector(std::span<const float> x, std::span<const float> y, std::span<const float> r)
    : DmCircleVector(Widen(x), Widen(y), Widen(r)) {}

std::ostream &DmCircleVector::PrintElement(std::ostream &out, int32_t i) const {
  if (!Has(i, {&re, &im, &radius}))
    return Blank(out, kBlankWide);
  // Centre (1, 2) with radius 3 prints as 1,2;3.
  return out << (*re)[i] << ',' << (*im)[i] << ';' << (*radius)[i];
}

DmArcVector::DmArcVector(std::span<const double> x, std::span<const double> y, std::span<const double> r,
                         std::span<const double> start, std::span<const double> end) {
  const size_t n = Shortest(x, y, r, start, end);
  count = static_cast<int32_t>(n);
  re = Widen(x, n);
  im = Widen(y, n);
  radius = Widen(r, n);
  startAngle = Widen(start, n);
  endAngle = Widen(end, n);
}

DmArcVector::DmArcVector(std::span<const float> x, std::span<const float> y, std::span<const float> r,
                         std::span<const float> start, std::span<const float> end)
    : DmArcVector(Widen(x), Widen(y), Widen(r), Widen(start), Widen(end)) {}

std::ostream &DmArcVector::PrintElement(std::ostream &out, int32_t i) const {
  if (!Has(i, {&re, &im, &radius, &startAngle, &endAngle}))
    return Blank(out, kBlankWide);
  // Centre (1, 2), radius 3 and angles 0 and 90 print as 1,2;3,0,90.
  return out << (*re)[i] << ',' << (*im)[i] << ';' << (*radius)[i] << ',' << (*startAngle)[i] << ','
             << (*endAngle)[i];
}

namespace {
std::vector<uint8_t> Sides(std::span<const double> side, size_t n) {
  std::vector<uint8_t> out(n);
  // Sides of 2, 0 and -1 give 1, 0 and 0; a NaN compares false and also gives 0.
  for (size_t k = 0; k < n; ++k)
    out[k] = side[k] > 0.0 ? 1 : 0;
  return out;
}
} // namespace

DmRegionVector::DmRegionVector(std::span<const double> x, std::span<const double> y,
                               std::span<const double> r, std::span<const double> side) {
  const size_t n = Shortest(x, y, r, side);
  count = static_cast<int32_t>(n);
  re = Widen(x, n);
  im = Widen(y, n);
  radius = Widen(r, n);
  inside = Sides(side, n);
}

DmRegionVector::DmRegionVector(std::span<const float> x, std::span<const float> y, std::span<const float> r,
                               std::span<const float> side)
    : DmRegionVector(Widen(x), Widen(y), Widen(r), Widen(side)) {}

std::ostream &DmRegionVector::PrintElement(std::ostream &out, int32_t i) const {
  // inside holds bytes and not doubles, so Has cannot take it and its presence and length are
  // tested here.
  if (!Has(i, {&re, &im, &radius}) || !inside || static_cast<size_t>(i) >= inside->size())
    return Blank(out, kBlankWide);
  // The cast to int prints the digit 0 or 1; a uint8_t would go out as a raw character.
  return out << (*re)[i] << ',' << (*im)[i] << ';' << (*radius)[i] << ';' << static_cast<int>((*inside)[i]);
}

} // namespace qjeng::dm
