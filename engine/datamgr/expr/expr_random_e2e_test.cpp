// Response expressions at random against the test's own evaluation, through the library as a host
// loads it. Random lumped two-ports (and the first example's low-pass) are analysed; every
// response the circuit's response list offers is traced alone, and those values are the leaves of
// random expressions drawn from that list, numbers, the operators and the function table of the
// language. A small evaluator here computes each expression in long double from the leaves (the
// standard library's complex functions at their principal values, the documented real domains,
// reductions and decibel rules) and carries an estimate of the error that the engine's doubles may
// make; an expression whose outcome the doubles may decide otherwise (near a branch cut, a jump,
// a domain edge, an overflow, after cancellation) is left out of the comparison. Every other point
// must be within 1e-6 of the evaluation or, where the evaluation has no value, the undefined value
// 4e36 with the warning that names the expression, its circuit and the first such point; a
// function that refuses its argument must fail the expression with no trace. Each expression runs
// over the sweep and at one point.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/testing/scratch_dir.h"
#include "engine/datamgr/expr/expr_front.h"
#include "qjeng.h"

namespace {
namespace random_expressions { // apart from the other tests batched into one unit with this file

namespace dm = qjeng::dm;
using Cx = std::complex<long double>;
using Real = long double;

constexpr Real kEps = 4e-16L;         // a few roundings of one double operation
constexpr Real kWellPosed = 1e-7L;    // the largest estimated error of an expression compared
constexpr double kRelTol = 1e-6;      // the agreement asked of a compared point
constexpr double kUndefined = 4e36;   // the undefined value
constexpr Real kMarkerRange = 1e36L;  // a finite value from here on is shown with a warning
constexpr Real kDbFloor = 1e-30L;     // the magnitude the dB functions floor at
constexpr int kNumberRule = -1000000; // the decibel rule of a number: none of its own
constexpr int kPoints = 3;            // the sweep: 1, 2 and 3 GHz
constexpr int kExpressions = 2000;    // compared expressions, each over the sweep and at one point

// The texts of the messages of one expression, with their severities.
std::vector<std::pair<int32_t, std::string>> gMessages;

extern "C" {
static void CollectRandomExpressionRecords(const MessageList *list) {
  for (int32_t i = 0; list != nullptr && i < list->count; ++i)
    if (list->records[i] != nullptr && list->records[i]->text != nullptr)
      gMessages.emplace_back(list->records[i]->severity, list->records[i]->text);
}
}

// ---- the evaluator

// One point: undefined, or z with the estimated relative error of the engine's value.
struct Pt {
  bool undefined = false;
  Cx z;
  Real err = 0;
};

// A value: its points (one, or one per point of the running variable), whether it is complex, its
// decibel rule and whether it holds a response at all.
struct Val {
  std::vector<Pt> pts;
  bool complex = false;
  int rule = kNumberRule;
  bool constant = true;
};

// What an evaluation found besides the value.
struct Outcome {
  bool refused = false; // a function refuses its argument: the expression fails
  bool ill = false;     // the engine's doubles may decide otherwise
  bool made = false;    // a function or operator made a defined point undefined
};

Pt Undefined(Outcome &o) {
  o.made = true;
  return Pt{true, {}, 0};
}

Real Mod(const Cx &z) { return std::abs(z); }

bool Finite(const Cx &z) { return std::isfinite(z.real()) && std::isfinite(z.imag()); }

// A computed point: undefined when it has no finite value the doubles can hold; ill when it lies
// within its error of that edge, or underflows.
Pt Result(Outcome &o, const Cx &z, Real err) {
  if (!Finite(z) || Mod(z) > static_cast<Real>(DBL_MAX)) {
    if (Finite(z) && Mod(z) < static_cast<Real>(DBL_MAX) * (1 + 1e-3L))
      o.ill = true;
    return Undefined(o);
  }
  if (Mod(z) > static_cast<Real>(DBL_MAX) * (1 - 1e-3L))
    o.ill = true;
  for (const Real part : {z.real(), z.imag()})
    if (part != 0 && std::fabs(part) < 1e-290L)
      o.ill = true;
  if (!(err >= 0) || !std::isfinite(err))
    err = std::numeric_limits<Real>::infinity();
  return Pt{false, z, err};
}

// The relative error of f(z) from that of z: the condition |z f'(z) / f(z)| times it, and the
// rounding of f itself.
Real Propagated(const Cx &z, const Cx &f, const Cx &derivative, Real err) {
  if (err == 0)
    return kEps;
  const Real fz = Mod(f);
  if (fz == 0)
    return std::numeric_limits<Real>::infinity();
  return Mod(z * derivative) / fz * err + kEps;
}

// The imaginary part 0 counts as +0 (the engine's cuts take a -0 as +0); a point that lies on or
// within its error of a cut is ill.
Cx OffCut(const Cx &z) { return {z.real(), z.imag() == 0 ? 0.0L : z.imag()}; }
void NearAxisCut(Outcome &o, const Pt &p, bool realAxis, Real from, bool below) {
  // realAxis: the cut on the real axis beyond `from` (below: x < from, else |x| > from); else on
  // the imaginary axis with |y| > from.
  const Real tol = 10 * p.err * Mod(p.z) + 1e-300L;
  if (realAxis) {
    const bool on = below ? p.z.real() < from : std::fabs(p.z.real()) > from;
    if (on && std::fabs(p.z.imag()) <= tol)
      o.ill = true;
  } else if (std::fabs(p.z.imag()) > from && std::fabs(p.z.real()) <= tol) {
    o.ill = true;
  }
}

// A real decision at `edge` (a domain's end, a jump) that the value's error may cross.
void NearEdge(Outcome &o, Real x, Real err, Real edge) {
  if (std::fabs(x - edge) <= 10 * err * std::fabs(x) + 1e-300L && x != edge)
    o.ill = true;
  if (x == edge && err > 0)
    o.ill = true;
}

const Pt &At(const Val &v, size_t i) { return v.pts[v.pts.size() == 1 ? 0 : i]; }

int SumRule(char op, const Val &a, const Val &b) {
  if (a.rule == kNumberRule)
    return b.rule;
  if (b.rule == kNumberRule) {
    if (op != '^' || a.rule < 1 || b.complex || b.pts.size() != 1 || b.pts[0].undefined)
      return a.rule;
    const Real n = std::fabs(b.pts[0].z.real());
    return n >= 1 && n <= 64 && n == std::floor(n) ? a.rule * static_cast<int>(n) : a.rule;
  }
  switch (op) {
  case '+':
    return b.rule > 1 ? b.rule : a.rule;
  case '-':
    return a.rule > 1 ? a.rule : b.rule;
  case '*':
    return a.rule + b.rule;
  case '/':
    return a.complex && b.complex ? a.rule - b.rule : a.rule;
  default:
    return a.rule;
  }
}

Pt Power(Outcome &o, const Pt &a, const Pt &b, bool complex) {
  const Cx z = a.z, w = b.z;
  if (!complex) {
    const Real x = z.real(), y = w.real();
    if (x == 0) {
      NearEdge(o, y, b.err, 0);
      if (y > 0)
        return Result(o, 0, 0);
      if (y == 0)
        return Result(o, 1, 0);
      return Undefined(o);
    }
    if (x < 0 && y != std::floor(y))
      return Undefined(o);
    if (x < 0 && b.err > 0)
      o.ill = true; // whether the exponent is whole
    const Real r = std::pow(x, y);
    const Real l = std::fabs(y * std::log(std::fabs(x)));
    return Result(o, r, std::fabs(y) * a.err + l * (b.err + kEps) + kEps);
  }
  if (z == Cx(0, 0)) {
    NearEdge(o, w.real(), b.err, 0);
    return w.real() > 0 ? Result(o, 0, 0) : Undefined(o);
  }
  NearAxisCut(o, a, true, 0, true);
  const Cx lz = std::log(OffCut(z));
  const Cx r = std::exp(w * lz);
  return Result(o, r, Mod(w) * a.err + Mod(w * lz) * (b.err + kEps) + kEps);
}

Val Binary(Outcome &o, char op, const Val &a, const Val &b) {
  Val out;
  out.complex = a.complex || b.complex;
  out.constant = a.constant && b.constant;
  out.rule = SumRule(op, a, b);
  const size_t n = std::max(a.pts.size(), b.pts.size());
  for (size_t i = 0; i < n; ++i) {
    const Pt &x = At(a, i), &y = At(b, i);
    if (x.undefined || y.undefined) {
      out.pts.push_back(Pt{true, {}, 0});
      continue;
    }
    switch (op) {
    case '+':
    case '-': {
      const Cx z = op == '+' ? x.z + y.z : x.z - y.z;
      const Real num = Mod(x.z) * x.err + Mod(y.z) * y.err;
      const Real err =
          Mod(z) == 0 ? (num == 0 ? 0 : std::numeric_limits<Real>::infinity()) : num / Mod(z) + kEps;
      out.pts.push_back(Result(o, z, err));
      break;
    }
    case '*':
      out.pts.push_back(Result(o, x.z * y.z, x.err + y.err + kEps));
      break;
    case '/':
      if (y.z == Cx(0, 0)) {
        out.pts.push_back(Undefined(o));
        break;
      }
      out.pts.push_back(Result(o, x.z / y.z, x.err + y.err + kEps));
      break;
    default:
      out.pts.push_back(Power(o, x, y, out.complex));
      break;
    }
  }
  return out;
}

// An analytic function: its value and derivative for complex and for real arguments, and its
// real domain (false: no value there).
struct Analytic {
  std::function<Cx(Cx)> f, df;
  std::function<bool(Real)> domain;
  std::function<void(Outcome &, const Pt &)> cuts;
};

Val ApplyAnalytic(Outcome &o, const Analytic &a, const Val &v) {
  Val out = v;
  for (Pt &p : out.pts) {
    if (p.undefined)
      continue;
    if (!v.complex) {
      const Real x = p.z.real();
      if (!a.domain(x)) {
        p = Undefined(o);
        continue;
      }
      const Cx f = a.f(Cx(x, 0)), d = a.df(Cx(x, 0));
      p = Result(o, Cx(f.real(), 0), Propagated(Cx(x, 0), f, d, p.err));
      continue;
    }
    a.cuts(o, p);
    const Cx z = OffCut(p.z);
    const Cx f = a.f(z);
    p = Result(o, f, Propagated(z, f, a.df(z), p.err));
  }
  return out;
}

// The real edges of the domains, tested before they decide.
bool Positive(Real x) { return x > 0; }
bool Always(Real) { return true; }
bool UnitRange(Real x) { return x >= -1 && x <= 1; }

Analytic AnalyticOf(const std::string &name, Outcome &o, const Val &v) {
  const auto none = [](Outcome &, const Pt &) {};
  const auto negativeAxis = [](Outcome &oc, const Pt &p) { NearAxisCut(oc, p, true, 0, true); };
  const auto beyondOne = [](Outcome &oc, const Pt &p) { NearAxisCut(oc, p, true, 1, false); };
  const auto imaginaryBeyondOne = [](Outcome &oc, const Pt &p) { NearAxisCut(oc, p, false, 1, false); };
  const Real ln10 = std::log(10.0L);
  // Real domain edges near which the doubles may decide otherwise.
  for (const Pt &p : v.pts) {
    if (p.undefined || v.complex)
      continue;
    const Real x = p.z.real();
    if (name == "LOG" || name == "LOG10" || name == "SQRT")
      NearEdge(o, x, p.err, 0);
    if (name == "ASIN" || name == "ACOS" || name == "ATANH") {
      NearEdge(o, x, p.err, 1);
      NearEdge(o, x, p.err, -1);
    }
    if (name == "ACOSH")
      NearEdge(o, x, p.err, 1);
  }
  if (name == "LOG")
    return {[](Cx z) { return std::log(z); }, [](Cx z) { return 1.0L / z; }, Positive, negativeAxis};
  if (name == "LOG10")
    return {[ln10](Cx z) { return std::log(z) / ln10; }, [ln10](Cx z) { return 1.0L / (z * ln10); }, Positive,
            negativeAxis};
  if (name == "EXP")
    return {[](Cx z) { return std::exp(z); }, [](Cx z) { return std::exp(z); }, Always, none};
  if (name == "SQRT")
    return {[](Cx z) { return std::sqrt(z); }, [](Cx z) { return 0.5L / std::sqrt(z); },
            [](Real x) { return x >= 0; }, negativeAxis};
  if (name == "SIN")
    return {[](Cx z) { return std::sin(z); }, [](Cx z) { return std::cos(z); }, Always, none};
  if (name == "COS")
    return {[](Cx z) { return std::cos(z); }, [](Cx z) { return -std::sin(z); }, Always, none};
  if (name == "TAN")
    return {[](Cx z) { return std::tan(z); }, [](Cx z) { return 1.0L + std::tan(z) * std::tan(z); }, Always,
            none};
  if (name == "SINH")
    return {[](Cx z) { return std::sinh(z); }, [](Cx z) { return std::cosh(z); }, Always, none};
  if (name == "COSH")
    return {[](Cx z) { return std::cosh(z); }, [](Cx z) { return std::sinh(z); }, Always, none};
  if (name == "TANH")
    return {[](Cx z) { return std::tanh(z); }, [](Cx z) { return 1.0L - std::tanh(z) * std::tanh(z); },
            Always, none};
  if (name == "ASIN")
    return {[](Cx z) { return std::asin(z); }, [](Cx z) { return 1.0L / std::sqrt(1.0L - z * z); }, UnitRange,
            beyondOne};
  if (name == "ACOS")
    return {[](Cx z) { return std::acos(z); }, [](Cx z) { return -1.0L / std::sqrt(1.0L - z * z); },
            UnitRange, beyondOne};
  if (name == "ATAN")
    return {[](Cx z) { return std::atan(z); }, [](Cx z) { return 1.0L / (1.0L + z * z); }, Always,
            imaginaryBeyondOne};
  if (name == "ASINH")
    return {[](Cx z) { return std::asinh(z); }, [](Cx z) { return 1.0L / std::sqrt(1.0L + z * z); }, Always,
            imaginaryBeyondOne};
  if (name == "ACOSH")
    return {[](Cx z) { return std::acosh(z); },
            [](Cx z) { return 1.0L / (std::sqrt(z - 1.0L) * std::sqrt(z + 1.0L)); },
            [](Real x) { return x >= 1; },
            [](Outcome &oc, const Pt &p) { NearAxisCut(oc, p, true, 1, true); }};
  if (name == "ATANH")
    return {[](Cx z) { return std::atanh(z); }, [](Cx z) { return 1.0L / (1.0L - z * z); },
            [](Real x) { return x > -1 && x < 1; }, beyondOne};
  return {};
}

// The poles of the complex inverse tangents: +-i for ATAN, +-1 for ATANH, and 0 for the logarithms.
bool AtPole(const std::string &name, const Cx &z) {
  if (name == "ATAN")
    return z.real() == 0 && std::fabs(z.imag()) == 1;
  if (name == "ATANH")
    return z.imag() == 0 && std::fabs(z.real()) == 1;
  if (name == "LOG" || name == "LOG10")
    return z == Cx(0, 0);
  return false;
}

Real Degrees(Real radians) { return radians * 180 / std::acos(-1.0L); }

// The engine's angle of a point: atan2, with 0 for the origin and -0 taken as +0.
Real Angle(const Cx &z) {
  return z == Cx(0, 0) ? 0 : Degrees(std::atan2(z.imag() == 0 ? 0.0L : z.imag(), z.real()));
}

Val Function(Outcome &o, const std::string &name, const Val &v) {
  static const std::set<std::string> kRealOnly = {"SGN", "INT", "NINT", "MIN", "MAX", "AVG", "RMS"};
  if (kRealOnly.count(name) && v.complex) {
    o.refused = true;
    return v;
  }
  Val out = v;
  if (name == "MAG" || name == "RE" || name == "IM" || name == "CONJG") {
    out.complex = name == "CONJG" && v.complex;
    if (name == "IM" && !v.complex)
      out.rule = 1; // fresh attributes
    for (Pt &p : out.pts) {
      if (p.undefined)
        continue;
      const Cx z = p.z;
      if (name == "MAG")
        p = Result(o, Mod(z), p.err + kEps);
      else if (name == "CONJG")
        p = Result(o, std::conj(z), p.err);
      else {
        const Real part = name == "RE" ? z.real() : (v.complex ? z.imag() : 0);
        const Real abs = p.err * Mod(z);
        p = Result(o, part,
                   part == 0 ? (abs == 0 ? 0 : std::numeric_limits<Real>::infinity())
                             : abs / std::fabs(part));
      }
    }
    return out;
  }
  if (name == "ANG" || name == "CANG") {
    out.complex = false;
    if (!v.complex)
      out.rule = 1;
    Real previous = 0, running = 0;
    bool started = false;
    for (Pt &p : out.pts) {
      if (p.undefined)
        continue;
      const Cx z = p.z;
      const Real abs = p.err * Mod(z); // the size of the point's error
      // Near the negative real axis the angle jumps; CANG also decides at +-90 and +-180.
      if (v.complex && z.real() < 0 && z.imag() != 0 && std::fabs(z.imag()) <= 10 * abs + 1e-300L)
        o.ill = true;
      if (Mod(z) != 0 && p.err > 0 && Mod(z) <= 10 * abs)
        o.ill = true;
      Real a = Angle(z);
      if (name == "ANG" && v.complex && z.real() != 0 && std::fabs(z.imag() / z.real()) >= 1e6)
        a = z.imag() > 0 ? 90 : -90; // the engine's steep ratio
      if (name == "CANG") {
        for (const Real edge : {90.0L, -90.0L, 180.0L, -180.0L})
          if (std::fabs(a - edge) < 1e-6L)
            o.ill = true;
        if (!started) {
          running = a;
          started = true;
        } else {
          Real d = a - previous;
          if (previous >= 90 && previous <= 180 && a >= -180 && a <= -90)
            d += 360;
          else if (previous >= -180 && previous <= -90 && a >= 90 && a <= 180)
            d -= 360;
          running += d;
        }
        previous = a;
        a = running;
      }
      const Real angleErr = Degrees(p.err) + 1e-13L;
      p = Result(o, a,
                 a == 0 ? (p.err == 0 ? 0 : std::numeric_limits<Real>::infinity()) : angleErr / std::fabs(a));
    }
    return out;
  }
  if (name.rfind("DB", 0) == 0) {
    out.complex = false;
    const Real factor = name == "DB20" || (name == "DB" && v.rule <= 1) ? 20 : 10;
    const Real offset = name == "DBM" ? 30 : 0;
    for (Pt &p : out.pts) {
      if (p.undefined)
        continue;
      const Real m = Mod(p.z);
      if (m > 0 && std::fabs(std::log10(m / kDbFloor)) < 1e-6L)
        o.ill = true;
      const Real value = factor * std::log10(std::max(m, kDbFloor)) + offset;
      const Real abs = m < kDbFloor ? 0 : factor / std::log(10.0L) * p.err + 1e-13L;
      p = Result(o, value, value == 0 ? std::numeric_limits<Real>::infinity() : abs / std::fabs(value));
    }
    return out;
  }
  if (name == "SGN" || name == "INT" || name == "NINT") {
    for (Pt &p : out.pts) {
      if (p.undefined)
        continue;
      const Real x = p.z.real();
      Real r = 0;
      if (name == "SGN") {
        NearEdge(o, x, p.err, 0);
        r = x >= 0 ? 1 : -1;
      } else {
        const Real whole = std::trunc(x), fraction = x - whole;
        NearEdge(o, x, p.err, name == "INT" ? std::round(x) : whole + (x >= 0 ? 0.5L : -0.5L));
        r = name == "INT" || (fraction <= 0.5L && fraction >= -0.5L) ? whole
                                                                     : whole + (fraction > 0 ? 1 : -1);
      }
      p = Result(o, r, 0);
    }
    return out;
  }
  if (name == "MIN" || name == "MAX" || name == "AVG" || name == "RMS") {
    Val r;
    r.complex = false;
    r.rule = v.rule;
    r.constant = v.constant;
    std::vector<const Pt *> regular;
    for (const Pt &p : v.pts)
      if (!p.undefined)
        regular.push_back(&p);
    if (regular.empty()) {
      r.pts.push_back(Pt{true, {}, 0});
      return r;
    }
    Real value = 0, abs = 0;
    for (const Pt *p : regular)
      abs = std::max(abs, p->err * std::fabs(p->z.real()));
    if (name == "MIN" || name == "MAX") {
      value = regular.front()->z.real();
      for (const Pt *p : regular)
        value = name == "MIN" ? std::min(value, p->z.real()) : std::max(value, p->z.real());
    } else {
      Real sum = 0;
      for (const Pt *p : regular)
        sum += name == "AVG" ? p->z.real() : p->z.real() * p->z.real();
      value = sum / regular.size();
      if (name == "RMS")
        value = std::sqrt(value);
    }
    r.pts.push_back(Result(o, value,
                           value == 0 ? (abs == 0 ? 0 : std::numeric_limits<Real>::infinity())
                                      : abs / std::fabs(value) + kEps));
    return r;
  }
  const Analytic a = AnalyticOf(name, o, v);
  if (!a.f) {
    ADD_FAILURE() << "the function " << name
                  << " of the language's table is neither evaluated here nor left out";
    o.refused = true;
    return v;
  }
  if (v.complex)
    for (Pt &p : out.pts)
      if (!p.undefined && AtPole(name, p.z))
        p = Undefined(o);
  return ApplyAnalytic(o, a, out);
}

// ---- the expressions

// A base response traced alone: its points, whether complex, and its decibel rule.
struct Leaf {
  std::vector<Pt> pts;
  bool complex = false;
  int rule = 1;
};

// The power quantities of a two-port's responses (gains and noise figures); every other response
// of the list is an amplitude.
const std::set<std::string> kPowers = {"UPG", "GA", "GP", "TG", "GT", "GFMN", "MSG", "GMAX", "FMIN", "NF"};

// Functions of the table that are not drawn: they change the form of their data in place and say
// that they are not presently available.
const std::set<std::string> kFunctionsLeftOut = {"MA", "RI"};

struct Node {
  std::string text;
  std::function<Val(Outcome &, const std::map<std::string, Leaf> &, size_t)> eval;
  bool atom = true; // a name, a number or a function: no parentheses needed around it
};

using Leaves = std::map<std::string, Leaf>;

// The nodes of an expression: its text and its evaluation at every point (`point` kPoints) or at
// one point of the sweep.
Node ResponseNode(const std::string &name) {
  return {name, [name](Outcome &, const Leaves &leaves, size_t point) {
            const auto found = leaves.find(name);
            if (found == leaves.end()) {
              ADD_FAILURE() << name << " was not traced alone";
              return Val{};
            }
            const Leaf &l = found->second;
            Val v;
            v.complex = l.complex;
            v.rule = l.rule;
            v.constant = false;
            v.pts = point == kPoints ? l.pts : std::vector<Pt>{l.pts[point]};
            return v;
          }};
}

Node NumberNode(const std::string &text, Cx z, bool complex, Real err) {
  return {text, [z, complex, err](Outcome &, const Leaves &, size_t) {
            Val v;
            v.complex = complex;
            v.pts = {Pt{false, z, err}};
            return v;
          }};
}

Node FunctionNode(const std::string &name, const Node &arg) {
  auto inner = arg.eval;
  return {name + "(" + arg.text + ")", [name, inner](Outcome &o, const Leaves &leaves, size_t point) {
            const Val v = inner(o, leaves, point);
            return o.refused ? v : Function(o, name, v);
          }};
}

Node NegatedNode(const Node &arg, bool parenthesised) {
  auto inner = arg.eval;
  return {parenthesised ? "-(" + arg.text + ")" : "-" + arg.text,
          [inner](Outcome &o, const Leaves &leaves, size_t point) {
            Val v = inner(o, leaves, point);
            for (Pt &p : v.pts)
              if (!p.undefined)
                p.z = -p.z;
            return v;
          },
          false};
}

Node BinaryNode(char op, const Node &a, const Node &b, const std::string &text) {
  auto ea = a.eval, eb = b.eval;
  return {text,
          [op, ea, eb](Outcome &o, const Leaves &leaves, size_t point) {
            const Val x = ea(o, leaves, point);
            const Val y = eb(o, leaves, point);
            return o.refused ? x : Binary(o, op, x, y);
          },
          false};
}

// Reads an expression of the subset the generator writes (names, numbers, j numbers, PI, E,
// functions, unary minus, + - * / ^ and parentheses) into its nodes.
class CaseReader {
public:
  explicit CaseReader(std::string text) : text_(std::move(text)) {}
  Node Read() {
    Node n = Sum();
    EXPECT_EQ(at_, text_.size()) << "the test reads no further in " << text_;
    n.text = text_;
    return n;
  }

private:
  char Peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
  Node Sum() {
    Node n = Product();
    while (Peek() == '+' || Peek() == '-') {
      const char op = text_[at_++];
      n = BinaryNode(op, n, Product(), "");
    }
    return n;
  }
  Node Product() {
    Node n = Unary();
    while (Peek() == '*' || Peek() == '/') {
      const char op = text_[at_++];
      n = BinaryNode(op, n, Unary(), "");
    }
    return n;
  }
  Node Unary() {
    if (Peek() == '-') {
      ++at_;
      return NegatedNode(Unary(), false);
    }
    Node n = Primary();
    if (Peek() == '^') {
      ++at_;
      n = BinaryNode('^', n, Unary(), "");
    }
    return n;
  }
  Node Primary() {
    if (Peek() == '(') {
      ++at_;
      Node n = Sum();
      EXPECT_EQ(Peek(), ')') << text_;
      ++at_;
      return n;
    }
    const size_t from = at_;
    while (std::isalnum(static_cast<unsigned char>(Peek())) || Peek() == '.')
      ++at_;
    const std::string word = text_.substr(from, at_ - from);
    if (word.empty()) {
      ADD_FAILURE() << "the test reads no term at " << at_ << " of " << text_;
      at_ = text_.size();
      return NumberNode("0", 0, false, 0);
    }
    if (std::isdigit(static_cast<unsigned char>(word[0])) || word[0] == '.')
      return NumberNode(word, std::strtod(word.c_str(), nullptr), false, kEps);
    if ((word[0] == 'j' || word[0] == 'J') && word.size() > 1 &&
        std::isdigit(static_cast<unsigned char>(word[1])))
      return NumberNode(word, Cx(0, std::strtod(word.c_str() + 1, nullptr)), true, kEps);
    if (word == "PI" || word == "E")
      return NumberNode(word, word == "PI" ? std::acos(-1.0L) : std::exp(1.0L), false, 2e-10L);
    if (Peek() == '(') {
      ++at_;
      Node arg = Sum();
      EXPECT_EQ(Peek(), ')') << text_;
      ++at_;
      return FunctionNode(word, arg);
    }
    return ResponseNode(word);
  }
  std::string text_;
  size_t at_ = 0;
};

Node ParseCase(const std::string &text) { return CaseReader(text).Read(); }

class Generator {
public:
  Generator(uint32_t seed, std::vector<std::string> responses, std::vector<std::string> functions)
      : gen_(seed), responses_(std::move(responses)), functions_(std::move(functions)) {}

