// The conversational gain calculation (G): typed source and load reflections of a two-port and
// the reflections, gains and noise figure they give.
#include <cmath>

#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msg/text_output.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "common/reader/line_reader.h"
#include "common/transform/timedomain.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/core/seams/report.h"
#include "engine/report/linear/lin_common.h"

namespace qjeng {

namespace {

using Cd = std::complex<double>;

// Handed to the caller through PrGainCalc's flag. The "cmd" answer and the failures after the flag
// is set leave it at kAskAgain.
enum Flag : int32_t { kAskAgain = 0, kQuitTable = 1, kNextPoint = 2 };

bool isMarker(int32_t k) {
  // Either character stands for the conjugate match of the side in whose place it is typed.
  const std::string_view t = common::fieldTable().text(k);
  return t == "*" || t == ";";
}

// The typed answer: magnitudes and angles, and which sides ask for the conjugate match.
struct Typed {
  // w and x are the source's magnitude and angle, y and z the load's, with angles in degrees. What
  // the answer leaves out stays 0.
  float w = 0, x = 0, y = 0, z = 0;
  bool sourceConj = false, loadConj = false;
};

// Field 1 as |Gamma S| or the source's conjugate-match marker.
bool sourceField(Typed &t) {
  if (isMarker(1))
    t.sourceConj = true;
  else if (linout::fieldNumber(1))
    t.w = linout::fieldValue(1);
  else
    return false;
  return true;
}

// The field rules of the answer; false when the combination is not one of them.
bool readAnswer(int32_t count, Typed &t) {
  auto num = [](int32_t k) { return linout::fieldNumber(k); };
  auto val = [](int32_t k) { return linout::fieldValue(k); };
  t = Typed{};
  // The number of fields decides what each one means, so the same number can be an angle in one
  // answer and a load magnitude in another.
  switch (count) {
  // An empty answer is valid: both reflections are 0, which shows the two-port between its
  // reference terminations.
  case 0:
    return true;
  case 1:
    return sourceField(t);
  case 2:
    if (!sourceField(t))
      return false;
    if (isMarker(2))
      t.loadConj = true;
    else if (num(2))
      t.y = val(2); // two numbers: the magnitudes of the source and the load, angles 0
    else
      return false;
    return true;
  case 3:
    // Three numbers are the source's magnitude and angle and the load's magnitude, whose angle
    // stays 0: "0.5 30 0.2" is 0.5 at 30 degrees and 0.2 at 0.
    if (num(1) && num(2) && num(3)) {
      t.w = val(1);
      t.x = val(2);
      t.y = val(3);
    } else if (num(1) && num(2) && isMarker(3)) {
      t.w = val(1);
      t.x = val(2);
      t.loadConj = true;
    } else if (isMarker(1) && num(2) && num(3)) {
      t.sourceConj = true;
      t.y = val(2);
      t.z = val(3);
    } else {
      return false;
    }
    return true;
  case 4:
    if (!(num(1) && num(2) && num(3) && num(4)))
      return false;
    t.w = val(1);
    t.x = val(2);
    t.y = val(3);
    t.z = val(4);
    return true;
  default:
    return false;
  }
}

// A gain ratio num / den in dB; no value when the ratio is not above 0 or the denominator vanishes.
float gainDb(double num, double den) {
  // The zero test comes first, so the division is never made with a zero denominator. A ratio that
  // is finite but not positive is left to dB10.
  if (den == 0.0 || !std::isfinite(num / den))
    return linout::kNoDb;
  return linout::dB10(num / den);
}

} // namespace

void PrGainCalc(int32_t &flag) {
  linout::setStatus(0, 0);
  linout::lastAnswer() = linout::Answer::kNone;
  OutReq &req = outReq();
  if (req.n != 2) {
    linout::setStatus(713, 1);
    return;
  }
  if (linPoint().toggle != 1)
    return;
  // Set only after the port and toggle checks, so those two returns leave the caller's flag as it
  // was.
  flag = kAskAgain;
  const linout::Units u = linout::units();
  linout::putRow(linout::fmtRow("frequency", "(' Frequency = ',1PE15.5,1X,A)",
                                {linPoint().frequency / u.scale, std::string_view(u.unit)}));
  linout::work().N = 2;
  linout::work().z = req.term;
  const linout::ToS result = linout::twoPortToS(req.form);
  if (result != linout::ToS::kDone) {
    // Detail 2 marks a failed conversion, detail 1 a request that isn't for a two-port. A status
    // already set by the conversion is kept.
    if (linout::status() == 0)
      linout::setStatus(713, 2);
    return;
  }
  linout::polarTwoPort();
  TwoPortFigures fig;
  TwoPortGain(fig);
  const auto &m = linout::work().m;
  const CplxF s11 = m[0], s12 = m[1], s21 = m[2], s22 = m[3];
  const double s = std::norm(Cd(s21));

  const bool withNoise = noiseSwitches().first != 0 && noiseSwitches().second != 0;
  linout::NoisePoint np;
  if (withNoise) {
    if (!linout::noisePoint(np))
      return;
    // No noise data at this frequency: the caller is told to move on before a question is asked.
    if (np.yopt == CplxF(0.0f, 0.0f)) {
      flag = kNextPoint;
      return;
    }
  }

  for (;;) {
    const int32_t count = linout::ask(linout::OutQ::kReflections, {}, common::kDestBoth);
    // Command words are looked for only when field 1 is neither a number nor a marker. A word that
    // matches none of them falls through to readAnswer, which refuses it.
    if (count > 0 && !linout::fieldNumber(1) && !isMarker(1)) {
      if (linout::fieldIs(1, "cmd")) {
        linout::lastAnswer() = linout::Answer::kCmd;
        linout::endTable();
        return;
      }
      if (linout::fieldIs(1, "c")) {
        linout::lastAnswer() = linout::Answer::kCont;
        flag = kNextPoint;
        return;
      }
      // Matched by its beginning, so a plain "q" quits as well.
      if (linout::fieldStarts(1, "quit")) {
        linout::lastAnswer() = linout::Answer::kQuit;
        flag = kQuitTable;
        return;
      }
    }
    Typed t;
    if (!readAnswer(count, t))
      continue;
    CplxF gs = std::polar(t.w, t.x * common::kRadPerDegSingle),
          gl = std::polar(t.y, t.z * common::kRadPerDegSingle);
    if (t.sourceConj && t.loadConj) {
      // Both sides can be matched at once only in cases 5 and 6. Otherwise gms and gml are not
      // used: a warning is given and the question is put again.
      if (fig.caseCode != 5 && fig.caseCode != 6) {
        common::msg_report_key_args(common::kSevWarning, common::msgkey::kNotMatchable, common::MsgArgs());
        continue;
      }
      gs = fig.gms;
      gl = fig.gml;
    } else if (t.sourceConj) {
      // With one side conjugate, the other side's typed reflection fixes the match. A lone "*"
      // leaves gl at 0, so gs becomes the conjugate of S11.
      gs = std::conj(ReflThru(s11, s12, s21, s22, gl));
    } else if (t.loadConj) {
      gl = std::conj(ReflThru(s22, s12, s21, s11, gs));
    }
    const CplxF gin = ReflThru(s11, s12, s21, s22, gl);
    const CplxF gout = ReflThru(s22, s12, s21, s11, gs);
    const Cd GS(gs), GL(gl), GIN(gin), GOUT(gout), S11(s11), S22(s22);
    // ga depends on the source alone, g on the load alone and gt on both. For an empty answer with
    // |S21| = 2 and |S22| = 0.5, ga is 4 / 0.75, or 7.27 dB, and gt is 4, or 6.02 dB.
    const double ga = gainDb(s * (1.0 - std::norm(GS)), std::norm(1.0 - S11 * GS) * (1.0 - std::norm(GOUT)));
    const double g = gainDb(s * (1.0 - std::norm(GL)), (1.0 - std::norm(GIN)) * std::norm(1.0 - S22 * GL));
    const double gt = gainDb(s * (1.0 - std::norm(GS)) * (1.0 - std::norm(GL)),
                             std::norm(1.0 - S22 * GL) * std::norm(1.0 - GIN * GS));
    // Magnitude and angle pairs in the order of the printed columns: source, input, output, load.
    float p[8];
    common::CPolar(gs, p[0], p[1]);
    common::CPolar(gin, p[2], p[3]);
    common::CPolar(gout, p[4], p[5]);
    common::CPolar(gl, p[6], p[7]);
    linout::putRow(
        linout::fmtRow("reflections",
                       "(25X,'Reflection coefficient',/,9X,'Source',12X,'Input',13X,'Output',13X,'Load',"
                       "/,4(6X,'Mag',6X,'Ang'),A)",
                       {std::string_view("\n")}));
    linout::putRow(linout::fmtRow("reflections", "(' ',4(5X,F6.3,1X,F6.1))",
                                  {p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]}));
    if (!withNoise) {
      linout::putRow(linout::fmtRow("gains", "(17X,'Gain',/,5X,'Gav (dB)',7X,'G (dB)',6X,'Gt (dB)')", {}));
      linout::putRow(linout::fmtRow("gains", "(' ',3(5X,F8.2))",
                                    {static_cast<float>(ga), static_cast<float>(g), static_cast<float>(gt)}));
      continue;
    }
    // F = Fmin + 4 rn |d|^2 / Re ys.
    const Cd ys = (1.0 - GS) / (1.0 + GS);
    const Cd gopt(np.gopt);
    // d is half the difference between the source admittance and the optimum one, both normalised.
    // Its square is thus a quarter of the squared distance, and the factor 4 in the formula makes
    // up for that.
    const Cd d = (gopt - GS) / ((1.0 + gopt) * (1.0 + GS));
    // Re ys is not positive for a source reflection of magnitude 1 or more, and at -1 the division
    // gives no finite value. Such sources get no noise figure.
    const float nf = ys.real() > 0.0 && std::isfinite(ys.real())
                         ? linout::dB10(np.fmin + 4.0 * np.rn * std::norm(d) / ys.real())
                         : linout::kNoDb;
    linout::putRow(linout::fmtRow(
        "gains", "(17X,'Gain',21X,'Noise Figure',/,5X,'Gav (dB)',7X,'G (dB)',6X,'Gt (dB)',9X,'dB')", {}));
    linout::putRow(
        linout::fmtRow("gains", "(' ',4(5X,F8.2))",
                       {static_cast<float>(ga), static_cast<float>(g), static_cast<float>(gt), nf}));
  }
}

} // namespace qjeng
