// N-port data elements: the record of the current frequency from the compiled circuit, its
// statistical perturbation, the conversion to the wanted form and the terminal arrangement; the
// measured two-port noise and the move of the common terminal.
#include "engine/elements/nport_data.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <string>

#include "common/current_element.h"
#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/keyed_stores.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/core/seams/optim.h"
#include "engine/core/services/urand.h"
#include "engine/elements/elm_lib.h"
#include "engine/elements/elm_models.h"
#include "engine/elements/elm_noise.h"
#include "engine/input/elements/element_types.h"
#include "engine/input/reader.h"
#include "engine/network/element_matrix.h"
#include "engine/network/matconv.h"
#include "engine/network/matrix_kind.h"
#include "linephys/coupled_line_admittance.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

constexpr int32_t kSet = 2;                 // an option word that is set
constexpr float kShortY = 1e16f;            // the admittance of a zero-frequency short
constexpr float kAngle180 = 179.9999f;      // an exact 180 degrees is read as this
constexpr int32_t kMaxPairs = 10000;        // normal pairs drawn before a bounded draw fails
constexpr int32_t kTableModePorts = 5;      // from this port count the data lie in a keyed table
constexpr int32_t kNoiseRecordsPerFreq = 4; // toleranced noise values, records t0 + 6 m
constexpr int32_t kNoiseRecordStride = 6;

// What NPdata read last, for TwoNoi.
struct LastData {
  int32_t k = 0;
  int32_t n = 0;
};
LastData gLast;

void fail(std::string_view routine, int32_t key) { reportElementError(routine, key); }
void missing() { fail("NPdata", mk::kNPortDataMissing); }

// Whether words first..first+count-1 of the compiled circuit exist.
bool inStore(int64_t first, int64_t count) {
  return first >= 1 && first + count - 1 <= kCompiledCircuitWords;
}
double word(int32_t i) { return static_cast<double>(circuit().at(i)); }
int32_t intWord(int32_t i) { return static_cast<int32_t>(std::lround(word(i))); }

// The first frequency record of the data set at k (n ports), or 0 when it cannot exist.
int32_t recordsStart(int32_t k) {
  const int32_t stats = intWord(k + 3);
  return stats != 0 ? stats : k + kNPortHeaderWords;
}

// Matrix kind of a data or wanted form: 1 S, 2 Y, 3 Z, 6 chain.
int32_t kindOfForm(int32_t f) {
  switch (f) {
  case 1:
    return kKindS;
  case 2:
    return kKindY;
  case 3:
    return kKindZ;
  default:
    return kKindChain;
  }
}

void clearBlock(int32_t n) {
  ElementMatrix &em = elementMatrix();
  for (int32_t j = 1; j <= n; ++j)
    for (int32_t i = 1; i <= n; ++i) {
      em.Y(i, j) = 0.0;
      em.C(i, j) = 0.0;
    }
}

// The elements at zero frequency with an option set.
void zeroFrequency(bool floating, int32_t n, bool so, bool ss, bool shs) {
  ElementMatrix &em = elementMatrix();
  clearBlock(std::min(2 * n, kMatDim));
  const Cplx y = ss && !so ? Cplx(static_cast<double>(kShortY)) : Cplx(0.0);
  if (!floating) {
    if (n == 1) {
      em.kind = -1;
      em.Y(1, 1) = y;
      return;
    }
    em.nTerm = n;
    em.kind = 0;
    for (int32_t i = 2; ss && i <= n; ++i)
      linephys::AddNodePair(1, i);
    for (int32_t i = 1; shs && i <= n; ++i)
      linephys::AddNodePair(i, n + 1);
    return;
  }
  em.kind = 0;
  em.nTerm = 2 * n;
  if (n == 1) {
    em.Y(1, 1) = y;
    em.Y(2, 2) = y;
    em.Y(1, 2) = -y;
    em.Y(2, 1) = -y;
    return;
  }
  for (int32_t i = 2; ss && i <= n; ++i) {
    linephys::AddNodePair(1, i);
    linephys::AddNodePair(n + 1, n + i);
  }
  for (int32_t i = 1; shs && i <= n; ++i)
    linephys::AddNodePair(i, i + n);
}