  // A tree of at most `depth` levels; the top is never a lone name or number.
  Node Draw(int depth, bool top = false) {
    const int pick = Int(top ? 2 : 0, depth <= 0 ? 1 : 9);
    if (pick == 0)
      return Response();
    if (pick == 1)
      return Number();
    if (pick <= 4)
      return Func(depth);
    if (pick == 5)
      return Negated(depth);
    return Binary(depth);
  }

private:
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen_); }

  Node Response() {
    return ResponseNode(responses_[static_cast<size_t>(Int(0, static_cast<int>(responses_.size()) - 1))]);
  }

  Node Number() {
    static const char *kNumbers[] = {"2", "0.5", "3", "1.5", "10", "0.01", "100", "0.3", "7"};
    const int kind = Int(0, 9);
    if (kind <= 7) {
      const std::string text = kNumbers[Int(0, 8)];
      const Real x = std::strtod(text.c_str(), nullptr);
      return kind <= 5 ? NumberNode(text, x, false, kEps) : NumberNode("j" + text, Cx(0, x), true, kEps);
    }
    if (kind == 8) {
      const int angle = Int(-3, 3) * 45 + 15;
      const Real a = angle * std::acos(-1.0L) / 180;
      // The language's pi has ten digits.
      return NumberNode("(2 < " + std::to_string(angle) + ")", Cx(2 * std::cos(a), 2 * std::sin(a)), true,
                        1e-9L);
    }
    const bool pi = Int(0, 1) == 0;
    return NumberNode(pi ? "PI" : "E", pi ? std::acos(-1.0L) : std::exp(1.0L), false, 2e-10L);
  }

