// The doubles of testkit/seam_doubles.h, standing in for the linear analysis's objects.
#include "engine/report/linear/testing/seam_doubles.h"

#include <span>

#include "common/linalg/two_port_work.h"
#include "common/msg/error_report.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/network/mat23.h"
#include "engine/network/matconv.h"
#include "engine/network/noise.h"
#include "engine/network/two_port_conv.h"

namespace qjeng {

namespace doubles {
// One record shared by all the doubles; it lives for the whole program, so tests must clear it
// between cases.
Log &log() {
  static Log record;
  return record;
}
} // namespace doubles

namespace {

// The call is logged with N as it stood on entry. The result is not used up: each later conversion
// loads it again until the log is cleared, and without one the matrix stays as it was.
void recordAndLoad(const char *name) {
  doubles::log().calls.push_back({name, 0, 0, twoPortWork().N});
  if (doubles::log().result) {
    size_t i = 0;
    for (auto v : *doubles::log().result)
      twoPortWork().m[i++] = v;
  }
}

} // namespace

void ABCDTS() { recordAndLoad("ABCDTS"); }
void ABCDTY() { recordAndLoad("ABCDTY"); }
void ABCDTZ() { recordAndLoad("ABCDTZ"); }
void ytabcd() { recordAndLoad("ytabcd"); }
void YTOS() { recordAndLoad("YTOS"); }
void YTOZ() { recordAndLoad("YTOZ"); }

// The kinds are logged but never changed. Values move from row order to columns of length ld: with
// n = 2 and ld = 23, r[1] goes to m[23] and r[2] to m[1]. Entries beyond the end of the result are
// left alone.
void MatConv(int32_t &fromKind, int32_t &toKind, int32_t n, int32_t ld, std::span<std::complex<float>> m,
             std::span<const std::complex<float>> /*zref*/, DetForm /*det*/) {
  doubles::log().calls.push_back({"MatConv", fromKind, toKind, n});
  if (!doubles::log().result)
    return;
  const auto &r = *doubles::log().result;
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j)
      if (static_cast<size_t>(i * n + j) < r.size())
        m[static_cast<size_t>(i + j * ld)] = r[static_cast<size_t>(i * n + j)];
}
void MatConvN(int32_t, int32_t &, int32_t, int32_t, Mat23 &, std::span<const Cplx>, DetForm) {}
void ZMatCopy(int32_t, int32_t, int32_t, std::span<const Cplx>, std::span<Cplx>) {}

// Answers come from the log. The status is overwritten even when noiseStatus is 0, which clears an
// earlier error.
void ClcNoi(float &rn, float &gopt, float &bopt, float &fmin, std::complex<float> /*zs*/, float &f,
            int32_t s) {
  doubles::log().calls.push_back({"ClcNoi", s, 0, 2});
  const doubles::Log &l = doubles::log();
  rn = l.rn;
  gopt = l.gopt;
  bopt = l.bopt;
  fmin = l.fmin;
  f = l.f;
  common::errorWords().status = l.noiseStatus;
}
// Goes through ClcNoi, so the call is logged under that name and the status is set as well.
NoiseParameters ClcNoiOf(std::complex<double> zs, int32_t s) {
  NoiseParameters p;
  float rn = 0.0f, gopt = 0.0f, bopt = 0.0f, fmin = 0.0f, f = 0.0f;
  ClcNoi(rn, gopt, bopt, fmin, std::complex<float>(zs), f, s);
  p.rn = rn;
  p.gopt = gopt;
  p.bopt = bopt;
  p.fmin = fmin;
  p.f = f;
  return p;
}
void PasNoi(float) {}
// Leaves the output arguments untouched and records nothing.
void NoiPar(int32_t, double, double, double, double, double, double, double, double, float &, float &,
            float &, float &, std::complex<float>, float &, int32_t &) {}
NoiseParameters NoiParOf(int32_t, std::complex<double>, std::complex<double>, double, double,
                         std::complex<double>, std::complex<double>) {
  return {};
}

} // namespace qjeng
