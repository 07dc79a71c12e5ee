// The two-port names of the response catalogue through the real loader, the linear sweep and the
// data manager's response route (as lindump runs them), against the test's own closed forms: every
// figure and noise figure of random measured two-ports (S and noise rows of a two-port exchange
// file) from the file's own values, UNDEFINED exactly where the form does not exist; and every
// such name refused for random circuits of one, three and four ports. The test walks the
// catalogue's names, so that a name the catalogue gains has a closed form here or fails.
#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/numeric/constants.h"
#include "common/testing/scratch_dir.h"
#include "engine/core/services/circuit_bridges.h"
#include "engine/datamgr/catalog/response_catalog.h"
#include "engine/linear/responses/response_code.h"
#include "tools/lindump/testing/linear_run.h"

namespace {

using lintest::Asked;
using lintest::Cd;
using namespace qjeng;

constexpr double kZ0 = 50.0, kT0 = 298.0;
constexpr double kTolerance = 1e-6;
constexpr float kNoValue = kResponseNoValue;

std::filesystem::path Scratch() { return common::reftest::TestScratchDir("twoport_truth"); }

// A value as the compiled circuit keeps it.
double Word(double v) { return static_cast<double>(static_cast<float>(v)); }
Cd Word(Cd v) { return {Word(v.real()), Word(v.imag())}; }
std::string Num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9g", v);
  return buf;
}

// ---------------------------------------------------------------------------------------------
// The two-port: S at 50 ohms (row-major 11, 12, 21, 22) and its noise parameters.

struct TwoPort {
  std::array<Cd, 4> s;
  double fmin = 1.0; // a ratio
  Cd gopt;           // at 50 ohms
  double rn = 0.0;   // normalised to 50 ohms
  Cd s11() const { return s[0]; }
  Cd s12() const { return s[1]; }
  Cd s21() const { return s[2]; }
  Cd s22() const { return s[3]; }
  Cd delta() const { return s[0] * s[3] - s[1] * s[2]; }
};

// A closed form's value, or none where the form does not exist.
using Value = std::optional<Cd>;

// The parameters a circle family takes: the gain g (a ratio), the point p, the mismatch factor m,
// the reflection magnitude q and the noise factor f.
struct Params {
  double g = 1.0, m = 1.0, q = 1.0, f = 1.0;
  Cd p;
};

// Quantities of the ports in the incident waves a (at 50 ohms): V = sqrt(50) (a + S a), I = (a - S a)
// / sqrt(50). Rows of the 4 x 2 map: V1, V2, I1, I2.
std::array<std::array<Cd, 2>, 4> PortMap(const TwoPort &t) {
  const double r = std::sqrt(kZ0);
  std::array<std::array<Cd, 2>, 4> q{};
  for (int p = 0; p < 2; ++p)
    for (int a = 0; a < 2; ++a) {
      const Cd unit = p == a ? 1.0 : 0.0, s = t.s[static_cast<size_t>(2 * p + a)];
      q[static_cast<size_t>(p)][static_cast<size_t>(a)] = r * (unit + s);
      q[static_cast<size_t>(2 + p)][static_cast<size_t>(a)] = (unit - s) / r;
    }
  return q;
}

// The entry (i, j) of the form whose outputs are the quantities `out` in terms of `in` (indices
// into PortMap, the sign of each), none where the inputs do not vary independently.
Value FormEntry(const TwoPort &t, std::array<int, 2> out, std::array<int, 2> in, std::array<double, 2> inSign,
                int i, int j) {
  const auto q = PortMap(t);
  // Inputs x = M a, outputs y = N a: y = N M^-1 x.
  std::array<std::array<Cd, 2>, 2> m{}, n{};
  for (int k = 0; k < 2; ++k)
    for (int a = 0; a < 2; ++a) {
      m[static_cast<size_t>(k)][static_cast<size_t>(a)] =
          inSign[static_cast<size_t>(k)] *
          q[static_cast<size_t>(in[static_cast<size_t>(k)])][static_cast<size_t>(a)];
      n[static_cast<size_t>(k)][static_cast<size_t>(a)] =
          q[static_cast<size_t>(out[static_cast<size_t>(k)])][static_cast<size_t>(a)];
    }
  const Cd det = m[0][0] * m[1][1] - m[0][1] * m[1][0];
  if (std::abs(det) <= 1e-12 * (std::abs(m[0][0] * m[1][1]) + std::abs(m[0][1] * m[1][0])))
    return std::nullopt;
  const std::array<std::array<Cd, 2>, 2> inv{
      {{m[1][1] / det, -m[0][1] / det}, {-m[1][0] / det, m[0][0] / det}}};
  const auto r = static_cast<size_t>(i - 1), c = static_cast<size_t>(j - 1);
  return n[r][0] * inv[0][c] + n[r][1] * inv[1][c];
}