  Node Func(int depth) {
    return FunctionNode(functions_[static_cast<size_t>(Int(0, static_cast<int>(functions_.size()) - 1))],
                        Draw(depth - 1));
  }

  Node Negated(int depth) { return NegatedNode(Draw(depth - 1), true); }

  Node Binary(int depth) {
    static const char kOps[] = {'+', '-', '*', '/', '^'};
    const char op = kOps[Int(0, 4)];
    const Node a = Draw(depth - 1);
    // Powers mostly by a small number, as written in practice.
    const Node b = op == '^' && Int(0, 3) > 0 ? Number() : Draw(depth - 1);
    const auto wrap = [](const Node &n) { return n.atom ? n.text : "(" + n.text + ")"; };
    return BinaryNode(op, a, b, wrap(a) + op + wrap(b));
  }

  std::mt19937 gen_;
  std::vector<std::string> responses_;
  std::vector<std::string> functions_;
};

// ---- the library as a host loads it

class RandomExpressions : public ::testing::Test {
protected:
  using RunFn = int (*)(const char *, int, EngineCallbacks *);
  using ParseFn = int (*)(const char *, void *, void *, int, int, int, int, MessageClientFn);

  static void SetUpTestSuite() {
    lib_ = ::dlopen(QJENG_REAL_LIB, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib_, nullptr) << ::dlerror();
    run_ = reinterpret_cast<RunFn>(::dlsym(lib_, "LinearAnalysis"));
    parse_ = reinterpret_cast<ParseFn>(::dlsym(lib_, "QJ7ParseExpression"));
    free_ = reinterpret_cast<int (*)(TraceSet *)>(::dlsym(lib_, "FreeTraceVectors"));
    responses_ = reinterpret_cast<StringList *(*)(const char *, const char *, const LinearRespOptions *)>(
        ::dlsym(lib_, "getLinearRespList"));
    freeList_ = reinterpret_cast<int (*)(StringList *)>(::dlsym(lib_, "freeStringList"));
    ASSERT_TRUE(run_ && parse_ && free_ && responses_ && freeList_);
  }

