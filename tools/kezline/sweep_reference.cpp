// The plain reference of the sweep timing: the same quasi-static microstrip model (Hammerstad and
// Jensen) with the frequency dependence of Kirschning and Jansen, one snprintf row a point,
// through stdio buffers to standard output and to a log file. It is not kezline; it shows what the
// same work costs written the plainest way.
#include <cmath>
#include <cstdio>

namespace {

constexpr double kPi = 3.14159265358979;
constexpr double kEta0 = 376.73;

double staticZ0(double u, double er, double &eeff) {
  const double a = 1.0 +
                   std::log((std::pow(u, 4) + std::pow(u / 52.0, 2)) / (std::pow(u, 4) + 0.432)) / 49.0 +
                   std::log(1.0 + std::pow(u / 18.1, 3)) / 18.7;
  const double b = 0.564 * std::pow((er - 0.9) / (er + 3.0), 0.053);
  eeff = (er + 1.0) / 2.0 + (er - 1.0) / 2.0 * std::pow(1.0 + 10.0 / u, -a * b);
  const double f = 6.0 + (2.0 * kPi - 6.0) * std::exp(-std::pow(30.666 / u, 0.7528));
  return kEta0 / (2.0 * kPi * std::sqrt(eeff)) * std::log(f / u + std::sqrt(1.0 + 4.0 / (u * u)));
}

double dispersiveEeff(double u, double er, double eeff, double fGHz, double hMm) {
  const double fn = fGHz * hMm;
  const double p1 =
      0.27488 + (0.6315 + 0.525 / std::pow(1.0 + 0.0157 * fn, 20)) * u - 0.065683 * std::exp(-8.7513 * u);
  const double p2 = 0.33622 * (1.0 - std::exp(-0.03442 * er));
  const double p3 = 0.0363 * std::exp(-4.6 * u) * (1.0 - std::exp(-std::pow(fn / 38.7, 4.97)));
  const double p4 = 1.0 + 2.751 * (1.0 - std::exp(-std::pow(er / 15.916, 8)));
  const double p = p1 * p2 * std::pow((0.1844 + p3 * p4) * fn, 1.5763);
  return er - (er - eeff) / (1.0 + p);
}

} // namespace

int main(int argc, char **argv) {
  std::FILE *log = std::fopen(argc > 1 ? argv[1] : "/dev/null", "w");
  if (log == nullptr)
    return 1;
  const double h = 0.635, w = 0.6, er = 9.8, tand = 0.0002;
  char row[160];
  for (int i = 1; i <= 10000; ++i) {
    const double f = 0.001 * i;
    double eeff = 0;
    const double z0 = staticZ0(w / h, er, eeff);
    const double ef = dispersiveEeff(w / h, er, eeff, f, h);
    const double dloss = 27.3 * er * (ef - 1.0) / (ef * (er - 1.0)) * tand * std::sqrt(ef) * f / 300.0;
    const int n = std::snprintf(row, sizeof row, " %7.3f %8.3f %7.3f %8.2f %8.4f  %8.4f  %8.4f  %8.4f\n", f,
                                w, w / h, z0, ef, dloss, 0.0, dloss);
    std::fwrite(row, 1, static_cast<std::size_t>(n), stdout);
    std::fwrite(row, 1, static_cast<std::size_t>(n), log);
  }
  std::fclose(log);
  return 0;
}
