// Constant available-gain circles (S5) and constant noise-figure circles (S6), each table followed
// by the short dialogue that asks for further levels.
#include <cmath>

#include "common/current_element.h"
#include "common/msg/text_output.h"
#include "common/numeric/constants.h"
#include "common/transform/timedomain.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/core/seams/report.h"
#include "engine/report/linear/lin_common.h"

namespace qjeng {

namespace {

using linout::fmtRow;

constexpr int32_t kGainRowsBelow = 4; // levels after the first row
constexpr int32_t kNoiseLevels = 4;

// rad is a radius only while none is 0. On a refusal GainCircle can leave another quantity in it,
// so look at none before trusting the number.
struct CircleResult {
  float mag = 0.0f, ang = 0.0f, rad = 0.0f;
  int32_t none = 0; // NoResultFlag
};

CircleResult gainCircle(std::string_view plane, const TwoPortFigures &fig, float level) {
  CircleResult r;
  GainCircle(plane, fig.k, fig.d2, fig.c1, fig.c2, level, r.mag, r.ang, r.rad, r.none);
  return r;
}

void interactiveMark() { common::WriteMessage(common::kDestLog, " INTERACTIVE:"); }

// S as the circles need it; the status of a form no circle table takes.
bool figuresForCircles(TwoPortFigures &fig) {
  int32_t &form = outReq().form;
  // The reference terminations and the port count go into the work area before the conversion is
  // called.
  linout::work().N = 2;
  linout::work().z = outReq().term;
  const linout::ToS result = linout::twoPortToS(form);
  if (result != linout::ToS::kDone) {
    // 707 is set only when no status is there yet, so a more specific cause reported by the
    // conversion survives.
    if (linout::status() == 0)
      linout::setStatus(707, 1);
    return false;
  }
  // GainCircle gets no S-parameters as arguments and reads their magnitudes from the current
  // element's ElmPolar. The polar form therefore has to be made here, before a circle is computed.
  linout::polarTwoPort();
  TwoPortGain(fig);
  return true;
}

void gainDialogue(const TwoPortFigures &fig) {
  // An answer that can't be used is dropped without a message and the question is put again. The
  // loop is left only through endsDialogue.
  for (;;) {
    const int32_t count = linout::ask(linout::OutQ::kGainLevel);
    if (linout::endsDialogue(count))
      return;
    // A usable answer has a plane in field 1 and a number in field 2, such as "g2 -8".
    if (count < 2 || !linout::fieldNumber(2))
      continue;
    const float level = linout::fieldValue(2);
    // In case 6 no gain above fig.mag can be had, and at fig.mag itself the circle is a single
    // point. The negated comparison refuses equality and a NaN level as well.
    if (fig.caseCode == 6 && !(level < fig.mag))
      continue;
    // Both plane names are three characters wide, so the columns after them line up.
    std::string_view plane;
    if (linout::fieldIs(1, "g1"))
      plane = "in ";
    else if (linout::fieldIs(1, "g2"))
      plane = "out";
    else
      continue;
    const CircleResult c = gainCircle(plane, fig, level);
    if (c.none != 0 || linout::status() != 0)
      continue;
    linout::putRow(
        fmtRow("gain circle", "(16X,A,F7.2,2X,F6.3,1X,F6.1,2X,F7.3)", {plane, level, c.mag, c.ang, c.rad}));
  }
}

} // namespace

void GainCircle(std::string_view plane, float k, float d2, CplxF c1, CplxF c2, float level, float &mag,
                float &ang, float &rad, int32_t &none) {
  // rad is not cleared with the others: it keeps the caller's value when the plane is unknown or
  // S21 is 0.
  none = 0;
  mag = 0.0f;
  ang = 0.0f;
  const auto &polar = common::currentElement().ElmPolar;
  // The even entries of ElmPolar are the magnitudes, in the order S11, S12, S21, S22.
  const double s11 = polar[0], s12 = polar[2], s21 = polar[4], s22 = polar[6];
  std::complex<double> c;
  double sii = 0.0;
  if (plane == "in " || plane == "in") {
    c = std::complex<double>(c1);
    sii = s11;
  } else if (plane == "out") {
    c = std::complex<double>(c2);
    sii = s22;
  } else {
    // An unknown plane is a calling error and sets a status. The refusals further down set none
    // alone, so a dialogue can go on after them.
    linout::setStatus(708, 1);
    none = 1;
    return;
  }
  // Without transmission there is no circle of any level.
  if (!(s21 > 0.0)) {
    none = 1;
    return;
  }
  // g is the wanted gain as a ratio, divided by |S21|^2. A level of 10 dB with |S21| = 2 gives 10
  // / 4 = 2.5.
  const double g = std::pow(10.0, 0.1 * level) / (s21 * s21);
  // n is what stands under the root of the radius. With k = 2, |S12 S21| = 0.25 and g = 4 it is 1
  // + (1 - 4) = -2: that gain can't be reached and no circle exists.
  const double n = s12 * s12 * s21 * s21 * g * g + (1.0 - 2.0 * k * s12 * s21 * g);
  if (!std::isfinite(g) || !std::isfinite(n) || n < 0.0) {
    none = 1;
    // On this path rad carries n itself, not a radius.
    rad = static_cast<float>(n);
    return;
  }
  // Centre and radius share this divisor, which has to be positive. On refusal rad holds the
  // undivided root.
  const double d = 1.0 + g * (sii * sii - d2);
  if (!(d > 0.0)) {
    none = 1;
    rad = static_cast<float>(std::sqrt(n));
    return;
  }
  const std::complex<double> centre = g * c / d;
  mag = static_cast<float>(std::abs(centre));
  // The centre lies along the conjugate of c, hence the minus sign. A centre at the origin is
  // handled apart because negating its zero angle would give -0.
  ang = centre == std::complex<double>()
            ? 0.0f
            : static_cast<float>(-std::arg(centre) * common::kDegPerRadSixteenDigits);
  rad = static_cast<float>(std::sqrt(n) / d);
}

void NoiseCircle(float nf, float fmin, CplxF gopt, float rn, float goptMag, float &mag, float &rad,
                 int32_t &none) {
  none = 0;
  // nf comes in dB but fmin is a plain ratio, so nf is converted before the two are compared.
  const double f = std::pow(10.0, 0.1 * nf);
  // No circle at or below the minimum, and none for a noise resistance that is not positive.
  if (!std::isfinite(f) || !(f > fmin) || !(rn > 0.0f)) {
    none = 1;
    return;
  }
  // n measures how far the level lies above the minimum. With gopt = 0, rn = 0.25, fmin = 1 and f
  // = 2 it is 1, which gives a centre at 0 and a radius of sqrt(2) / 2 = 0.707.
  const double n = ((gopt.real() + 1.0) * (gopt.real() + 1.0) + double(gopt.imag()) * gopt.imag()) *
                   (f - fmin) / (4.0 * rn);
  const double gm = goptMag;
  const double r = std::sqrt((1.0 - gm * gm) * n + n * n) / (1.0 + n);
  if (!std::isfinite(n) || !std::isfinite(r)) {
    none = 1;
    return;
  }
  // The centre lies on the ray from the origin through gopt, so no angle is returned and the
  // callers print goptAng.
  mag = static_cast<float>(gm / (1.0 + n));
  rad = static_cast<float>(r);
}

void PrGainCir() {
  if (linPoint().toggle != 1)
    return;
  linout::setStatus(0, 0);
  linout::lastAnswer() = linout::Answer::kNone;
  const float f = linPoint().frequency / linout::units().scale;
  TwoPortFigures fig;
  if (!figuresForCircles(fig))
    return;
  // Only these two cases have a gain to start a table from: fig.msg in case 4, fig.mag in case 6.
  // The others go straight to the dialogue.
  if (fig.caseCode == 4 || fig.caseCode == 6) {
    const float g1 = fig.caseCode == 4 ? fig.msg : fig.mag;
    const std::string fd(linout::freqDesc(f));
    const std::string first = "(" + fd + ",1X,F8.3,1X,F7.2,2(2X,F6.3,1X,F6.1,2X,F7.3,1X))";
    if (fig.caseCode == 4) {
      const CircleResult in = gainCircle("in ", fig, g1), out = gainCircle("out", fig, g1);
      linout::putRow(
          fmtRow("S5 row", first, {f, fig.k, g1, in.mag, in.ang, in.rad, out.mag, out.ang, out.rad}));
    } else {
      // At fig.mag both circles have shrunk to points, the simultaneous match, so gms and gml are
      // printed with radius 0 and GainCircle is not called.
      float ms = 0.0f, as = 0.0f, ml = 0.0f, al = 0.0f;
      common::CPolar(fig.gms, ms, as);
      common::CPolar(fig.gml, ml, al);
      linout::putRow(fmtRow("S5 row", first, {f, fig.k, g1, ms, as, 0.0f, ml, al, 0.0f}));
    }
    // The next row is the first whole dB below g1, or one dB less when that fails: 12.3 gives 12,
    // 12.0 gives 11. Truncation goes towards zero, so -2.5 gives -2, which is not below it, and
    // the row becomes -3.5.
    const float whole = std::trunc(g1);
    const float g2 = whole < g1 ? whole : g1 - 1.0f;
    for (int32_t i = 0; i < kGainRowsBelow; ++i) {
      const float level = g2 - static_cast<float>(i);
      const CircleResult in = gainCircle("in ", fig, level), out = gainCircle("out", fig, level);
      linout::putRow(fmtRow("S5 row", "(20X,F6.1,2(3X,F6.3,1X,F6.1,2X,F7.3))",
                            {level, in.mag, in.ang, in.rad, out.mag, out.ang, out.rad}));
    }
    interactiveMark();
  }
  gainDialogue(fig);
}

void PrNoiseCir(int32_t &noNoise) {
  noNoise = 0;
  if (linPoint().toggle != 1)
    return;
  linout::setStatus(0, 0);
  linout::lastAnswer() = linout::Answer::kNone;
  const float f = linPoint().frequency / linout::units().scale;
  // noNoise reports that there is nothing to draw, which is not an error: the status stays 0.
  if (noiseSwitches().first == 0 || noiseSwitches().second == 0 || outReq().n != 2) {
    noNoise = 1;
    return;
  }
  linout::NoisePoint np;
  if (!linout::noisePoint(np))
    return;
  if (np.yopt == CplxF(0.0f, 0.0f)) {
    noNoise = 1;
    return;
  }
  const float fminDb = linout::dB10(np.fmin);
  LinOutHead();
  const std::string fd(linout::freqDesc(f));
  linout::putRow(fmtRow("S6 row", "(" + fd + ",3X,F5.2,3X,F6.3,1X,F6.1,3X,F7.3)",
                        {f, fminDb, np.goptMag, np.goptAng, 0.0f}));
  // Without a positive minimum there is no dB value to count levels from. The table stops at the
  // optimum row but the dialogue still runs.
  if (np.fmin > 0.0f) {
    for (int32_t i = 1; i <= kNoiseLevels; ++i) {
      // Levels are whole dB counted up from the truncated minimum, so 1.8 dB gives 2, 3, 4 and 5.
      const int32_t level = static_cast<int32_t>(std::trunc(fminDb)) + i;
      float mag = 0.0f, rad = 0.0f;
      int32_t none = 0;
      NoiseCircle(static_cast<float>(level), np.fmin, np.gopt, np.rn, np.goptMag, mag, rad, none);
      if (none == 0)
        linout::putRow(
            fmtRow("noise circle", "(13X,I2,6X,F6.3,1X,F6.1,3X,F7.3)", {level, mag, np.goptAng, rad}));
    }
  }
  interactiveMark();
  for (;;) {
    const int32_t count = linout::ask(linout::OutQ::kNoiseLevel);
    // Unlike the gain dialogue, an empty or non-numeric answer ends this one. endsDialogue gets
    // the chance to record which answer it was, and kCont stands in when it records none.
    if (count == 0 || !linout::fieldNumber(1)) {
      linout::endsDialogue(count);
      if (linout::lastAnswer() == linout::Answer::kNone)
        linout::lastAnswer() = linout::Answer::kCont;
      return;
    }
    const float nf = linout::fieldValue(1);
    float mag = 0.0f, rad = 0.0f;
    int32_t none = 0;
    NoiseCircle(nf, np.fmin, np.gopt, np.rn, np.goptMag, mag, rad, none);
    // A level at or below the minimum gives no line and the question is asked again.
    if (none != 0)
      continue;
    linout::putRow(fmtRow("noise circle", "(13X,F5.2,3X,F6.3,1X,F6.1,3X,F7.3)", {nf, mag, np.goptAng, rad}));
  }
}

} // namespace qjeng
