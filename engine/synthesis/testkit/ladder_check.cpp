/*
 * Computes the two-port response of a ladder of lumped elements, lines and transformers, and
 * builds such ladders from three representations of a network. Each builder lists the elements
 * from source to load, with lumped values in pF or nH and each line as an angle at a reference
 * frequency, so one set of formulas serves them all. The response multiplies the elements' chain
 * matrices in that order and then brings in the two terminations. No state is kept between calls,
 * and a network that cannot be read comes back as an empty optional.
 */
#include "engine/synthesis/testkit/ladder_check.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <string>

#include "common/numeric/constants.h"

namespace qjeng {
namespace {

using cplx = std::complex<double>;
using Chain = std::array<cplx, 4>;

// Row-major 2 by 2 product. The order matters: x is the part nearer the source, y the part behind
// it.
Chain Multiply(const Chain &x, const Chain &y) {
  return {x[0] * y[0] + x[1] * y[2], x[0] * y[1] + x[1] * y[3], x[2] * y[0] + x[3] * y[2],
          x[2] * y[1] + x[3] * y[3]};
}

Chain SeriesZ(cplx z) { return {1.0, z, 0.0, 1.0}; }
Chain ShuntY(cplx y) { return {1.0, 0.0, y, 1.0}; }

// The number behind the first occurrence of key ("L=", "R2=" ...) in line, case ignored.
std::optional<double> NumberAfter(std::string_view line, std::string_view key) {
  // Capitals are made in the copy of the line, not in the key, so callers must pass the key in
  // capitals.
  std::string upper(line);
  for (char &c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const size_t at = upper.find(key);
  if (at == std::string::npos)
    return std::nullopt;
  size_t p = at + key.size();
  // from_chars does not skip leading blanks, and the written files pad their numbers after the
  // "=".
  while (p < upper.size() && upper[p] == ' ')
    ++p;
  double v = 0.0;
  const auto [end, ec] = std::from_chars(upper.data() + p, upper.data() + upper.size(), v);
  // Parsing stops at the first character that cannot belong to the number, so "6.7000NH" gives 6.7
  // with the unit left over. A text such as "x.5" gives no number, and a parsed infinity or NaN is
  // turned away as well.
  if (ec != std::errc() || end == upper.data() + p || !std::isfinite(v))
    return std::nullopt;
  return v;
}

// The fields are views into line, so they are valid just as long as the text behind it.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])))
      ++i;
    const size_t start = i;
    while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])))
      ++i;
    if (i > start)
      out.push_back(line.substr(start, i - start));
  }
  return out;
}

bool SameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// One element line of a block; nothing for a line that is no element; false in ok for an element
// line that cannot be read.
std::optional<LadderElement> ElementLine(std::string_view line, bool &ok) {
  const std::vector<std::string_view> f = Fields(line);
  if (f.size() < 3)
    return std::nullopt;
  const std::string_view name = f[0];
  // Ground as the second node makes the element a shunt one: "CAP 3 0" is a shunt capacitor, "IND
  // 1 2" a series inductor.
  const bool shunt = f[2] == "0";
  LadderElement e;
  std::optional<double> v;
  if (SameWord(name, "IND")) {
    e.code = shunt ? kCodeLP : kCodeLS;
    v = NumberAfter(line, "L=");
  } else if (SameWord(name, "CAP")) {
    e.code = shunt ? kCodeCP : kCodeCS;
    v = NumberAfter(line, "C=");
  } else if (SameWord(name, "OST") || SameWord(name, "SST") || SameWord(name, "KEZ")) {
    // A unit element has one code whichever nodes it joins; the two stub kinds split into series
    // and shunt like the lumped elements.
    e.code = SameWord(name, "KEZ")   ? kCodeUE
             : SameWord(name, "OST") ? (shunt ? kCodeOP : kCodeOS)
                                     : (shunt ? kCodeSP : kCodeSS);
    v = NumberAfter(line, "Z=");
    const std::optional<double> angle = NumberAfter(line, "E="), ref = NumberAfter(line, "F=");
    // A line without a positive reference frequency has no defined length at other frequencies, so
    // the whole text is rejected instead of the line being skipped.
    if (!angle || !ref || *ref <= 0.0) {
      ok = false;
      return std::nullopt;
    }
    e.angleDeg = *angle;
    e.refGHz = *ref;
  } else if (SameWord(name, "TRF")) {
    e.code = kCodeTRF;
    v = NumberAfter(line, "N=");
  } else {
    return std::nullopt;
  }
  if (!v) {
    ok = false;
    return std::nullopt;
  }
  e.value = *v;
  return e;
}

} // namespace