double OneMinus(Cd z) { return 1.0 - std::norm(z); }

// K and MSG, where S12 S21 is not 0.
std::optional<double> K(const TwoPort &t) {
  const double p = std::abs(t.s12() * t.s21());
  if (p == 0.0)
    return std::nullopt;
  return (1.0 - std::norm(t.s11()) - std::norm(t.s22()) + std::norm(t.delta())) / (2.0 * p);
}

// The simultaneous-match reflection of side 1 (source) or 2 (load).
Value Match(const TwoPort &t, int side) {
  const Cd sa = side == 1 ? t.s11() : t.s22(), sb = side == 1 ? t.s22() : t.s11();
  const std::optional<double> k = K(t);
  // Without transmission one way the match is the pair of the ports' conjugates, where both ports
  // reflect less than they receive.
  if (!k)
    return OneMinus(t.s11()) > 0.0 && OneMinus(t.s22()) > 0.0 ? Value(std::conj(sa)) : std::nullopt;
  if (!(*k > 1.0))
    return std::nullopt;
  const double b = 1.0 + std::norm(sa) - std::norm(sb) - std::norm(t.delta());
  const Cd c = sa - t.delta() * std::conj(sb);
  // (B - sgn(B) sqrt(B^2 - 4 |C|^2)) / 2C, written as 2 conj(C) / (B + sgn(B) sqrt(...)).
  const double root = std::sqrt(b * b - 4.0 * std::norm(c));
  return 2.0 * std::conj(c) / (b + (b >= 0.0 ? root : -root));
}

Value Impedance(Value g) {
  if (!g || *g == 1.0)
    return std::nullopt;
  return kZ0 * (1.0 + *g) / (1.0 - *g);
}
Value Admittance(Value g) {
  if (!g || *g == -1.0)
    return std::nullopt;
  return (1.0 - *g) / (kZ0 * (1.0 + *g));
}

Value Ratio(double num, double den) {
  if (!(den > 0.0))
    return std::nullopt;
  return Cd(num / den);
}

// The output's reflection with a source of reflection g, and the available gain from it.
Cd Gout(const TwoPort &t, Cd g) { return t.s22() + t.s12() * t.s21() * g / (1.0 - t.s11() * g); }
Value AvailableFrom(const TwoPort &t, Cd g) {
  return Ratio(OneMinus(g) * std::norm(t.s21()), std::norm(1.0 - t.s11() * g) * OneMinus(Gout(t, g)));
}

// The noise factor from a source of reflection g.
double FactorAt(const TwoPort &t, Cd g) {
  return t.fmin + 4.0 * t.rn * std::norm(g - t.gopt) / (OneMinus(g) * std::norm(1.0 + t.gopt));
}

// Circles as (centre, (radius, flag)).
struct Circle {
  Cd centre;
  double radius = 0.0, flag = 0.0;
};
using CircleValue = std::optional<Circle>;

// The terminations at side (1 source, 2 load) with which the other port reflects with magnitude q.
CircleValue ReflectionCircle(const TwoPort &t, int side, double q) {
  const Cd sa = side == 1 ? t.s11() : t.s22(), sb = side == 1 ? t.s22() : t.s11();
  const double d = q * q * std::norm(sa) - std::norm(t.delta());
  if (d == 0.0)
    return std::nullopt;
  return Circle{std::conj(q * q * sa - t.delta() * std::conj(sb)) / d,
                q * std::abs(t.s12() * t.s21()) / std::fabs(d), d < 0.0 ? 1.0 : -1.0};
}

