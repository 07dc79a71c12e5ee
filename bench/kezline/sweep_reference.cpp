// The plain reference of the sweep timing: the microstrip analysis of one width over 10,000
// frequencies written the plainest way. The same model calls as the line program's single-line
// analysis (Hammerstad and Jensen statics with thickness and cover corrections, the dispersion of
// Kirschning and Jansen, the layered-metal surface resistance and the incremental-inductance
// conductor loss), then one snprintf row a point, through stdio buffers to standard output and a
// log file. It shows what the same work costs without the line program's command language and
// report machinery.
#include <array>
#include <cmath>
#include <cstdio>

#include "linephys/metals.h"
#include "linephys/microstrip.h"

int main(int argc, char **argv) {
  std::FILE *log = std::fopen(argc > 1 ? argv[1] : "/dev/null", "w");
  if (log == nullptr)
    return 1;
  constexpr double kInchPerMm = 1.0 / 25.4;
  constexpr double kLightCm = 2.997925e10;
  constexpr double kDbPerNeper = 8.686;
  const double h = 0.635, w = 0.6, er = 9.8, tand = 0.0002;
  const double hIn = h * kInchPerMm, wIn = w * kInchPerMm, u = wIn / hIn;
  const double t = 0.005 / h;  // 5 um of gold over the substrate height
  const double hcNone = 1.0e3; // no cover
  char row[160];
  for (int i = 1; i <= 10000; ++i) {
    const double fG = 0.001 * i;
    const double du = linephys::Delu1(u, t);
    const double u1 = u + du;
    const double ur = u + linephys::DeluR(t, er, du);
    const double za = linephys::Z01Ms(u1) - linephys::DZCover(u1, hcNone);
    const double zr = linephys::Z01Ms(ur) - linephys::DZCover(ur, hcNone);
    double q = 0, ke = 1;
    linephys::EffMs(ur, hcNone, 0.0, er, q, ke);
    const double z0s = zr / std::sqrt(ke);
    const double ks = ke * (za / zr) * (za / zr);
    double keff = ks, z0 = z0s;
    linephys::EfFrq(hIn * ur, hIn, fG, er, ks, keff);
    linephys::Z0Fq(hIn * ur, hIn, 0.0, z0s, er, ks, fG, keff, z0);
    const double lam = kLightCm / std::sqrt(keff) / (fG * 1e9) / 2.54;
    const double dLoss = 27.3 * tand * er * (keff - 1.0) / (keff * (er - 1.0)) / lam;
    std::array<double, 3> rho{2.44, 0, 0}, thick{5e-4, 0, 0};
    double rs = 0, depth = 0;
    linephys::LayerRs(1, fG, rho, thick, rs, depth);
    double hc = hcNone;
    const double cLoss =
        kDbPerNeper * rs * linephys::RghFac(0.0, depth) * linephys::DZ0dU(u, t, hc) / (hIn * z0);
    const int n = std::snprintf(row, sizeof row, " %7.3f %8.3f %8.3f %8.2f %8.3f  %8.4f  %8.4f  %8.4f\n", fG,
                                w, u, z0, keff, dLoss, cLoss, dLoss + cLoss);
    std::fwrite(row, 1, static_cast<std::size_t>(n), stdout);
    std::fwrite(row, 1, static_cast<std::size_t>(n), log);
  }
  std::fclose(log);
  return 0;
}