// The format code and the 2n^2 values of the current frequency: from the compiled circuit, or in
// table mode from column i of the keyed table. False (refused) when they are not there.
bool fetchRecord(bool table, int32_t k, int32_t n, int32_t i, double &code, std::span<double> values) {
  const int32_t count = 2 * n * n;
  if (table) {
    // The key of a large data set's table is the first word of its data.
    const int32_t key = intWord(k + kNPortHeaderWords);
    uint32_t w = 0;
    int32_t status = 0;
    dtab_get_header(key, i, w, status);
    if (status != 0)
      return false;
    code = static_cast<double>(WordReal(w));
    for (int32_t r = 1; r <= count; ++r) {
      dtab_get(key, i, r, w, status);
      if (status != 0)
        return false;
      values[static_cast<size_t>(r - 1)] = static_cast<double>(WordReal(w));
    }
    return true;
  }
  const int64_t pos = static_cast<int64_t>(recordsStart(k)) + static_cast<int64_t>(i - 1) * (count + 1);
  if (!inStore(pos, count + 1))
    return false;
  code = word(static_cast<int32_t>(pos));
  for (int32_t r = 1; r <= count; ++r)
    values[static_cast<size_t>(r - 1)] = word(static_cast<int32_t>(pos) + r);
  return true;
}

// A bounded draw from a toleranced record: uniform for codes below 3, else the first normal deviate
// of a pair that lies in [lo, hi]. False when no pair lands there.
bool boundedDraw(int32_t d, double lo, double hi, double &x) {
  if (d < 3) {
    x = lo + (hi - lo) * StatUniform();
    return true;
  }
  for (int32_t i = 0; i < kMaxPairs; ++i) {
    double a = 0.0, b = 0.0;
    NormalPair(statOpt().statSeed, a, b);
    if (a >= lo && a <= hi)
      return x = a, true;
    if (b >= lo && b <= hi)
      return x = b, true;
  }
  return false;
}

// Y of the terminal n + 1 that the n ports are measured against: zero row and column sums.
void completeReference(Mat23 &m, int32_t n) {
  if (n + 1 > kMatDim)
    return;
  Cplx total = 0.0;
  for (int32_t i = 1; i <= n; ++i) {
    Cplx row = 0.0, col = 0.0;
    for (int32_t j = 1; j <= n; ++j) {
      row += m(i, j);
      col += m(j, i);
    }
    m(i, n + 1) = -row;
    m(n + 1, i) = -col;
    total += row;
  }
  m(n + 1, n + 1) = total;
}

// The floating form: port k between terminals k and k + n.
void floatPorts(Mat23 &m, int32_t n) {
  for (int32_t j = 1; j <= n; ++j)
    for (int32_t i = 1; i <= n; ++i) {
      const Cplx v = m(i, j);
      m(i, j + n) = -v;
      m(i + n, j) = -v;
      m(i + n, j + n) = v;
    }
}

} // namespace

bool PerDat(int32_t &ref, int32_t &clamp, double &value) {
  const int32_t at = ref;
  ref += 2;
  if (statSettings().flag() != 1.0f)
    return true;
  if (!inStore(at, 2))
    return missing(), false;
  const int32_t t = intWord(at);
  clamp = intWord(at + 1);
  if (t == 0)
    return true;
  const StatSettings st = statSettings();
  if (!StatSettings::holds(t))
    return missing(), false;
  if (st.record(t + 1) != 0.0f)
    return fail("PerDat", mk::kNPortTolRecord), false;
  const auto d = static_cast<int32_t>(std::lround(st.record(t)));
  double x = 0.0;
  if (!boundedDraw(d, st.record(t + 3), st.record(t + 5), x))
    return false;
  double dev = static_cast<double>(st.record(t + 4)) * x;
  if (d == 2 || d == 4)
    dev *= value;
  value += dev;
  return true;
}

bool PerNoi(int32_t t, double &value) {
  if (t < 1)
    return true;
  const StatSettings st = statSettings();
  if (!StatSettings::holds(t))
    return missing(), false;
  if (st.record(t + 1) != 0.0f)
    return fail("PerNoi", mk::kNPortNoiseTolRecord), false;
  const auto d = static_cast<int32_t>(std::lround(st.record(t)));
  if (d < 0 || d > 10)
    return fail("PerNoi", mk::kNPortNoiseDistribution), false;
  double x = 0.0;
  if (d <= 4) {
    if (!boundedDraw(d, st.record(t + 3), st.record(t + 5), x))
      return fail("PerNoi", mk::kNPortNoiseDraw), false;
  } else {
    int32_t status = 0;
    optimSeam().drawTabulatedValue(StatSettings::first(t), st.sample(), x, status);
    if (status != 0)
      return fail("PerNoi", mk::kNPortNoiseDraw), false;
  }
  double dev = static_cast<double>(st.record(t + 4)) * x;
  if (d % 2 == 0)
    dev *= value;
  value += dev;
  return true;
}