// The available-gain circle in the source plane (side 1), the operating-gain one in the load
// plane (side 2), of gain g.
CircleValue GainCircle(const TwoPort &t, int side, double g) {
  if (t.s21() == 0.0)
    return std::nullopt;
  const Cd sa = side == 1 ? t.s11() : t.s22(), sb = side == 1 ? t.s22() : t.s11();
  const double gn = g / std::norm(t.s21()), p12 = std::abs(t.s12() * t.s21());
  const double twoKP = 1.0 - std::norm(t.s11()) - std::norm(t.s22()) + std::norm(t.delta());
  const double radicand = 1.0 - twoKP * gn + p12 * p12 * gn * gn;
  const double den = 1.0 + gn * (std::norm(sa) - std::norm(t.delta()));
  if (radicand < 0.0 || den == 0.0)
    return std::nullopt;
  return Circle{gn * std::conj(sa - t.delta() * std::conj(sb)) / den, std::sqrt(radicand) / std::fabs(den)};
}

// The conjugate of what the port at the other side sees with the termination g at `side`.
Cd Seen(const TwoPort &t, int side, Cd g) {
  const Cd sa = side == 1 ? t.s11() : t.s22(), sb = side == 1 ? t.s22() : t.s11();
  return std::conj(sb + t.s12() * t.s21() * g / (1.0 - sa * g));
}

// The circle through three points.
CircleValue Through(Cd a, Cd b, Cd c) {
  const Cd ab = b - a, ac = c - a;
  const double d = 2.0 * (ab.real() * ac.imag() - ab.imag() * ac.real());
  if (std::abs(d) <= 1e-12 * std::norm(ab) * std::abs(ac))
    return std::nullopt;
  const Cd centre = a + Cd(ac.imag() * std::norm(ab) - ab.imag() * std::norm(ac),
                           ab.real() * std::norm(ac) - ac.real() * std::norm(ab)) /
                            d;
  return Circle{centre, std::abs(a - centre)};
}

// A circle at `side` seen from the other port: the circle through the images of three of its
// points (its image is a line where the circle meets the pole).
CircleValue Image(const TwoPort &t, int side, CircleValue c) {
  if (!c)
    return std::nullopt;
  const Cd sa = side == 1 ? t.s11() : t.s22(), sb = side == 1 ? t.s22() : t.s11();
  // Without transmission one way the other port sees its own reflection: the circle's image is a
  // point.
  if (t.s12() * t.s21() == 0.0)
    return Circle{std::conj(sb), 0.0};
  if (sa != 0.0 && std::abs(std::abs(1.0 / sa - c->centre) - c->radius) <= 1e-9 * c->radius)
    return std::nullopt;
  std::array<Cd, 3> p;
  for (int k = 0; k < 3; ++k)
    p[static_cast<size_t>(k)] = Seen(t, side, c->centre + std::polar(c->radius, 2.0 * common::kPi * k / 3.0));
  return Through(p[0], p[1], p[2]);
}

// The point of the gain circle towards p, seen from the other port.
struct Point {
  Cd at, seen;
};
std::optional<Point> TowardsP(const TwoPort &t, int side, CircleValue c, Cd p) {
  if (!c)
    return std::nullopt;
  const Cd dir = p - c->centre;
  const Cd at = c->centre + c->radius * (dir == 0.0 ? Cd(1.0) : dir / std::abs(dir));
  return Point{at, Seen(t, side, at)};
}

// The terminations whose mismatch factor against the reflection rho is m.
CircleValue Mismatch(Cd rho, double m) {
  const double room = OneMinus(rho);
  if (!(room > 0.0) || !(m > 0.0 && m <= 1.0))
    return std::nullopt;
  const double den = 1.0 - (1.0 - m) * std::norm(rho);
  return Circle{m * std::conj(rho) / den, std::sqrt(1.0 - m) * room / den};
}

