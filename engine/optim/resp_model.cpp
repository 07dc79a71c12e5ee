// The response-surface model: the fit from the sensitivity steps and its evaluation per sample.
// Every index of the statistics store is checked before it is read or written; a parameter whose
// step is 0 (a zero tolerance or step multiplier) refuses the model instead of dividing by it.
#include "engine/optim/resp_model.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msgkeys.h"
#include "engine/optim/goal_sweep.h"
#include "engine/optim/stat_sample.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

constexpr double kTinyValue = 1e-36; // at most this: the value is not scaled

RespModel gModel;

// The store's elements first..first+count-1, or a message naming the one outside.
bool StoreHolds(int32_t first, int32_t count) {
  if (count <= 0)
    return true;
  const int64_t last = static_cast<int64_t>(first) + count - 1;
  if (StatOpt::holds(first) && last <= kStatElements)
    return true;
  common::msg_report_key_plain(common::kSevError, mk::kLookupOutside, std::string("statistics element"),
                               StatOpt::holds(first) ? static_cast<int32_t>(last) : first);
  return false;
}

// m, checked against the model's size and with its sample values in the store; -1 otherwise.
int32_t ModelParams() {
  StatOpt &so = statOpt();
  const int32_t m = so.count(50);
  if (m < 0 || m > kModelParams) {
    common::msg_report_key_plain(common::kSevError, mk::kModelParamLimit, kModelParams, m);
    return -1;
  }
  return StoreHolds(so.count(48), m) ? m : -1;
}

// The scaled value of parameter j (1..m) in the sample area; the area is checked.
float Scaled(int32_t j) { return statOpt().at(statOpt().count(48) + j - 1); }

// The decimal exponent that brings |value| between 1 and 10 (a value of 10 keeps 0, 0 and values
// at most 1e-36 keep 0); bounded so that no value loops for ever.
int32_t Exponent(float value) {
  double x = std::fabs(static_cast<double>(value));
  int32_t e = 0;
  if (x >= 1.0 || x <= kTinyValue) {
    for (int32_t n = 0; x > 10.0 && n < kMaxScaleDigits; ++n) {
      x /= 10.0;
      --e;
    }
    return e;
  }
  for (int32_t n = 0; n < kMaxScaleDigits; ++n) {
    if (10.0 * x >= 1.0)
      return e + 1;
    x *= 100.0;
    e += 2;
    if (!(x < 1.0))
      break;
  }
  return e;
}

// The nominal values back after a build that stops; the stepper's own status is of no further use.
void StepsBack() {
  int32_t status = 0;
  SensStep(0, status);
}

} // namespace

RespModel &respModel() { return gModel; }

void PutModelDev(int32_t row, float deviation, bool absolute) {
  if (row < 1 || row > kModelDevs)
    return;
  gModel.list[static_cast<size_t>(row - 1)] = deviation;
  gModel.listAbsolute[static_cast<size_t>(row - 1)] = absolute ? 1 : 0;
}

void ScaleTolPar(int32_t k) {
  StatOpt &so = statOpt();
  const int32_t m = std::clamp(so.count(50), 0, kModelParams);
  const int32_t area = so.count(48);
  if (m == 0 || !StatOpt::holds(area) || !StatOpt::holds(area + m - 1))
    return;
  for (int32_t j = 1; j <= m; ++j) {
    float &value = so.at(area + j - 1);
    int32_t &e = gModel.exponents[static_cast<size_t>(j - 1)];
    if (k == 1)
      e = Exponent(value);
    value = static_cast<float>(value * std::pow(10.0, e));
  }
}

void BuildRespModel(int32_t &status) { BuildRespModel(productionWalk(), status); }