  // The traces of one expression over the running variable; false when the expression failed.
  struct Traced {
    bool ok = false;
    std::vector<double> y, yIm;
    bool complex = false, circle = false;
    int32_t traces = 0;
  };
  Traced Trace(const std::string &runVar, const std::string &response) {
    gMessages.clear();
    Traced t;
    auto *set = static_cast<TraceSet *>(std::calloc(1, sizeof(TraceSet)));
    AxisRecord axes[5] = {};
    for (int i = 0; i < 5; ++i) {
      axes[i].state = 2;
      axes[i].number = 9999;
      set->axes[i] = &axes[i];
    }
    t.ok = parse_(runVar.c_str(), nullptr, nullptr, 0, 99, 1, 0, CollectRandomExpressionRecords) == 1 &&
           parse_(response.c_str(), set, nullptr, 1, 99, 0, 0, CollectRandomExpressionRecords) == 1;
    t.traces = set->traceCount;
    if (t.ok && set->traceCount == 1) {
      const TraceRecord &r = *set->traces[0];
      t.y.assign(r.y, r.y + r.n);
      t.complex = r.yIm != nullptr;
      if (t.complex)
        t.yIm.assign(r.yIm, r.yIm + r.n);
      t.circle = r.radius != nullptr || r.plotKind != 0;
    }
    free_(set);
    std::free(set);
    return t;
  }