CircleValue NoiseCircle(const TwoPort &t, double f) {
  if (!(f >= t.fmin) || !(t.rn > 0.0))
    return std::nullopt;
  const double n = (f - t.fmin) * std::norm(1.0 + t.gopt) / (4.0 * t.rn);
  return Circle{t.gopt / (1.0 + n), std::sqrt(n * n + n * OneMinus(t.gopt)) / (1.0 + n)};
}

// The circle family's centre (part 1) or (radius, flag) (part 2).
Value Part(CircleValue c, int part) {
  if (!c)
    return std::nullopt;
  return part == 1 ? c->centre : Cd(c->radius, c->flag);
}

// The closed form of a response code (with its ports) of the two-port; false for a code the test
// has none for.
bool Truth(const TwoPort &t, const Asked &a, const Params &pr, Value &out) {
  const int i = a.portI, j = a.portJ;
  const bool forward = t.s21() != 0.0; // noise figures refer the noise to the input through it
  const auto noise = [&](Value v) { return forward ? v : std::nullopt; };
  // Quantities of PortMap: V1 0, V2 1, I1 2, I2 3.
  switch (a.code) {
  case kCodeAbcd:
    out = FormEntry(t, {0, 2}, {1, 3}, {1.0, -1.0}, i, j);
    return true;
  case kCodeH:
    out = FormEntry(t, {0, 3}, {2, 1}, {1.0, 1.0}, i, j);
    return true;
  case kCodeG:
    out = FormEntry(t, {2, 1}, {0, 3}, {1.0, 1.0}, i, j);
    return true;
  case kCodeZin:
    out = Impedance(t.s11());
    return true;
  case kCodeZout:
    out = Impedance(t.s22());
    return true;
  case kCodeYin:
    out = Admittance(t.s11());
    return true;
  case kCodeYout:
    out = Admittance(t.s22());
    return true;
  case kCodeUpg: {
    // Mason's U = |S21 - S12|^2 / (det(I - S S^H) + |S21 - S12|^2).
    const double d = (OneMinus(t.s11()) - std::norm(t.s12())) * (OneMinus(t.s22()) - std::norm(t.s21())) -
                     std::norm(t.s11() * std::conj(t.s21()) + t.s12() * std::conj(t.s22()));
    const double num = std::norm(t.s21() - t.s12());
    out = d + num == 0.0 ? std::nullopt : Value(num / (d + num));
    return true;
  }
  case kCodeGa:
    out = Ratio(std::norm(t.s21()), OneMinus(t.s22()));
    return true;
  case kCodeGp:
    out = Ratio(std::norm(t.s21()), OneMinus(t.s11()));
    return true;
  case kCodeGt:
    out = std::norm(t.s21());
    return true;
  case kCodeGms:
  case kCodeGml:
    out = Match(t, a.code == kCodeGms ? 1 : 2);
    return true;
  case kCodeZms:
  case kCodeZml:
    out = Impedance(Match(t, a.code == kCodeZms ? 1 : 2));
    return true;
  case kCodeYms:
  case kCodeYml:
    out = Admittance(Match(t, a.code == kCodeYms ? 1 : 2));
    return true;
  case kCodeK:
    out = K(t) ? Value(*K(t)) : std::nullopt;
    return true;
  case kCodeMsg:
    out = K(t) ? Value(std::abs(t.s21() / t.s12())) : std::nullopt;
    return true;
  case kCodeGmax: {
    const std::optional<double> k = K(t);
    const double b1 = 1.0 + std::norm(t.s11()) - std::norm(t.s22()) - std::norm(t.delta());
    // MSG (K -+ sqrt(K^2 - 1)) by the sign of B1, the smaller root as 1 / (K + sqrt(K^2 - 1)).
    const auto big = [](double k) { return k + std::sqrt(k * k - 1.0); };
    if (k)
      out = *k <= 1.0 ? std::abs(t.s21() / t.s12())
                      : std::abs(t.s21() / t.s12()) * (b1 > 0.0 ? 1.0 / big(*k) : big(*k));
    else if (t.s21() == 0.0)
      out = 0.0;
    else
      out = OneMinus(t.s11()) > 0.0 && OneMinus(t.s22()) > 0.0
                ? Value(std::norm(t.s21()) / (OneMinus(t.s11()) * OneMinus(t.s22())))
                : std::nullopt;
    return true;
  }
  case kCodeBi:
    out = 1.0 + std::norm(t.s11()) - std::norm(t.s22()) - std::norm(t.delta());
    return true;
  case kCodeGfmn: {
    const Value ga = AvailableFrom(t, t.gopt);
    out = noise(ga ? Value(10.0 * std::log10(ga->real())) : std::nullopt);
    return true;
  }
  case kCodeFmin:
    out = noise(t.fmin);
    return true;
  case kCodeNf:
    out = noise(FactorAt(t, 0.0));
    return true;
  case kCodeNt:
    out = noise((FactorAt(t, 0.0) - 1.0) * kT0);
    return true;
  case kCodeRn:
    out = noise(t.rn);
    return true;
  case kCodeRnu:
    out = noise(t.rn * kZ0);
    return true;
  case kCodeGopt:
    out = noise(t.gopt);
    return true;
  case kCodeYopt:
    out = noise(Admittance(t.gopt));
    return true;
  case kCodeZopt:
    out = noise(Impedance(t.gopt));
    return true;
  case kCodeVgio:
    out = t.s11() == -1.0 ? std::nullopt : Value(t.s21() / (1.0 + t.s11()));
    return true;
  case kCodeVgsl:
    out = t.s21() / 2.0;
    return true;
  case kCodeVgin:
    out = t.s21();
    return true;
  case kCodeNcCentre:
  case kCodeNcRadius:
    out = noise(Part(NoiseCircle(t, pr.f), a.code - kCodeNc));
    return true;
  case kCodeKcso:
  case kCodeKcsr:
    out = Part(ReflectionCircle(t, 1, 1.0), a.code - kCodeKcs);
    return true;
  case kCodeKclo:
  case kCodeKclr:
    out = Part(ReflectionCircle(t, 2, 1.0), a.code - kCodeKcl);
    return true;
  case kCodeRcsCentre:
  case kCodeRcsRadius:
  case kCodeRclCentre:
  case kCodeRclRadius: {
    // These circles carry no flag.
    const bool source = a.code <= kCodeRcsRadius;
    CircleValue c = ReflectionCircle(t, source ? 1 : 2, pr.q);
    if (c)
      c->flag = 0.0;
    out = Part(c, a.code - (source ? kCodeRcs : kCodeRcl));
    return true;
  }
  case kCodeGacsCentre:
  case kCodeGacsRadius:
    out = Part(GainCircle(t, 1, pr.g), a.code - kCodeGacs);
    return true;
  case kCodeGpclCentre:
  case kCodeGpclRadius:
    out = Part(GainCircle(t, 2, pr.g), a.code - kCodeGpcl);
    return true;
  case kCodeGaclCentre:
  case kCodeGaclRadius:
    out = Part(Image(t, 1, GainCircle(t, 1, pr.g)), a.code - kCodeGacl);
    return true;
  case kCodeGpcsCentre:
  case kCodeGpcsRadius:
    out = Part(Image(t, 2, GainCircle(t, 2, pr.g)), a.code - kCodeGpcs);
    return true;
  case kCodeRhos:
  case kCodeRhol: {
    const int side = a.code == kCodeRhos ? 2 : 1;
    const std::optional<Point> p = TowardsP(t, side, GainCircle(t, side, pr.g), pr.p);
    out = p ? Value(p->seen) : std::nullopt;
    return true;
  }
  case kCodeMcsCentre:
  case kCodeMcsRadius:
  case kCodeMclCentre:
  case kCodeMclRadius: {
    const bool source = a.code <= kCodeMcsRadius;
    const int side = source ? 2 : 1;
    const std::optional<Point> p = TowardsP(t, side, GainCircle(t, side, pr.g), pr.p);
    // The mismatch against what the other port sees of the point: the reflection conj(seen).
    out =
        p ? Part(Mismatch(std::conj(p->seen), pr.m), a.code - (source ? kCodeMcs : kCodeMcl)) : std::nullopt;
    return true;
  }
  default:
    return false;
  }
}