std::array<std::complex<double>, 4> LadderElementChain(const LadderElement &e, double fGHz) {
  const cplx j(0.0, 1.0);
  const double w = 2.0 * common::kPi * fGHz * 1e9;
  // Electrical length grows in proportion to frequency: 90 degrees at 2 GHz is 45 degrees at 1
  // GHz. Elements without a reference get 0, which their formulas below do not use.
  const double theta = e.refGHz > 0.0 ? e.angleDeg * (fGHz / e.refGHz) * common::kPi / 180.0 : 0.0;
  switch (e.code) {
  case kCodeCS:
    // The frequency must not be zero here: a series capacitor and a shunt inductor both divide by
    // w.
    return SeriesZ(1.0 / (j * w * e.value * 1e-12));
  case kCodeLS:
    return SeriesZ(j * w * e.value * 1e-9);
  case kCodeCP:
    return ShuntY(j * w * e.value * 1e-12);
  case kCodeLP:
    return ShuntY(1.0 / (j * w * e.value * 1e-9));
  case kCodeOS:
    return SeriesZ(-j * e.value / std::tan(theta));
  case kCodeSS:
    return SeriesZ(j * e.value * std::tan(theta));
  case kCodeOP:
  case kCodeDOP:
    return ShuntY(j * std::tan(theta) / e.value);
  case kCodeSP:
    return ShuntY(-j / (e.value * std::tan(theta)));
  case kCodeUE:
  // The doubled length is already in the element's angle, so the plain line formula serves both
  // codes.
  case kCodeDUE:
    return {std::cos(theta), j * e.value * std::sin(theta), j * std::sin(theta) / e.value, std::cos(theta)};
  case kCodeTRF:
    return {e.value, 0.0, 0.0, 1.0 / e.value};
  default:
    // An unknown code yields the identity matrix, which leaves the ladder's response unchanged.
    return {1.0, 0.0, 0.0, 1.0};
  }
}

LadderResponse LadderAt(const Ladder &ladder, double fGHz) {
  // Starts from the identity and multiplies on the right, which keeps elements[0] next to the
  // source.
  Chain m{1.0, 0.0, 0.0, 1.0};
  for (const LadderElement &e : ladder.elements)
    m = Multiply(m, LadderElementChain(e, fGHz));
  const double rs = ladder.rs, rl = ladder.rl;
  // Common denominator of both scattering terms. With no elements and 50 ohms at both ends it is
  // 50 + 50 = 100, so s21 is 2 * 50 / 100 = 1, s11 is 0 and zin is 50.
  const cplx den = m[0] * rl + m[1] + m[2] * rs * rl + m[3] * rs;
  LadderResponse r;
  r.s21 = 2.0 * std::sqrt(rs * rl) / den;
  r.s11 = (m[0] * rl + m[1] - m[2] * rs * rl - m[3] * rs) / den;
  r.zin = (m[0] * rl + m[1]) / (m[2] * rl + m[3]);
  return r;
}