  static bool Warned(const std::string &start) {
    return std::ranges::any_of(gMessages,
                               [&](const auto &m) { return m.first == 4 && m.second.rfind(start, 0) == 0; });
  }
  static bool WarnedAny(const std::string &part) {
    return std::ranges::any_of(
        gMessages, [&](const auto &m) { return m.first == 4 && m.second.find(part) != std::string::npos; });
  }
  static std::string Messages() {
    std::string all;
    for (const auto &m : gMessages)
      all += m.second + "\n";
    return all;
  }

  // Writes a random lumped two-port: a ladder of series and shunt R, L and C with a resistor in it.
  std::filesystem::path RandomCircuit(std::mt19937 &gen, int index) {
    std::uniform_int_distribution<int> kind(0, 2), count(2, 5), side(0, 1);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::string text = "* a random two-port\nblk\n";
    int node = 1, elements = count(gen);
    bool resistor = false;
    for (int e = 0; e < elements; ++e) {
      const int k = e == elements - 1 && !resistor ? 0 : kind(gen);
      resistor = resistor || k == 0;
      const bool series = e == 0 || side(gen) == 1;
      const std::string to = series ? std::to_string(node + 1) : "0";
      char value[64];
      if (k == 0)
        std::snprintf(value, sizeof value, "res %d %s r=%.3g\n", node, to.c_str(),
                      1.0 * std::pow(1000.0, u(gen)));
      else if (k == 1)
        std::snprintf(value, sizeof value, "ind %d %s l=%.3gnh\n", node, to.c_str(),
                      0.1 * std::pow(1000.0, u(gen)));
      else
        std::snprintf(value, sizeof value, "cap %d %s c=%.3gpf\n", node, to.c_str(),
                      0.01 * std::pow(1000.0, u(gen)));
      text += value;
      if (series)
        ++node;
    }
    text += "rnd: 2por 1 " + std::to_string(node) + "\nend\nfreq\nstep 1ghz 3ghz 1ghz\nend\n";
    const auto path = dir_ / ("random" + std::to_string(index) + ".ckt");
    std::ofstream(path) << text;
    return path;
  }

