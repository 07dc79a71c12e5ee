// A finite-difference solution of Laplace's equation over a line's cross-section (see the header).
#include "tools/kezline/field_solution.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>

namespace fieldsolution {

namespace {

// The grid: the smallest cell, beside a strip edge, is this part of the smallest distance between
// two features of the section; the cells grow away from the edges by this ratio.
constexpr double kFirstCell = 0.001;
constexpr double kGrowth = 1.35;
// Every interval between two features gets at least this many cells.
constexpr int kMinCells = 3;

// One axis of the grid: the positions of the features (walls, interfaces, strip edges or planes)
// and those where the field is singular (strip edges, strip planes).
struct AxisFeatures {
  std::vector<double> keys;
  std::vector<double> singular;
};

void sortUnique(std::vector<double> &v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

// The cell size wanted at t: growing in proportion to the distance to the nearest singular point.
double cellAt(double t, const std::vector<double> &singular, double first) {
  double d = 1e300;
  for (double s : singular)
    d = std::min(d, std::fabs(t - s));
  return first + (kGrowth - 1.0) * d;
}

// The nodes of one axis: between two consecutive features, as many cells as the integral of
// 1/cell size asks, placed so that each holds an equal share of it.
std::vector<double> axisNodes(const AxisFeatures &f, double first) {
  std::vector<double> nodes{f.keys.front()};
  for (std::size_t k = 0; k + 1 < f.keys.size(); ++k) {
    const double a = f.keys[k], b = f.keys[k + 1];
    // The integral of 1/h over [a, b], sampled finely enough to follow h.
    std::vector<double> t{a}, g{0.0};
    while (t.back() < b) {
      const double h = cellAt(t.back(), f.singular, first);
      const double next =
          std::min(b, t.back() + 0.02 * std::min(h, cellAt(t.back() + 0.02 * h, f.singular, first)));
      g.push_back(g.back() +
                  (next - t.back()) * 0.5 *
                      (1.0 / cellAt(t.back(), f.singular, first) + 1.0 / cellAt(next, f.singular, first)));
      t.push_back(next);
    }
    const int n = std::max(kMinCells, static_cast<int>(std::ceil(g.back() - 0.25)));
    std::size_t m = 0;
    for (int c = 1; c < n; ++c) {
      const double target = g.back() * c / n;
      while (g[m + 1] < target)
        ++m;
      const double r = (target - g[m]) / (g[m + 1] - g[m]);
      nodes.push_back(t[m] + r * (t[m + 1] - t[m]));
    }
    nodes.push_back(b);
  }
  return nodes;
}

std::vector<double> halved(const std::vector<double> &nodes) {
  std::vector<double> out{nodes.front()};
  for (std::size_t k = 1; k < nodes.size(); ++k) {
    out.push_back(0.5 * (nodes[k - 1] + nodes[k]));
    out.push_back(nodes[k]);
  }
  return out;
}

std::size_t indexOf(const std::vector<double> &nodes, double v) {
  const auto it = std::lower_bound(nodes.begin(), nodes.end(), v - 1e-12 * (1.0 + std::fabs(v)));
  if (it == nodes.end() || std::fabs(*it - v) > 1e-9 * (1.0 + std::fabs(v)))
    throw std::logic_error("a feature is not on the grid");
  return static_cast<std::size_t>(it - nodes.begin());
}

extern "C" void dbdsqr_(const char *uplo, const int *n, const int *ncvt, const int *nru, const int *ncc,
                        double *d, double *e, double *vt, const int *ldvt, double *u, const int *ldu,
                        double *c, const int *ldc, double *work, int *info);

// The x-axis of the region: the modes of the discrete operator -d2/dx2 (a finite-volume scheme on
// the nodes, a magnetic wall on the left where asked, a wall at 0 potential elsewhere). V holds the
// modes scaled so that V^T W V = 1 (W the nodes' cell widths); lambda their eigenvalues.
//
// The operator is C^T C, C the differences across the cells, each over the square roots of its
// width and of its nodes' cell widths: a bidiagonal matrix, whose singular values come out to a
// high relative accuracy. A tridiagonal eigensolver would give the lowest eigenvalues only to the
// rounding of the largest, 1/(smallest cell)^2, and a grid refined a million times towards a strip
// edge in a box of many substrate heights lost them.
struct XModes {
  std::size_t i0 = 0, m = 0; // the first free node and the number of free nodes
  std::vector<double> lambda;
  std::vector<double> V; // V[i * m + k]: node i0 + i, mode k
};

XModes xModes(const std::vector<double> &X, LeftSide left) {
  XModes xm;
  const std::size_t nx = X.size() - 1;
  xm.i0 = left == LeftSide::kMagneticWall ? 0 : 1;
  xm.m = nx - xm.i0;
  const std::size_t m = xm.m;
  const auto dx = [&](std::size_t i) { return X[i + 1] - X[i]; };
  std::vector<double> w(m);
  for (std::size_t r = 0; r < m; ++r) {
    const std::size_t i = xm.i0 + r;
    w[r] = 0.5 * ((i > 0 ? dx(i - 1) : 0.0) + dx(i));
  }
  // C as an upper bidiagonal matrix of m rows: d on the diagonal, e above it. Cell i joins nodes i
  // and i + 1; its row holds the free ones among them, the left one negative.
  std::vector<double> d(m, 0.0), e(m, 0.0);
  const auto entry = [&](std::size_t cell, std::size_t r) { return 1.0 / std::sqrt(dx(cell) * w[r]); };
  if (xm.i0 == 0) {
    for (std::size_t r = 0; r < m; ++r) {
      d[r] = -entry(r, r);
      if (r + 1 < m)
        e[r] = entry(r, r + 1);
    }
  } else {
    // A wall on each side: m + 1 cells, so C is lower bidiagonal with a row more; rotations of
    // neighbouring rows make it upper bidiagonal, each a product of its entries, no differences.
    double diag = entry(0, 0);
    for (std::size_t r = 0; r < m; ++r) {
      const double below = -entry(r + 1, r), next = r + 1 < m ? entry(r + 1, r + 1) : 0.0;
      const double h = std::hypot(diag, below);
      d[r] = h;
      e[r] = below / h * next;
      diag = diag / h * next;
    }
  }
  std::vector<double> vt(m * m, 0.0), work(4 * m);
  for (std::size_t k = 0; k < m; ++k)
    vt[k * m + k] = 1.0;
  const int n = static_cast<int>(m), none = 0, one = 1;
  int info = 0;
  dbdsqr_("U", &n, &n, &none, &none, d.data(), e.data(), vt.data(), &n, nullptr, &one, nullptr, &one,
          work.data(), &info);
  if (info != 0)
    throw std::runtime_error("no modes of the x-axis");
  // Row k of VT (column major: vt[k + r * m]) is mode k; store node-major, scaled.
  xm.V.assign(m * m, 0.0);
  xm.lambda.resize(m);
  for (std::size_t k = 0; k < m; ++k) {
    xm.lambda[k] = d[k] * d[k];
    for (std::size_t r = 0; r < m; ++r)
      xm.V[r * m + k] = vt[k + r * m] / std::sqrt(w[r]);
  }
  return xm;
}

// The y-axis for one mode of the x-axis: along y the potential of the mode solves
// phi'' = gamma^2 phi exactly in each layer. Returns g[p][p'], the potential at strip plane p'
// from a unit charge of the mode at plane p.
struct YStack {
  std::vector<double> levels;     // interfaces and strip planes, from the bottom wall to the top one
  std::vector<double> eps;        // of the segment above each level
  std::vector<std::size_t> plane; // the level of each strip plane
};

std::vector<std::vector<double>> yGreen(const YStack &ys, double gamma) {
  const std::size_t n = ys.levels.size() - 2; // the free levels between the walls
  std::vector<double> diag(n, 0.0), off(n, 0.0);
  for (std::size_t s = 0; s + 1 < ys.levels.size(); ++s) {
    const double len = ys.levels[s + 1] - ys.levels[s];
    const double x = gamma * len;
    double self, mutual; // eps*gamma*coth(x) and eps*gamma/sinh(x)
    if (x < 1e-4) {
      self = ys.eps[s] * (1.0 / len + gamma * x / 3.0);
      mutual = ys.eps[s] * (1.0 / len - gamma * x / 6.0);
    } else {
      const double q = std::exp(-2.0 * x);
      self = ys.eps[s] * gamma * (1.0 + q) / (1.0 - q);
      mutual = ys.eps[s] * gamma * 2.0 * std::exp(-x) / (1.0 - q);
    }
    if (s > 0)
      diag[s - 1] += self;
    if (s < n)
      diag[s] += self;
    if (s > 0 && s < n)
      off[s - 1] = -mutual;
  }
  std::vector<std::vector<double>> g;
  for (std::size_t p : ys.plane) {
    // Tridiagonal solve with a unit right-hand side at level p.
    std::vector<double> c(n), b(n, 0.0), dd = diag;
    b[p - 1] = 1.0;
    for (std::size_t r = 1; r < n; ++r) {
      const double f = off[r - 1] / dd[r - 1];
      dd[r] -= f * off[r - 1];
      b[r] -= f * b[r - 1];
    }
    b[n - 1] /= dd[n - 1];
    for (std::size_t r = n - 1; r-- > 0;)
      b[r] = (b[r] - off[r] * b[r + 1]) / dd[r];
    std::vector<double> row;
    for (std::size_t p2 : ys.plane)
      row.push_back(b[p2 - 1]);
    g.push_back(row);
  }
  return g;
}

// Cholesky solution of a small dense symmetric positive definite system, b overwritten.
void solveDense(std::vector<double> a, std::size_t n, std::vector<double> &b) {
  for (std::size_t j = 0; j < n; ++j) {
    double s = a[j * n + j];
    for (std::size_t k = 0; k < j; ++k)
      s -= a[j * n + k] * a[j * n + k];
    if (!(s > 0.0))
      throw std::runtime_error("the strips' system is not positive definite");
    a[j * n + j] = std::sqrt(s);
    for (std::size_t i = j + 1; i < n; ++i) {
      double t = a[i * n + j];
      for (std::size_t k = 0; k < j; ++k)
        t -= a[i * n + k] * a[j * n + k];
      a[i * n + j] = t / a[j * n + j];
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t k = 0; k < i; ++k)
      b[i] -= a[i * n + k] * b[k];
    b[i] /= a[i * n + i];
  }
  for (std::size_t i = n; i-- > 0;) {
    for (std::size_t k = i + 1; k < n; ++k)
      b[i] -= a[k * n + i] * b[k];
    b[i] /= a[i * n + i];
  }
}

// The charges on one x-grid.
std::vector<std::vector<double>> chargesOnGrid(const CrossSection &cs, const std::vector<double> &X,
                                               const XModes &xm, const YStack &ys,
                                               const std::vector<std::vector<double>> &potentials) {
  // The strip nodes: plane, free x-node, conductor.
  struct StripNode {
    std::size_t plane, r;
    int conductor;
  };
  std::vector<StripNode> nodes;
  int conductors = 0;
  for (const Strip &s : cs.strips) {
    const std::size_t plane = static_cast<std::size_t>(
        std::find(ys.plane.begin(), ys.plane.end(), indexOf(ys.levels, s.height)) - ys.plane.begin());
    // A strip that reaches the right wall ends at the last free node: the wall holds the rest.
    const std::size_t last = std::min(indexOf(X, s.right), xm.i0 + xm.m - 1);
    for (std::size_t i = std::max(indexOf(X, s.left), xm.i0); i <= last; ++i)
      nodes.push_back({plane, i - xm.i0, s.conductor});
    conductors = std::max(conductors, s.conductor + 1);
  }
  const std::size_t n = nodes.size(), m = xm.m;
  // M(a, b) = sum over modes of V(a, k) g_k(plane a, plane b) V(b, k).
  std::vector<double> M(n * n, 0.0);
  const std::size_t planes = ys.plane.size();
  std::vector<double> gk(m * planes * planes);
  for (std::size_t k = 0; k < m; ++k) {
    const auto g = yGreen(ys, std::sqrt(xm.lambda[k]));
    for (std::size_t p = 0; p < planes; ++p)
      for (std::size_t q = 0; q < planes; ++q)
        gk[(p * planes + q) * m + k] = g[p][q];
  }
  for (std::size_t a = 0; a < n; ++a)
    for (std::size_t b = 0; b <= a; ++b) {
      const double *va = &xm.V[nodes[a].r * m];
      const double *vb = &xm.V[nodes[b].r * m];
      const double *g = &gk[(nodes[a].plane * planes + nodes[b].plane) * m];
      double s = 0.0;
      for (std::size_t k = 0; k < m; ++k)
        s += va[k] * g[k] * vb[k];
      M[a * n + b] = s;
      M[b * n + a] = s;
    }
  std::vector<std::vector<double>> charges;
  for (const std::vector<double> &volts : potentials) {
    std::vector<double> q(n);
    for (std::size_t a = 0; a < n; ++a)
      q[a] = volts[static_cast<std::size_t>(nodes[a].conductor)];
    solveDense(M, n, q);
    std::vector<double> total(static_cast<std::size_t>(conductors), 0.0);
    for (std::size_t a = 0; a < n; ++a)
      total[static_cast<std::size_t>(nodes[a].conductor)] += q[a];
    charges.push_back(total);
  }
  return charges;
}

// The y-axis of a section: its interfaces and strip planes, with the permittivity of each segment
// (the layers' or air's).
YStack yStack(const CrossSection &cs, bool dielectric) {
  YStack ys;
  ys.levels = {0.0};
  double top = 0.0;
  for (const Layer &l : cs.layers) {
    top += l.thickness;
    ys.levels.push_back(top);
  }
  for (const Strip &s : cs.strips)
    ys.levels.push_back(s.height);
  sortUnique(ys.levels);
  for (std::size_t k = 0; k + 1 < ys.levels.size(); ++k) {
    const double mid = 0.5 * (ys.levels[k] + ys.levels[k + 1]);
    double er = 1.0, below = 0.0;
    for (const Layer &l : cs.layers) {
      below += l.thickness;
      if (mid < below) {
        er = l.er;
        break;
      }
    }
    ys.eps.push_back(dielectric ? er : 1.0);
  }
  for (const Strip &s : cs.strips)
    ys.plane.push_back(indexOf(ys.levels, s.height));
  std::sort(ys.plane.begin(), ys.plane.end());
  ys.plane.erase(std::unique(ys.plane.begin(), ys.plane.end()), ys.plane.end());
  return ys;
}

// The x-grid of a section: refined towards the strip edges, its first cell a small part of the
// smallest distance between two features, across or along y from a strip plane.
std::vector<double> xGrid(const CrossSection &cs, const YStack &ys) {
  AxisFeatures xf;
  xf.keys = {0.0, cs.width};
  for (const Strip &s : cs.strips) {
    xf.keys.push_back(s.left);
    xf.keys.push_back(s.right);
    if (s.left > 0.0 || cs.left != LeftSide::kMagneticWall)
      xf.singular.push_back(s.left);
    xf.singular.push_back(s.right);
  }
  sortUnique(xf.keys);
  double smallest = 1e300;
  for (std::size_t k = 0; k + 1 < xf.keys.size(); ++k)
    smallest = std::min(smallest, xf.keys[k + 1] - xf.keys[k]);
  for (std::size_t p : ys.plane)
    smallest = std::min({smallest, ys.levels[p] - ys.levels[p - 1], ys.levels[p + 1] - ys.levels[p]});
  return axisNodes(xf, kFirstCell * smallest);
}

} // namespace

SectionCharges Charges(const CrossSection &cs, const std::vector<std::vector<double>> &potentials) {
  const YStack layered = yStack(cs, true), air = yStack(cs, false);
  const std::vector<double> X = xGrid(cs, layered), fineX = halved(X);
  const XModes modes = xModes(X, cs.left), fineModes = xModes(fineX, cs.left);
  // Richardson's extrapolation of the two grids: the error falls with the square of the cells.
  const auto extrapolated = [&](const YStack &ys) {
    const auto coarse = chargesOnGrid(cs, X, modes, ys, potentials);
    auto out = chargesOnGrid(cs, fineX, fineModes, ys, potentials);
    for (std::size_t e = 0; e < out.size(); ++e)
      for (std::size_t c = 0; c < out[e].size(); ++c)
        out[e][c] += (out[e][c] - coarse[e][c]) / 3.0;
    return out;
  };
  return {extrapolated(layered), extrapolated(air)};
}

Mode ModeOf(double charge, double chargeInAir) {
  return {kEta0 / std::sqrt(charge * chargeInAir), charge / chargeInAir};
}

} // namespace fieldsolution

namespace fieldsolution {

namespace {

// Both modes of a pair whose conductor 0 carries the same charge as conductor 1 in each mode:
// even (both at 1 V) and odd (1 V and -1 V).
PairModes pairOf(const CrossSection &cs) {
  const SectionCharges q = Charges(cs, {{1.0, 1.0}, {1.0, -1.0}});
  return {ModeOf(q.withLayers[0][0], q.inAir[0][0]), ModeOf(q.withLayers[1][0], q.inAir[1][0])};
}

// The strip of a region that ends on a plane of symmetry (the side given).
Mode regionMode(CrossSection cs, LeftSide side) {
  cs.left = side;
  const SectionCharges q = Charges(cs, {{1.0}});
  return ModeOf(q.withLayers[0][0], q.inAir[0][0]);
}

// A line of one conductor cut in half by its plane of symmetry: the region holds half the line's
// charge, so the impedance of the whole is half the region's.
Mode halfOf(const CrossSection &cs) {
  const Mode m = regionMode(cs, LeftSide::kMagneticWall);
  return {m.Z / 2.0, m.keff};
}

// One strip of a symmetric pair: even mode behind a magnetic wall, odd behind an electric one.
PairModes pairByHalves(const CrossSection &cs) {
  return {regionMode(cs, LeftSide::kMagneticWall), regionMode(cs, LeftSide::kWall)};
}

// Stripline: side walls this many plane spacings beyond the strips (the field falls as
// exp(-pi x/b) along the planes).
constexpr double kStriplineSide = 5.0;
// Open microstrip: walls this many times the size of the strip and substrate away.
constexpr double kOpenMicrostrip = 100.0;
// Covered lines: side walls this many times the height of the box away (exp(-pi x/height)).
constexpr double kCoveredSide = 6.0;

} // namespace

Mode Stripline(double w, double b, double er) { return OffsetStripline(w, b, b / 2.0, er); }

Mode OffsetStripline(double w, double b, double bl, double er) {
  CrossSection cs;
  cs.width = w / 2.0 + kStriplineSide * b;
  cs.layers = {{b, er}};
  cs.strips = {{0.0, w / 2.0, bl, 0}};
  return halfOf(cs);
}

PairModes EdgeCoupledStripline(double w, double s, double b, double er) {
  CrossSection cs;
  cs.width = s / 2.0 + w + kStriplineSide * b;
  cs.layers = {{b, er}};
  cs.strips = {{s / 2.0, s / 2.0 + w, b / 2.0, 0}};
  return pairByHalves(cs);
}

PairModes BroadsideCoupledStripline(double w, double s, double b, double er) {
  CrossSection cs;
  cs.width = w / 2.0 + kStriplineSide * b;
  cs.left = LeftSide::kMagneticWall;
  cs.layers = {{b, er}};
  cs.strips = {{0.0, w / 2.0, (b - s) / 2.0, 0}, {0.0, w / 2.0, (b + s) / 2.0, 1}};
  PairModes p = pairOf(cs);
  p.even.Z /= 2.0;
  p.odd.Z /= 2.0;
  return p;
}

PairModes OffsetCoupledStripline(double w, double s, double wc, double b, double er) {
  CrossSection cs;
  const double side = kStriplineSide * b;
  cs.width = 2.0 * side + 2.0 * w - wc;
  cs.layers = {{b, er}};
  cs.strips = {{side, side + w, (b - s) / 2.0, 0}, {side + w - wc, side + 2.0 * w - wc, (b + s) / 2.0, 1}};
  return pairOf(cs);
}

namespace {

CrossSection microstripSection(double w, double h, double er, double hu, double centre) {
  CrossSection cs;
  const bool open = !(hu > 0.0);
  const double far = kOpenMicrostrip * (w + h);
  const double above = open ? far : hu;
  cs.width = centre + w + (open ? far : kCoveredSide * (h + hu));
  cs.layers = {{h, er}, {above, 1.0}};
  cs.strips = {{centre, centre + w, h, 0}};
  return cs;
}

} // namespace

namespace {

// The half section of a coplanar line whose layers are given: the centre strip from the plane of
// symmetry, the side ground from the slot to the right wall, whose potential it shares, in the
// slots' plane at the given height; the right wall at half the box's width, or far enough away.
Mode coplanarOf(double w, double g, std::vector<Layer> layers, double plane, double a) {
  CrossSection cs;
  double height = 0.0;
  for (const Layer &l : layers)
    height += l.thickness;
  const double slot = w / 2.0 + g;
  cs.width = a > 0.0 ? a / 2.0 : slot + kCoveredSide * height;
  cs.left = LeftSide::kMagneticWall;
  std::erase_if(layers, [](const Layer &l) { return !(l.thickness > 0.0); });
  cs.layers = std::move(layers);
  cs.strips = {{0.0, w / 2.0, plane, 0}, {slot, cs.width, plane, 1}};
  const SectionCharges q = Charges(cs, {{1.0, 0.0}});
  const Mode m = ModeOf(q.withLayers[0][0], q.inAir[0][0]);
  return {m.Z / 2.0, m.keff};
}

} // namespace

Mode ConductorBackedCoplanar(double w, double g, double h, double er, double hu) {
  const bool open = !(hu > 0.0);
  const double above = open ? kOpenMicrostrip * (w + 2.0 * g + h) : hu;
  // Open, the side walls stand as far off as the top.
  return coplanarOf(w, g, {{h, er}, {above, 1.0}}, h, open ? w + 2.0 * g + 2.0 * above : 0.0);
}

Mode Coplanar(double w, double g, double h, double er, double hu, double hl, double a) {
  return coplanarOf(w, g, {{hl, 1.0}, {h, er}, {hu, 1.0}}, hl + h, a);
}

Mode Microstrip(double w, double h, double er, double hu) {
  CrossSection cs = microstripSection(w / 2.0, h, er, hu, 0.0);
  return halfOf(cs);
}

PairModes CoupledMicrostrip(double w, double s, double h, double er, double hu) {
  const CrossSection cs = microstripSection(w, h, er, hu, s / 2.0);
  return pairByHalves(cs);
}

NormalModes AsymmetricCoupledMicrostrip(double w1, double w2, double s, double h, double er) {
  CrossSection cs;
  const double far = kOpenMicrostrip * (w1 + w2 + s + h);
  cs.width = 2.0 * far + w1 + s + w2;
  cs.layers = {{h, er}, {far, 1.0}};
  cs.strips = {{far, far + w1, h, 0}, {far + w1 + s, far + w1 + s + w2, h, 1}};
  const SectionCharges q = Charges(cs, {{1.0, 0.0}, {0.0, 1.0}});
  // The modes' voltages V and permittivities k solve C V = k C0 V (C with the layers, C0 in air,
  // both symmetric); in each the strips' currents are c/sqrt(k) C V.
  const auto &C = q.withLayers, &C0 = q.inAir;
  const double det0 = C0[0][0] * C0[1][1] - C0[0][1] * C0[1][0];
  // M = C0^-1 C
  const double m00 = (C0[1][1] * C[0][0] - C0[0][1] * C[1][0]) / det0,
               m01 = (C0[1][1] * C[0][1] - C0[0][1] * C[1][1]) / det0,
               m10 = (-C0[1][0] * C[0][0] + C0[0][0] * C[1][0]) / det0,
               m11 = (-C0[1][0] * C[0][1] + C0[0][0] * C[1][1]) / det0;
  const double tr = m00 + m11, disc = std::sqrt((m00 - m11) * (m00 - m11) + 4.0 * m01 * m10);
  NormalModes n;
  for (double k : {(tr + disc) / 2.0, (tr - disc) / 2.0}) {
    // V = (m01, k - m00): the second strip's voltage against the first's.
    const double v1 = m01, v2 = k - m00;
    const double i1 = C[0][0] * v1 + C[0][1] * v2, i2 = C[1][0] * v1 + C[1][1] * v2;
    const double z1 = std::sqrt(k) * kEta0 * v1 / i1, z2 = std::sqrt(k) * kEta0 * v2 / i2;
    if ((v1 > 0) == (v2 > 0)) {
      n.zc1 = z1, n.zc2 = z2, n.keffC = k;
    } else {
      n.zp1 = z1, n.zp2 = z2, n.keffP = k;
    }
  }
  return n;
}

namespace {

CrossSection suspendedSection(double w, double centre, double h, double er, double hl, double hu, double a) {
  CrossSection cs;
  cs.width = a / 2.0;
  cs.layers = {{hl, 1.0}, {h, er}, {hu, 1.0}};
  cs.strips = {{centre, centre + w, hl + h, 0}};
  return cs;
}

} // namespace

Mode SuspendedStripline(double w, double h, double er, double hl, double hu, double a) {
  return halfOf(suspendedSection(w / 2.0, 0.0, h, er, hl, hu, a));
}

PairModes CoupledSuspendedStripline(double w, double s, double h, double er, double hl, double hu, double a) {
  const CrossSection cs = suspendedSection(w, s / 2.0, h, er, hl, hu, a);
  return pairByHalves(cs);
}

} // namespace fieldsolution