bool NPdata(int32_t &n, int32_t &k, int32_t &w, int32_t &so, int32_t &ss, int32_t &shs) {
  ElementMatrix &em = elementMatrix();
  if (w < 1 || w > 6)
    return fail("NPdata", mk::kNPortForm), false;
  if (so == kSet && ss == kSet)
    return fail("NPdata", mk::kNPortSoSs), false;
  if (so == kSet && shs == kSet)
    return fail("NPdata", mk::kNPortSoShs), false;
  if (ss == kSet && shs == kSet)
    return fail("NPdata", mk::kNPortSsShs), false;
  const bool floating = n < 0;
  const int32_t ports = std::abs(n);
  if (ports < 1 || 2 * ports > kMatDim)
    return fail("NPdata", mk::kNPortPorts), false;
  if (!inStore(k, kNPortHeaderWords))
    return missing(), false;
  gLast = {k, ports};
  const auto &e = common::currentElement();
  if (e.ElmFreqD == 0.0 && (so == kSet || ss == kSet || shs == kSet)) {
    zeroFrequency(floating, ports, so == kSet, ss == kSet, shs == kSet);
    return true;
  }
  const double z0 = word(k + 1) != 0.0 ? word(k + 1) : 1.0;
  std::array<Cplx, kMatDim> zref{};
  zref.fill(Cplx(z0));

  const int32_t index = linCtl().freqIndex;
  const bool table = floating && ports >= kTableModePorts;
  std::array<double, 2 * kMatDim * kMatDim> values{};
  double codeWord = 0.0;
  if (index < 1 || !fetchRecord(table, k, ports, index, codeWord, values))
    return missing(), false;
  const auto code = static_cast<int32_t>(std::lround(codeWord));

  // Statistics references: two per matrix entry, from k + 4 in reading order.
  const bool stats = intWord(k + 3) != 0;
  int32_t ref = k + kNPortHeaderWords;
  if (stats && !inStore(ref, 4 * ports * ports))
    return missing(), false;
  // Built apart so that a refused record leaves the element matrix as it was.
  Mat23 y;
  for (int32_t r = 0; r < ports * ports; ++r) {
    double a = values[static_cast<size_t>(2 * r)], b = values[static_cast<size_t>(2 * r + 1)];
    const int32_t row = r / ports + 1, col = r % ports + 1;
    if (stats) {
      int32_t clamp = 0;
      if (!PerDat(ref, clamp, a))
        return fail("NPdata", mk::kNPortPerturbation), false;
      if (code > 0 && a < 0.0)
        a = 0.0;
      if (clamp != 0 && row == col) {
        if (code == 0)
          return fail("NPdata", mk::kNPortPorts), false;
        if (code < 0 && a < 0.0)
          a = 0.0;
        if (code > 0 && a > 1.0)
          a = 1.0;
      }
      if (!PerDat(ref, clamp, b))
        return fail("NPdata", mk::kNPortPerturbation), false;
    }
    if (code >= 0) {
      if (b == 180.0 && ports != 1)
        b = static_cast<double>(kAngle180);
      y(row, col) =
          a * Cplx(std::cos(b * common::kRadPerDegEightDigits), std::sin(b * common::kRadPerDegEightDigits));
    } else {
      y(row, col) = Cplx(a, b);
    }
  }
  if (ports == 2)
    std::swap(y(1, 2), y(2, 1));

  const int32_t form = std::abs(code);
  if (form != w) {
    if (form < 1 || form > 6)
      return fail("NPdata", mk::kNPortFormat), false;
    if (form == 4 || form == 5 || w == 4 || w == 5)
      return fail("NPdata", mk::kNPortNotConvertible), false;
    int32_t to = kindOfForm(w);
    const int32_t wanted = to;
    MatConvN(kindOfForm(form), to, ports, kMatDim, y,
             std::span<const Cplx>(zref.data(), static_cast<size_t>(ports)));
    if (common::errorWords().ErrFlag != 0)
      return false;
    // A form that only exists port-reduced cannot be arranged as the element asks: data with no
    // admittance form (an ideal through or short) are refused with what they are and where.
    if (to != wanted) {
      if (wanted != kKindY)
        return fail("NPdata", mk::kNPortNotConvertible), false;
      std::string nodes;
      for (int32_t t = 0; t < ports; ++t)
        nodes += (t == 0 ? "" : " ") + std::to_string(e.ElmNode[static_cast<size_t>(t)]);
      common::errorWords().code = mk::kNPortNoAdmittance;
      common::SetErrFlag(1);
      const std::string_view keyword = ElementKeyword(e.ElmType);
      const std::array args{common::MessageArg::Text(keyword), common::MessageArg::Text(nodes),
                            common::MessageArg::Double(e.ElmFreqD)};
      ReportAtPlace(PlaceOfWalkedElement(keyword), mk::kNPortNoAdmittance, args);
      return false;
    }
  }

  for (int32_t j = 1; j <= ports; ++j)
    for (int32_t i = 1; i <= ports; ++i)
      em.Y(i, j) = y(i, j);
  auto &cur = common::currentElement();
  if (cur.ElmPortCopyFlag == 0) {
    for (int32_t j = 1; j <= ports; ++j)
      for (int32_t i = 1; i <= ports; ++i)
        cur.ElmPortMat[static_cast<size_t>((i - 1) + (j - 1) * kMatDim)] = std::complex<float>(y(i, j));
    cur.ElmPortKind = kindOfForm(w);
    cur.ElmPortOrder = ports;
  }

  if (!floating) {
    em.kind = ports == 1 ? 1 : (ports == 2 ? 3 : 0);
    if (ports >= 3) {
      em.nTerm = ports + 1;
      completeReference(em.Y, ports);
    }
    return false;
  }
  if (ports == 2) {
    int32_t needPassive = 0;
    TwoNoi(0, needPassive);
    if (common::errorWords().ErrFlag != 0)
      return false;
    if (needPassive == 1)
      NoiCorM(2);
  } else {
    NoiCorM(ports);
  }
  if (common::errorWords().ErrFlag != 0)
    return false;
  floatPorts(em.Y, ports);
  floatPorts(em.C, ports);
  em.nTerm = 2 * ports;
  em.kind = 0;
  return false;
}