void BuildRespModel(CircuitWalk &walk, int32_t &status) {
  status = 0;
  const int32_t m = ModelParams();
  if (m < 0) {
    status = 1;
    return;
  }
  StatOpt &so = statOpt();
  RespModel &md = gModel;
  const GoalDevTab &dev = goalDevTab();
  lsqMode().on = 0; // the model fits the deviations one by one
  int32_t n = 0;
  for (int32_t k = 1; k <= 2 * m + 1; ++k) {
    SensStep(k, status);
    if (status != 0) {
      StepsBack();
      return;
    }
    GoalSweep(walk);
    if (common::errorWords().status != 0) {
      StepsBack();
      return;
    }
    ScaleTolPar(k);
    const int32_t count = std::clamp(dev.count, 0, kModelDevs);
    if (k == 1) {
      n = count;
      md.count = n;
      std::copy_n(md.list.begin(), n, md.R0.begin());
      std::copy_n(md.listAbsolute.begin(), n, md.absolute.begin());
      for (int32_t j = 1; j <= m; ++j)
        md.N[static_cast<size_t>(j - 1)] = Scaled(j);
      continue;
    }
    if (count != n) { // a step that changes the goals' points has no model
      status = 1;
      StepsBack();
      return;
    }
    const bool up = k <= m + 1;
    const auto j = static_cast<size_t>(up ? k - 2 : k - 2 - m);
    auto &column = up ? md.P : md.Q;
    for (int32_t r = 0; r < n; ++r) {
      const auto i = static_cast<size_t>(r);
      column[i][j] = md.list[i] - md.R0[i];
    }
    if (up)
      md.d[j] = Scaled(static_cast<int32_t>(j) + 1) - md.N[j];
  }
  for (int32_t j = 0; j < m; ++j)
    if (md.d[static_cast<size_t>(j)] == 0.0f) {
      status = 1;
      StepsBack();
      return;
    }
  const bool quadratic = so.count(24) == kModelQuadratic;
  for (int32_t r = 0; r < n; ++r) {
    const auto i = static_cast<size_t>(r);
    for (int32_t jj = 0; jj < m; ++jj) {
      const auto j = static_cast<size_t>(jj);
      const float d = md.d[j], N = md.N[j];
      if (quadratic) {
        md.Q[i][j] = (md.P[i][j] + md.Q[i][j]) * 0.5f / (d * d);
        md.P[i][j] = md.P[i][j] / d - (2.0f * N + d) * md.Q[i][j];
        md.R0[i] -= N * md.P[i][j] + N * N * md.Q[i][j];
      } else {
        md.P[i][j] /= d;
        md.Q[i][j] = 0.0f; // the minus steps were analysed but are not used
        md.R0[i] -= md.P[i][j] * N;
      }
    }
  }
  SensStep(0, status);
  if (status == 0)
    so.modelState() = static_cast<float>(kModelStateBuilt);
}

void EvalRespModel(int32_t nvar, int32_t &status) {
  status = 0;
  const int32_t m = ModelParams();
  StatOpt &so = statOpt();
  const int32_t vars = std::clamp(nvar, 0, kGoalDevColumns);
  const int32_t map = so.count(49);
  if (m < 0 || !StoreHolds(map, vars)) {
    status = 1;
    return;
  }
  // Every variable must name a parameter of the model before anything is written.
  for (int32_t v = 1; v <= vars; ++v) {
    const int32_t j = so.count(map + v - 1);
    if (j < 1 || j > m) {
      status = 1;
      return;
    }
  }
  ScaleTolPar(0);
  const RespModel &md = gModel;
  const bool quadratic = so.count(24) == kModelQuadratic;
  GoalDevTab &dev = goalDevTab();
  const int32_t n = std::clamp(md.count, 0, kModelDevs);
  for (int32_t r = 1; r <= n; ++r) {
    const auto i = static_cast<size_t>(r - 1);
    double R = md.R0[i];
    for (int32_t j = 1; j <= m; ++j) {
      const auto jj = static_cast<size_t>(j - 1);
      const double p = Scaled(j);
      R += md.P[i][jj] * p + (quadratic ? md.Q[i][jj] * p * p : 0.0);
    }
    dev.R[i] = static_cast<float>(R);
    for (int32_t v = 1; v <= vars; ++v) {
      const int32_t j = so.count(map + v - 1);
      const auto jj = static_cast<size_t>(j - 1);
      const double p = Scaled(j);
      // The derivative by p, times p: the derivative by the logarithm of the parameter.
      const double slope = md.P[i][jj] + (quadratic ? 2.0 * md.Q[i][jj] * p : 0.0);
      dev.d(r, v) = static_cast<float>(slope * p);
    }
    if (md.absolute[i] != 0 && dev.R[i] < 0.0f) {
      dev.R[i] = -dev.R[i];
      for (int32_t v = 1; v <= vars; ++v)
        dev.d(r, v) = -dev.d(r, v);
    }
  }
  dev.count = n;
  dev.M = n > 0 ? *std::max_element(dev.R.begin(), dev.R.begin() + n) : 0.0f;
}

} // namespace qjeng