// Within the tolerance of the closed form: relative to the value; a gain in dB as its ratio; an
// immittance of a termination (the simultaneous match, the optimum noise source) as the
// reflection it stands for (within 1e-6 of the unit circle's radius), which may lie near a short
// or an open.
bool Close(int32_t code, Cd have, Cd want) {
  const auto relative = [](Cd a, Cd b, double floor = 1e-30) {
    return std::abs(a - b) <= kTolerance * std::max(std::abs(b), floor);
  };
  switch (code) {
  case kCodeGfmn:
    return relative(std::pow(10.0, have.real() / 10.0), std::pow(10.0, want.real() / 10.0));
  case kCodeYms:
  case kCodeYml:
  case kCodeYopt:
    return relative((1.0 - kZ0 * have) / (1.0 + kZ0 * have), (1.0 - kZ0 * want) / (1.0 + kZ0 * want), 1.0);
  case kCodeZms:
  case kCodeZml:
  case kCodeZopt:
    return relative((have - kZ0) / (have + kZ0), (want - kZ0) / (want + kZ0), 1.0);
  default:
    return relative(have, want);
  }
}

// Every name of the response catalogue that needs two ports (its two-port noise and two-port
// figures, but the probe map, which needs a probe element), as the codes the route takes: a
// circle family as its centre and its (radius, flag) codes.
std::vector<Asked> TwoPortNames() {
  std::vector<Asked> asked;
  for (const dm::CatalogRow &row : dm::responseCatalog()) {
    if (row.id == -1)
      break;
    if ((row.cls != dm::kClassTwoPortNoise && row.cls != dm::kClassTwoPortFigure) || row.id == kCodeMaps)
      continue;
    const bool family = row.form == dm::kFormCircle || row.form == dm::kFormRegion;
    if (row.id == kCodeAbcd || row.id == kCodeH || row.id == kCodeG) {
      for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= 2; ++j)
          asked.push_back({row.id, i, j});
    } else if (family) {
      asked.push_back({row.id + 1});
      asked.push_back({row.id + 2});
    } else {
      asked.push_back({row.id});
    }
  }
  return asked;
}

