// The date and elapsed-time clock of reports and logs, and the small complex-pair routines of
// the time-domain code.
#include "common/numeric/constants.h"
#include "common/settings/settings.h"
#include "common/text/text.h"

#include <algorithm>
#include <cmath>

namespace common {

void GetDatTim(std::span<char> date, std::span<char> time) {
  // ctime text: "Www Mmm dd hh:mm:ss yyyy\n"
  std::string now = cdate_text();
  if (now.size() < 24) {
    putPadded("", date);
    putPadded("", time);
    return;
  }
  std::string day = now.substr(8, 2);
  if (day[0] == ' ')
    day[0] = '0';
  std::string dateText = now.substr(4, 3) + "-" + day + "-" + now.substr(22, 2);
  putPadded(dateText, date);
  putPadded(now.substr(11, 8), time);
}

void ClkStart() { clock_seconds(1); }

void ClkElaps(double &seconds) { seconds = clock_seconds(0); }

void cmplx_mul(std::span<const double, 2> a, std::span<const double, 2> b, std::span<double, 2> c) {
  double re = a[0] * b[0] - a[1] * b[1];
  double im = a[0] * b[1] + a[1] * b[0];
  c[0] = re;
  c[1] = im;
}

void cmplx_div(std::span<const double, 2> a, std::span<const double, 2> b, std::span<double, 2> c) {
  double den = b[0] * b[0] + b[1] * b[1];
  if (den == 0.0)
    return;
  double re = (a[0] * b[0] + a[1] * b[1]) / den;
  double im = (a[1] * b[0] - a[0] * b[1]) / den;
  c[0] = re;
  c[1] = im;
}

void cmplx_add(std::span<const double, 2> a, std::span<const double, 2> b, std::span<double, 2> c) {
  double re = a[0] + b[0];
  double im = a[1] + b[1];
  c[0] = re;
  c[1] = im;
}

void cmplx_sub(std::span<const double, 2> a, std::span<const double, 2> b, std::span<double, 2> c) {
  double re = a[0] - b[0];
  double im = a[1] - b[1];
  c[0] = re;
  c[1] = im;
}

double cmplx_abs(std::span<const double, 2> a) { return std::sqrt(a[0] * a[0] + a[1] * a[1]); }

void cmplx_synth_wave(int32_t K, double x, int32_t N, std::span<const double> v, std::span<const double> X,
                      std::span<double> s, int32_t b) {
  if (N <= 0 || X.empty())
    return;
  std::size_t samples = std::min(s.size(), static_cast<std::size_t>(N));
  double dc = X[0];
  if (K < 1 || x <= 0.0) {
    for (std::size_t j = 0; j < samples; ++j)
      s[j] = dc;
    return;
  }
  // Only harmonics with both a frequency and a spectrum value take part.
  std::size_t spectrumHarmonics = X.size() / 2 > 0 ? X.size() / 2 - 1 : 0;
  std::size_t harmonics = std::min({static_cast<std::size_t>(K), v.size(), spectrumHarmonics});
  double c = 2.0 * kPi * b / (x * N);
  for (std::size_t j = 0; j < samples; ++j) {
    double sum = dc;
    for (std::size_t k = 1; k <= harmonics; ++k) {
      double phase = c * v[k - 1] * static_cast<double>(j);
      sum += std::cos(phase) * X[2 * k] - std::sin(phase) * X[2 * k + 1];
    }
    s[j] = sum;
  }
}

int32_t cmplx_stub() { return 0; }

} // namespace common
