// The matrix tables of one point: S (one-port reflection table, two-port rows, three- and
// four-port blocks), S with K, S in dB, Y and Z, and the group delay of frequency pairs.
#include <algorithm>
#include <cmath>
#include <vector>

#include "common/current_element.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "common/text/text.h"
#include "common/transform/timedomain.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/seams/report.h"
#include "engine/network/matrix_kind.h"
#include "engine/network/two_port_conv.h"
#include "engine/report/linear/lin_common.h"

namespace qjeng {

namespace {

using linout::fmtRow;
using linout::putRow;

constexpr double kHuge = 1e15;     // impedance or admittance of an open or a short
constexpr double kTinyDen = 1e-15; // reflection denominators and 50-ohm forms
// Bound on the imaginary part of a one-port whose real part is exactly zero. It is applied to a
// stored impedance as well as to a stored admittance.
constexpr double kTinySusceptance = 1e-6;
constexpr float kSwrCeiling = 99999.99f;
// Shown for a reflection of exactly zero, where the logarithm has no finite value.
constexpr float kNoReturnLoss = -999.99f;
// The widest values that still fit the six characters of the reactance column, F6.1.
constexpr float kXFloor = -999.9f, kXCeiling = 9999.9f;
// From this magnitude on, the row shows "-> Inf" in place of magnitude and angle.
constexpr float kInfGamma = 1000.0f;
constexpr float kAngleFloor = 1e-7f; // smaller magnitudes show angle 0
constexpr double kS21Floor = 1e-12;  // |S21| of the last column
// Codes number the entries of a 4 by 4 grid, whatever the circuit's port count.
constexpr int32_t kMaxGdEntries = 16;
constexpr float kMilli = 1000.0f;
// Form 3 means an impedance for one port; as a conversion target the same number 3 stands for S.
constexpr int32_t kFormImpedance = 3; // a one-port impedance

using Cd = std::complex<double>;

// Halves round away from zero, so -45.5 gives -46.
int32_t roundAngle(float a) { return static_cast<int32_t>(std::lround(a)); }

// One-port reflection row.
void prS1Row(float fShown) {
  // Finds impedance and admittance from the stored form, then the reflection against the port's
  // termination, and leaves that reflection in the working matrix.
  common::TwoPortWork &w = linout::work();
  const int32_t form = outReq().form;
  const Cd wv(w.m[0]);
  Cd z, y;
  if (form == kKindPortReduced) {
    z = 0.0;
    y = kHuge;
  } else if (form == kKindS50) {
    // Near -1 the admittance would divide by almost zero, so the impedance is computed directly
    // and the admittance set to kHuge; near +1 the roles are swapped. In between, 0.5 gives y =
    // 0.02 * 0.5 / 1.5 = 0.00667 and z = 150 ohms.
    if (std::abs(1.0 + wv) < kTinyDen) {
      z = 50.0 * (1.0 + wv) / (1.0 - wv);
      y = kHuge;
    } else if (std::abs(1.0 - wv) < kTinyDen) {
      y = 0.02 * (1.0 - wv) / (1.0 + wv);
      z = kHuge;
    } else {
      y = 0.02 * (1.0 - wv) / (1.0 + wv);
      z = 1.0 / y;
    }
  } else if (form == kFormImpedance) {
    z = wv;
    y = (wv.real() == 0.0 && std::fabs(wv.imag()) < kTinySusceptance) ? Cd(kHuge) : 1.0 / wv;
  } else {
    y = wv;
    z = (wv.real() == 0.0 && std::fabs(wv.imag()) < kTinySusceptance) ? Cd(kHuge) : 1.0 / wv;
  }
  const Cd zs(w.z[0]);
  Cd den = z + zs;
  // The sum vanishes when the impedance is the negative of the termination. Moving the real part
  // to a tiny value of the same sign avoids a division by zero and yields a huge reflection, which
  // prints as infinite.
  if (std::fabs(den.real()) <= kTinyDen && std::fabs(den.imag()) <= kTinyDen)
    den.real(den.real() < 0.0 ? -kTinyDen : kTinyDen);
  // The conjugate makes this the power-wave reflection: it is zero at a conjugate match, also for
  // a complex termination.
  const CplxF gamma(Cd(z - std::conj(zs)) / den);
  w.m[0] = gamma;
  float mag = 0.0f, ang = 0.0f;
  common::CPolar(gamma, mag, ang);
  float swr = kSwrCeiling;
  // A magnitude of exactly 1 keeps the ceiling and avoids the zero divisor. The absolute value
  // covers magnitudes above 1: 0.5 gives 3, and 2 gives 3 as well.
  if (mag != 1.0f)
    swr = std::min(kSwrCeiling, std::fabs((1.0f + mag) / (1.0f - mag)));
  const float rl = mag == 0.0f ? kNoReturnLoss : static_cast<float>(20.0 * std::log10(mag));
  const float r = static_cast<float>(z.real());
  const float x = std::clamp(static_cast<float>(z.imag()), kXFloor, kXCeiling);
  // Conductance and susceptance are printed in thousandths of a siemens, the impedance in ohms.
  const float g = static_cast<float>(y.real()) * kMilli, b = static_cast<float>(y.imag()) * kMilli;
  const std::string fd(linout::freqDesc(fShown));
  if (mag < kInfGamma)
    putRow(fmtRow("S row", "(' '," + fd + ",1X,F7.3,1X,F6.1,F9.2,':1',2X,F7.2,2(2X,F6.1,1X,F6.1))",
                  {fShown, mag, ang, swr, rl, r, x, g, b}));
  else
    putRow(fmtRow("S row", "(' '," + fd + ",5X,'-> Inf',4X,F9.2,':1',2X,F7.2,2(2X,F6.1,1X,F6.1))",
                  {fShown, swr, rl, r, x, g, b}));
}

// Two-port row; delay is the first entry's delay in seconds when the request carries delays.
void prS2Row(float fShown, bool withDelay, float delaySeconds) {
  const OutReq &req = outReq();
  const int32_t code = req.code;
  if (code != kOutS && code != kOutSK && code != kOutSdB) {
    linout::setStatus(715, 1);
    linout::reportStatus(common::msgkey::kLinOutCode);
    return;
  }
  // Fills the magnitude and angle pairs that the columns below read. TwoPortGain needs the same
  // magnitudes, so this has to come before the SK branch.
  linout::polarTwoPort();
  const auto &polar = common::currentElement().ElmPolar;
  // Columns S11, S21, S12, S22.
  constexpr std::array<size_t, 4> kColumn{0, 2, 1, 3};
  std::array<float, 4> shown{}, angle{};
  for (size_t c = 0; c < 4; ++c) {
    // The polar table is in row order S11, S12, S21, S22 while the row prints S21 second: column 1
    // takes entry 2, which is polar[4] and polar[5].
    const float mag = polar[2 * kColumn[c]];
    shown[c] = code == kOutSdB ? linout::dB20(mag) : mag;
    angle[c] = mag < kAngleFloor ? 0.0f : polar[2 * kColumn[c] + 1];
  }
  const float s21 = polar[4];
  // The last column shows |S21| the other way round: as a magnitude when the row is in dB, in dB
  // otherwise.
  const float last = code == kOutSdB ? s21 : linout::dB20(s21, kS21Floor);
  const std::string fd(linout::freqDesc(fShown));
  // The scale that divides the frequency multiplies the delay, so with a scale of 1e9 a delay of
  // 2e-9 s prints as 2.000.
  const float delay = delaySeconds * linout::units().scale;
  if (code != kOutSK) {
    // A value in dB reaches -760 (the smallest single-precision magnitude): one column wider than
    // the magnitude's keeps a blank before it.
    const std::string value = code == kOutSdB ? "F9.3" : withDelay ? "F7.3" : "F8.3";
    if (withDelay)
      putRow(fmtRow("S row", "(" + fd + ",4(" + value + ",1X,F6.1),F6.1,F7.3)",
                    {fShown, shown[0], angle[0], shown[1], angle[1], shown[2], angle[2], shown[3], angle[3],
                     last, delay}));
    else
      putRow(fmtRow(
          "S row", "(" + fd + ",4(" + value + ",1X,F6.1),1X,F7.2)",
          {fShown, shown[0], angle[0], shown[1], angle[1], shown[2], angle[2], shown[3], angle[3], last}));
    return;
  }
  // SK rows round their angles to whole degrees and add K. The final column holds the sign of B1,
  // or the delay when one is carried, so the sign does not appear in pair tables.
  TwoPortFigures fig;
  TwoPortGain(fig);
  std::array<int32_t, 4> deg{};
  for (size_t c = 0; c < 4; ++c)
    deg[c] = roundAngle(angle[c]);
  if (withDelay)
    putRow(fmtRow("SK row", "(" + fd + ",4(F7.3,1X,I4),2F7.2,F7.3)",
                  {fShown, shown[0], deg[0], shown[1], deg[1], shown[2], deg[2], shown[3], deg[3], last,
                   fig.k, delay}));
  else
    putRow(fmtRow("SK row", "(" + fd + ",4(F8.3,1X,I4),1X,2F7.2,1X,A)",
                  {fShown, shown[0], deg[0], shown[1], deg[1], shown[2], deg[2], shown[3], deg[3], last,
                   fig.k, std::string_view(std::string(1, common::SgnChr(fig.b1)))}));
}

// Three- and four-port blocks in magnitude, whole-degree angle and dB.
void prSnRows(float fShown) {
  common::TwoPortWork &w = linout::work();
  const int32_t n = w.N;
  putRow(
      fmtRow("S block", "(' FREQUENCY = ',1PE15.5,1X,A)", {fShown, std::string_view(linout::units().unit)}));
  for (int32_t i = 1; i <= n; ++i) {
    // The row prints all magnitude and angle pairs before the dB values, hence the second list
    // that is appended after the loop.
    std::vector<common::FmtArg> args;
    std::vector<float> dbs;
    for (int32_t j = 1; j <= n; ++j) {
      float mag = 0.0f, ang = 0.0f;
      common::CPolar(w.at(i, j), mag, ang);
      args.emplace_back(mag);
      // Both branches give an integer, as the I4 field requires.
      args.emplace_back(mag < kAngleFloor ? 0 : roundAngle(ang));
      dbs.push_back(linout::dB20(mag));
    }
    for (float d : dbs)
      args.emplace_back(d);
    const std::string_view format =
        n == 3 ? "(3(F9.3,1X,I4),13X,3F8.1)" : "(3(F7.3,1X,I4,1X),F7.3,1X,I4,4F7.1)";
    putRow(common::formatRecord(format, std::span<const common::FmtArg>(args)));
  }
}

// The delay reaches the two-port row alone; the other layouts drop it, and prGdRow prints it on a
// line of its own.
void printSRow(float fShown, bool withDelay, float delaySeconds) {
  switch (linout::work().N) {
  case 1:
    prS1Row(fShown);
    return;
  case 2:
    prS2Row(fShown, withDelay, delaySeconds);
    return;
  default:
    prSnRows(fShown);
    return;
  }
}

// Element of a group-delay code within the n x n matrix; 0 when its row or column lies outside.
int32_t gdElement(int32_t code, int32_t n) {
  if (code < 1 || code > kMaxGdEntries)
    return 0;
  // Rows and columns are always counted on a width of 4. With two ports, code 5 is row 2, column 1
  // and gives element 3, counted from 1 in row order; code 3 is column 3 and gives 0.
  const int32_t row = (code - 1) / 4 + 1, col = (code - 1) % 4 + 1;
  if (row > n || col > n)
    return 0;
  return (row - 1) * n + col;
}

// Works on a record in the circuit words: the entry count m, m pairs of code and delay, a
// frequency, and a full matrix. The first point of a pair is saved there; the second computes the
// delays against it and prints one row for both.
void prGdRow() {
  common::TwoPortWork &w = linout::work();
  const int32_t n = w.N;
  const int32_t p = linout::gdBase();
  const int32_t m = static_cast<int32_t>(linout::word(p));
  const int32_t mode = circuit().GroupDelayPairs;
  const int32_t toggle = linPoint().toggle;
  auto fail = [](int32_t detail) {
    linout::setStatus(711, detail);
    linout::reportStatus(common::msgkey::kLinOutGroupDelay);
  };
  // The count and the port number are checked before they are used to work out where the saved
  // point lies.
  if (m < 0 || m > kMaxGdEntries)
    return fail(1);
  if (mode != 1 && mode != -1)
    return fail(2);
  if (toggle != 1 && toggle != -1)
    return fail(3);
  if (n < 1 || n > kMaxOutPorts)
    return fail(7);
  const int32_t fPos = p + 2 * m + 1;
  // Last word of the saved matrix. With one entry and two ports the frequency is at p + 3 and the
  // last word at p + 11; it has to stay below downFill so that the writes do not run into the
  // words above.
  const int32_t last = fPos + 2 * n * n;
  if (!linout::wordOk(p) || last >= circuit().downFill || !linout::wordOk(last))
    return fail(-4);
  const float f2 = linPoint().frequency;
  // First point of the pair: keep its frequency and converted matrix for the next call and print
  // nothing.
  if (toggle == -mode) {
    linout::setWord(fPos, f2);
    for (int32_t e = 0; e < n * n; ++e) {
      linout::setWord(fPos + 1 + 2 * e, w.m[static_cast<size_t>(e)].real());
      linout::setWord(fPos + 2 + 2 * e, w.m[static_cast<size_t>(e)].imag());
    }
    return;
  }
  const float f1 = linout::word(fPos);
  auto stored = [&](int32_t e) {
    return CplxF(linout::word(fPos + 1 + 2 * e), linout::word(fPos + 2 + 2 * e));
  };
  for (int32_t i = 1; i <= m; ++i) {
    const int32_t e = gdElement(static_cast<int32_t>(linout::word(p + 2 * i - 1)), n);
    if (e == 0)
      return fail(5);
    const CplxF z1 = stored(e - 1), z2 = w.m[static_cast<size_t>(e - 1)];
    const float sum = std::abs(z1) + std::abs(z2);
    const float den = sum * sum * (f2 - f1);
    // The divisor is zero when the entry vanishes at both points or the two frequencies are equal.
    if (den == 0.0f)
      return fail(-6);
    // The numerator is |z1| |z2| times the sine of the phase drop from the first point to the
    // second. With equal magnitudes the squared sum is 4 |z|^2, and the result becomes sin(drop) /
    // (2 pi (f2 - f1)), the group delay in seconds for small phase steps. It is positive when the
    // phase falls with frequency.
    const float delay = (z2.real() * z1.imag() - z2.imag() * z1.real()) / (den * common::kHalfPiSingle);
    linout::setWord(p + 2 * i, delay);
  }
  float shown = f2;
  // Mode -1 shows the first point of the pair, so the saved matrix is copied back for the row
  // printer; mode 1 shows the second, which is already loaded.
  if (mode == -1) {
    shown = f1;
    for (int32_t e = 0; e < n * n; ++e)
      w.m[static_cast<size_t>(e)] = stored(e);
  }
  const linout::Units u = linout::units();
  // With no entries, word p + 2 belongs to the saved matrix and not to a delay; the flag keeps it
  // from being printed.
  printSRow(shown / u.scale, m >= 1, linout::word(p + 2));
  if (linout::status() != 0)
    return;
  // A two-port row already carries the first delay, so its extra lines start with the second
  // entry. Other port counts list all of them.
  for (int32_t i = n == 2 ? 2 : 1; i <= m; ++i) {
    const int32_t code = static_cast<int32_t>(linout::word(p + 2 * i - 1));
    const int32_t row = (code - 1) / 4 + 1, col = (code - 1) % 4 + 1;
    putRow(fmtRow("group delay", "('  GD',2(I1),1X,F10.3,A)",
                  {row, col, linout::word(p + 2 * i) * u.scale, std::string_view(u.delay)}));
  }
}

void prYZ1Row(float f) {
  float mag = 0.0f, ang = 0.0f;
  const CplxF v = linout::work().m[0];
  common::CPolar(v, mag, ang);
  putRow(fmtRow("Y/Z row", "(" + std::string(linout::freqDesc(f)) + ",2(2X,F11.3),3X,F11.3,1X,F6.1)",
                {f, v.real(), v.imag(), mag, ang}));
}

// One record makes both matrix rows: the slash in the format breaks the line, and the closing
// slash leaves a blank line between points.
void prYZ2Rows(float f) {
  const auto &m = linout::work().m;
  putRow(fmtRow("Y/Z rows", "(G12.5,2(5X,G11.4,1X,G11.4),/,12X,2(5X,G11.4,1X,G11.4),/)",
                {f, m[0].real(), m[0].imag(), m[1].real(), m[1].imag(), m[2].real(), m[2].imag(), m[3].real(),
                 m[3].imag()}));
}

void prYZBlock() {
  common::TwoPortWork &w = linout::work();
  const int32_t n = w.N;
  // The block heading gives the frequency in hertz, unscaled, unlike the rows for one and two
  // ports.
  putRow(fmtRow("Y/Z block", "(' FREQUENCY = ',1PE15.5,1X,'HZ')", {linPoint().frequency}));
  for (int32_t i = 1; i <= n; ++i) {
    std::vector<common::FmtArg> args;
    for (int32_t j = 1; j <= n; ++j) {
      args.emplace_back(w.at(i, j).real());
      args.emplace_back(w.at(i, j).imag());
    }
    putRow(common::formatRecord("(' ',2(F8.3,1X),1X,2(F8.3,1X),1X,2(F8.3,1X),1X,2(F8.3,1X),1X)",
                                std::span<const common::FmtArg>(args)));
  }
}

// Y or Z of the working matrix; false when a conversion failed (its status stays).
bool toYZ(int32_t code) {
  OutReq &req = outReq();
  common::TwoPortWork &w = linout::work();
  // A reference, because ConvWork rewrites the form to match what the matrix now holds.
  int32_t &form = req.form;
  if (code == kOutY) {
    if (form == 1 || form == -1)
      ABCDTY();
    else if (form == kFormImpedance)
      w.m[0] = w.m[0] == CplxF(0.0f, 0.0f) ? CplxF(static_cast<float>(kHuge)) : 1.0f / w.m[0];
    else if (form >= kKindPortReduced && !ConvWork(req.n, w.z, form, kKindY))
      return false;
    if (linout::status() != 0)
      return false;
    // The Y table is in thousandths of a siemens, so 0.02 becomes 20. The matrix no longer holds
    // siemens after this, and a further conversion would need a fresh load.
    for (int32_t e = 0; e < req.n * req.n; ++e)
      w.m[static_cast<size_t>(e)] *= kMilli;
    return true;
  }
  // A form of 3 needs no step here, since a one-port impedance is already what the table shows.
  if (form == 1 || form == -1)
    ABCDTZ();
  else if (form == kKindY)
    YTOZ();
  else if (form >= kKindPortReduced && !ConvWork(req.n, w.z, form, kKindZ))
    return false;
  return linout::status() == 0;
}

} // namespace

void LoadSFreq() {
  OutReq &req = outReq();
  common::TwoPortWork &w = linout::work();
  const int32_t n = req.n;
  const int64_t s = req.resultLoc;
  // Both ends of the result are checked: the form word and the last of the 2 n n matrix words. The
  // sum is formed in 64 bits, so a location near the 32-bit limit does not wrap. The status is set
  // without a message, and the caller has to test it.
  if (n < 1 || n > kMaxOutPorts || !linout::wordOk(s) || !linout::wordOk(s + 2 * n * n)) {
    linout::setStatus(710, 1);
    return;
  }
  req.form = static_cast<int32_t>(linout::word(static_cast<int32_t>(s)));
  w.N = n;
  for (int32_t e = 0; e < n * n; ++e)
    w.m[static_cast<size_t>(e)] = CplxF(linout::word(static_cast<int32_t>(s) + 1 + 2 * e),
                                        linout::word(static_cast<int32_t>(s) + 2 + 2 * e));
  w.z = req.term;
}

// Y and Z are converted and printed directly. The S codes first bring two or more ports to S form,
// then go to the group-delay row or the plain row. A one-port skips that conversion because
// prS1Row derives the reflection itself.
void PrMatTab() {
  linout::setStatus(0, 0);
  OutReq &req = outReq();
  common::TwoPortWork &w = linout::work();
  const int32_t n = req.n, code = req.code;
  auto fail = [](int32_t detail) {
    linout::setStatus(710, detail);
    linout::reportStatus(common::msgkey::kLinOutMatTable);
  };
  if (n < 1 || n > kMaxOutPorts)
    return fail(1);
  if (code != kOutS && code != kOutY && code != kOutZ && code != kOutSK && code != kOutSdB)
    return fail(2);
  w.N = n;
  if (code == kOutY || code == kOutZ) {
    w.z = req.term;
    if (!toYZ(code))
      return;
    // The matrix is converted even for the point of a pair that is not shown, so a failed
    // conversion there still ends the table.
    if (linPoint().toggle != 1)
      return;
    const float f = linPoint().frequency / linout::units().scale;
    if (n == 1)
      prYZ1Row(f);
    else if (n == 2)
      prYZ2Rows(f);
    else
      prYZBlock();
    return;
  }
  if (!linout::loadPortRecords())
    return fail(4);
  w.z = req.term;
  if (n >= 2) {
    // For more than two ports the result starts as a bad form, and ConvWork is tried just for the
    // forms it is given below; any other stored form ends in status 710.
    linout::ToS result = n == 2 ? linout::twoPortToS(req.form) : linout::ToS::kBadForm;
    if (n > 2 && (req.form == kKindY || req.form >= kKindPortReduced))
      result = ConvWork(n, w.z, req.form, kKindS) ? linout::ToS::kDone : linout::ToS::kFailed;
    // A conversion that failed without leaving a status gets one here, since the callers look at
    // the status alone. One that is already set is kept.
    if (result == linout::ToS::kBadForm || (result == linout::ToS::kFailed && linout::status() == 0))
      return fail(1);
    if (result == linout::ToS::kFailed)
      return;
  }
  // This has to come before the toggle test: the group delay needs both points of a pair,
  // including the one that prints no row.
  if (circuit().GroupDelayPairs != 0)
    return prGdRow();
  if (linPoint().toggle != 1)
    return;
  printSRow(linPoint().frequency / linout::units().scale, false, 0.0f);
}

} // namespace qjeng
