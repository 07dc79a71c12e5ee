// The pointwise functions of the response-expression language.
#include "engine/datamgr/vectors/vec_functions.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <optional>
#include <string>

#include "common/numeric/constants.h"
#include "common/numeric/mag_floor.h"
#include "engine/datamgr/vectors/pcomplex.h"
#include "engine/datamgr/vectors/vec_support.h"

namespace qjeng::dm {

using namespace vecops;

namespace {

// The functions in the order of kRows.
enum Fn : size_t {
  kMa,
  kRi,
  kRe,
  kIm,
  kConjg,
  kMag,
  kAng,
  kCang,
  kDbw,
  kDb10,
  kDbm,
  kDb20,
  kDb,
  kLog,
  kLog10,
  kExp,
  kSqrt,
  kSin,
  kCos,
  kTan,
  kAsin,
  kAcos,
  kAtan,
  kSinh,
  kCosh,
  kTanh,
  kAsinh,
  kAcosh,
  kAtanh,
  kSgn,
  kInt,
  kNint,
  kFnCount
};

constexpr VecFunctionRow kRows[] = {
    {"MA", "MA", KindPattern::kEveryKind},       {"RI", "RI", KindPattern::kEveryKind},
    {"RE", "RE", KindPattern::kEveryKind},       {"IM", "IM", KindPattern::kEveryKind},
    {"CONJG", "CONJG", KindPattern::kEveryKind}, {"MAG", "MAG", KindPattern::kCentres},
    {"ANG", "ANG", KindPattern::kCentres},       {"CANG", "CANG", KindPattern::kCentres},
    {"DBW", "DBW", KindPattern::kDecibel},       {"DB10", "DB10", KindPattern::kDecibel},
    {"DBM", "DBM", KindPattern::kDecibel},       {"DB20", "DB20", KindPattern::kDecibel},
    {"DB", "DB", KindPattern::kDecibel},         {"LOG", "Log", KindPattern::kAnalytic},
    {"LOG10", "Log10", KindPattern::kAnalytic},  {"EXP", "Exp", KindPattern::kAnalytic},
    {"SQRT", "Sqrt", KindPattern::kAnalytic},    {"SIN", "Sin", KindPattern::kAnalytic},
    {"COS", "Cos", KindPattern::kAnalytic},      {"TAN", "Tan", KindPattern::kAnalytic},
    {"ASIN", "ASin", KindPattern::kAnalytic},    {"ACOS", "ACos", KindPattern::kAnalytic},
    {"ATAN", "ATan", KindPattern::kAnalytic},    {"SINH", "Sinh", KindPattern::kAnalytic},
    {"COSH", "Cosh", KindPattern::kAnalytic},    {"TANH", "Tanh", KindPattern::kAnalytic},
    {"ASINH", "ASinh", KindPattern::kAnalytic},  {"ACOSH", "ACosh", KindPattern::kAnalytic},
    {"ATANH", "ATanh", KindPattern::kAnalytic},  {"SGN", "Sgn", KindPattern::kRealOnly},
    {"INT", "Int", KindPattern::kRealOnly},      {"NINT", "Nint", KindPattern::kRealOnly},
};
static_assert(std::size(kRows) == kFnCount);

constexpr const char *kAngleName = "Angle";
constexpr const char *kAngleUnit = "DEG";
constexpr const char *kMagName = "MAG";
constexpr const char *kInverseName = "ANGLE"; // the inverse circular functions answer radians
constexpr const char *kInverseUnit = "RAD";
constexpr double kAngleRatioLimit = 1e6; // |im/re| from which an angle is taken as +-90 degrees
constexpr double kDbmOffset = 30.0;
constexpr int32_t kClassSpectrum = 2, kClassSpectrumDb = 3;

// Multiplying by +-i negates a part; an undefined part stays undefined.
double Negated(double x) { return Special(x) ? x : -x; }

// The refused kind, its report, and the fallback vector; nothing when the function takes v.
std::optional<DmVector> Refused(Fn f, const DmVector &v) {
  const VecFunctionRow &row = kRows[f];
  const std::string_view shape = ShapeWord(v);
  const std::string stem(row.stem);
  switch (row.pattern) {
  case KindPattern::kEveryKind:
  case KindPattern::kCentres:
    return std::nullopt;
  case KindPattern::kDecibel:
  case KindPattern::kAnalytic:
    if (shape.empty())
      return std::nullopt;
    Refusal(stem + " is not available for " + std::string(shape) + " Data  \n");
    if (row.pattern == KindPattern::kAnalytic)
      return DmVector{};
    if (f == kDb20 && v.IsRegion())
      return Built(&v, Column(v.re, Points(v)));
    return Built(nullptr, Values(Points(v), 0.0));
  case KindPattern::kRealOnly:
    if (!shape.empty())
      Refusal(stem + " on " + std::string(shape) + " Data undefined    \n");
    else if (v.IsComplex())
      Refusal(stem + " on complex undefined    \n");
    else
      return std::nullopt;
    return DmVector{};
  }
  return std::nullopt;
}

// --- magnitudes and angles

// |re + j im| point by point, without overflowing squares; a special point gives 4e36.
Values Magnitudes(const DmVector &v) {
  const size_t n = Points(v);
  const Values re = Column(v.re, n), im = Column(v.im, n);
  Values out(n);
  for (size_t k = 0; k < n; ++k)
    out[k] = Special(re[k]) || Special(im[k]) ? kSpecialNoValue : Defined(std::hypot(re[k], im[k]));
  return out;
}

// The angle in degrees in (-180, 180], steep ratios taken as +-90.
double AngleDegrees(double re, double im) {
  if (re == 0.0)
    return im == 0.0 ? 0.0 : (im > 0.0 ? 90.0 : -90.0);
  const double m = im / re;
  if (std::fabs(m) >= kAngleRatioLimit)
    return im > 0.0 ? 90.0 : -90.0;
  double a = std::atan(m) * common::kDegPerRad;
  if (re < 0.0)
    a += im >= 0.0 ? 180.0 : -180.0;
  return a;
}

// The points of v as complex values: real data has imaginary parts 0.
Values ImagParts(const DmVector &v, size_t n) { return IsRealInput(v) ? Values(n, 0.0) : Column(v.im, n); }

DmVector AngleResult(const DmVector &v, Values values) {
  DmVector out = Built(IsRealInput(v) ? nullptr : &v, std::move(values));
  out.SetName(kAngleName);
  out.SetUnit(kAngleUnit);
  return out;
}

// --- decibels

// 10 log10 of the magnitudes, then `factor` times that plus `offset` for every regular point.
DmVector Decibel(Fn f, const DmVector &v, double factor, double offset) {
  if (auto refused = Refused(f, v))
    return std::move(*refused);
  const size_t n = Points(v);
  Values w = v.IsComplex() ? Magnitudes(v) : Column(v.re, n);
  for (double &x : w) {
    // A zero (or vanishing) magnitude takes the magnitude floor of the linear analysis, so a dB
    // value of nothing is a finite floor (-600 dB of an amplitude, -270 dBm) as in the tables.
    if (Special(x))
      x = kSpecialNoValue;
    else
      x = factor * 10.0 * std::log10(std::max(std::fabs(x), common::kMagFloor)) + offset;
  }
  DmVector out = Built(&v, std::move(w));
  out.SetName(kMagName);
  out.SetUnit("");
  if (v.quantityClass == kClassSpectrum)
    out.quantityClass = kClassSpectrumDb;
  return out;
}

// --- real formulas (regular points only)

// Outside its real domain, at a pole, or beyond the doubles a real function has no value: the
// caller makes such a point undefined (Defined). The domains are tested before the standard
// library is called.
constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();
double RealLog(double x) { return x > 0.0 ? std::log(x) : kNoValue; }
double RealLog10(double x) { return x > 0.0 ? std::log10(x) : kNoValue; }
double RealExp(double x) { return std::exp(x); }
double RealSqrt(double x) { return x >= 0.0 ? std::sqrt(x) : kNoValue; }
double RealSin(double x) { return std::sin(x); }
double RealCos(double x) { return std::cos(x); }
double RealTan(double x) {
  const double c = std::cos(x);
  return c == 0.0 ? kNoValue : std::sin(x) / c;
}
bool InUnitRange(double x) { return x >= -1.0 && x <= 1.0; }
double RealAsin(double x) { return InUnitRange(x) ? std::asin(x) : kNoValue; }
double RealAcos(double x) { return InUnitRange(x) ? std::acos(x) : kNoValue; }
double RealAtan(double x) { return std::atan(x); }
double RealSinh(double x) { return std::sinh(x); }
double RealCosh(double x) { return std::cosh(x); }
double RealTanh(double x) { return std::tanh(x); }
double RealAsinh(double x) { return std::asinh(x); }
double RealAcosh(double x) { return x >= 1.0 ? std::acosh(x) : kNoValue; }
double RealAtanh(double x) { return x > -1.0 && x < 1.0 ? std::atanh(x) : kNoValue; }

// --- complex formulas (regular points only)

// The principal values of the standard library, which keep their digits near zeros and branch
// points and far from the origin; where they have none (a logarithm of 0, the poles +-i of the
// arc tangent, an overflow) they answer an infinity or not a number. On a branch cut an imaginary
// part of -0 counts as 0: the negative real axis gives the argument +pi.
Complex OffCut(Complex z) { return {z.real(), z.imag() == 0.0 ? 0.0 : z.imag()}; }

Complex CplxLog(Complex z) { return std::log(OffCut(z)); }
Complex CplxLog10(Complex z) { return std::log(OffCut(z)) / std::numbers::ln10; }
Complex CplxExp(Complex z) { return complexExp(z); }
Complex CplxSqrt(Complex z) { return std::sqrt(OffCut(z)); }
Complex CplxSin(Complex z) { return std::sin(z); }
Complex CplxCos(Complex z) { return std::cos(z); }
Complex CplxTan(Complex z) { return std::tan(z); }
Complex CplxSinh(Complex z) { return std::sinh(z); }
Complex CplxCosh(Complex z) { return std::cosh(z); }
Complex CplxTanh(Complex z) { return std::tanh(z); }
Complex CplxAsin(Complex z) { return std::asin(OffCut(z)); }
Complex CplxAcos(Complex z) { return std::acos(OffCut(z)); }
Complex CplxAtan(Complex z) { return std::atan(z); }

// asinh z = -i asin(i z); atanh z = -i atan(i z); acosh z = +-i acos(z), the sign that keeps the
// real part non-negative.
Complex CplxAsinh(Complex z) {
  const Complex w = CplxAsin({-z.imag(), z.real()});
  return {w.imag(), Negated(w.real())};
}
Complex CplxAcosh(Complex z) {
  const Complex w = CplxAcos(z);
  if (z.imag() < 0.0)
    return {w.imag(), Negated(w.real())};
  return {Negated(w.imag()), w.real()};
}
Complex CplxAtanh(Complex z) {
  const Complex w = CplxAtan({-z.imag(), z.real()});
  return {w.imag(), Negated(w.real())};
}

// --- the analytic family (pattern 4)

struct Naming {
  const char *name = nullptr; // null: no name
  const char *unit = nullptr;
};
constexpr Naming kNoNaming{};
constexpr Naming kInverseNaming{kInverseName, kInverseUnit};

void Name(DmVector &v, Naming naming) {
  v.name.reset();
  v.unit.reset();
  if (naming.name)
    v.SetName(naming.name);
  if (naming.unit)
    v.SetUnit(naming.unit);
}

DmVector Analytic(Fn f, const DmVector &v, double (*real)(double), Complex (*cplx)(Complex),
                  Naming realNaming, Naming complexNaming) {
  if (auto refused = Refused(f, v))
    return std::move(*refused);
  const size_t n = Points(v);
  Values re = Column(v.re, n);
  if (!v.IsComplex()) {
    for (double &x : re)
      x = Special(x) ? kSpecialNoValue : Defined(real(x));
    DmVector out = Built(&v, std::move(re));
    Name(out, realNaming);
    return out;
  }
  Values im = Column(v.im, n);
  for (size_t k = 0; k < n; ++k) {
    if (Special(re[k]) || Special(im[k])) {
      re[k] = im[k] = kSpecialNoValue;
      continue;
    }
    const Complex w = DefinedPoint(cplx({re[k], im[k]}));
    re[k] = w.real();
    im[k] = w.imag();
  }
  DmVector out = Built(&v, std::move(re), std::move(im));
  Name(out, complexNaming);
  return out;
}

// --- rounding (pattern 5)

double Sign(double x) { return x >= 0.0 ? 1.0 : -1.0; }
// The whole numbers are plain: -0.5 rounds to 0, not to a zero that prints as "-0".
double IntegerPart(double x) {
  double whole = 0.0;
  std::modf(x, &whole);
  return whole + 0.0;
}
// Halves go toward zero: 2.5 gives 2, -2.5 gives -2.
double Nearest(double x) {
  double whole = 0.0;
  const double fraction = std::modf(x, &whole);
  if (fraction > 0.5)
    return whole + 1.0;
  if (fraction < -0.5)
    return whole - 1.0;
  return whole + 0.0;
}

DmVector Rounding(Fn f, const DmVector &v, double (*real)(double), bool keepNames) {
  if (auto refused = Refused(f, v))
    return std::move(*refused);
  Values re = Column(v.re, Points(v));
  for (double &x : re)
    x = Special(x) ? kSpecialNoValue : real(x);
  DmVector out = Built(&v, std::move(re));
  if (!keepNames)
    Name(out, kNoNaming);
  return out;
}

// --- magnitude and angle form

// Polar to rectangular, one part: cos for the real part, sin for the imaginary part.
DmVector PolarPart(const DmVector &v, double (*part)(double)) {
  const size_t n = Points(v);
  const Values m = Column(v.re, n), a = Column(v.im, n);
  Values out(n);
  for (size_t k = 0; k < n; ++k)
    out[k] =
        Special(m[k]) || Special(a[k]) ? kSpecialNoValue : Defined(m[k] * part(a[k] * common::kRadPerDeg));
  DmVector result = Built(&v, std::move(out));
  result.SetName(kMagName);
  result.SetUnit("");
  return result;
}

} // namespace

const VecFunctionRow *vecFunctionRow(std::string_view keyword) {
  for (const VecFunctionRow &row : kRows)
    if (std::ranges::equal(row.keyword, keyword, [](char a, char b) {
          return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
        }))
      return &row;
  return nullptr;
}

int32_t vecMa(DmVector &v) {
  if (!v.im)
    return 1;
  if (v.maForm != 0)
    return 0;
  const size_t n = Points(v);
  Values re = Column(v.re, n), im = Column(v.im, n);
  for (size_t k = 0; k < n; ++k) {
    if (Special(re[k]) || Special(im[k])) {
      re[k] = im[k] = kSpecialNoValue;
    } else {
      const double m = Defined(std::hypot(re[k], im[k]));
      im[k] = Special(m) ? m : std::atan2(im[k], re[k]) * common::kDegPerRad;
      re[k] = m;
    }
  }
  v.re = std::move(re);
  v.im = std::move(im);
  v.maForm = 1;
  return 0;
}

int32_t vecRi(DmVector &v) {
  if (!v.im)
    return 1;
  if (v.maForm == 0)
    return 0;
  DmVector re = vecMaRealPart(v), im = vecMaImagPart(v);
  v.re = std::move(re.re);
  v.im = std::move(im.re);
  v.maForm = 0;
  return 0;
}

DmVector vecMaRealPart(const DmVector &v) {
  return PolarPart(v, [](double a) { return std::cos(a); });
}
DmVector vecMaImagPart(const DmVector &v) {
  return PolarPart(v, [](double a) { return std::sin(a); });
}

// Each part of a complex point, undefined when either part is: no part of a point without a
// value comes back as a number.
Values PartOf(const DmVector &v, bool imaginary) {
  const size_t n = Points(v);
  const Values re = Column(v.re, n), im = Column(v.im, n);
  Values out(n);
  for (size_t k = 0; k < n; ++k)
    out[k] = Special(re[k]) || Special(im[k]) ? kSpecialNoValue : (imaginary ? im[k] : re[k]);
  return out;
}

DmVector vecRe(const DmVector &v) {
  return Built(&v, v.IsComplex() ? PartOf(v, false) : Column(v.re, Points(v)));
}

// Real data has imaginary parts 0, but an undefined point stays undefined. The part keeps what the
// data measure, as RE does: IM of a power is a power.
DmVector vecIm(const DmVector &v) {
  if (!v.IsComplex()) {
    Values out = Column(v.re, Points(v));
    for (double &x : out)
      x = Special(x) ? kSpecialNoValue : 0.0;
    return Built(&v, std::move(out));
  }
  return Built(&v, PartOf(v, true));
}

// A point with a special part stays undefined in both parts.
DmVector vecConjg(const DmVector &v) {
  if (!v.IsComplex()) {
    DmVector copy;
    copy = v;
    return copy;
  }
  Values re = PartOf(v, false), im = PartOf(v, true);
  for (double &y : im)
    if (!Special(y))
      y = -y;
  return Built(&v, std::move(re), std::move(im));
}

DmVector vecMag(const DmVector &v) {
  Values m;
  if (IsRealInput(v)) {
    m = Column(v.re, Points(v));
    for (double &x : m)
      x = Special(x) ? kSpecialNoValue : std::fabs(x);
  } else {
    m = Magnitudes(v);
  }
  DmVector out = Built(&v, std::move(m));
  out.SetName(kMagName);
  return out;
}

// Real data is the real axis: 0 for a value of 0 and above, 180 below.
DmVector vecAng(const DmVector &v) {
  const size_t n = Points(v);
  const Values re = Column(v.re, n), im = ImagParts(v, n);
  Values out(n);
  for (size_t k = 0; k < n; ++k)
    out[k] = Special(re[k]) || Special(im[k]) ? kSpecialNoValue : AngleDegrees(re[k], im[k]);
  return AngleResult(v, std::move(out));
}

// Only a step through +-180 (between the second and third quadrants) is unwrapped; the running
// angle starts at the first regular point. Real data takes the angles of ANG.
DmVector vecCang(const DmVector &v) {
  const size_t n = Points(v);
  const Values re = Column(v.re, n), im = ImagParts(v, n);
  Values out(n);
  double previous = 0.0, running = 0.0;
  bool started = false;
  for (size_t k = 0; k < n; ++k) {
    if (Special(re[k]) || Special(im[k])) {
      out[k] = kSpecialNoValue;
      continue;
    }
    const double a = re[k] == 0.0 && im[k] == 0.0 ? 0.0 : std::atan2(im[k], re[k]) * common::kDegPerRad;
    if (!started) {
      running = a;
      started = true;
    } else {
      double d = a - previous;
      if (previous >= 90.0 && previous <= 180.0 && a >= -180.0 && a <= -90.0)
        d += 360.0;
      else if (previous >= -180.0 && previous <= -90.0 && a >= 90.0 && a <= 180.0)
        d -= 360.0;
      running += d;
    }
    out[k] = running;
    previous = a;
  }
  return AngleResult(v, std::move(out));
}

DmVector vecDbw(const DmVector &v) { return Decibel(kDbw, v, 1.0, 0.0); }
DmVector vecDb10(const DmVector &v) { return Decibel(kDb10, v, 1.0, 0.0); }
DmVector vecDbm(const DmVector &v) { return Decibel(kDbm, v, 1.0, kDbmOffset); }
DmVector vecDb20(const DmVector &v) { return Decibel(kDb20, v, 2.0, 0.0); }
DmVector vecDb(const DmVector &v) { return Decibel(kDb, v, v.dbRule <= kDbAmplitude ? 2.0 : 1.0, 0.0); }

DmVector vecLog(const DmVector &v) { return Analytic(kLog, v, RealLog, CplxLog, kNoNaming, kNoNaming); }
DmVector vecLog10(const DmVector &v) {
  return Analytic(kLog10, v, RealLog10, CplxLog10, kNoNaming, kNoNaming);
}
DmVector vecExp(const DmVector &v) { return Analytic(kExp, v, RealExp, CplxExp, kNoNaming, kNoNaming); }
DmVector vecSqrt(const DmVector &v) { return Analytic(kSqrt, v, RealSqrt, CplxSqrt, kNoNaming, kNoNaming); }
DmVector vecSin(const DmVector &v) { return Analytic(kSin, v, RealSin, CplxSin, kNoNaming, kNoNaming); }
DmVector vecCos(const DmVector &v) { return Analytic(kCos, v, RealCos, CplxCos, kNoNaming, kNoNaming); }
DmVector vecTan(const DmVector &v) { return Analytic(kTan, v, RealTan, CplxTan, kNoNaming, kNoNaming); }
DmVector vecAsin(const DmVector &v) {
  return Analytic(kAsin, v, RealAsin, CplxAsin, kInverseNaming, kInverseNaming);
}
DmVector vecAcos(const DmVector &v) {
  return Analytic(kAcos, v, RealAcos, CplxAcos, kInverseNaming, kInverseNaming);
}
DmVector vecAtan(const DmVector &v) {
  return Analytic(kAtan, v, RealAtan, CplxAtan, kInverseNaming, kInverseNaming);
}
DmVector vecSinh(const DmVector &v) { return Analytic(kSinh, v, RealSinh, CplxSinh, kNoNaming, kNoNaming); }
DmVector vecCosh(const DmVector &v) { return Analytic(kCosh, v, RealCosh, CplxCosh, kNoNaming, kNoNaming); }
DmVector vecTanh(const DmVector &v) { return Analytic(kTanh, v, RealTanh, CplxTanh, kNoNaming, kNoNaming); }
DmVector vecAsinh(const DmVector &v) {
  return Analytic(kAsinh, v, RealAsinh, CplxAsinh, kNoNaming, kInverseNaming);
}
DmVector vecAcosh(const DmVector &v) {
  return Analytic(kAcosh, v, RealAcosh, CplxAcosh, kNoNaming, kInverseNaming);
}
DmVector vecAtanh(const DmVector &v) {
  return Analytic(kAtanh, v, RealAtanh, CplxAtanh, kNoNaming, kInverseNaming);
}

DmVector vecSgn(const DmVector &v) { return Rounding(kSgn, v, Sign, false); }
DmVector vecInt(const DmVector &v) { return Rounding(kInt, v, IntegerPart, true); }
DmVector vecNint(const DmVector &v) { return Rounding(kNint, v, Nearest, true); }

} // namespace qjeng::dm