  // The responses the circuit's list offers, each traced alone over the sweep; those that are no
  // plain data are left out, named with the reason.
  std::map<std::string, Leaf> Leaves(const std::string &circuit,
                                     std::map<std::string, std::string> &leftOut) {
    LinearRespOptions options{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2}; // every group, ports 1 and 2
    StringList *list = responses_("Frequency", circuit.c_str(), &options);
    std::map<std::string, Leaf> leaves;
    for (int32_t i = 0; list != nullptr && i < list->count; ++i) {
      const std::string name = list->slots[i];
      if (name == "DATA") {
        leftOut[name] = "a data-file term, no response of the circuit";
        continue;
      }
      const Traced t = Trace("freq", name);
      if (!t.ok || t.traces != 1 || t.y.size() != kPoints) {
        leftOut[name] = "its trace failed: " + Messages();
        continue;
      }
      if (t.circle) {
        leftOut[name] = "circle data, which arithmetic and the functions refuse";
        continue;
      }
      Leaf l;
      l.complex = t.complex;
      l.rule = kPowers.count(name) ? 2 : 1;
      for (size_t k = 0; k < t.y.size(); ++k) {
        const bool undefined = t.y[k] == kUndefined;
        l.pts.push_back(Pt{undefined, undefined ? Cx() : Cx(t.y[k], t.complex ? t.yIm[k] : 0.0), 0});
      }
      leaves[name] = l;
    }
    freeList_(list);
    return leaves;
  }