std::optional<Ladder> LadderFromSaved(const SavedNetwork &saved) {
  if (saved.at(1).Code != kCodeRS)
    return std::nullopt;
  Ladder l;
  l.rs = saved.at(1).Value;
  for (int32_t k = 2; k <= kSavedEntries; ++k) {
    const SavedEntry &s = saved.at(k);
    if (s.Code == kCodeRL) {
      l.rl = s.Value;
      return l;
    }
    // Before the load, a second source or a code that does not belong in a saved network voids the
    // whole ladder.
    if (!IsSavedCode(s.Code) || s.Code == kCodeRS)
      return std::nullopt;
    LadderElement e{s.Code, s.Value, 0.0, 0.0};
    // A saved line holds a physical length, which turns into degrees at 1 GHz; 1000 mils become
    // 30.5011 degrees.
    if (IsLineCode(s.Code)) {
      e.angleDeg = kDegreesPerGhzMil * s.LengthMils;
      e.refGHz = 1.0;
    }
    l.elements.push_back(e);
  }
  return std::nullopt;
}

std::optional<Ladder> LadderFromWork(const SynNet &net) {
  Ladder l;
  l.rs = net.spec.RS;
  // The design's line angle applies at one band edge: F1 for a highpass, F2 for the other
  // topologies.
  const double ref = net.spec.Topology == topology::kHighpass ? net.spec.F1 : net.spec.F2;
  for (int32_t i = 1; i <= kWorkEntries; ++i) {
    const int32_t code = net.WorkCode[static_cast<size_t>(i - 1)];
    const double v = net.WorkValue[static_cast<size_t>(i - 1)];
    if (code == kCodeRL) {
      l.rl = v;
      return l;
    }
    if (code == kCodeNone || code == kCodeRS)
      return std::nullopt;
    LadderElement e{code, v, 0.0, 0.0};
    // Lumped elements and the transformer have no length. The other codes share the design angle,
    // doubled for a double unit element: 30 degrees become 60.
    if (code != kCodeTRF && !IsLumpedCode(code)) {
      e.angleDeg = net.spec.LineAngle * (code == kCodeDUE ? 2.0 : 1.0);
      e.refGHz = ref;
    }
    l.elements.push_back(e);
  }
  return std::nullopt;
}

std::optional<Ladder> LadderFromCircuitText(std::string_view text) {
  Ladder l;
  std::vector<LadderElement> block, source;
  std::optional<double> rs, rl;
  bool inBlock = false, ok = true;
  size_t start = 0;
  while (start < text.size() && ok) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos)
      end = text.size();
    const std::string_view line = text.substr(start, end - start);
    // Advanced before any continue below, so blank and comment lines cannot stall the loop.
    start = end + 1;
    const std::vector<std::string_view> f = Fields(line);
    if (f.empty() || f[0].starts_with("*"))
      continue;
    if (SameWord(f[0], "BLK")) {
      inBlock = true;
      // Every block starts empty, so elements of the source block do not end up in the two-port or
      // the reverse.
      block.clear();
    } else if (SameWord(f[0], "END")) {
      inBlock = false;
    } else if (inBlock && SameWord(f[0], "SOURCE:")) {
      // Has to be tested before the general label branch, since "SOURCE:" also ends in a colon and
      // would otherwise replace the two-port's elements.
      source = block;
    } else if (inBlock && f[0].size() >= 2 && f[0].back() == ':') {
      l.elements = block;
    } else if (inBlock && SameWord(f[0], "RES")) {
      rs = NumberAfter(line, "R=");
    } else if (inBlock) {
      std::optional<LadderElement> e = ElementLine(line, ok);
      if (e)
        block.push_back(*e);
    } else if (SameWord(f[0], "PRI")) {
      // A request with "Z1=SOURCE" holds no "R1=", and then the resistance from the source block's
      // RES line stays in force.
      if (const std::optional<double> r1 = NumberAfter(line, "R1="))
        rs = r1;
      rl = NumberAfter(line, "R2=");
    }
  }
  if (!ok || !rs || !rl || *rs <= 0.0 || *rl <= 0.0)
    return std::nullopt;
  // Elements of the source block lie between the source resistance and the two-port, so they go in
  // front, wherever their block stands in the text.
  l.elements.insert(l.elements.begin(), source.begin(), source.end());
  l.rs = *rs;
  l.rl = *rl;
  return l;
}

} // namespace qjeng