// ---------------------------------------------------------------------------------------------
// Random two-ports: generic ones, active ones, one-way ones (unilateral, or transmitting nothing
// forward), ports reflecting all but everything with a weak coupling, and all but reciprocal ones.

TwoPort RandomTwoPort(std::mt19937 &rng, int kind) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const auto polar = [&](double lo, double hi) {
    return Word(std::polar(lo + (hi - lo) * u(rng), 2.0 * common::kPi * (u(rng) - 0.5)));
  };
  TwoPort t;
  for (Cd &v : t.s)
    v = polar(0.0, 0.95);
  switch (kind) {
  case 1: // active
    t.s[2] = polar(1.0, 10.0);
    break;
  case 2: // unilateral
    t.s[1] = 0.0;
    t.s[2] = polar(0.1, 5.0);
    break;
  case 3: // nothing forward
    t.s[2] = 0.0;
    break;
  case 4: { // both ports reflecting all but everything, a weak coupling
    const double e1 = std::pow(10.0, -2.0 - 2.0 * u(rng)), e2 = std::pow(10.0, -2.0 - 2.0 * u(rng));
    t.s[0] = Word(-(1.0 - e1) * std::exp(Cd(0.0, 0.01 * (u(rng) - 0.5))));
    t.s[3] = Word(-(1.0 - e2) * std::exp(Cd(0.0, 0.01 * (u(rng) - 0.5))));
    t.s[1] = polar(1e-5, 1e-4);
    t.s[2] = polar(1e-5, 1e-4);
    break;
  }
  case 5: // all but reciprocal
    t.s[1] = Word(t.s[2] * (1.0 + Cd(1e-4 * (u(rng) - 0.5), 1e-4 * (u(rng) - 0.5))));
    break;
  default:
    break;
  }
  t.fmin = Word(std::pow(10.0, Word(1.0 + 2.0 * u(rng)) / 10.0));
  t.gopt = polar(0.0, 0.8);
  t.rn = Word(0.05 + 1.5 * u(rng));
  return t;
}

