// The comparison table of two precomputed blocks: per frequency point their phase difference and,
// for two-ports, the standing-wave ratios and insertion losses of both, for one-ports their
// return losses. The values are computed in evaluation runs too; only the writing is left out.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

#include "common/msg/error_report.h"
#include "common/msg/text_output.h"
#include "common/msgkeys.h"
#include "common/numeric/phase_angle.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/core/seams/report.h"
#include "engine/linear/run/lin_run.h"
#include "engine/network/two_port_conv.h"

namespace qjeng {

namespace mk = common::msgkey;

namespace {

using CF = std::complex<float>;

constexpr int32_t kOnePorts = 1;
constexpr int32_t kTwoPorts = 2;
constexpr float kRefAdmittance = 0.02f;
constexpr float kRefImpedance = 50.0f;
constexpr size_t kFieldWidth = 10;

CF Word2(int32_t pos) { return {circuit().at(pos), circuit().at(pos + 1)}; }

// A field of the row; a value that could not be computed shows as asterisks.
std::string Field(float v, const char *format = "%10.3f") {
  if (!std::isfinite(v))
    return " *********";
  char buf[32];
  std::snprintf(buf, sizeof buf, format, static_cast<double>(v));
  return buf;
}

// The units under the columns of the rows, each right-aligned in its field.
std::string Columns(std::initializer_list<std::string_view> units) {
  std::string line;
  for (const std::string_view u : units) {
    line.append(kFieldWidth - std::min(u.size(), kFieldWidth), ' ');
    line.append(u.substr(0, kFieldWidth));
  }
  return line;
}

std::string FreqField(float shown) {
  const float a = std::fabs(shown);
  return Field(shown, a != 0.0f && a < 9.99e-6f ? "%10.3E" : "%10.4f");
}

float LossDb(float mag) { return -10.0f * std::log10(mag * mag); }

void Fail(int32_t detail, int32_t key) {
  common::ErrorWords &ew = common::errorWords();
  ew.status = 204;
  ew.detail = detail;
  common::RptErr(common::kSevError, key, nullptr);
}

// A block position outside the compiled circuit: its key, and the comparison fails.
void PositionOutside(int32_t s) {
  common::MsgRptI(mk::kPositionOutside, common::kSevError, common::kModeDeliverNamed, common::kAbsentText,
                  common::kAbsentInt, s);
  common::errorWords().status = 204;
  common::errorWords().detail = 1;
}

// The S parameters of the stored two-port at s, with the point's reference impedances.
bool BlockS(int32_t s, CF &s11, CF &s21, CF &s22) {
  if (!InCompiledCircuit(s) || !InCompiledCircuit(s + 8)) {
    PositionOutside(s);
    return false;
  }
  common::TwoPortWork &w = twoPortWork();
  w.N = 2;
  for (int32_t k = 0; k < 4; ++k)
    w.m[static_cast<size_t>(k)] = Word2(s + 1 + 2 * k);
  const int32_t point = linRunState().pointIndex;
  const OutReq &req = outReq();
  for (int32_t p = 0; p < 2; ++p) {
    const int32_t r = std::abs(req.portList[static_cast<size_t>(p)]);
    const int32_t at = 3 * point + r - 2;
    if (r != 0 && InCompiledCircuit(at) && InCompiledCircuit(at + 1))
      w.z[static_cast<size_t>(p)] = Word2(at);
  }
  const auto kind = static_cast<int32_t>(circuit().at(s));
  if (kind == 1 || kind == -1)
    ABCDTS();
  else if (kind == 2)
    YTOS();
  if (common::errorWords().status != 0)
    return false;
  s11 = w.at(1, 1);
  s21 = w.at(2, 1);
  s22 = w.at(2, 2);
  return true;
}

void CompareTwoPorts(const CompiledCircuit &c, bool write, const std::string &freq) {
  CF a11, a21, a22, b11, b21, b22;
  if (!BlockS(c.CompareFirst, a11, a21, a22) || !BlockS(c.CompareSecond, b11, b21, b22))
    return;
  const float pdiff = common::PhaseAngle(a21.real(), a21.imag(), b21.real(), b21.imag());
  if (write)
    common::WriteMessage(common::kDestBoth, freq + Field(pdiff) + Field(SwrOf(std::abs(a11))) +
                                                Field(SwrOf(std::abs(b11))) + Field(LossDb(std::abs(a21))) +
                                                Field(LossDb(std::abs(b21))) + Field(SwrOf(std::abs(a22))) +
                                                Field(SwrOf(std::abs(b22))));
}

void CompareOnePorts(const CompiledCircuit &c, bool write, const std::string &freq) {
  const int32_t s1 = c.CompareFirst, s2 = c.CompareSecond;
  for (const int32_t s : {s1, s2})
    if (!InCompiledCircuit(s) || !InCompiledCircuit(s + 2)) {
      PositionOutside(s);
      return;
    }
  CF g1, g2;
  if (static_cast<int32_t>(c.at(s1)) == 2) {
    g1 = (kRefAdmittance - Word2(s1 + 1)) / (kRefAdmittance + Word2(s1 + 1));
    g2 = (kRefAdmittance - Word2(s2 + 1)) / (kRefAdmittance + Word2(s2 + 1));
  } else if (static_cast<int32_t>(c.at(s2)) == 3) {
    g1 = (Word2(s1 + 1) - kRefImpedance) / (Word2(s1 + 1) + kRefImpedance);
    g2 = (Word2(s2 + 1) - kRefImpedance) / (Word2(s2 + 1) + kRefImpedance);
  } else {
    Fail(2, mk::kBlkCompareKinds);
    return;
  }
  const float pdiff = common::PhaseAngle(g1.real(), g1.imag(), g2.real(), g2.imag());
  const float rl1 = LossDb(std::abs(g1)), rl2 = LossDb(std::abs(g2));
  if (write)
    common::WriteMessage(common::kDestBoth,
                         freq + Field(pdiff) + Field(std::fabs(rl1 - rl2)) + Field(rl1) + Field(rl2));
}

} // namespace

void BlkCompare(bool evaluation) {
  if (linPoint().toggle != 1)
    return;
  const CompiledCircuit &c = circuit();
  const int32_t mode = c.CompareMode;
  if (mode != kOnePorts && mode != kTwoPorts) {
    Fail(1, mk::kBlkCompareMode);
    return;
  }
  float scale = 1.0f;
  std::string unit, delay;
  reportSeam().frequencyAndDelayUnits(scale, unit, delay);
  const float f = linPoint().frequency;
  const std::string freq = FreqField(scale != 0.0f ? f / scale : f);
  const bool write = !evaluation;
  if (write && linRunState().pointIndex == 1) {
    if (mode == kTwoPorts) {
      common::WriteMessage(common::kDestBoth,
                           "   Freq     Pdiff     Input SWR        Insertion Loss   Output SWR");
      common::WriteMessage(common::kDestBoth, Columns({unit, "Deg", "", "", "dB", "dB"}));
    } else {
      common::WriteMessage(common::kDestBoth, "    Freq     Pdiff   RLdiff         RLoss");
      common::WriteMessage(common::kDestBoth, Columns({unit, "Deg", "dB", "dB", "dB"}));
    }
  }
  if (mode == kTwoPorts)
    CompareTwoPorts(c, write, freq);
  else
    CompareOnePorts(c, write, freq);
}

} // namespace qjeng