void TwoNoi(int32_t config, int32_t &needPassive) {
  ElementMatrix &em = elementMatrix();
  needPassive = 0;
  const int32_t k = gLast.k;
  // The noise block follows the data set's records, one per analysis frequency however many of
  // them a run's requests added (a group delay's pairs).
  const int64_t base = static_cast<int64_t>(recordsStart(k)) +
                       static_cast<int64_t>(circuit().dataRecords()) * nportRecordWords(gLast.n);
  if (gLast.n != 2 || !inStore(base, 2))
    return missing();
  const int32_t b = static_cast<int32_t>(base);
  const int32_t c = intWord(b);
  if (c == 0) {
    needPassive = 1;
    return;
  }
  const double z = word(b + 1);
  const int64_t rec = base + 2 + static_cast<int64_t>(linCtl().freqIndex - 1) * kNoiseRecordWords;
  if (linCtl().freqIndex < 1 || !inStore(rec, kNoiseRecordWords))
    return missing();
  const int32_t r = static_cast<int32_t>(rec);
  double fmin = 0.0, rn = 0.0;
  Cplx gamma;
  if (c < 0 && statSettings().flag() == 1.0f) {
    std::array<double, kNoiseRecordsPerFreq> raw{};
    for (int32_t m = 0; m < kNoiseRecordsPerFreq; ++m) {
      raw[static_cast<size_t>(m)] = word(r + 1 + m);
      if (!PerNoi(statSettings().t0() + kNoiseRecordStride * m, raw[static_cast<size_t>(m)]))
        return;
    }
    fmin = std::pow(10.0, raw[0] / 10.0);
    gamma = raw[1] * Cplx(std::cos(raw[2] * common::kRadPerDegEightDigits),
                          std::sin(raw[2] * common::kRadPerDegEightDigits));
    if (c == -2) {
      const double g2 = std::norm(gamma);
      rn = g2 > 0.0 ? (std::pow(10.0, raw[3] / 10.0) - fmin) * std::norm(1.0 + gamma) * z / (4.0 * g2) : 0.0;
    } else {
      rn = raw[3] * z;
    }
  } else {
    fmin = word(r + 5);
    gamma = Cplx(word(r + 6), word(r + 7));
    rn = word(r + 8);
  }
  const double zr = static_cast<double>(linCtl().RefResistance);
  const double g = 1.0 / (1.0 + 2.0 * gamma.real() + std::norm(gamma));
  const double gs = (1.0 - std::norm(gamma)) * g / zr;
  const double bs = -2.0 * gamma.imag() * g / zr;
  double cvv = 0.0, cii = 0.0;
  Cplx cvi, cvi2;
  NoiChain(rn, gs, bs, fmin, cvv, cvi, cvi2, cii);
  const Cplx y11 = em.Y(1, 1), y21 = em.Y(2, 1);
  Cplx c11 = std::norm(y11) * cvv - 2.0 * (y11 * cvi).real() + cii;
  Cplx c12 = (cvv * y11 - std::conj(cvi)) * std::conj(y21);
  Cplx c22 = std::norm(y21) * cvv;
  if (config == 2) {
    const Cplx o11 = c11, o12 = c12, o22 = c22;
    c12 = -o12 - o22;
    c11 = o22 + o11 + 2.0 * o12.real();
  } else if (config == 3) {
    const Cplx o11 = c11, o12 = c12, o22 = c22;
    c22 = o11 + o22 + 2.0 * o12.real();
    c12 = -o12 - o11;
  }
  em.C(1, 1) = c11.real();
  em.C(2, 2) = c22.real();
  em.C(1, 2) = c12;
  em.C(2, 1) = std::conj(c12);
  completeReference(em.C, 2);
}

