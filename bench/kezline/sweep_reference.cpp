// The plain reference of kezline's sweep: the microstrip analysis of one width over 10,000
// frequencies (examples/kez/microstrip_sweep_10000.txt: H 0.635 mm, W 0.6 mm, ER 9.8, TAND
// 0.0002, 5 um of gold, 0.001 to 10 GHz by 0.001) written the plainest way. The same model calls
// as the line program's single-line analysis (Hammerstad and Jensen statics with the thickness
// and cover corrections, the dispersion of Kirschning and Jansen, the layered-metal surface
// resistance and the incremental-inductance conductor loss), the same frequencies (single
// precision, stepped as the line program steps them) and kezline's row of the sweep, one snprintf
// a point, through stdio buffers to standard output and a log file. It shows what the same work
// costs without the line program's command language, range judgements and report machinery;
// bench/peers.sh checks that its rows are kezline's.
#include <array>
#include <cmath>
#include <cstdio>

#include "linephys/metals.h"
#include "linephys/microstrip.h"

int main(int argc, char **argv) {
  std::FILE *log = std::fopen(argc > 1 ? argv[1] : "/dev/null", "w");
  if (log == nullptr)
    return 1;
  constexpr double kLightCm = 2.997925e10;
  constexpr double kDbPerNeper = 8.6859;
  // The deck's numbers as the line program holds them: single precision, lengths in metres.
  const float hM = 0.635f * 1e-3f, wM = 0.6f * 1e-3f, erF = 9.8f, tandF = 0.0002f, goldM = 5.0f * 1e-6f;
  const double er = erF, tand = tandF, w = wM * 1e3;
  const double kInchesPerMetre = 100.0 / 2.54;
  const double hIn = hM * kInchesPerMetre, wIn = wM * kInchesPerMetre, u = wIn / hIn;
  const double t = static_cast<float>(goldM * kInchesPerMetre) / hIn; // the gold's thickness over H
  const double hcOpen = 40.0;                // an open strip: the cover 40 heights away
  const double perMm = 0.03937008f;          // losses per inch to per mm, as the report units hold it
  double goldA = goldM * 1e10f, goldRho = 0; // the thin-film resistivity of 5 um of gold
  linephys::Resis(goldA, 1, goldRho);
  const std::array<double, 3> rho{static_cast<float>(goldRho), 0, 0}, thick{goldM * 100.0f, 0, 0};
  double hcLoss = hcOpen;
  const double dZdu = linephys::DZ0dU(u, t, hcLoss); // depends on the width alone
  char row[160];
  const float start = 0.001f * 1e9f, stop = 10.0f * 1e9f, step = 0.001f * 1e9f; // Hz
  for (float f = start;;) {
    const double fG = f * 1e-9;
    const double du = linephys::Delu1(u, t);
    const double u1 = u + du;
    const double ur = u + linephys::DeluR(t, er, du);
    const double za = linephys::Z01Ms(u1) - linephys::DZCover(u1, hcOpen);
    const double zr = linephys::Z01Ms(ur) - linephys::DZCover(ur, hcOpen);
    double q = 0, ke = 1;
    linephys::EffMs(ur, hcOpen, 0.0, er, q, ke);
    const double z0s = zr / std::sqrt(ke);
    const double ks = ke * (za / zr) * (za / zr);
    double keff = ks, z0 = z0s;
    linephys::EfFrq(hIn * ur, hIn, fG, er, ks, keff);
    linephys::Z0Fq(hIn * ur, hIn, 0.0, z0s, er, ks, fG, keff, z0);
    const double lam = kLightCm / std::sqrt(keff) / f / 2.54;
    const double dLoss = 27.3 * tand * er * (keff - 1.0) / (keff * (er - 1.0)) / lam * perMm;
    std::array<double, 3> layerRho = rho, layerThick = thick; // LayerRs may squeeze them
    double rs = 0, depth = 0;
    linephys::LayerRs(1, fG, layerRho, layerThick, rs, depth);
    const double cLoss = kDbPerNeper * rs * linephys::RghFac(0.0, depth) * dZdu / (hIn * z0) * perMm;
    const double fShown = f * (1.0f / 1e9f);
    const int n = std::snprintf(row, sizeof row, " %7.1f %8.3f %8.3f %8.2f %8.3f  %8.4f  %8.4f  %8.4f\n",
                                fShown, w, u, z0, keff, dLoss, cLoss, dLoss + cLoss);
    std::fwrite(row, 1, static_cast<std::size_t>(n), stdout);
    std::fwrite(row, 1, static_cast<std::size_t>(n), log);
    if (!(f <= stop - 0.1f * step))
      break;
    f = std::fmin(f + step, stop);
  }
  std::fclose(log);
  return 0;
}
