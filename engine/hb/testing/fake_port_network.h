// A linear network whose nodes are all ports (1..n, ground 0), built of R, G, C and L branches, that
// stands in for the linear solve: at the current element's frequency it writes its nodal
// admittance Y(f) and the noise correlation T0 (Y + Y^H) / 2 of a passive network at T0 into the
// element matrix. It can fail or stop its k-th solve and records every frequency it solved at.
#pragma once

#include <complex>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "common/current_element.h"
#include "common/msg/error_report.h"
#include "common/numeric/constants.h"
#include "engine/network/element_matrix.h"

namespace qjeng::testing {

struct Branch {
  enum Kind : int32_t { kR, kG, kC, kL };
  Kind kind = kR;
  int32_t a = 0, b = 0; // nodes, 0 = ground
  double value = 0.0;   // ohms, siemens, farads or henries
  double seriesR = 0.0; // an inductor's series resistance, so that it has a DC admittance
};

class FakePortNetwork {
public:
  FakePortNetwork() = default;
  FakePortNetwork(int32_t ports, std::vector<Branch> branches, double t0 = 290.0)
      : ports_(ports), branches_(std::move(branches)), t0_(t0) {}

  int32_t ports() const { return ports_; }
  double temperature() const { return t0_; }

  // The nodal admittance matrix at f (hertz).
  Mat23 Y(double f) const {
    Mat23 y;
    const std::complex<double> jw(0.0, common::kTwoPiFifteenDigits * f);
    for (const Branch &br : branches_) {
      std::complex<double> g;
      switch (br.kind) {
      case Branch::kR:
        g = 1.0 / br.value;
        break;
      case Branch::kG:
        g = br.value;
        break;
      case Branch::kC:
        g = jw * br.value;
        break;
      case Branch::kL:
        g = 1.0 / (br.seriesR + jw * br.value);
        break;
      }
      if (br.a > 0)
        y(br.a, br.a) += g;
      if (br.b > 0)
        y(br.b, br.b) += g;
      if (br.a > 0 && br.b > 0) {
        y(br.a, br.b) -= g;
        y(br.b, br.a) -= g;
      }
    }
    if (shunt_ && shuntNode_ > 0)
      y(shuntNode_, shuntNode_) += shunt_();
    return y;
  }

  // The noise correlation of the passive network at its temperature, normalised to 4k.
  Mat23 C(double f) const {
    const Mat23 y = Y(f);
    Mat23 c;
    for (int32_t j = 1; j <= ports_; ++j)
      for (int32_t i = 1; i <= ports_; ++i)
        c(i, j) = t0_ * (y(i, j) + std::conj(y(j, i))) / 2.0;
    return c;
  }

  // The linear solve at the current element's frequency.
  void Solve() {
    common::ErrorWords &ew = common::errorWords();
    ew.status = 0;
    ew.ErrFlag = 0;
    const double f = common::currentElement().ElmFreqD;
    freqs_.push_back(f);
    const auto k = static_cast<int32_t>(freqs_.size());
    if (k == stopAt_) {
      ew.ErrFlag = -1;
      ew.status = 1;
      return;
    }
    if (k == failAt_) {
      ew.status = 1;
      return;
    }
    ElementMatrix &em = elementMatrix();
    em.Y = Y(f);
    em.C = C(f);
  }

  // A conductance from `node` to ground whose value (siemens) is read at every solve: a circuit
  // value that moves between solves, as an optimisation variable does.
  void SetShunt(int32_t node, std::function<double()> siemens) {
    shuntNode_ = node;
    shunt_ = std::move(siemens);
  }

  void FailAt(int32_t k) { failAt_ = k; }
  void StopAt(int32_t k) { stopAt_ = k; }
  const std::vector<double> &frequencies() const { return freqs_; }
  void ClearFrequencies() { freqs_.clear(); }

private:
  int32_t ports_ = 0;
  std::vector<Branch> branches_;
  double t0_ = 290.0;
  int32_t failAt_ = 0, stopAt_ = 0;
  std::vector<double> freqs_;
  int32_t shuntNode_ = 0;
  std::function<double()> shunt_;
};

} // namespace qjeng::testing