void X1GX2G(int32_t config, int32_t form) {
  if (config != 2 && config != 3)
    return fail("X1GX2G", mk::kNPortConfig);
  if (form != 2 && form != 6)
    return fail("X1GX2G", mk::kNPortMoveForm);
  Mat23 &m = elementMatrix().Y;
  const int32_t i = config == 2 ? 1 : 2, k = config == 2 ? 2 : 1;
  if (form == 2) {
    m(i, i) = m(1, 1) + m(1, 2) + m(2, 1) + m(2, 2);
    m(1, 2) = -(m(1, 2) + m(k, k));
    m(2, 1) = -(m(2, 1) + m(k, k));
    return;
  }
  if (std::abs(m(i, i) - 1.0) <= 1e-15)
    return fail("X1GX2G", mk::kNPortChainPivot);
  const Cplx d = 1.0 / (m(i, i) - 1.0);
  m(k, k) = 1.0 - m(k, k) + d * m(1, 2) * m(2, 1);
  m(i, i) = d * m(i, i);
  m(1, 2) = d * m(1, 2);
  m(2, 1) = d * m(2, 1);
}

void NporElm() {
  int32_t n = -static_cast<int32_t>(std::lround(par(1)));
  if (std::abs(n) > 4) {
    // The message alone would let the walk stamp what the dispatcher left: refuse the element.
    common::MsgRptD(mk::kNotAvailable, common::kSevError, common::kModeDeliver, "Port number > 4 for NPOR");
    common::errorWords().code = mk::kNotAvailable;
    common::SetErrFlag(1);
    return;
  }
  auto so = static_cast<int32_t>(par(2)), ss = static_cast<int32_t>(par(3)),
       shs = static_cast<int32_t>(par(4));
  auto k = static_cast<int32_t>(par(5));
  int32_t w = kKindY;
  NPdata(n, k, w, so, ss, shs);
}

void NPortElm() {
  const auto &e = common::currentElement();
  // The parameters are whole numbers: truncation and rounding agree.
  auto ipar = [](int32_t i) { return static_cast<int32_t>(par(i)); };
  int32_t w = kKindY;
  switch (e.ElmType) {
  case 14: { // one: so, ss, null
    int32_t n = 1, so = ipar(1), ss = ipar(2), shs = 1, k = ipar(3);
    if (NPdata(n, k, w, so, ss, shs) || common::errorWords().ErrFlag != 0)
      return;
    NoiCorM(1);
    return;
  }
  case 23: { // two: x1g or x2g, so, ss, shs, null
    const int32_t config = ipar(1);
    int32_t n = 2, so = ipar(2), ss = ipar(3), shs = ipar(4), k = ipar(5);
    if (NPdata(n, k, w, so, ss, shs) || common::errorWords().ErrFlag != 0)
      return;
    int32_t needPassive = 0;
    TwoNoi(config, needPassive);
    if (common::errorWords().ErrFlag != 0)
      return;
    if (config == 2 || config == 3)
      X1GX2G(config, w);
    if (common::errorWords().ErrFlag == 0 && needPassive == 1) {
      NoiCorM(2);
      // The passive noise covers the ports; the common terminal takes the rest.
      completeReference(elementMatrix().C, 2);
    }
    return;
  }
  default: { // thr, fou: so, ss, shs, null
    int32_t n = e.ElmType == 24 ? 3 : 4, so = ipar(1), ss = ipar(2), shs = ipar(3), k = ipar(4);
    if (NPdata(n, k, w, so, ss, shs) || common::errorWords().ErrFlag != 0)
      return;
    NoiCorM(n);
    completeReference(elementMatrix().C, n);
    return;
  }
  }
}

} // namespace qjeng