  struct Tally {
    int compared = 0, ill = 0, refused = 0, undefinedPoints = 0, large = 0;
  };

  // One expression over the sweep or at the middle point: the engine against the evaluation.
  void Check(const Node &node, const std::map<std::string, Leaf> &leaves, const std::string &circuit,
             bool sweep, Tally &tally) {
    Outcome o;
    Val v = node.eval(o, leaves, sweep ? kPoints : 1);
    if (o.ill) {
      ++tally.ill;
      return;
    }
    // A constant shows at every point of the running variable.
    const size_t points = sweep ? kPoints : 1;
    if (!o.refused && v.constant && v.pts.size() == 1)
      v.pts.assign(points, v.pts[0]);
    for (const Pt &p : v.pts)
      if (!p.undefined && p.err > kWellPosed) {
        ++tally.ill;
        return;
      }
    const std::string where = node.text + (sweep ? " over the sweep" : " at 2 GHz") + " of " + circuit;
    const Traced t = Trace(sweep ? "freq" : "freq=2GHz", node.text);
    if (o.refused) {
      ++tally.refused;
      EXPECT_FALSE(t.ok && t.traces > 0) << where << ": refused data gave a trace";
      EXPECT_TRUE(std::ranges::any_of(gMessages, [](const auto &m) { return m.first >= 8; })) << where;
      return;
    }
    ++tally.compared;
    ASSERT_TRUE(t.ok && t.traces == 1) << where << "\n" << Messages();
    ASSERT_EQ(t.y.size(), v.pts.size()) << where;
    ASSERT_EQ(t.complex, v.complex) << where;
    int undefined = 0;
    bool large = false;
    std::string firstUndefined;
    for (size_t k = 0; k < v.pts.size(); ++k) {
      const Pt &p = v.pts[k];
      if (p.undefined) {
        EXPECT_EQ(t.y[k], kUndefined) << where << " point " << k;
        if (t.complex) {
          EXPECT_EQ(t.yIm[k], kUndefined) << where << " point " << k;
        }
        if (++undefined == 1) {
          char hz[32];
          std::snprintf(hz, sizeof hz, "%g Hz", sweep ? 1e9 * static_cast<double>(k + 1) : 2e9);
          firstUndefined = hz;
        }
        continue;
      }
      const std::complex<double> got(t.y[k], t.complex ? t.yIm[k] : 0.0);
      const std::complex<double> want(static_cast<double>(p.z.real()), static_cast<double>(p.z.imag()));
      EXPECT_LE(std::abs(got - want), kRelTol * std::abs(want) + 1e-300)
          << where << " point " << k << ": " << got << " against " << want;
      large = large || std::fabs(want.real()) >= static_cast<double>(kMarkerRange) ||
              (t.complex && std::fabs(want.imag()) >= static_cast<double>(kMarkerRange));
    }
    tally.undefinedPoints += undefined;
    tally.large += large ? 1 : 0;
    // The warnings: a point the expression left without a value, a value among the markers.
    const std::string title = dm::ExprTitleOf(node.text);
    const std::string noValue = title + " of circuit " + circuit + ": no value at " + firstUndefined + " (" +
                                std::to_string(undefined) + " of the " + std::to_string(v.pts.size()) +
                                " points)";
    const bool warned = WarnedAny("a function or operator of the expression has none there");
    EXPECT_EQ(warned, undefined > 0 && o.made) << where << "\n" << Messages();
    if (undefined > 0 && o.made) {
      EXPECT_TRUE(Warned(noValue)) << where << ": no warning '" << noValue << "' in\n" << Messages();
    }
    EXPECT_EQ(WarnedAny(title + " of circuit " + circuit + ": the value at "), large) << where << "\n"
                                                                                      << Messages();
  }

