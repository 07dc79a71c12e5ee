// The stability-circle table (S2) and the maximum-gain table (S4) of a two-port.
#include <cmath>

#include "common/current_element.h"
#include "common/numeric/constants.h"
#include "common/text/text.h"
#include "common/transform/timedomain.h"
#include "engine/core/seams/report.h"
#include "engine/network/matrix_kind.h"
#include "engine/network/two_port_conv.h"
#include "engine/report/linear/lin_common.h"

namespace qjeng {

namespace {

using linout::fmtRow;

// Limits for 1/q in stabilityCircle: when |q| is below kTinyQ, kNoReciprocal stands in for the
// reciprocal, so nothing is divided by zero.
constexpr double kTinyQ = 1e-37;
constexpr double kNoReciprocal = 1e38;

struct Circle {
  float mag = 0.0f, ang = 0.0f, rad = 0.0f;
};

// Stability circle of one plane: centre conj(C)/q, radius |S12 S21| / |q|, q = |Sii|^2 - |D|^2.
Circle stabilityCircle(double sii, double d2, CplxF c, double s12s21) {
  // With |Sii| = 0.6, |D|^2 = 0.11 and |S12 S21| = 0.4, q is 0.25, g is 4 and the radius is 1.6. A
  // negative q makes g negative, which turns the centre by 180 degrees.
  const double q = sii * sii - d2;
  const double g = std::fabs(q) < kTinyQ ? kNoReciprocal : 1.0 / q;
  const std::complex<double> centre = g * std::complex<double>(c);
  Circle out;
  out.mag = static_cast<float>(std::abs(centre));
  // Negating the argument applies the conjugate. A zero centre has no direction, and arg of signed
  // zeros can give 180 degrees, so that case is set to 0.
  out.ang = centre == std::complex<double>()
                ? 0.0f
                : static_cast<float>(-std::arg(centre) * common::kDegPerRadSixteenDigits);
  // The sign of q belongs to the centre only; fabs keeps the radius from going negative.
  out.rad = static_cast<float>(std::fabs(g) * s12s21);
  return out;
}

std::string_view signOf(float b1) {
  // Static, because the returned view points into this string and must outlive the call.
  static const std::string kSigns = "+ -";
  const char s = common::SgnChr(b1);
  return std::string_view(&kSigns[s == '+' ? 0 : s == ' ' ? 1 : 2], 1);
}

// The working two-port as S with its figures; false with the status set by the caller's rule.
bool figuresOfPoint(TwoPortFigures &fig, bool strict, int32_t failStatus) {
  int32_t &form = outReq().form;
  linout::work().N = 2;
  linout::work().z = outReq().term;
  const linout::ToS result = linout::twoPortToS(form);
  if (result == linout::ToS::kBadForm && strict) {
    linout::setStatus(failStatus, 1);
    return false;
  }
  if (result == linout::ToS::kFailed) {
    // A status already set by the conversion is more specific and is kept; failStatus only fills
    // an empty one.
    if (linout::status() == 0)
      linout::setStatus(failStatus, 1);
    return false;
  }
  // Must come before TwoPortGain, which takes magnitudes from ElmPolar and complex values from the
  // working matrix.
  linout::polarTwoPort();
  TwoPortGain(fig);
  return true;
}

} // namespace

// Check the status and noCircle before using the other fields of out: on a failure or a no-circle
// case they keep their earlier values, and with toggle other than 1 nothing is written at all.
void PrStabCir(StabCircles &out) {
  if (linPoint().toggle != 1)
    return;
  linout::setStatus(0, 0);
  out.noCircle = 0;
  const float f = linPoint().frequency / linout::units().scale;
  TwoPortFigures fig;
  if (!figuresOfPoint(fig, true, 706))
    return;
  if (fig.caseCode < 1 || fig.caseCode > 6) {
    linout::setStatus(706, 2);
    return;
  }
  const std::string fd(linout::freqDesc(f));
  // In cases 1 to 3 S12 or S21 is zero, so the radius would be zero. The row then holds the
  // frequency alone.
  if (fig.caseCode <= 3) {
    out.noCircle = 1;
    if (outReq().display == kDispScreen) {
      linout::putRow(fmtRow("S2 row", "(" + fd + ")", {f}));
      if (std::fabs(f) < linout::kSmallFreq)
        linout::setStatus(706, 1);
    }
    return;
  }
  const auto &polar = common::currentElement().ElmPolar;
  // ElmPolar holds magnitudes at even indices: 0, 2, 4, 6 for S11, S12, S21, S22.
  const double s12s21 = static_cast<double>(polar[2]) * polar[4];
  const Circle in = stabilityCircle(polar[0], fig.d2, fig.c1, s12s21);
  const Circle outPlane = stabilityCircle(polar[6], fig.d2, fig.c2, s12s21);
  out.k = fig.k;
  out.inMag = in.mag;
  out.inAng = in.ang;
  out.inRad = in.rad;
  // "in " means that the inside of the circle is the stable side, which holds when q is negative:
  // |S11|^2 = 0.25 against |D|^2 = 0.36 gives "in ". The trailing blank keeps both texts three
  // characters wide.
  out.inRegion = polar[0] * polar[0] < fig.d2 ? "in " : "out";
  out.outMag = outPlane.mag;
  out.outAng = outPlane.ang;
  out.outRad = outPlane.rad;
  out.outRegion = polar[6] * polar[6] < fig.d2 ? "in " : "out";
  // Only cases 4 to 6 get here, where mag and msg are both in dB; K of exactly 1 takes msg, as in
  // TwoPortGain.
  out.gain = fig.k > 1.0f ? fig.mag : fig.msg;
  if (outReq().display == kDispPlot)
    return;
  linout::putRow(
      fmtRow("S2 row", "(" + fd + ",2(F7.3,1X,F6.1,F7.3,1X,A),1X,F6.1,1X,F7.2,2X,A)",
             {f, out.inMag, out.inAng, out.inRad, std::string_view(out.inRegion), out.outMag, out.outAng,
              out.outRad, std::string_view(out.outRegion), out.gain, out.k, signOf(fig.b1)}));
}

void PrMaxGain() {
  if (linPoint().toggle != 1)
    return;
  linout::setStatus(0, 0);
  const float f = linPoint().frequency / linout::units().scale;
  TwoPortFigures fig;
  if (!figuresOfPoint(fig, false, 706))
    return;
  const std::string fd = f < linout::kSmallFreq ? "1PE10.3" : "F10.5";
  // K is above 1 here. MAG fills offsets 26 to 32, and the 9X blanks the MSG column at 35 to 41,
  // which the 12X of the case 4 row reaches.
  if (fig.caseCode == 5 || fig.caseCode == 6) {
    float ms = 0.0f, as = 0.0f, ml = 0.0f, al = 0.0f;
    common::CPolar(fig.gms, ms, as);
    common::CPolar(fig.gml, ml, al);
    linout::putScreen(fmtRow("S4 row", "(" + fd + ",1X,F8.3,3X,A,3X,F7.2,9X,2(5X,F6.3,1X,F6.1))",
                             {f, fig.k, signOf(fig.b1), fig.mag, ms, as, ml, al}));
  } else if (fig.caseCode == 4) {
    linout::putScreen(
        fmtRow("S4 row", "(" + fd + ",1X,F8.3,3X,A,12X,F7.2)", {f, fig.k, signOf(fig.b1), fig.msg}));
  } else {
    linout::putScreen(fmtRow("S4 row", "(" + fd + ")", {f}));
  }
}

} // namespace qjeng