// The two-port exchange file of t at 1 GHz: S in real and imaginary parts, the noise row as the
// minimum noise figure in dB, the optimum reflection in magnitude and angle and Rn / 50.
std::string ExchangeFile(const TwoPort &t, double &fminDb, double &goptMag, double &goptAng) {
  std::ostringstream f;
  f << "# GHZ S RI R 50\n1";
  for (const int k : {0, 2, 1, 3})
    f << " " << Num(t.s[static_cast<size_t>(k)].real()) << " " << Num(t.s[static_cast<size_t>(k)].imag());
  fminDb = Word(10.0 * std::log10(t.fmin));
  goptMag = Word(std::abs(t.gopt));
  goptAng = Word(std::arg(t.gopt) * 180.0 / common::kPi);
  f << "\n1 " << Num(fminDb) << " " << Num(goptMag) << " " << Num(goptAng) << " " << Num(t.rn) << "\n";
  return f.str();
}

// 300 random measured two-ports: every two-port name of the catalogue within 1e-6 (relative) of
// its closed form from the file's S and noise parameters, UNDEFINED exactly where the form does
// not exist (some gains, matches and circles of one-way and active two-ports; every noise figure
// of a two-port that transmits nothing forward).
TEST(TwoPortFigures, EveryNameEqualsItsClosedForm) {
  std::mt19937 rng(20240611);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const std::vector<Asked> names = TwoPortNames();
  int failed = 0, undefined = 0, compared = 0;
  std::map<int32_t, int> perCode;
  for (int n = 0; n < 300; ++n) {
    TwoPort t = RandomTwoPort(rng, n % 6);
    double fminDb = 0.0, mag = 0.0, ang = 0.0;
    const std::string data = ExchangeFile(t, fminDb, mag, ang);
    // The noise parameters as the engine takes them from the noise row, into single-precision
    // words: Fmin as a ratio, the optimum's real and imaginary parts, Rn in ohms.
    t.fmin = Word(std::pow(10.0, fminDb / 10.0));
    t.gopt = Word(std::polar(mag, ang * common::kPi / 180.0));
    t.rn = Word(t.rn * kZ0) / kZ0;
    Params pr;
    pr.g = Word(std::max(std::norm(t.s21()), 1e-3) * (0.2 + 1.5 * u(rng)));
    pr.p = Word(std::polar(u(rng), 2.0 * common::kPi * u(rng)));
    pr.m = Word(0.3 + 0.7 * u(rng));
    pr.q = Word(0.2 + 1.3 * u(rng));
    pr.f = Word(t.fmin * (1.0 + u(rng)));
    std::vector<Asked> asked = names;
    for (Asked &a : asked) {
      a.p1 = static_cast<float>(a.code >= kCodeNc && a.code <= kCodeNcRadius     ? pr.f
                                : a.code >= kCodeRcs && a.code <= kCodeRclRadius ? pr.q
                                                                                 : pr.g);
      a.p2 = static_cast<float>(pr.p.real());
      a.p3 = static_cast<float>(pr.p.imag());
      a.p4 = static_cast<float>(pr.m);
    }
    lintest::EngineRun run = lintest::Run(Scratch(),
                                          "blk\n  two 1 2 dev\n  t: 2por 1 2\nend\nfreq\n  1ghz\nend\n"
                                          "data\n  dev: file=dev.s2p\nend\n",
                                          {{"dev.s2p", data}});
    ASSERT_TRUE(run.ok) << data;
    const auto got = lintest::Responses(cGetCktIndex("t"), asked, run.freq);
    const auto gopt = static_cast<size_t>(
        std::find_if(asked.begin(), asked.end(), [](const Asked &a) { return a.code == kCodeGopt; }) -
        asked.begin());
    std::string report;
    for (size_t r = 0; r < asked.size(); ++r) {
      Value want;
      ASSERT_TRUE(Truth(t, asked[r], pr, want)) << "no closed form for response code " << asked[r].code;
      const Cd have = got[0][r];
      const bool none = have.real() == kNoValue;
      ++perCode[asked[r].code];
      if (!want) {
        ++undefined;
        if (!none)
          report += "code " + std::to_string(asked[r].code) + ": " + Num(have.real()) + " " +
                    Num(have.imag()) + " where none exists\n";
        continue;
      }
      ++compared;
      if (!none && Close(asked[r].code, have, *want))
        continue;
      // The available gain at the optimum source moves with the optimum where the output reflects
      // all but everything: the engine's optimum (its GOPT checked above) gives it as well.
      if (!none && asked[r].code == kCodeGfmn) {
        const Value atEngine = AvailableFrom(t, got[0][gopt]);
        if (atEngine && Close(kCodeGfmn, have, 10.0 * std::log10(atEngine->real())))
          continue;
      }
      std::ostringstream line;
      line.precision(10);
      line << "code " << asked[r].code << " (" << asked[r].portI << asked[r].portJ << "): " << have
           << " against " << *want << "\n";
      report += line.str();
    }
    if (!report.empty() && ++failed <= 3)
      ADD_FAILURE() << "two-port " << n << " (kind " << n % 6 << "), g " << pr.g << " p " << pr.p << " m "
                    << pr.m << " q " << pr.q << " f " << pr.f << ":\n"
                    << data << report;
  }
  EXPECT_EQ(failed, 0);
  EXPECT_GT(undefined, 300) << "values that do not exist";
  EXPECT_GT(compared, 300 * 40);
}

