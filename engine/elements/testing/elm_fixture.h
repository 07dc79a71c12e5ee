// Test support of the element models: loads the current element as the walk does and evaluates it
// through the dispatcher, with the messages captured.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "common/current_element.h"
#include "common/msg/error_report.h"
#include "common/msg/message_capture.h"
#include "common/numeric/constants.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/elements/elm_lib.h"
#include "engine/input/elements/element_types.h"
#include "engine/network/element_matrix.h"
#include "engine/network/testing/test_oracle.h"

namespace qjeng::test {

using Cplx = std::complex<double>;

// An element to evaluate: type (keyword), variant, node list, frequency and parameters in list
// order (ambient 298 K unless set).
struct Elm {
  std::string_view keyword;
  int32_t variant = 1;
  std::vector<int32_t> nodes{1, 2};
  double freq = 1e9;
  std::vector<double> pars;
  double ambient = 298.0;
};

// Loads the element into the current element with a fresh matrix and pair log.
inline void load(const Elm &x) {
  common::ResetCurrentElement();
  auto &e = common::currentElement();
  e.ElmType = FindElmType(x.keyword);
  e.ElmVariant = x.variant;
  e.ElmFirstPar = static_cast<int32_t>(x.nodes.size());
  for (size_t i = 0; i < x.nodes.size(); ++i) {
    e.ElmNode[i] = x.nodes[i];
    e.ElmPar[i] = static_cast<float>(x.nodes[i]);
  }
  for (size_t k = 0; k < x.pars.size(); ++k)
    e.ElmPar[x.nodes.size() + k] = static_cast<float>(x.pars[k]);
  e.ElmFreq = static_cast<float>(x.freq);
  e.ElmFreqD = x.freq;
  e.ElmOmega = 2.0 * common::kPi * x.freq;
  e.ElmTemp = static_cast<float>(x.ambient);
  elementMatrix() = ElementMatrix{};
  elementMatrix().nTerm = e.ElmFirstPar;
  common::errorWords() = common::ErrorWords{};
  (void)pivLog();
}

// Evaluates the element; the error flag afterwards.
inline int32_t eval(const Elm &x) {
  load(x);
  ElmLib();
  return common::errorWords().ErrFlag;
}

inline ElementMatrix &em() { return elementMatrix(); }
inline int32_t errorKey() { return common::errorWords().code; }
inline int32_t pairCount() { return common::currentElement().PivLogCount; }

// Largest |a(i,j) - b(i,j)| over n x n.
inline double maxDiff(const Mat23 &a, const Mat23 &b, int32_t n) {
  double d = 0.0;
  for (int32_t j = 1; j <= n; ++j)
    for (int32_t i = 1; i <= n; ++i)
      d = std::max(d, std::abs(a(i, j) - b(i, j)));
  return d;
}

// S of the present 2 x 2 Y at 50 ohms, (I - Z0 Y)(I + Z0 Y)^-1 (Y may be singular).
inline Mat23 sOfY() {
  Mat23 a, b;
  for (int32_t i = 1; i <= 2; ++i)
    for (int32_t j = 1; j <= 2; ++j) {
      a(i, j) = (i == j ? 1.0 : 0.0) - 50.0 * em().Y(i, j);
      b(i, j) = (i == j ? 1.0 : 0.0) + 50.0 * em().Y(i, j);
    }
  return oracle::mul(a, oracle::inverse(b, 2), 2);
}

// Evaluates an element that must be refused with the key, the matrix left as it was.
inline void expectRefused(const Elm &x, int32_t key) {
  load(x);
  em().Y(1, 1) = 3.0;
  ElmLib();
  EXPECT_EQ(common::errorWords().ErrFlag, 1) << x.keyword << " " << key;
  EXPECT_EQ(errorKey(), key) << x.keyword;
  EXPECT_EQ(em().Y(1, 1), Cplx(3.0)) << x.keyword << " " << key;
}

// Z0 and gamma*l of a symmetric line from its 2 x 2 admittance block, Y11 = coth(gl)/Z0 and
// Y12 = -csch(gl)/Z0 (the phase modulo 2 pi).
inline void lineOf(Cplx &z0, Cplx &gl) {
  const Cplx y11 = em().Y(1, 1), y12 = em().Y(1, 2);
  z0 = 1.0 / std::sqrt(y11 * y11 - y12 * y12);
  gl = std::acosh(-y11 / y12);
  if (gl.real() < 0)
    gl = -gl;
}

} // namespace qjeng::test
