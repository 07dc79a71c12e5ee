// Arithmetic on data vectors.
#include "engine/datamgr/vectors/vec_arith.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "engine/datamgr/vectors/pcomplex.h"
#include "engine/datamgr/vectors/vec_support.h"

namespace qjeng::dm {

using namespace vecops;

namespace {

enum class Op { kAdd, kMul, kDiv, kPow };

// One operand read as points; a real operand has imaginary parts 0 that take no part in the
// special tests.
struct Operand {
  bool complex = false;
  size_t n = 0;
  Values re, im;

  explicit Operand(const DmVector &v) : complex(v.IsComplex()), n(Points(v)), re(Column(v.re, n)) {
    im = complex ? Column(v.im, n) : Values(n, 0.0);
  }
  Complex At(size_t k) const { return {re[k], im[k]}; }
  bool SpecialAt(size_t k) const { return Special(re[k]) || (complex && Special(im[k])); }
  bool ZeroAt(size_t k) const { return re[k] == 0.0 && im[k] == 0.0; }
};

constexpr Complex kUndefined{kSpecialNoValue, kSpecialNoValue};

// Circle, region and arc operands are refused (tested in that order of kinds for both together).
std::optional<DmVector> RefusedPair(const DmVector &a, const DmVector &b) {
  const auto word = [&a, &b](bool (DmVector::*test)() const) { return (a.*test)() || (b.*test)(); };
  const char *kind = word(&DmVector::IsRegion)   ? "Regional"
                     : word(&DmVector::IsCircle) ? "Circular"
                     : word(&DmVector::IsArc)    ? "Arc"
                                                 : nullptr;
  if (!kind)
    return std::nullopt;
  Refusal(std::string("Operation is not available for ") + kind + " Data  \n");
  return DmVector{};
}

// z / w; a point without a value (w = 0, or beyond the doubles) is undefined in both parts.
Complex Quotient(Complex z, Complex w, bool realDivisor) {
  if (realDivisor) {
    const double y = w.real();
    if (y == 0.0)
      return DefinedPoint({kSpecialNoValue, kSpecialNoValue});
    return DefinedPoint({z.real() / y, z.imag() / y});
  }
  if (w == Complex(0.0, 0.0))
    return DefinedPoint({kSpecialNoValue, kSpecialNoValue});
  return DefinedPoint(z / w);
}

// One point of a op b. A special value in any part of either operand makes the point undefined in
// every part (a point with an undefined part has no value, and no part of it comes back through
// RE or IM); so does a result the doubles cannot hold (a division by 0, an overflow, a power
// without a value).
Complex Combine(Op op, const Operand &a, size_t i, const Operand &b, size_t j) {
  const Complex x = a.At(i), y = b.At(j);
  const bool xs = a.SpecialAt(i), ys = b.SpecialAt(j);
  if (!a.complex && !b.complex) {
    if (xs || ys)
      return {kSpecialNoValue, 0.0};
    switch (op) {
    case Op::kAdd:
      return {Defined(x.real() + y.real()), 0.0};
    case Op::kMul:
      return {Defined(x.real() * y.real()), 0.0};
    case Op::kDiv:
      return {y.real() == 0.0 ? Undefined() : Defined(x.real() / y.real()), 0.0};
    case Op::kPow:
      return {Defined(std::pow(x.real(), y.real())), 0.0};
    }
  }
  if (xs || ys)
    return kUndefined;
  switch (op) {
  case Op::kAdd:
    return DefinedPoint(x + y);
  case Op::kMul:
    if (a.complex && b.complex)
      return DefinedPoint(x * y);
    else {
      const Complex z = a.complex ? x : y;
      const double r = a.complex ? y.real() : x.real();
      return DefinedPoint({z.real() * r, z.imag() * r});
    }
  case Op::kDiv:
    return Quotient(x, y, !b.complex);
  case Op::kPow:
    return DefinedPoint(complexPow(x, y));
  }
  return kUndefined;
}

// --- names, units and attributes

// The unit of 1/b: the divisor's unit upper-cased (a copy; the operand keeps its own text), with
// ohms giving "MHO".
std::optional<DmString> ReciprocalUnit(const std::optional<DmString> &unit) {
  if (!Named(unit))
    return std::nullopt;
  DmString upper = *unit;
  upper.ToUpper();
  if (upper.EqualsNoCase("OHM") || upper.EqualsNoCase("OH"))
    return DmString("MHO");
  return "1/" + upper;
}

void EqualSizeFields(Op op, DmVector &out, const DmVector &a, const DmVector &b) {
  TakeFields(out, a);
  const bool au = Named(a.unit), bu = Named(b.unit);
  switch (op) {
  case Op::kAdd:
    out.name = SameText(a.name, b.name) ? a.name : std::nullopt;
    out.unit = SameText(a.unit, b.unit) ? a.unit : std::nullopt;
    return;
  case Op::kMul:
    out.name = ProductText(a.name, b.name);
    out.unit = au && bu ? (SameText(a.unit, b.unit) ? a.unit : std::nullopt) : ProductText(a.unit, b.unit);
    return;
  case Op::kDiv:
    out.name = QuotientText(a.name, b.name);
    out.unit = au && bu ? std::nullopt : QuotientText(a.unit, b.unit);
    return;
  case Op::kPow:
    if (!a.IsComplex() && b.IsComplex()) {
      out.name.reset();
      out.unit.reset();
    } else {
      out.SetName("");
      out.SetUnit("");
    }
    return;
  }
}

// The decibel rule of a op b, whatever the sizes of the operands (a one-point operand is no
// different, so a value has one rule at one point and over a sweep): a sum takes the power rule of
// either term, a product adds the rules, a quotient of complex quantities subtracts them, and a
// power keeps its base's, a whole power n being the product of n bases (S21^2 is a power as
// S21*S21 is). A number has no rule of its own and takes the other operand's.
int32_t DecibelRule(Op op, const DmVector &a, const DmVector &b) {
  constexpr int32_t kRuleLimit = 1000; // far from kDbNumber, which no sum of rules reaches
  constexpr double kLargestWholePower = 64.0;
  if (a.dbRule == kDbNumber)
    return b.dbRule;
  int32_t rule = a.dbRule;
  if (b.dbRule == kDbNumber) {
    if (op != Op::kPow || a.dbRule < kDbAmplitude || b.IsComplex() || !b.re || b.re->size() != 1)
      return rule;
    const double n = std::fabs((*b.re)[0]);
    if (n >= 1.0 && n <= kLargestWholePower && n == std::floor(n))
      rule = a.dbRule * static_cast<int32_t>(n);
  } else if (op == Op::kAdd) {
    rule = b.dbRule > kDbAmplitude ? b.dbRule : a.dbRule;
  } else if (op == Op::kMul) {
    rule = a.dbRule + b.dbRule;
  } else if (op == Op::kDiv && a.IsComplex() && b.IsComplex()) {
    rule = a.dbRule - b.dbRule;
  }
  return std::clamp(rule, -kRuleLimit, kRuleLimit);
}

// A one-point b (oneB) or a one-point a combined with every point of the other operand.
void OnePointFields(Op op, DmVector &out, const DmVector &a, const DmVector &b, bool oneB) {
  if (op == Op::kPow) {
    if (oneB)
      EqualSizeFields(op, out, a, b);
    else
      TakeFields(out, b);
    return;
  }
  if (op == Op::kDiv) {
    if (oneB) {
      TakeFields(out, a);
    } else {
      TakeFields(out, b);
      out.name = QuotientText(std::nullopt, b.name);
      out.unit = ReciprocalUnit(b.unit);
    }
    return;
  }
  if (oneB) {
    TakeFields(out, a);
    return;
  }
  if (!a.IsComplex())
    TakeFields(out, b);
}

// --- the binary routine

DmVector Binary(Op op, const DmVector &a, const DmVector &b) {
  if (auto refused = RefusedPair(a, b))
    return std::move(*refused);
  const Operand x(a), y(b);
  const bool complex = x.complex || y.complex;
  const size_t n = x.n == y.n || y.n == 1 ? x.n : x.n == 1 ? y.n : 0;
  const bool oneB = x.n != y.n && y.n == 1, oneA = x.n != y.n && !oneB && x.n == 1;

  DmVector out;
  const auto finish = [&out, complex](Values re, Values im) {
    out.count = static_cast<int32_t>(re.size());
    out.re = std::move(re);
    out.im = complex ? std::optional(std::move(im)) : std::nullopt;
    return std::move(out);
  };

  if (x.n != y.n && !oneB && !oneA) {
    Refusal("Vectors have different size \n");
    EqualSizeFields(op, out, a, b);
    out.dbRule = DecibelRule(op, a, b);
    if (op != Op::kPow) {
      out.name = a.name;
      out.unit = a.unit;
    }
    return finish(x.re, x.im);
  }

  if (oneB || oneA)
    OnePointFields(op, out, a, b, oneB);
  else
    EqualSizeFields(op, out, a, b);
  out.dbRule = DecibelRule(op, a, b);

  Values re(n), im(n, 0.0);
  const auto fill = [&re, &im](Complex value) {
    std::fill(re.begin(), re.end(), value.real());
    std::fill(im.begin(), im.end(), value.imag());
  };
  if (op == Op::kDiv && oneB && y.SpecialAt(0)) {
    fill(kUndefined);
    return finish(std::move(re), std::move(im));
  }
  // 0 / b has no name or unit (its points still decide: 0/0 has no value).
  if (op == Op::kDiv && oneA && x.ZeroAt(0)) {
    out.name.reset();
    out.unit.reset();
  }
  if (op == Op::kDiv && oneA && x.SpecialAt(0)) {
    fill(kUndefined);
    return finish(std::move(re), std::move(im));
  }
  for (size_t k = 0; k < n; ++k) {
    const Complex v = Combine(op, x, oneA ? 0 : k, y, oneB ? 0 : k);
    re[k] = v.real();
    im[k] = v.imag();
  }
  return finish(std::move(re), std::move(im));
}

} // namespace

DmVector vecAdd(const DmVector &a, const DmVector &b) { return Binary(Op::kAdd, a, b); }
DmVector vecMul(const DmVector &a, const DmVector &b) { return Binary(Op::kMul, a, b); }
DmVector vecDiv(const DmVector &a, const DmVector &b) { return Binary(Op::kDiv, a, b); }
DmVector vecPow(const DmVector &a, const DmVector &b) { return Binary(Op::kPow, a, b); }

DmVector vecSub(const DmVector &a, const DmVector &b) {
  if (auto refused = RefusedPair(a, b))
    return std::move(*refused);
  return vecAdd(vecNeg(b), a);
}

// Every part negated; a point with a special part is undefined in every part.
DmVector vecNeg(const DmVector &a) {
  if (auto refused = RefusedPair(a, a))
    return std::move(*refused);
  const size_t n = Points(a);
  Values re = Column(a.re, n);
  std::optional<Values> im;
  if (a.IsComplex())
    im = Column(a.im, n);
  for (size_t k = 0; k < n; ++k) {
    const bool undefined = Special(re[k]) || (im && Special((*im)[k]));
    re[k] = undefined ? kSpecialNoValue : -re[k];
    if (im)
      (*im)[k] = undefined ? kSpecialNoValue : -(*im)[k];
  }
  return Built(&a, std::move(re), std::move(im));
}

} // namespace qjeng::dm