  static inline void *lib_ = nullptr;
  static inline RunFn run_ = nullptr;
  static inline ParseFn parse_ = nullptr;
  static inline int (*free_)(TraceSet *) = nullptr;
  static inline StringList *(*responses_)(const char *, const char *, const LinearRespOptions *) = nullptr;
  static inline int (*freeList_)(StringList *) = nullptr;
  std::filesystem::path dir_;
};

TEST_F(RandomExpressions, AgreeWithTheirOwnEvaluation) {
  dir_ = common::reftest::TestScratchDir("expr_random_e2e");
  std::mt19937 gen(20240190);
  // The functions of the language's table, all drawn but those left out with their reason.
  std::vector<std::string> functions;
  for (const std::string_view f : dm::ExprFunctionKeywords())
    if (!kFunctionsLeftOut.count(std::string(f)))
      functions.emplace_back(f);
  ASSERT_GE(functions.size(), 30u);

  // The circuits: the first example's low-pass, then random two-ports.
  const char *root = std::getenv("ORV_SOURCE_DIR");
  const std::filesystem::path example =
      std::filesystem::path(root != nullptr ? root : ".") / "examples" / "first" / "rc_lowpass.ckt";
  std::filesystem::copy_file(example, dir_ / "rc_lowpass.ckt",
                             std::filesystem::copy_options::overwrite_existing);
  std::vector<std::pair<std::filesystem::path, std::string>> circuits = {{dir_ / "rc_lowpass.ckt", "lp"}};
  for (int c = 0; c < 4; ++c)
    circuits.emplace_back(RandomCircuit(gen, c), "rnd");

  // The cases, on the low-pass, then the random expressions spread over the circuits.
  const std::vector<std::string> kCases = {
      "DB(2*S21)",
      "DB(S21*S12)",
      "ANG(-MAG(S21))",
      "CANG(AVG(IM(Z21)))",
      "ANG(AVG(DB(S21)))",
      "(-2)^0.5",
      "TANH(400+j1)",
      "SIN(CONJG(Z11))",
      "LOG(0*MAG(S21))",
      "SQRT(-MAG(S21))",
      "ATANH(2*MAG(S21))",
      "ASIN(5*MAG(S21))",
      "1/(S21-S21)",
      "S21/0",
      "IM(ASIN(5*MAG(S21)))",
      "ANG(ACOSH(0.5))",
      "SGN(S21)",
      "INT(S21)",
      "NINT(S21)",
      "MIN(S21)",
      "-((SINH(Z22))^3)",
      "EXP(800)",
      "MAX(DB(ATAN(j1)+-(1.5)))",
      "S21^2",
  };
  Tally tally;
  std::map<std::string, std::string> leftOut;
  int drawn = 0;
  for (size_t c = 0; c < circuits.size(); ++c) {
    gMessages.clear();
    EngineCallbacks callbacks{};
    ASSERT_EQ(run_(circuits[c].first.c_str(), 0, &callbacks), kRunCompleted) << Messages();
    const std::map<std::string, Leaf> leaves = Leaves(circuits[c].second, leftOut);
    ASSERT_GE(leaves.size(), 40u) << circuits[c].first;
    std::vector<std::string> names;
    for (const auto &[name, leaf] : leaves)
      names.push_back(name);

    if (c == 0) {
      for (const std::string &text : kCases) {
        // An expression of the issue, read by the test's own reader of the language.
        const Node node = ParseCase(text);
        for (const bool sweep : {false, true})
          Check(node, leaves, circuits[c].second, sweep, tally);
      }
    }
    Generator g(static_cast<uint32_t>(gen()), names, functions);
    const int target = kExpressions * static_cast<int>(c + 1) / static_cast<int>(circuits.size());
    for (int tries = 0; tally.compared / 2 < target && tries < 4 * kExpressions; ++tries) {
      const Node node = g.Draw(3, true);
      if (node.text.size() > 70)
        continue;
      ++drawn;
      for (const bool sweep : {true, false})
        Check(node, leaves, circuits[c].second, sweep, tally);
      if (::testing::Test::HasFatalFailure())
        return;
    }
  }
  // Every response of the lists was drawn or is left out for a reason named here.
  const std::set<std::string> expectedLeftOut = {"DATA"};
  for (const auto &[name, why] : leftOut)
    EXPECT_TRUE(expectedLeftOut.count(name)) << name << " is left out: " << why;
  EXPECT_GE(tally.compared, 2 * kExpressions);
  EXPECT_LT(tally.ill, drawn) << "most expressions are well posed";
  EXPECT_GT(tally.undefinedPoints, 100) << "points without a value are among them";
  EXPECT_GT(tally.refused, 20) << "refused functions are among them";
  EXPECT_GT(tally.large, 5) << "large values are among them";
  std::printf("compared %d, ill-posed %d, refused %d, undefined points %d, large values %d\n", tally.compared,
              tally.ill, tally.refused, tally.undefinedPoints, tally.large);
}

} // namespace random_expressions
} // namespace