// Random circuits of one, three and four ports: every two-port name of the catalogue is refused
// by the route's check, and the route itself leaves its slots as they were, with a message.
TEST(TwoPortFigures, OtherPortCountsRefuseEveryName) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const std::vector<Asked> names = TwoPortNames();
  for (int n = 0; n < 30; ++n) {
    const int ports = std::array{1, 3, 4}[static_cast<size_t>(n % 3)];
    std::string text = "blk\n";
    for (int p = 1; p <= ports; ++p) {
      text += "  res " + std::to_string(p) + " 0 r=" + Num(Word(10.0 + 200.0 * u(rng))) + "\n";
      if (p > 1)
        text += "  cap " + std::to_string(p - 1) + " " + std::to_string(p) +
                " c=" + Num(Word(1e-12 * (0.1 + u(rng)))) + "\n";
    }
    text += "  t: " + std::to_string(ports) + "por";
    for (int p = 1; p <= ports; ++p)
      text += " " + std::to_string(p);
    text += "\nend\nfreq\n  1ghz 2ghz\nend\n";
    lintest::EngineRun run = lintest::Run(Scratch(), text);
    ASSERT_TRUE(run.ok) << text;
    const int32_t index = cGetCktIndex("t");
    for (const Asked &a : names) {
      for (const auto &[i, j] : {std::pair{1, 1}, std::pair{a.portI, a.portJ}}) {
        EXPECT_NE(BadResp(index, a.code, i, j), 0) << a.code << " on " << ports << " ports";
        Asked one = a;
        one.portI = std::min(i, ports);
        one.portJ = std::min(j, ports);
        const Cd untouched(-123.0, 45.0);
        const size_t said = lintest::Messages().size();
        const auto got = lintest::Responses(index, {one}, run.freq, untouched);
        for (const auto &point : got)
          EXPECT_EQ(point[0], untouched) << a.code << " on " << ports << " ports";
        EXPECT_GT(lintest::Messages().size(), said) << a.code;
      }
    }
  }
}

} // namespace
