// Linear circuits against truths of the test's own, through the real loader, the linear sweep and
// the response route of the data manager in one process, as lindump runs them: random circuits
// of 2 to 4 ports (lumped elements, lines at exact poles and near them, with and without their
// return conductor, stubs, coupled lines, transformers, ideal shorts and current probes, nested
// and instanced blocks) against a modified nodal analysis written here, which keeps every line,
// coupled line and ideal element in its chain or constraint form and so has no pole; random
// circuits that draw every linear keyword of the element table (phase shifters and delays at and
// near half periods among them); random cascades of lines against the chain-matrix closed form;
// coupled lines against their even- and odd-mode form. Every S entry, with 50-ohm and complex
// power-wave references, is within 1e-6. The noise of random passive two-ports at four
// temperatures against Bosma's theorem, and K, GMAX and MSG near K = 1 against their closed forms.
#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/msg/error_report.h"
#include "common/msg/messages.h"
#include "common/numeric/constants.h"
#include "common/testing/scratch_dir.h"
#include "engine/api/engine_init.h"
#include "engine/api/run_sequence.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/core/services/circuit_bridges.h"
#include "engine/datamgr/catalog/response_catalog.h"
#include "engine/input/elements/element_types.h"
#include "engine/input/loader/circuit_loader.h"
#include "engine/linear/responses/dm_get_data.h"
#include "engine/linear/responses/response_code.h"
#include "engine/linear/responses/response_lists.h"
#include "engine/linear/solve/solve.h"
#include "tools/lindump/testing/linear_run.h"

namespace {

using Cd = std::complex<double>;
using common::kPi;
constexpr double kLight = 299792512.0; // the line models' speed of light
constexpr double kTolerance = 1e-6;
const double kDbToNepers = std::log(10.0) / 20.0;

// A parameter as the compiled circuit holds it (single precision), and the angular frequency: 2 pi f
// in double precision.
double Word(double v) { return static_cast<double>(static_cast<float>(v)); }
double Omega(double f) { return 2.0 * kPi * f; }
std::string Num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9g", v);
  return buf;
}

// ---------------------------------------------------------------------------------------------
// The truth: a modified nodal analysis. Node voltages are unknowns; lines, coupled lines,
// transformers and impedance branches add their currents as unknowns with their defining
// relations as rows; ideal shorts join nodes.

struct Chain {
  Cd a, b, c, d;
};
Chain operator*(const Chain &x, const Chain &y) {
  return {x.a * y.a + x.b * y.c, x.a * y.b + x.b * y.d, x.c * y.a + x.d * y.c, x.c * y.b + x.d * y.d};
}
Chain LineChain(Cd z0, Cd gl) {
  return {std::cosh(gl), z0 * std::sinh(gl), std::sinh(gl) / z0, std::cosh(gl)};
}

// A line's characteristic impedance and its gamma l at a frequency.
struct LineData {
  Cd z0 = 50.0;
  std::function<Cd(double)> gl;
  std::function<Cd(double)> zc = nullptr; // where the impedance depends on frequency (a cable)
  Cd z(double f) const { return zc ? zc(f) : z0; }
};

// Electrical-length form: e degrees at fRef, a dB per wavelength at fRef growing with sqrt(f).
LineData ElectricalLine(double z0, double e, double fRef, double a) {
  z0 = Word(z0), e = Word(e), fRef = Word(fRef), a = Word(a);
  return {z0, [=](double f) {
            const double alpha = std::fabs(e * a / 360.0) * kDbToNepers * std::sqrt(f / fRef);
            return Cd(alpha, e * kPi / 180.0 * f / fRef);
          }};
}
// Length form: p metres, effective permittivity k, a dB per metre at 1 GHz growing with sqrt(f).
LineData LengthLine(double z0, double p, double k, double a) {
  z0 = Word(z0), p = Word(p), k = Word(k), a = Word(a);
  return {z0, [=](double f) {
            const double alpha = std::fabs(a) * kDbToNepers * std::sqrt(f / 1e9);
            return Cd(alpha * p, Omega(f) * std::sqrt(k) / kLight * p);
          }};
}

enum class Kind {
  kAdmittance,
  kImpedance,
  kOpenStub,
  kShortStub,
  kLine,
  kLineReturn,
  kCoupled,
  kTransformer,
  kShort,
  kYBlock,
  kSBlock
};

// A matrix of a frequency, row-major.
using MatrixOf = std::function<std::vector<Cd>(double)>;

// One element of the flattened network; t holds its nodes (0 ground).
struct Element {
  Kind kind = Kind::kAdmittance;
  std::array<int, 16> t{};
  std::function<Cd(double)> y; // kAdmittance; kImpedance its impedance
  LineData line, odd;          // lines, stubs; kCoupled: line the even mode, odd the odd one
  // kTransformer, and every ideal two-port of ports (t0, t2) and (t1, t3): V(t1) - V(t3) = vr
  // (V(t0) - V(t2)), the current into t0 cr times the current out of t1.
  double vr = 1.0, cr = 1.0;
  // kYBlock, kSBlock: the matrix over the ports (t[2k], t[2k + 1]) (the second 0 for a terminal
  // against ground), S at the real references refs.
  int ports = 0;
  MatrixOf m;
  std::vector<double> refs;
};

struct Network {
  int nodes = 0;
  std::vector<Element> elements;
  std::vector<int> ports; // node of each port
};

// Dense complex LU with complete pivoting. A network may leave some currents undetermined (a
// loop of ideal connections, a whole wavelength of line with its ends joined) while its ports
// are determined: the pivots below 1e-12 of the largest entry end the elimination, the
// unknowns left free are set to 0, and the null vectors they span tell whether they touch what
// is read.
class Dense {
public:
  explicit Dense(int n)
      : n_(n), a_(static_cast<size_t>(n * n)), rowPerm_(static_cast<size_t>(n)),
        colPerm_(static_cast<size_t>(n)) {}
  Cd &at(int i, int j) { return a_[static_cast<size_t>(i * n_ + j)]; }
  void factor() {
    double big = 0.0;
    for (const Cd &v : a_)
      big = std::max(big, std::abs(v));
    // Rows and columns past the rank stay where they are: the solve exchanges by every entry.
    for (int k = 0; k < n_; ++k)
      rowPerm_[static_cast<size_t>(k)] = colPerm_[static_cast<size_t>(k)] = k;
    rank_ = 0;
    for (int k = 0; k < n_; ++k) {
      int p = k, q = k;
      for (int i = k; i < n_; ++i)
        for (int j = k; j < n_; ++j)
          if (std::abs(at(i, j)) > std::abs(at(p, q))) {
            p = i;
            q = j;
          }
      rowPerm_[static_cast<size_t>(k)] = p;
      for (int j = 0; j < n_; ++j)
        std::swap(at(k, j), at(p, j));
      for (int i = 0; i < n_; ++i)
        std::swap(at(i, k), at(i, q));
      std::swap(colPerm_[static_cast<size_t>(k)], colPerm_[static_cast<size_t>(q)]);
      if (!(std::abs(at(k, k)) > 1e-12 * big))
        return;
      rank_ = k + 1;
      for (int i = k + 1; i < n_; ++i) {
        const Cd m = at(i, k) / at(k, k);
        at(i, k) = m;
        for (int j = k + 1; j < n_; ++j)
          at(i, j) -= m * at(k, j);
      }
    }
  }
  int rank() const { return rank_; }
  // x for the right-hand side b, free unknowns 0; false when b is not in the range.
  bool solve(std::vector<Cd> b, std::vector<Cd> &x) {
    double scale = 0.0;
    for (const Cd &v : b)
      scale = std::max(scale, std::abs(v));
    // The multipliers moved with every later exchange of rows: all exchanges first.
    for (int k = 0; k < n_; ++k)
      std::swap(b[static_cast<size_t>(k)], b[static_cast<size_t>(rowPerm_[static_cast<size_t>(k)])]);
    for (int k = 0; k < rank_; ++k)
      for (int i = k + 1; i < n_; ++i)
        b[static_cast<size_t>(i)] -= at(i, k) * b[static_cast<size_t>(k)];
    for (int i = rank_; i < n_; ++i)
      if (std::abs(b[static_cast<size_t>(i)]) > 1e-9 * scale)
        return false;
    std::vector<Cd> z(static_cast<size_t>(n_), 0.0);
    back(b, z);
    x = unpermuted(z);
    return true;
  }
  // The null vectors, one per free unknown.
  std::vector<std::vector<Cd>> nullVectors() {
    std::vector<std::vector<Cd>> out;
    for (int f = rank_; f < n_; ++f) {
      std::vector<Cd> z(static_cast<size_t>(n_), 0.0), rhs(static_cast<size_t>(n_), 0.0);
      z[static_cast<size_t>(f)] = 1.0;
      for (int i = 0; i < rank_; ++i)
        rhs[static_cast<size_t>(i)] = -at(i, f);
      back(rhs, z);
      out.push_back(unpermuted(z));
    }
    return out;
  }

private:
  void back(const std::vector<Cd> &b, std::vector<Cd> &z) {
    for (int i = rank_ - 1; i >= 0; --i) {
      Cd v = b[static_cast<size_t>(i)];
      for (int j = i + 1; j < rank_; ++j)
        v -= at(i, j) * z[static_cast<size_t>(j)];
      z[static_cast<size_t>(i)] = v / at(i, i);
    }
  }
  std::vector<Cd> unpermuted(const std::vector<Cd> &z) const {
    std::vector<Cd> x(static_cast<size_t>(n_));
    for (int k = 0; k < n_; ++k)
      x[static_cast<size_t>(colPerm_[static_cast<size_t>(k)])] = z[static_cast<size_t>(k)];
    return x;
  }
  int n_, rank_ = 0;
  std::vector<Cd> a_;
  std::vector<int> rowPerm_, colPerm_;
};

// S (row-major, ports x ports) with power-wave references z; false when the network is singular.
bool TruthS(const Network &net, double f, const std::vector<Cd> &z, std::vector<Cd> &s) {
  // Ideal shorts join their nodes; ground is every group's representative where it takes part.
  std::vector<int> rep(static_cast<size_t>(net.nodes + 1));
  for (int i = 0; i <= net.nodes; ++i)
    rep[static_cast<size_t>(i)] = i;
  const std::function<int(int)> find = [&](int i) {
    return rep[static_cast<size_t>(i)] == i ? i
                                            : rep[static_cast<size_t>(i)] = find(rep[static_cast<size_t>(i)]);
  };
  for (const Element &e : net.elements)
    if (e.kind == Kind::kShort) {
      const int a = find(e.t[0]), b = find(e.t[1]);
      if (a != b)
        rep[static_cast<size_t>(std::max(a, b))] = std::min(a, b);
    }
  std::vector<int> index(static_cast<size_t>(net.nodes + 1), -1);
  int dim = 0;
  for (int i = 1; i <= net.nodes; ++i)
    if (find(i) == i)
      index[static_cast<size_t>(i)] = dim++;
  const auto row = [&](int node) { return index[static_cast<size_t>(find(node))]; };
  struct Stamp {
    Element const *e;
    int first;   // first current unknown
    Cd y;        // admittance (stubs, lumped)
    bool branch; // a stub as an impedance with its current
    Cd zb;
  };
  std::vector<Stamp> stamps;
  for (const Element &e : net.elements) {
    Stamp st{&e, dim, 0.0, false, 0.0};
    switch (e.kind) {
    case Kind::kAdmittance:
      st.y = e.y(f);
      break;
    case Kind::kOpenStub:
    case Kind::kShortStub: {
      // The open stub's input admittance tanh(gamma l) / Z0, the short stub's impedance
      // Z0 tanh(gamma l), each kept in the form in which it is at most 50 ohms or 1/50 S.
      const Cd th = std::tanh(e.line.gl(f));
      const bool open = e.kind == Kind::kOpenStub;
      const Cd y = open ? th / e.line.z(f) : 1.0 / (e.line.z(f) * th);
      if (std::abs(y) * 50.0 <= 1.0) {
        st.y = y;
      } else {
        st.branch = true;
        st.zb = open ? e.line.z(f) / th : e.line.z(f) * th;
        dim += 1;
      }
      break;
    }
    case Kind::kLine:
    case Kind::kLineReturn:
      dim += 2;
      break;
    case Kind::kCoupled:
      dim += 4;
      break;
    case Kind::kTransformer:
    case Kind::kImpedance:
      dim += 1;
      break;
    case Kind::kSBlock:
      dim += e.ports;
      break;
    case Kind::kYBlock:
    case Kind::kShort:
      break;
    }
    stamps.push_back(st);
  }
  const int np = static_cast<int>(net.ports.size());
  Dense a(dim);
  const auto add = [&](int r, int c, Cd v) {
    if (r >= 0 && c >= 0)
      a.at(r, c) += v;
  };
  // Current unknown u flowing into the element at node `node` with weight w: KCL row of the node.
  const auto current = [&](int node, int u, Cd w) { add(row(node), u, w); };
  const auto voltage = [&](int r, int node, Cd w) { add(r, row(node), w); };
  for (const Stamp &st : stamps) {
    const Element &e = *st.e;
    const int u = st.first;
    switch (e.kind) {
    case Kind::kAdmittance:
    case Kind::kOpenStub:
    case Kind::kShortStub:
      if (!st.branch) {
        add(row(e.t[0]), row(e.t[0]), st.y);
        add(row(e.t[1]), row(e.t[1]), st.y);
        add(row(e.t[0]), row(e.t[1]), -st.y);
        add(row(e.t[1]), row(e.t[0]), -st.y);
      } else {
        current(e.t[0], u, 1.0);
        current(e.t[1], u, -1.0);
        voltage(u, e.t[0], 1.0);
        voltage(u, e.t[1], -1.0);
        a.at(u, u) -= st.zb;
      }
      break;
    case Kind::kLine: {
      // Currents i1, i2 into the terminals: V1 = A V2 - B i2, i1 = C V2 - D i2.
      const Chain k = LineChain(e.line.z(f), e.line.gl(f));
      current(e.t[0], u, 1.0);
      current(e.t[1], u + 1, 1.0);
      voltage(u, e.t[0], 1.0);
      voltage(u, e.t[1], -k.a);
      a.at(u, u + 1) += k.b;
      a.at(u + 1, u) += 1.0;
      voltage(u + 1, e.t[1], -k.c);
      a.at(u + 1, u + 1) += k.d;
      break;
    }
    case Kind::kLineReturn: {
      // Signal conductor t0-t1, return conductor t2-t3: the chain relation between the conductors'
      // differences, with i1, i2 into terminals 1, 2 and their negatives into 3, 4; and the
      // coupling w = 1e-6 / (Z0 gamma l) of the model's admittance form, which lets its common mode
      // carry w (V1 - V2) along each conductor: w (V3 - V4) into 1, w (V1 - V2) into 3, the
      // negatives into 2 and 4.
      const Cd gl = e.line.gl(f);
      const Chain k = LineChain(e.line.z(f), gl);
      const Cd w = 1e-6 / (e.line.z(f) * gl);
      current(e.t[0], u, 1.0);
      current(e.t[2], u, -1.0);
      current(e.t[1], u + 1, 1.0);
      current(e.t[3], u + 1, -1.0);
      for (const auto &[node, sign] : {std::pair{e.t[1], 1.0}, std::pair{e.t[3], -1.0}}) {
        voltage(u, node, -k.a * sign);
        voltage(u + 1, node, -k.c * sign);
      }
      voltage(u, e.t[0], 1.0);
      voltage(u, e.t[2], -1.0);
      a.at(u, u + 1) += k.b;
      a.at(u + 1, u) += 1.0;
      a.at(u + 1, u + 1) += k.d;
      for (const auto &[to, from, sign] :
           {std::tuple{0, 2, 1.0}, std::tuple{0, 3, -1.0}, std::tuple{1, 2, -1.0}, std::tuple{1, 3, 1.0}})
        for (const auto &[i, j] : {std::pair{to, from}, std::pair{from, to}})
          add(row(e.t[static_cast<size_t>(i)]), row(e.t[static_cast<size_t>(j)]), sign * w);
      break;
    }
    case Kind::kCoupled: {
      // Line 1 from terminal 1 to 4, line 2 from 2 to 3. Per mode (even: sums, odd: differences,
      // halved) the modal line's chain relation between the near end (1, 2) and the far end (4, 3),
      // with the modal currents into the terminals: unknowns i1..i4 at u..u+3.
      const std::array<int, 2> near{e.t[0], e.t[1]}, far{e.t[3], e.t[2]};
      const std::array<int, 2> iNear{u, u + 1}, iFar{u + 3, u + 2};
      for (int k = 0; k < 4; ++k)
        current(e.t[static_cast<size_t>(k)], u + k, 1.0);
      for (int mode = 0; mode < 2; ++mode) {
        const LineData &m = mode == 0 ? e.line : e.odd;
        const Chain c = LineChain(m.z(f), m.gl(f));
        const double sign = mode == 0 ? 1.0 : -1.0;
        const int r1 = u + 2 * mode, r2 = r1 + 1;
        // Vn - A Vf + B If = 0 and In - C Vf + D If = 0, modal V = (Va + sign Vb)/2, I likewise.
        for (int side = 0; side < 2; ++side) {
          const double w = side == 0 ? 0.5 : 0.5 * sign;
          voltage(r1, near[static_cast<size_t>(side)], w);
          voltage(r1, far[static_cast<size_t>(side)], -c.a * w);
          a.at(r1, iFar[static_cast<size_t>(side)]) += c.b * w;
          a.at(r2, iNear[static_cast<size_t>(side)]) += w;
          voltage(r2, far[static_cast<size_t>(side)], -c.c * w);
          a.at(r2, iFar[static_cast<size_t>(side)]) += c.d * w;
        }
      }
      break;
    }
    case Kind::kTransformer: {
      // V(b) - V(d) = vr (V(a) - V(c)); currents cr i, -i, -cr i, i into a, b, c, d (a winding of
      // n: vr = cr = 1/n).
      current(e.t[0], u, e.cr);
      current(e.t[1], u, -1.0);
      current(e.t[2], u, -e.cr);
      current(e.t[3], u, 1.0);
      voltage(u, e.t[1], 1.0);
      voltage(u, e.t[3], -1.0);
      voltage(u, e.t[0], -e.vr);
      voltage(u, e.t[2], e.vr);
      break;
    }
    case Kind::kImpedance:
      // A branch with its current: V(a) - V(b) = z i.
      current(e.t[0], u, 1.0);
      current(e.t[1], u, -1.0);
      voltage(u, e.t[0], 1.0);
      voltage(u, e.t[1], -1.0);
      a.at(u, u) -= e.y(f);
      break;
    case Kind::kYBlock: {
      // Port k's current into t[2k] (out of t[2k + 1]) is sum over l of Y(k, l) v_l.
      const std::vector<Cd> y = e.m(f);
      for (int k = 0; k < e.ports; ++k)
        for (int l = 0; l < e.ports; ++l) {
          const Cd v = y[static_cast<size_t>(k * e.ports + l)];
          const auto at = [&](int i) { return e.t[static_cast<size_t>(i)]; };
          add(row(at(2 * k)), row(at(2 * l)), v);
          add(row(at(2 * k)), row(at(2 * l + 1)), -v);
          add(row(at(2 * k + 1)), row(at(2 * l)), -v);
          add(row(at(2 * k + 1)), row(at(2 * l + 1)), v);
        }
      break;
    }
    case Kind::kSBlock: {
      // Port k's current i_k as an unknown; its waves (v -+ r i)/sqrt(r) at its reference r, and
      // the rows b_k = sum over l of S(k, l) a_l.
      const std::vector<Cd> sm = e.m(f);
      for (int k = 0; k < e.ports; ++k) {
        const auto plus = e.t[static_cast<size_t>(2 * k)], minus = e.t[static_cast<size_t>(2 * k + 1)];
        current(plus, u + k, 1.0);
        current(minus, u + k, -1.0);
      }
      for (int k = 0; k < e.ports; ++k)
        for (int l = 0; l < e.ports; ++l) {
          const double rl = e.refs[static_cast<size_t>(l)], root = std::sqrt(rl);
          const Cd skl = sm[static_cast<size_t>(k * e.ports + l)];
          const double unit = k == l ? 1.0 : 0.0;
          const Cd wv = (unit - skl) / root, wi = -(unit + skl) * rl / root;
          voltage(u + k, e.t[static_cast<size_t>(2 * l)], wv);
          voltage(u + k, e.t[static_cast<size_t>(2 * l + 1)], -wv);
          a.at(u + k, u + l) += wi;
        }
      break;
    }
    case Kind::kShort:
      break;
    }
  }
  // Each port a source E behind its reference z: (E - V) / z flows into the node.
  for (int p = 0; p < np; ++p)
    add(row(net.ports[static_cast<size_t>(p)]), row(net.ports[static_cast<size_t>(p)]),
        1.0 / z[static_cast<size_t>(p)]);
  a.factor();
  // The port voltages must not move along any null vector.
  for (const std::vector<Cd> &v : a.nullVectors()) {
    double norm = 0.0, atPorts = 0.0;
    for (const Cd &x : v)
      norm = std::max(norm, std::abs(x));
    for (int p : net.ports)
      if (row(p) >= 0)
        atPorts = std::max(atPorts, std::abs(v[static_cast<size_t>(row(p))]));
    if (atPorts > 1e-9 * norm)
      return false;
  }
  s.assign(static_cast<size_t>(np * np), 0.0);
  for (int j = 0; j < np; ++j) {
    std::vector<Cd> b(static_cast<size_t>(dim), 0.0);
    const Cd e = 1.0;
    const int r = row(net.ports[static_cast<size_t>(j)]);
    if (r >= 0)
      b[static_cast<size_t>(r)] += e / z[static_cast<size_t>(j)];
    if (!a.solve(b, b))
      return false;
    const double rj = z[static_cast<size_t>(j)].real();
    const Cd aj = e / (2.0 * std::sqrt(rj));
    for (int i = 0; i < np; ++i) {
      const int ri = row(net.ports[static_cast<size_t>(i)]);
      const Cd v = ri >= 0 ? b[static_cast<size_t>(ri)] : Cd(0.0);
      const Cd zi = z[static_cast<size_t>(i)];
      const Cd current = ((i == j ? e : Cd(0.0)) - v) / zi;
      const Cd bi = (v - std::conj(zi) * current) / (2.0 * std::sqrt(zi.real()));
      s[static_cast<size_t>(i * np + j)] = bi / aj;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Circuits: blocks of element lines, each line with its truth. A block's nodes are its own; an
// instance maps the instanced block's ports onto nodes of its parent.

// The S at 50 ohms of an element alone, by analysed frequency (the engine's run fills it).
using AloneTable = std::vector<std::pair<float, std::vector<Cd>>>;

struct Line {
  std::string text; // the element line
  Element element;  // nodes local to the block
  int instanceOf = -1;
  std::vector<int> nodes;
  // An element whose truth is its own S at 50 ohms, which the engine gives for a circuit of it
  // alone (each of its nodes a port): the line without its nodes, and the table that run fills.
  std::string keyword, tail;
  std::shared_ptr<AloneTable> alone;
  std::vector<int> terms; // the element's terminals in its truth's order, where not `nodes`
  // Further elements of the same line (a winding of many windings is one of two per further
  // winding), their terminals in t as local nodes.
  std::vector<Element> more;
};

struct Block {
  std::string name;
  int nodes = 0;
  std::vector<int> ports;
  std::vector<Line> lines;
};

struct Circuit {
  std::vector<Block> blocks; // the last is the circuit "t" whose S is compared
  std::vector<double> freqs;
  std::string data = {};                                       // lines of a DATA block
  std::string header = {};                                     // lines above the blocks
  std::vector<std::pair<std::string, std::string>> files = {}; // written beside the circuit
};

std::string NodeList(const std::vector<int> &nodes) {
  std::string s;
  for (int n : nodes)
    s += " " + std::to_string(n);
  return s;
}

Line Lumped(const char *keyword, int a, int b, double value) {
  value = Word(value);
  Line l;
  const std::string k = keyword;
  l.text = k + NodeList({a, b}) + " " + (k == "res" ? "r=" : k == "cap" ? "c=" : "l=") + Num(value);
  l.nodes = {a, b};
  l.element.kind = Kind::kAdmittance;
  if (k == "res")
    l.element.y = [value](double) { return Cd(1.0 / value); };
  else if (k == "cap")
    l.element.y = [value](double f) { return Cd(0.0, Omega(f) * value); };
  else
    l.element.y = [value](double f) { return Cd(0.0, -1.0 / (Omega(f) * value)); };
  return l;
}

// kez in electrical-length form (f in hertz), loss a in dB per wavelength.
Line ELine(int a, int b, double z, double e, double fRef, double loss = 0.0) {
  Line l;
  l.text = "kez" + NodeList({a, b}) + " z=" + Num(Word(z)) + " e=" + Num(Word(e)) + " f=" + Num(Word(fRef)) +
           (loss != 0.0 ? " a=" + Num(Word(loss)) : "");
  l.nodes = {a, b};
  l.element.kind = Kind::kLine;
  l.element.line = ElectricalLine(z, e, fRef, loss);
  return l;
}

// kez in length form, loss a in dB per metre at 1 GHz.
Line PLine(int a, int b, double z, double p, double k, double loss = 0.0) {
  Line l;
  l.text = "kez" + NodeList({a, b}) + " z=" + Num(Word(z)) + " p=" + Num(Word(p)) + " k=" + Num(Word(k)) +
           (loss != 0.0 ? " a=" + Num(Word(loss)) + " f=1e9" : "");
  l.nodes = {a, b};
  l.element.kind = Kind::kLine;
  l.element.line = LengthLine(z, p, k, loss);
  return l;
}

// A kez line with its return conductor from node c (at end 1) to node d (at end 2).
Line WithReturn(Line l, int c, int d) {
  const size_t at = l.text.find(" z=");
  l.text.insert(at, NodeList({c, d}));
  l.nodes.insert(l.nodes.end(), {c, d});
  l.element.kind = Kind::kLineReturn;
  return l;
}

Line Stub(bool open, int a, int b, double z, double e, double fRef) {
  Line l;
  l.text = std::string(open ? "ost" : "sst") + NodeList({a, b}) + " z=" + Num(Word(z)) +
           " e=" + Num(Word(e)) + " f=" + Num(Word(fRef));
  l.nodes = {a, b};
  l.element.kind = open ? Kind::kOpenStub : Kind::kShortStub;
  l.element.line = ElectricalLine(z, e, fRef, 0.0);
  return l;
}

// cpl in electrical-length form: line 1 from node t1 to t4, line 2 from t2 to t3; losses in dB
// per wavelength of each mode.
Line Coupled(std::array<int, 4> t, double ze, double zo, double e, double fRef, double ae = 0.0,
             double ao = 0.0) {
  Line l;
  l.text = "cpl" + NodeList({t[0], t[1], t[2], t[3]}) + " ze=" + Num(Word(ze)) + " zo=" + Num(Word(zo)) +
           " e=" + Num(Word(e)) + " f=" + Num(Word(fRef)) + (ae != 0.0 ? " ae=" + Num(Word(ae)) : "") +
           (ao != 0.0 ? " ao=" + Num(Word(ao)) : "");
  l.nodes = {t[0], t[1], t[2], t[3]};
  l.element.kind = Kind::kCoupled;
  l.element.line = ElectricalLine(ze, e, fRef, ae);
  l.element.odd = ElectricalLine(zo, e, fRef, ao);
  return l;
}

// trf: primary a-c, secondary b-d, V(primary) = n V(secondary).
Line Transformer(int a, int b, int c, int d, double n) {
  Line l;
  l.text = "trf" + NodeList(c == 0 && d == 0 ? std::vector<int>{a, b} : std::vector<int>{a, b, c, d}) +
           " n=" + Num(Word(n));
  l.nodes = {a, b, c, d};
  l.element.kind = Kind::kTransformer;
  l.element.vr = l.element.cr = 1.0 / Word(n);
  return l;
}

Line Short(const char *keyword, int a, int b) {
  Line l;
  l.text = std::string(keyword) + NodeList({a, b}) + (std::string(keyword) == "iprb" ? " name=p1" : "");
  l.nodes = {a, b};
  l.element.kind = Kind::kShort;
  return l;
}

Line Instance(const Circuit &c, int block, const std::vector<int> &nodes) {
  Line l;
  l.text = c.blocks[static_cast<size_t>(block)].name + NodeList(nodes);
  l.instanceOf = block;
  l.nodes = nodes;
  return l;
}

// The distinct nodes of an element line other than ground, in order: the ports of its circuit alone.
std::vector<int> AlonePorts(const Line &l) {
  std::vector<int> ports;
  for (int n : l.nodes)
    if (n != 0 && std::find(ports.begin(), ports.end(), n) == ports.end())
      ports.push_back(n);
  return ports;
}

// Every line of the circuit whose truth is its engine's S alone, in the order of the text.
std::vector<const Line *> AloneLines(const Circuit &c) {
  std::vector<const Line *> out;
  for (const Block &b : c.blocks)
    for (const Line &l : b.lines)
      if (l.alone)
        out.push_back(&l);
  return out;
}

std::string Text(const Circuit &c) {
  std::string s = c.header;
  // Each element given by its S alone in a circuit "aK" of its own, its nodes renumbered 1, 2, ...
  const std::vector<const Line *> alone = AloneLines(c);
  for (size_t k = 0; k < alone.size(); ++k) {
    const Line &l = *alone[k];
    const std::vector<int> ports = AlonePorts(l);
    std::vector<int> local;
    for (int n : l.nodes)
      local.push_back(
          n == 0 ? 0 : static_cast<int>(std::find(ports.begin(), ports.end(), n) - ports.begin()) + 1);
    std::vector<int> numbers;
    for (size_t p = 1; p <= ports.size(); ++p)
      numbers.push_back(static_cast<int>(p));
    s += "blk\n  " + l.keyword + NodeList(local) + l.tail + "\n  a" + std::to_string(k + 1) + ": " +
         std::to_string(ports.size()) + "por" + NodeList(numbers) + "\nend\n";
  }
  for (const Block &b : c.blocks) {
    s += "blk\n";
    for (const Line &l : b.lines)
      s += "  " + l.text + "\n";
    s += "  " + b.name + ": " + std::to_string(b.ports.size()) + "por" + NodeList(b.ports) + "\nend\n";
  }
  s += "freq\n";
  for (double f : c.freqs)
    s += "  " + Num(f) + "hz\n";
  s += "end\n";
  if (!c.data.empty())
    s += "data\n" + c.data + "end\n";
  return s;
}

// Block b with its nodes mapped through `map` (local node -> network node, 0 -> 0) into net.
void Flatten(const Circuit &c, int b, const std::vector<int> &map, Network &net) {
  const Block &block = c.blocks[static_cast<size_t>(b)];
  for (const Line &l : block.lines) {
    if (l.instanceOf >= 0) {
      const Block &sub = c.blocks[static_cast<size_t>(l.instanceOf)];
      std::vector<int> inner(static_cast<size_t>(sub.nodes + 1), 0);
      for (int k = 1; k <= sub.nodes; ++k)
        inner[static_cast<size_t>(k)] = ++net.nodes;
      // The instance's nodes are the sub-block's ports, each against ground: join them by shorts.
      for (size_t p = 0; p < sub.ports.size(); ++p) {
        Element s;
        s.kind = Kind::kShort;
        s.t = {inner[static_cast<size_t>(sub.ports[p])], map[static_cast<size_t>(l.nodes[p])], 0, 0};
        net.elements.push_back(s);
      }
      Flatten(c, l.instanceOf, inner, net);
      continue;
    }
    Element e = l.element;
    const std::vector<int> &terms = l.terms.empty() ? l.nodes : l.terms;
    for (size_t k = 0; k < terms.size(); ++k)
      e.t[k] = map[static_cast<size_t>(terms[k])];
    net.elements.push_back(e);
    for (Element m : l.more) {
      for (int &t : m.t)
        t = map[static_cast<size_t>(t)];
      net.elements.push_back(m);
    }
  }
}

Network Flatten(const Circuit &c) {
  Network net;
  const Block &top = c.blocks.back();
  std::vector<int> map(static_cast<size_t>(top.nodes + 1), 0);
  for (int k = 1; k <= top.nodes; ++k)
    map[static_cast<size_t>(k)] = ++net.nodes;
  Flatten(c, static_cast<int>(c.blocks.size()) - 1, map, net);
  for (int p : top.ports)
    net.ports.push_back(map[static_cast<size_t>(p)]);
  return net;
}

// ---------------------------------------------------------------------------------------------
// Every linear element of the element table, as a line with its truth: a closed form where the
// element has one short enough to write here (lumped forms, probes, windings, controlled sources,
// amplifiers, lines, phase shifters, delays, circulators, measured data), else its own S at 50
// ohms, which the engine gives for a circuit of the element alone (the filters, the tapered and
// planar lines, the wound transformer and the small-signal devices): the circuit is then the same
// network written another way.

class Generator;
struct Drawn {
  std::string keyword;
  std::function<Line(Generator &, Circuit &, int nodes)> make;
};

// A line of a keyword, its nodes and its parameters; terms, where given, the element's terminals
// in the order its truth takes them.
Line Made(const std::string &keyword, std::vector<int> nodes, const std::string &tail, Element e,
          std::vector<int> terms = {}) {
  Line l;
  l.keyword = keyword;
  l.tail = tail;
  l.text = keyword + NodeList(nodes) + tail;
  l.nodes = std::move(nodes);
  l.terms = std::move(terms);
  l.element = std::move(e);
  return l;
}

Element Admittance(std::function<Cd(double)> y) {
  Element e;
  e.kind = Kind::kAdmittance;
  e.y = std::move(y);
  return e;
}
Element Impedance(std::function<Cd(double)> z) {
  Element e;
  e.kind = Kind::kImpedance;
  e.y = std::move(z);
  return e;
}
// A matrix over ports whose terminals the line's terms give in pairs (plus, minus).
Element PortMatrix(Kind kind, int ports, MatrixOf m, std::vector<double> refs = {}) {
  Element e;
  e.kind = kind;
  e.ports = ports;
  e.m = std::move(m);
  e.refs = std::move(refs);
  return e;
}
// Terminal pairs against ground.
std::vector<int> Grounded(const std::vector<int> &nodes) {
  std::vector<int> t;
  for (int n : nodes)
    t.insert(t.end(), {n, 0});
  return t;
}

// An element whose truth is its own S alone (see AloneLines).
Line AloneLine(const std::string &keyword, std::vector<int> nodes, const std::string &tail) {
  Line l;
  l.keyword = keyword;
  l.tail = tail;
  l.text = keyword + NodeList(nodes) + tail;
  l.nodes = std::move(nodes);
  l.alone = std::make_shared<AloneTable>();
  const std::vector<int> ports = AlonePorts(l);
  const auto n = static_cast<int>(ports.size());
  const std::shared_ptr<AloneTable> table = l.alone;
  l.terms = Grounded(ports);
  l.element = PortMatrix(
      Kind::kSBlock, n,
      [table, n](double f) {
        for (const auto &[freq, s] : *table)
          if (freq == static_cast<float>(f))
            return s;
        return std::vector<Cd>(static_cast<size_t>(n * n), Cd(std::numeric_limits<double>::quiet_NaN()));
      },
      std::vector<double>(static_cast<size_t>(n), 50.0));
  return l;
}

// ---------------------------------------------------------------------------------------------
// The engine's side: the file through the loader and the linear sweep, then every S entry of the
// last circuit through the data manager's response route.

using lintest::EngineRun;

// The test's own folder: each test (and each shard) writes its circuits in a folder of its own.
std::filesystem::path Scratch() { return common::reftest::TestScratchDir("nodal_truth"); }

EngineRun Run(const std::string &text, const std::vector<std::pair<std::string, std::string>> &files = {}) {
  return lintest::Run(Scratch(), text, files);
}

// Every S entry of circuit `index` (from 1) at every analysed frequency, with the references z
// (none: the default 50 ohms): [frequency][row * ports + column]. freq comes back in the order of
// the values.
std::vector<std::vector<Cd>> EngineS(int32_t index, int ports, std::vector<float> &freq,
                                     const std::vector<Cd> &z) {
  std::vector<lintest::Asked> asked;
  for (int i = 1; i <= ports; ++i)
    for (int j = 1; j <= ports; ++j)
      asked.push_back({qjeng::kCodeS, i, j});
  return lintest::Responses(index, asked, freq, 0.0, z);
}

// The differences of one circuit beyond the tolerance, as lines naming the entry; "" when none.
// Circuits the truth finds singular count in `singular` and are not compared.
// The S of a circuit at a frequency with references z, false when it has none.
using Truth = std::function<bool(double, const std::vector<Cd> &, std::vector<Cd> &)>;

std::string Compare(const Circuit &c, const std::vector<std::vector<Cd>> &refSets, int &singular,
                    Truth truth = nullptr) {
  const Network net = Flatten(c);
  if (!truth)
    truth = [&net](double f, const std::vector<Cd> &z, std::vector<Cd> &s) { return TruthS(net, f, z, s); };
  const int ports = static_cast<int>(net.ports.size());
  EngineRun run = Run(Text(c), c.files);
  if (!run.ok) {
    std::string report = "the run gave no frequencies\n";
    for (const std::string &m : lintest::Messages())
      report += "  message: " + m + "\n";
    return report;
  }
  // The elements given by their S alone: each circuit "aK" at every frequency.
  const std::vector<const Line *> alone = AloneLines(c);
  for (size_t k = 0; k < alone.size(); ++k) {
    const int n = static_cast<int>(AlonePorts(*alone[k]).size());
    std::vector<float> freq = run.freq;
    const auto got = EngineS(qjeng::cGetCktIndex(("a" + std::to_string(k + 1)).c_str()), n, freq, {});
    AloneTable &table = *alone[k]->alone;
    table.clear();
    for (size_t i = 0; i < freq.size(); ++i) {
      // An element without S alone (a value the data manager marks as none) has no truth here.
      for (const Cd &v : got[i])
        if (!(std::abs(v) < 1e30)) {
          ++singular;
          return "";
        }
      table.emplace_back(freq[i], got[i]);
    }
  }
  // Those S are single-precision results: the truth holds only what their rounding leaves it. Its
  // uncertainty: twice the largest change of the truth when every such entry moves by a unit of
  // that rounding, one way and the other.
  const auto uncertainty = [&](double f, const std::vector<Cd> &z, const std::vector<Cd> &want) {
    std::vector<double> u(want.size(), 0.0);
    if (alone.empty())
      return u;
    for (const double step : {1.0, -1.0}) {
      std::vector<AloneTable> kept;
      for (const Line *l : alone) {
        kept.push_back(*l->alone);
        int sign = 1;
        for (auto &[freq, s] : *l->alone)
          for (Cd &v : s) {
            sign = -sign;
            v *= 1.0 + step * sign * std::ldexp(1.0, -23);
          }
      }
      std::vector<Cd> moved;
      const bool ok = truth(f, z, moved);
      for (size_t k = 0; k < alone.size(); ++k)
        *alone[k]->alone = kept[k];
      for (size_t e = 0; ok && e < want.size(); ++e)
        u[e] = std::max(u[e], 2.0 * std::abs(moved[e] - want[e]));
    }
    return u;
  };
  std::string report;
  for (const std::vector<Cd> &z : refSets) {
    const std::vector<Cd> zUsed = z.empty() ? std::vector<Cd>(static_cast<size_t>(ports), 50.0) : z;
    const auto got = EngineS(qjeng::cGetCktIndex("t"), ports, run.freq, z);
    for (size_t k = 0; k < run.freq.size(); ++k) {
      std::vector<Cd> want;
      if (!truth(run.freq[k], zUsed, want)) {
        ++singular;
        return "";
      }
      const std::vector<double> u = uncertainty(run.freq[k], zUsed, want);
      for (int e = 0; e < ports * ports; ++e) {
        // Entries of active circuits may lie far above 1: there the engine's single-precision
        // results hold 1e-6 of the value.
        const Cd g = got[k][static_cast<size_t>(e)], w = want[static_cast<size_t>(e)];
        if (std::abs(g - w) <= kTolerance * std::max(1.0, std::abs(w)) + u[static_cast<size_t>(e)])
          continue;
        std::ostringstream line;
        line.precision(9);
        line << "S" << e / ports + 1 << e % ports + 1 << " at " << run.freq[k] << " Hz"
             << (z.empty() ? "" : " (complex references)") << ": " << g << " against " << w << "\n";
        report += line.str();
      }
    }
  }
  if (!report.empty())
    for (const std::string &m : lintest::Messages())
      report += "  message: " + m + "\n";
  return report;
}

} // namespace

namespace {

// ---------------------------------------------------------------------------------------------
// Random circuits.

class Generator {
public:
  // returnConductors: half the elements lines, two thirds of them with their return conductor
  // between two nodes, and lumped elements; the other half of every kind, instanced blocks too.
  explicit Generator(uint32_t seed, bool returnConductors = false)
      : rng_(seed), returnConductors_(returnConductors) {}
  // catalogue: half the elements drawn from it, every keyword alike; analysed also at 2^30 Hz.
  Generator(uint32_t seed, const std::vector<Drawn> &catalogue) : rng_(seed), catalogue_(&catalogue) {}

  // ports: the port count of the circuit "t" (0: 2 to 4, drawn).
  Circuit make(int topPorts = 0) {
    Circuit c;
    budget_ = 23;
    if (catalogue_)
      c.freqs = {1e9, 2e9, 5e8, std::ldexp(1.0, 30), Word(uniform(3e8, 3e9))};
    const int subBlocks = chance(0.45) ? 1 + pick(2) : 0;
    for (int b = 0; b < subBlocks; ++b) {
      const int ports = 2 + pick(2);
      addBlock(c, "q" + std::to_string(b + 1), ports, ports + pick(3), 1 + pick(4));
    }
    const int ports = topPorts > 0 ? topPorts : 2 + pick(3);
    addBlock(c, "t", ports, ports + pick(4), 2 + pick(9));
    const double f0 = 1e9;
    if (!catalogue_)
      c.freqs = {f0, 2 * f0, f0 / 2, Word(uniform(3e8, 3e9))};
    return c;
  }

  // How often each keyword of the catalogue was drawn.
  const std::map<std::string, int> &drawn() const { return drawn_; }

  // Complex references, one per port (integral ohms, as single precision holds them).
  std::vector<Cd> references(int ports) {
    std::vector<Cd> z;
    for (int p = 0; p < ports; ++p)
      z.emplace_back(10 + pick(91), -60 + pick(121));
    return z;
  }

  // The helpers the catalogue's makers draw with.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool chance(double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(rng_) < p; }
  double uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng_); }
  double logUniform(double a, double b) { return std::exp(uniform(std::log(a), std::log(b))); }

  // Degrees at 1 GHz: a multiple of 90 (so a multiple of 180 at 1 or 2 GHz), exact, 0.01 degree
  // off, a few degrees off, or anything.
  double angle() {
    static constexpr std::array<int, 7> kQuarters{1, 2, 3, 4, 5, 6, 8};
    const double base = 90.0 * kQuarters[static_cast<size_t>(pick(7))];
    const double r = uniform(0.0, 1.0);
    if (r < 0.5)
      return base;
    if (r < 0.7)
      return base + (chance(0.5) ? 0.01 : -0.01);
    if (r < 0.85)
      return base + uniform(-5.0, 5.0);
    return uniform(5.0, 400.0);
  }
  double loss() { return chance(0.6) ? 0.0 : logUniform(0.001, 0.5); }

  int node(int nodes) { return chance(0.2) ? 0 : 1 + pick(nodes); }
  std::pair<int, int> twoNodes(int nodes) {
    const int a = node(nodes);
    int b = node(nodes);
    while (b == a)
      b = node(nodes);
    return {a, b};
  }

  std::pair<int, int> twoInner(int nodes) {
    const int a = 1 + pick(nodes);
    int b = 1 + pick(nodes);
    while (b == a && nodes > 1)
      b = 1 + pick(nodes);
    return {a, b};
  }
  // A name of its own in the circuit.
  std::string name(const std::string &prefix) { return prefix + std::to_string(++names_); }
  // True while the circuit may take one more current or voltage probe (four at most, with the
  // probes the plain draw gives), or one more oscillator probe.
  bool probe() { return probes_ < 3 && ++probes_ > 0; }
  bool oscillatorProbe() { return !oscillatorProbe_ && (oscillatorProbe_ = true); }

  // kez in length form with the velocity factor v: beta = w / (v c).
  Line velocityLine(int a, int b) {
    const double v = Word(uniform(0.3, 1.0)), z = 20 + pick(100),
                 loss = chance(0.6) ? 0.0 : logUniform(0.01, 3.0);
    const double p = Word(angle() * kPi / 180.0 * kLight * v / Omega(1e9));
    Line l = PLine(a, b, z, p, 1.0, loss);
    l.text.replace(l.text.find(" k="), 3 + Num(1.0).size(), " v=" + Num(v));
    l.element.line.gl = [=, a = Word(loss)](double f) {
      return Cd(std::fabs(a) * kDbToNepers * std::sqrt(f / 1e9) * p, Omega(f) / (v * kLight) * p);
    };
    return l;
  }

  Line lengthLine(int a, int b) {
    static constexpr std::array<double, 4> kPermittivity{1.0, 2.2, 4.5, 9.8};
    const double k = kPermittivity[static_cast<size_t>(pick(4))];
    const double p = angle() * kPi / 180.0 * kLight / (Omega(1e9) * std::sqrt(Word(k)));
    return PLine(a, b, 20 + pick(100), p, k, chance(0.6) ? 0.0 : logUniform(0.01, 3.0));
  }

private:
  Line element(Circuit &c, int nodes) {
    if (instanceable_ > 0 && chance(0.15)) {
      const int sub = pick(instanceable_);
      std::vector<int> at;
      for (size_t p = 0; p < c.blocks[static_cast<size_t>(sub)].ports.size(); ++p)
        at.push_back(1 + pick(nodes));
      return Instance(c, sub, at);
    }
    if (catalogue_ && chance(0.5)) {
      const Drawn &d = (*catalogue_)[static_cast<size_t>(pick(static_cast<int>(catalogue_->size())))];
      ++drawn_[d.keyword];
      return d.make(*this, c, nodes);
    }
    const auto [a, b] = twoNodes(nodes);
    if (returnConductors_ && chance(0.5))
      return lineOrLumped(a, b, nodes);
    const double r = uniform(0.0, 100.0);
    if (r < 12)
      return Lumped("res", a, b, chance(0.15) ? logUniform(1e-6, 1e-2) : logUniform(1.0, 1e4));
    if (r < 20)
      return Lumped("cap", a, b, logUniform(1e-13, 1e-11));
    if (r < 28)
      return Lumped("ind", a, b, logUniform(1e-10, 2e-8));
    if (r < 50)
      return ELine(a, b, 20 + pick(100), angle(), 1e9, loss());
    if (r < 58)
      return lengthLine(a, b);
    if (r < 64)
      return Stub(chance(0.5), a, b, 20 + pick(100), angle(), 1e9);
    if (r < 72 && nodes >= 2) {
      const int ze = 40 + pick(80);
      return Coupled({node(nodes), node(nodes), node(nodes), node(nodes)}, ze, 15 + pick(ze - 20), angle(),
                     1e9, loss(), loss());
    }
    if (r < 79 && a != 0 && b != 0) {
      static constexpr std::array<double, 4> kRatios{0.5, 1.5, 2.0, 3.0};
      const double n = kRatios[static_cast<size_t>(pick(4))];
      if (chance(0.7))
        return Transformer(a, b, 0, 0, n);
      const auto [c2, d2] = twoNodes(nodes);
      return Transformer(a, c2, b, d2, n);
    }
    if (r < 88)
      return Short(chance(0.8) || probes_ > 0 ? "sho" : (++probes_, "iprb"), a, b);
    return Lumped("res", a, b, logUniform(1.0, 1e4));
  }

  Line lineOrLumped(int a, int b, int nodes) {
    const double r = uniform(0.0, 100.0);
    if (r < 10)
      return Lumped("res", a, b, logUniform(1.0, 1e4));
    if (r < 20)
      return Lumped("cap", a, b, logUniform(1e-13, 1e-11));
    if (r < 30)
      return Lumped("ind", a, b, logUniform(1e-10, 2e-8));
    Line l = r < 75 ? ELine(a, b, 20 + pick(100), angle(), 1e9, loss()) : lengthLine(a, b);
    if (chance(1.0 / 3.0))
      return l;
    const auto [c, d] = twoNodes(nodes);
    return WithReturn(l, c, d);
  }

  void addBlock(Circuit &c, const std::string &name, int ports, int nodes, int count) {
    Block blk;
    blk.name = name;
    blk.nodes = nodes;
    for (int p = 1; p <= ports; ++p)
      blk.ports.push_back(p);
    instanceable_ = static_cast<int>(c.blocks.size());
    std::vector<bool> touched(static_cast<size_t>(nodes + 1), false);
    for (int k = 0; k < count && budget_ > 1; ++k, --budget_) {
      blk.lines.push_back(element(c, nodes));
      // An element given by its S alone takes a second line, in its circuit of its own.
      if (blk.lines.back().alone)
        --budget_;
      for (int n : blk.lines.back().nodes)
        touched[static_cast<size_t>(n)] = true;
    }
    // A node no element touches is refused (a port's) or has no voltage: a resistor gives it one.
    for (int n = 1; n <= nodes; ++n)
      if (!touched[static_cast<size_t>(n)] && budget_-- > 0)
        blk.lines.push_back(
            Lumped("res", n, n == 1 || chance(0.5) ? 0 : 1 + pick(n - 1), logUniform(1.0, 1e4)));
    c.blocks.push_back(blk);
  }

  std::mt19937 rng_;
  const std::vector<Drawn> *catalogue_ = nullptr;
  std::map<std::string, int> drawn_;
  int names_ = 0;
  bool oscillatorProbe_ = false;
  bool returnConductors_ = false;
  int budget_ = 0;
  int probes_ = 0;
  int instanceable_ = 0;
};

// ---------------------------------------------------------------------------------------------
// The catalogue's makers.

constexpr double kDbToNepersLine = 0.115129255; // the cable's

// S of a matched two-port whose transmission turns by theta radians (a lossless line of the
// reference impedance).
std::vector<Cd> Turned(double theta) {
  const Cd t = std::exp(Cd(0.0, -theta));
  return {0.0, t, t, 0.0};
}

std::string Param(const char *name, double v) { return std::string(" ") + name + "=" + Num(v); }

// The negative-impedance converter of nodes t (input +, output +, input -, output -): V(b) - V(d) =
// (V(a) - V(c))/k1 and the input current k2 times the output current, k1 negated for voltage
// inversion, k2 for current inversion.
Line Nic(const std::array<int, 4> &t, bool voltage, double k1, double k2) {
  k1 = Word(k1), k2 = Word(k2);
  const std::string tail = std::string(voltage ? " v" : " i") + Param("k1", k1) + Param("k2", k2);
  (voltage ? k1 : k2) *= -1.0;
  Element e;
  e.kind = Kind::kTransformer;
  e.vr = 1.0 / k1;
  e.cr = k2;
  return Made("nic", {t[0], t[1], t[2], t[3]}, tail, e);
}

// A transformer of dots.size() windings, winding k from dots[k] to others[k]: winding k + 1 has
// n[k] times the voltage of winding 1, and the currents keep the power; its truth is a
// two-winding transformer per further winding, all primaries on winding 1.
Line MultiWinding(const std::vector<int> &dots, const std::vector<int> &others,
                  const std::vector<double> &n) {
  std::vector<int> nodes = dots;
  nodes.insert(nodes.end(), others.begin(), others.end());
  std::string tail = " nc=" + std::to_string(dots.size());
  for (size_t k = 0; k < n.size(); ++k)
    tail += Param(("n" + std::to_string(k + 1)).c_str(), Word(n[k]));
  Line l;
  l.text = "trf" + NodeList(nodes) + tail;
  l.nodes = nodes;
  l.terms = {dots[0], dots[1], others[0], others[1]};
  for (size_t k = 1; k < dots.size(); ++k) {
    Element e;
    e.kind = Kind::kTransformer;
    e.t = {dots[0], dots[k], others[0], others[k]};
    e.vr = e.cr = Word(n[k - 1]);
    if (k == 1)
      l.element = e;
    else
      l.more.push_back(e);
  }
  return l;
}

// A phase shifter of p degrees at r0: S21 = exp(-j p), 180 degrees taken just short of it.
Line PhaseShifter(int a, int b, double p, double r0) {
  p = Word(p);
  const double taken = p == 180.0 ? Word(179.99989) : p == -180.0 ? Word(-179.99989) : p;
  return Made(
      "psh", {a, b}, Param("p", p) + Param("r0", r0),
      PortMatrix(Kind::kSBlock, 2, [=](double) { return Turned(2.0 * kPi * taken / 360.0); }, {r0, r0}),
      Grounded({a, b}));
}

// A delay of t seconds at r0: S21 = exp(-j w t).
Line Delay(int a, int b, double t, double r0) {
  t = Word(t);
  return Made("dly", {a, b}, Param("t", t) + Param("r0", r0),
              PortMatrix(Kind::kSBlock, 2, [=](double f) { return Turned(2.0 * kPi * f * t); }, {r0, r0}),
              Grounded({a, b}));
}

// A random S matrix of n ports, every entry below 0.3 in magnitude.
std::vector<Cd> RandomS(Generator &g, int n) {
  std::vector<Cd> s;
  for (int k = 0; k < n * n; ++k)
    s.push_back(std::polar(g.uniform(0.0, 0.3), g.uniform(-kPi, kPi)));
  return s;
}

std::vector<Drawn> Catalogue() {
  std::vector<Drawn> c;
  const auto add = [&c](const char *keyword, std::function<Line(Generator &, Circuit &, int)> make) {
    c.push_back({keyword, std::move(make)});
  };
  // Lumped forms: resistances 1 ohm to 10 kohm, inductances 0.1 to 20 nH, capacitances 0.1 to 10 pF.
  const auto r = [](Generator &g) { return Word(g.logUniform(1.0, 1e4)); };
  const auto l = [](Generator &g) { return Word(g.logUniform(1e-10, 2e-8)); };
  const auto cap = [](Generator &g) { return Word(g.logUniform(1e-13, 1e-11)); };
  add("res", [=](Generator &g, Circuit &, int n) {
    const auto [a, b] = g.twoNodes(n);
    return Lumped("res", a, b, r(g));
  });
  add("ind", [=](Generator &g, Circuit &, int n) {
    const auto [a, b] = g.twoNodes(n);
    if (g.chance(0.5))
      return Lumped("ind", a, b, l(g));
    // q2 without f: a Q proportional to frequency.
    const double lv = l(g), q = Word(g.uniform(5.0, 200.0));
    return Made("ind", {a, b}, Param("l", lv) + Param("q2", q),
                Impedance([=](double f) { return Cd(Omega(f) * lv / q, Omega(f) * lv); }));
  });
  add("cap", [=](Generator &g, Circuit &, int n) {
    const auto [a, b] = g.twoNodes(n);
    if (g.chance(0.5))
      return Lumped("cap", a, b, cap(g));
    const double cv = cap(g), q = Word(g.uniform(5.0, 200.0));
    return Made("cap", {a, b}, Param("c", cv) + Param("q2", q),
                Admittance([=](double f) { return Cd(Omega(f) * cv / q, Omega(f) * cv); }));
  });
  // Resonators: half of them resonant at 1 or 2 GHz (a series one a near-short there).
  const auto resonant = [=](Generator &g, double lv) {
    if (g.chance(0.5))
      return cap(g);
    const double w0 = Omega(g.chance(0.5) ? 1e9 : 2e9);
    return Word(1.0 / (w0 * w0 * lv));
  };
  // The series (Z) and parallel (Y) combinations: their values r, l, c in list order, a capacitor
  // beside an inductor resonant at 1 or 2 GHz half of the time (a series one a near-short there).
  struct Combination {
    const char *keyword, *names;
    bool series;
    Cd (*value)(double r, double l, double c, double w);
  };
  static constexpr Combination kCombinations[] = {
      {"srl", "rl", true, [](double r, double l, double, double w) { return Cd(r, w * l); }},
      {"prl", "rl", false, [](double r, double l, double, double w) { return Cd(1.0 / r, -1.0 / (w * l)); }},
      {"src", "rc", true, [](double r, double, double c, double w) { return Cd(r, -1.0 / (w * c)); }},
      {"prc", "rc", false, [](double r, double, double c, double w) { return Cd(1.0 / r, w * c); }},
      {"slc", "lc", true,
       [](double, double l, double c, double w) { return Cd(0.0, w * l - 1.0 / (w * c)); }},
      {"plc", "lc", false,
       [](double, double l, double c, double w) { return Cd(0.0, w * c - 1.0 / (w * l)); }},
      {"srx", "rlc", true,
       [](double r, double l, double c, double w) { return Cd(r, w * l - 1.0 / (w * c)); }},
      {"prx", "rlc", false,
       [](double r, double l, double c, double w) { return Cd(1.0 / r, w * c - 1.0 / (w * l)); }},
  };
  for (const Combination &k : kCombinations)
    add(k.keyword, [=](Generator &g, Circuit &, int n) {
      const auto [a, b] = g.twoNodes(n);
      const std::string names = k.names;
      const bool hasL = names.find('l') != std::string::npos;
      double rv = 0.0, lv = 0.0, cv = 0.0;
      std::string tail;
      for (const char name : names) {
        double &v = name == 'r' ? rv : name == 'l' ? lv : cv;
        v = name == 'r' ? r(g) : name == 'l' ? l(g) : hasL ? resonant(g, lv) : cap(g);
        tail += Param(std::string(1, name).c_str(), v);
      }
      const auto value = [=](double f) { return k.value(rv, lv, cv, Omega(f)); };
      return Made(k.keyword, {a, b}, tail, k.series ? Impedance(value) : Admittance(value));
    });
  add("rjx", [=](Generator &g, Circuit &, int n) {
    const auto [a, b] = g.twoNodes(n);
    const double rv = Word(g.uniform(0.0, 200.0)), xv = Word(g.uniform(-200.0, 200.0));
    return Made("rjx", {a, b}, Param("r", rv) + Param("x", xv),
                Impedance([=](double) { return Cd(rv, xv); }));
  });
  add("bias", [=](Generator &g, Circuit &, int n) {
    const auto [a, b] = g.twoNodes(n);
    const double rv = r(g);
    return Made("bias", {a, b}, Param("r", rv), Admittance([=](double) { return Cd(1.0 / rv); }));
  });
  // The choke's reactance is formed in single precision.
  add("choke", [=](Generator &g, Circuit &, int n) {
    const auto [a, b] = g.twoNodes(n);
    const double lv = l(g);
    return Made("choke", {a, b}, Param("l", lv), Impedance([=](double f) {
                  return Cd(0.0, static_cast<double>(2.0f * common::kPiSingle * static_cast<float>(f) *
                                                     static_cast<float>(lv)));
                }));
  });
  add("chpr", [=](Generator &g, Circuit &, int n) {
    const auto [a, b] = g.twoNodes(n);
    const double rv = r(g), fesr = Word(g.logUniform(2e8, 4e9));
    return Made("chpr", {a, b}, Param("r", rv) + Param("fesr", fesr),
                Admittance([=](double f) { return Cd(1.0 / (f > fesr ? rv * std::sqrt(f / fesr) : rv)); }));
  });
  // Self-resonant capacitor and inductor: the series inductance or shunt capacitance of their
  // resonance, and the loss of their Q at fq growing with the root of frequency above it.
  add("capq", [=](Generator &g, Circuit &, int n) {
    const auto [a, b] = g.twoNodes(n);
    const double cv = cap(g), fres = Word(g.logUniform(1e9, 2e10)), q = Word(g.uniform(10.0, 500.0)),
                 fq = Word(g.logUniform(1e8, 3e9));
    return Made("capq", {a, b}, Param("c", cv) + Param("fres", fres) + Param("q", q) + Param("fq", fq),
                Admittance([=](double f) {
                  const double ls = 1.0 / (cv * std::pow(2.0 * kPi * fres, 2.0));
                  double rs = 1.0 / (2.0 * kPi * fq * cv * q);
                  if (f > fq)
                    rs *= std::sqrt(f / fq);
                  return 1.0 / Cd(rs, Omega(f) * ls - 1.0 / (Omega(f) * cv));
                }));
  });
  add("indq", [=](Generator &g, Circuit &, int n) {
    const auto [a, b] = g.twoNodes(n);
    const double lv = l(g), fres = Word(g.logUniform(3e9, 3e10)), q = Word(g.uniform(10.0, 200.0)),
                 fq = Word(g.logUniform(1e8, 3e9));
    return Made("indq", {a, b}, Param("l", lv) + Param("fres", fres) + Param("q", q) + Param("fq", fq),
                Admittance([=](double f) {
                  const double cp = 1.0 / (lv * std::pow(2.0 * kPi * fres, 2.0)), w = Omega(f);
                  double rs = 2.0 * kPi * fq * lv / q;
                  if (f > fq)
                    rs *= std::sqrt(f / fq);
                  const double d = std::pow(1.0 - w * w * lv * cp, 2.0) + std::pow(w * cp * rs, 2.0);
                  return 1.0 / Cd(rs / d, w * (lv - cp * (rs * rs + w * w * lv * lv)) / d);
                }));
  });
  add("diod", [=](Generator &g, Circuit &, int n) {
    const auto [a, b] = g.twoNodes(n);
    const double cj = cap(g), rj = r(g), rs = Word(g.uniform(0.5, 10.0));
    return Made("diod", {a, b}, Param("cj", cj) + Param("rj", rj) + Param("rs", rs),
                Admittance([=](double f) { return 1.0 / (rs + rj / Cd(1.0, Omega(f) * cj * rj)); }));
  });
  // Probes: the voltage probe and the oscillator probe are open, the current probe a short.
  add("vprb", [](Generator &g, Circuit &, int n) {
    const auto [a, b] = g.twoNodes(n);
    if (!g.probe())
      return Lumped("res", a, b, 50.0);
    return Made("vprb", {a, b}, " name=" + g.name("v"), Admittance([](double) { return Cd(0.0); }));
  });
  add("oscptr", [](Generator &g, Circuit &, int n) {
    if (!g.oscillatorProbe())
      return Lumped("res", 1 + g.pick(n), 0, 50.0);
    return Made("oscptr", {1 + g.pick(n)}, " name=" + g.name("o"), Admittance([](double) { return Cd(0.0); }),
                {0, 0});
  });
  add("sho", [](Generator &g, Circuit &, int n) {
    const auto [a, b] = g.twoNodes(n);
    return Short("sho", a, b);
  });
  add("iprb", [](Generator &g, Circuit &, int n) {
    const auto [a, b] = g.twoNodes(n);
    Line s = Short("sho", a, b);
    if (g.probe())
      s.text = "iprb" + NodeList({a, b}) + " name=" + g.name("ip");
    return s;
  });
  // Windings: the ratio n or the impedances r1 and r2 (n = sqrt(r1/r2)); the primary a-c, the
  // secondary b-d, either against ground or tied to other nodes.
  add("trf", [](Generator &g, Circuit &, int n) {
    const auto [a, b] = g.twoNodes(n);
    const auto [c, d] = g.chance(0.5) ? std::pair{0, 0} : g.twoNodes(n);
    if (g.chance(0.5))
      return Transformer(a, b, c, d, std::array{0.5, 1.5, 2.0, 3.0}[static_cast<size_t>(g.pick(4))]);
    const double r1 = Word(g.uniform(10.0, 200.0)), r2 = Word(g.uniform(10.0, 200.0));
    Line t = Transformer(a, b, c, d, std::sqrt(r1 / r2));
    t.element.vr = t.element.cr = std::sqrt(r2 / r1);
    t.text = "trf" + NodeList(c == 0 && d == 0 ? std::vector<int>{a, b} : std::vector<int>{a, b, c, d}) +
             Param("r1", r1) + Param("r2", r2);
    return t;
  });
  // The negative-impedance converter: V(b) - V(d) = (V(a) - V(c))/k1 and the input current k2
  // times the output current, k1 negated for voltage inversion, k2 for current inversion.
  add("nic", [](Generator &g, Circuit &, int n) {
    const auto [a, b] = g.twoNodes(n);
    const auto [c, d] = g.chance(0.5) ? std::pair{0, 0} : g.twoNodes(n);
    const bool voltage = g.chance(0.5);
    const double k1 = g.uniform(0.5, 3.0);
    return Nic({a, b, c, d}, voltage, k1, g.uniform(0.5, 3.0));
  });
  // Controlled sources: the two-port of ports (a, c) and (b, d), Y11 = 1/r1, Y22 = 1/r2, Y21 the
  // transfer g exp(-j (w t + phase)) / (1 + j f/fc), t the fraction of a period of the delay.
  for (const char *keyword : {"ccg", "vcg", "vvg", "cvg"})
    add(keyword, [keyword](Generator &g, Circuit &, int n) {
      const auto [a, b] = g.twoNodes(n);
      const auto [c, d] = g.chance(0.5) ? std::pair{0, 0} : g.twoNodes(n);
      const double r1 = Word(g.logUniform(10.0, 1e4)), r2 = Word(g.logUniform(10.0, 1e4)),
                   v = Word(g.uniform(0.1, 3.0)), phase = Word(g.uniform(-180.0, 180.0)),
                   fc = g.chance(0.5) ? 0.0 : Word(g.logUniform(1e8, 1e10)),
                   t = g.chance(0.5) ? 0.0 : Word(g.uniform(0.0, 3e-9));
      const std::string k = keyword;
      const double written = k == "vcg" ? Word(v / 100.0) : v;
      const double gain = k == "ccg"   ? written / r1
                          : k == "vcg" ? written
                          : k == "vvg" ? written / r2
                                       : written / (r1 * r2);
      const char *name = k == "ccg" ? "b" : k == "vcg" ? "g" : k == "vvg" ? "m" : "r";
      const std::string tail = Param("r1", r1) + Param("r2", r2) + Param(name, written) +
                               Param((std::string("p") + name).c_str(), phase) + Param("f", fc) +
                               Param("t", t);
      return Made(k, {a, b, c, d}, tail,
                  PortMatrix(Kind::kYBlock, 2,
                             [=](double f) {
                               const double ft = f * t, delay = ft > 1.0 ? (ft - std::trunc(ft)) / f : t;
                               const Cd y21 = gain *
                                              std::exp(Cd(0.0, -(Omega(f) * delay +
                                                                 phase / common::kDegPerRadSevenDigits))) /
                                              Cd(1.0, fc != 0.0 ? f / fc : 0.0);
                               return std::vector<Cd>{1.0 / r1, 0.0, y21, 1.0 / r2};
                             }),
                  {a, c, b, d});
    });
  // The operational amplifier: non-inverting input a, output b, inverting input c, common d.
  add("opa", [](Generator &g, Circuit &, int n) {
    const auto [a, b] = g.twoNodes(n);
    const auto [c, d] = g.twoNodes(n);
    const double gain = Word(g.logUniform(2.0, 100.0)), r1 = Word(g.logUniform(1e3, 1e6)),
                 r2 = Word(g.logUniform(1.0, 100.0)),
                 fp = g.chance(0.5) ? 0.0 : Word(g.logUniform(1e7, 1e10)),
                 t = g.chance(0.5) ? 0.0 : Word(g.uniform(0.0, 2e-9));
    const std::string tail =
        Param("a", gain) + Param("r1", r1) + Param("r2", r2) + Param("f", fp) + Param("t", t);
    return Made("opa", {a, b, c, d}, tail,
                PortMatrix(Kind::kYBlock, 4,
                           [=](double f) {
                             const double ft = f * t, delay = ft > 1.0 ? (ft - std::trunc(ft)) / f : t;
                             const Cd av = gain * std::exp(Cd(0.0, -Omega(f) * delay)) /
                                           Cd(1.0, fp != 0.0 ? f / fp : 0.0);
                             const double g1 = 1.0 / r1, g2 = 1.0 / r2;
                             // The output a source A (V(a) - V(c)) behind r2 against d, r1 from each input to
                             // d.
                             return std::vector<Cd>{
                                 g1,  0.0, 0.0, -g1, -g2 * av,      g2,  g2 * av,       -g2,
                                 0.0, 0.0, g1,  -g1, -g1 + g2 * av, -g2, -g1 - g2 * av, 2.0 * g1 + g2};
                           }),
                Grounded({a, b, c, d}));
  });
  // Coupled inductors: l1 between a and c, l2 between b and d, coupled by m or k of either sign.
  add("mui", [=](Generator &g, Circuit &, int n) {
    const auto [a, b] = g.twoNodes(n);
    const auto [c, d] = g.chance(0.5) ? std::pair{0, 0} : g.twoNodes(n);
    const double l1 = l(g), l2 = l(g), k = Word(g.uniform(-0.9, 0.9));
    const bool byK = g.chance(0.5);
    const double m = byK ? std::sqrt(l1 * l2) * k : Word(std::sqrt(l1 * l2) * k);
    const std::string tail = Param("l1", l1) + Param("l2", l2) + (byK ? Param("k", k) : Param("m", m));
    return Made("mui", {a, b, c, d}, tail,
                PortMatrix(Kind::kYBlock, 2,
                           [=](double f) {
                             const Cd det = Cd(0.0, Omega(f)) * Cd(0.0, Omega(f)) * (l1 * l2 - m * m);
                             const Cd z = Cd(0.0, Omega(f));
                             return std::vector<Cd>{z * l2 / det, -z * m / det, -z * m / det, z * l1 / det};
                           }),
                {a, c, b, d});
  });
  // Phase shifters at multiples of half a period, a hair off them, and anywhere; 180 degrees is
  // taken just short of it.
  add("psh", [](Generator &g, Circuit &, int n) {
    const auto [a, b] = g.twoNodes(n);
    const double base = 180.0 * (g.pick(11) - 5);
    const double p = g.chance(0.5)   ? base
                     : g.chance(0.5) ? base + g.uniform(-1e-3, 1e-3)
                                     : g.uniform(-720.0, 720.0);
    return PhaseShifter(a, b, p, std::array{50.0, 25.0, 75.0, 120.0}[static_cast<size_t>(g.pick(4))]);
  });
  // Delays of multiples of a quarter period at 1 GHz and at 2^30 Hz (exactly half a period
  // there), a hair off them, and anywhere.
  add("dly", [](Generator &g, Circuit &, int n) {
    const auto [a, b] = g.twoNodes(n);
    const double quarter = g.chance(0.5) ? 0.25e-9 : std::ldexp(1.0, -32);
    double t = quarter * (1 + g.pick(8));
    if (g.chance(0.3))
      t *= 1.0 + g.uniform(-1e-6, 1e-6);
    else if (g.chance(0.2))
      t = g.uniform(1e-11, 3e-9);
    return Delay(a, b, t, std::array{50.0, 25.0, 75.0, 120.0}[static_cast<size_t>(g.pick(4))]);
  });
  // The gain block within its band: reflections of its VSWRs, the gain in dB, at ro.
  add("gain", [](Generator &g, Circuit &, int n) {
    const auto [a, b] = g.twoNodes(n);
    const double gdb = Word(g.uniform(-10.0, 20.0)), iswr = Word(g.uniform(1.0, 3.0)),
                 oswr = Word(g.uniform(1.0, 3.0)), pg = Word(g.uniform(-180.0, 180.0)),
                 pin = Word(g.uniform(-180.0, 180.0)), pout = Word(g.uniform(-180.0, 180.0)),
                 ro = std::array{50.0, 25.0, 75.0}[static_cast<size_t>(g.pick(3))];
    // Its angles in the block's own eight digits of pi/180.
    const double deg = common::kRadPerDegEightDigits;
    const std::vector<Cd> s{std::polar((iswr - 1.0) / (iswr + 1.0), pin * deg), 0.0,
                            std::polar(std::pow(10.0, gdb / 20.0), pg * deg),
                            std::polar((oswr - 1.0) / (oswr + 1.0), pout * deg)};
    return Made("gain", {a, b},
                Param("gain", gdb) + Param("iswr", iswr) + Param("oswr", oswr) + Param("pg", pg) +
                    Param("pi", pin) + Param("po", pout) + Param("ro", ro),
                PortMatrix(Kind::kSBlock, 2, [s](double) { return s; }, {ro, ro}), Grounded({a, b}));
  });
  // Circulators turning 1 to 2 to 3, and isolators (iso: two ports, the third node ground).
  add("circ", [](Generator &g, Circuit &, int n) {
    const bool isolator = g.chance(0.4);
    const auto [a, b] = g.twoNodes(n);
    int c = 0;
    while (!isolator && (c == a || c == b))
      c = g.node(n);
    const double rl = Word(g.uniform(20.0, 40.0)), is = Word(g.uniform(20.0, 40.0)),
                 il = Word(g.uniform(0.1, 3.0)), prl = Word(g.uniform(-180.0, 180.0)),
                 pis = Word(g.uniform(-180.0, 180.0)), pil = Word(g.uniform(-180.0, 180.0)),
                 ref = std::array{50.0, 30.0, 75.0}[static_cast<size_t>(g.pick(3))];
    const int ports = isolator ? 2 : 3;
    std::vector<Cd> s(static_cast<size_t>(ports * ports), 0.0);
    const auto at = [&](int i, int j) -> Cd & { return s[static_cast<size_t>((i - 1) * ports + j - 1)]; };
    for (int i = 1; i <= ports; ++i) {
      const int j = i % 3 + 1;
      at(i, i) = std::polar(std::pow(10.0, -rl / 20.0), prl * kPi / 180.0);
      if (j <= ports) {
        at(i, j) = std::polar(std::pow(10.0, -is / 20.0), pis * kPi / 180.0);
        at(j, i) = std::polar(std::pow(10.0, -il / 20.0), pil * kPi / 180.0);
      }
    }
    const std::string tail = Param("rl", rl) + Param("prl", prl) + Param("is", is) + Param("pis", pis) +
                             Param("il", il) + Param("pil", pil) + Param("r", ref) + (isolator ? " iso" : "");
    return Made("circ", {a, b, c}, tail,
                PortMatrix(
                    Kind::kSBlock, ports, [s](double) { return s; },
                    std::vector<double>(static_cast<size_t>(ports), ref)),
                Grounded(isolator ? std::vector<int>{a, b} : std::vector<int>{a, b, c}));
  });
  // Measured data of one to four ports from a Touchstone file at the analysed frequencies.
  for (const auto &[keyword, ports] : {std::pair{"one", 1}, {"two", 2}, {"thr", 3}, {"fou", 4}, {"npor", 0}})
    add(keyword, [keyword, ports](Generator &g, Circuit &c, int n) {
      const int np = ports == 0 ? 1 + g.pick(4) : ports;
      std::vector<int> at;
      while (static_cast<int>(at.size()) < np)
        at.push_back(1 + g.pick(n));
      const std::string name = g.name("d");
      std::vector<double> freqs = c.freqs;
      std::sort(freqs.begin(), freqs.end());
      auto table = std::make_shared<std::vector<std::pair<double, std::vector<Cd>>>>();
      std::ostringstream file;
      file.precision(17);
      file << "# HZ S RI R 50\n";
      for (double f : freqs) {
        std::vector<Cd> s = RandomS(g, np);
        // Stored as single-precision words.
        for (Cd &v : s)
          v = Cd(Word(v.real()), Word(v.imag()));
        table->emplace_back(f, s);
        file << f;
        for (int i = 0; i < np; ++i) {
          for (int j = 0; j < np; ++j) {
            // Touchstone two-ports list S21 before S12; from three ports on a row a line.
            const int row = np == 2 ? j : i, col = np == 2 ? i : j;
            const Cd v = s[static_cast<size_t>(row * np + col)];
            file << " " << v.real() << " " << v.imag();
          }
          if (np >= 3)
            file << "\n";
        }
        if (np < 3)
          file << "\n";
      }
      const std::string ext = ".s" + std::to_string(np) + "p";
      c.files.emplace_back(name + ext, file.str());
      c.data += "  " + name + ": file=" + name + ext + "\n";
      const std::string tail = " " + name + (ports == 0 ? Param("np", np) : "");
      return Made(keyword, at, tail,
                  PortMatrix(
                      Kind::kSBlock, np,
                      [table](double f) {
                        for (const auto &[freq, s] : *table)
                          if (static_cast<float>(freq) == static_cast<float>(f))
                            return s;
                        return std::vector<Cd>();
                      },
                      std::vector<double>(static_cast<size_t>(np), 50.0)),
                  Grounded(at));
    });
  // Lines: the electrical-length and length forms (permittivity and velocity), lossy, and with
  // their return conductor; stubs in every form; cables; coupled lines.
  add("kez", [](Generator &g, Circuit &, int n) {
    const auto [a, b] = g.twoNodes(n);
    Line line = g.chance(0.3)   ? g.velocityLine(a, b)
                : g.chance(0.5) ? ELine(a, b, 20 + g.pick(100), g.angle(), 1e9, g.loss())
                                : g.lengthLine(a, b);
    if (g.chance(0.5))
      return line;
    const auto [c, d] = g.twoNodes(n);
    return WithReturn(line, c, d);
  });
  for (const bool open : {true, false})
    add(open ? "ost" : "sst", [open](Generator &g, Circuit &, int n) {
      const auto [a, b] = g.twoNodes(n);
      Line s = Stub(open, a, b, 20 + g.pick(100), g.angle(), 1e9);
      if (g.chance(0.5))
        return s;
      // The length forms: p and k, or p and v.
      const Line form = g.chance(0.5) ? g.lengthLine(a, b) : g.velocityLine(a, b);
      s.element.line = form.element.line;
      s.text = std::string(open ? "ost" : "sst") + form.text.substr(3);
      return s;
    });
  add("cab", [](Generator &g, Circuit &, int n) {
    const auto [a, b] = g.twoNodes(n);
    const double z = Word(20 + g.pick(100)),
                 k = Word(std::array{1.0, 2.2, 4.5}[static_cast<size_t>(g.pick(3))]);
    const bool velocity = g.chance(0.5);
    const double vf = velocity ? Word(1.0 / std::sqrt(k)) : 1.0 / std::sqrt(k);
    const double p = Word(g.angle() * kPi / 180.0 * kLight * vf / Omega(1e9));
    const double c1 = g.chance(0.5) ? 0.0 : Word(g.uniform(0.0, 0.5)),
                 c2 = g.chance(0.5) ? 0.0 : Word(g.uniform(0.0, 0.2));
    Line line;
    line.text = "cab" + NodeList({a, b}) + Param("z", z) + Param("p", p) +
                (velocity ? Param("v", vf) : Param("k", k)) + Param("c1", c1) + Param("c2", c2);
    line.nodes = {a, b};
    line.element.kind = Kind::kLine;
    // gamma l = (alpha + j beta) p and Zc = Z (1 + j (alpha_d - alpha_c)/beta).
    const auto losses = [=](double f) {
      return std::pair{std::sqrt(f * 1e-9) * c1 * kDbToNepersLine, f * 1e-9 * c2 * kDbToNepersLine};
    };
    line.element.line.gl = [=](double f) {
      const auto [ac, ad] = losses(f);
      return Cd((ac + ad) * p, Omega(f) / (vf * kLight) * p);
    };
    line.element.line.zc = [=](double f) {
      const auto [ac, ad] = losses(f);
      return Cd(z, z * (ad - ac) / (Omega(f) / (vf * kLight)));
    };
    if (g.chance(0.5))
      return line;
    const auto [c, d] = g.twoNodes(n);
    return WithReturn(line, c, d);
  });
  add("cpl", [](Generator &g, Circuit &, int n) {
    const int ze = 40 + g.pick(80);
    return Coupled({g.node(n), g.node(n), g.node(n), g.node(n)}, ze, 15 + g.pick(ze - 20), g.angle(), 1e9,
                   g.loss(), g.loss());
  });
  // The elements given by their S alone.
  const auto alone2 = [](const char *keyword, std::function<std::string(Generator &)> tail) {
    return [keyword, tail](Generator &g, Circuit &, int n) {
      const auto [a, b] = g.twoNodes(n);
      return AloneLine(keyword, {a, b}, tail(g));
    };
  };
  add("tap", [](Generator &g, Circuit &, int n) {
    const auto [a, b] = g.twoNodes(n);
    const std::string tail =
        Param("r1", Word(g.uniform(20.0, 120.0))) + Param("r2", Word(g.uniform(20.0, 120.0))) +
        Param("p", Word(g.uniform(0.01, 0.3))) +
        (g.chance(0.5) ? Param("k", Word(g.uniform(1.0, 10.0))) : Param("v", Word(g.uniform(0.3, 1.0)))) +
        Param("a", g.chance(0.5) ? 0.0 : Word(g.uniform(0.0, 2.0)));
    if (g.chance(0.5))
      return AloneLine("tap", {a, b}, tail);
    const auto [c, d] = g.twoNodes(n);
    return AloneLine("tap", {a, b, c, d}, tail);
  });
  const auto substrate = [](Circuit &c) {
    if (c.data.find("alu ") == std::string::npos)
      c.data += "  alu ms h 0.635mm er 9.8\n";
  };
  add("bend", [substrate](Generator &g, Circuit &c, int n) {
    substrate(c);
    const auto [a, b] = g.twoInner(n);
    return AloneLine("bend", {a, b}, Param("w", Word(g.uniform(2e-4, 1.2e-3))) + " alu");
  });
  add("open", [substrate](Generator &g, Circuit &c, int n) {
    substrate(c);
    return AloneLine("open", {1 + g.pick(n)}, Param("w", Word(g.uniform(2e-4, 1.2e-3))) + " alu");
  });
  add("cplo", [substrate](Generator &g, Circuit &c, int n) {
    substrate(c);
    const auto [a, b] = g.twoInner(n);
    return AloneLine("cplo", {a, b},
                     Param("w", Word(g.uniform(2e-4, 1e-3))) + Param("s", Word(g.uniform(1e-4, 5e-4))) +
                         Param("p", Word(g.uniform(1e-3, 2e-2))) + " alu");
  });
  add("indt", [](Generator &g, Circuit &, int n) {
    const auto [a, b] = g.twoNodes(n);
    const auto [c, d] = g.twoNodes(n);
    return AloneLine("indt", {a, b, c, d},
                     Param("al", Word(g.logUniform(1e-10, 1e-8))) + " nc=2" + Param("nt1", 1 + g.pick(5)) +
                         Param("nt2", 1 + g.pick(5)));
  });
  for (const char *keyword : {"btlpf", "bthpf", "blpf", "bhpf", "clpf", "chpf"})
    add(keyword, alone2(keyword, [keyword](Generator &g) {
          const std::string k = keyword;
          return Param("n", 1 + g.pick(5)) + Param("fc", Word(g.logUniform(3e8, 3e9))) +
                 (k[0] == 'c' ? Param("rip", Word(g.uniform(0.01, 1.0))) : "");
        }));
  for (const char *keyword : {"btbpf", "btbrf", "bbpf", "bbrf", "cbpf", "cbrf"})
    add(keyword, alone2(keyword, [keyword](Generator &g) {
          const std::string k = keyword;
          const double fl = Word(g.logUniform(3e8, 2e9));
          return Param("n", 1 + g.pick(5)) + Param("fl", fl) + Param("fu", Word(fl * g.uniform(1.1, 2.0))) +
                 (k[0] == 'c' ? Param("rip", Word(g.uniform(0.01, 1.0))) : "");
        }));
  add("fet", [](Generator &g, Circuit &, int n) {
    const auto [a, b] = g.twoNodes(n);
    return AloneLine("fet", {a, b, g.node(n)},
                     Param("g", Word(g.uniform(0.01, 0.1))) + Param("cgs", Word(g.logUniform(1e-13, 1e-12))) +
                         Param("t", Word(g.uniform(0.0, 5e-12))) + Param("gds", Word(g.uniform(1e-3, 1e-2))));
  });
  add("bip", [](Generator &g, Circuit &, int n) {
    const auto [a, b] = g.twoNodes(n);
    return AloneLine("bip", {a, b, g.node(n)},
                     Param("a", Word(g.uniform(0.9, 0.995))) + Param("re", Word(g.uniform(2.0, 20.0))) +
                         Param("ce", Word(g.logUniform(1e-13, 1e-12))) +
                         Param("rb1", Word(g.uniform(5.0, 50.0))));
  });
  return c;
}

// Linear keywords of the element table that no circuit here draws, with the reason.
const std::map<std::string, std::string> &LeftOut() {
  static const std::map<std::string, std::string> out{
      {"dev", "a user-defined device: its model comes from a compiled library, and it has no linear model"},
      {"stateckt", "a state circuit: it needs the state definitions of a state analysis"},
      {"ocvg", "refused in a linear analysis (a nonlinear element)"},
      {"jfet", "refused in a linear analysis (a nonlinear element)"},
  };
  return out;
}

// 1,200 random circuits in four shards, every S entry at every frequency within 1e-6 of the
// nodal analysis, with 50-ohm and complex references. A circuit the truth finds singular (ideal
// windings in a loop) is left out; they are few.
class RandomCircuits : public ::testing::TestWithParam<int> {};

// Random circuits of seeds first .. first + count - 1 (the generator each seed makes) against the
// nodal analysis with 50-ohm and complex references: the circuits that differ (the first three
// reported with their text), those the truth finds singular, and the keywords the catalogue drew.
struct RandomRun {
  int failed = 0, singular = 0;
  std::map<std::string, int> drawn;
};
RandomRun CompareRandom(int first, int count, const std::function<Generator(uint32_t)> &generator) {
  RandomRun run;
  for (int i = first; i < first + count; ++i) {
    Generator g = generator(static_cast<uint32_t>(i));
    const Circuit c = g.make();
    for (const auto &[k, n] : g.drawn())
      run.drawn[k] += n;
    const std::vector<Cd> z = g.references(static_cast<int>(c.blocks.back().ports.size()));
    const std::string report = Compare(c, {{}, z}, run.singular);
    if (report.empty() || ++run.failed > 3)
      continue;
    std::ostringstream refs;
    for (const Cd &v : z)
      refs << " " << v;
    ADD_FAILURE() << "seed " << i << ":\n" << Text(c) << "complex references" << refs.str() << "\n" << report;
  }
  return run;
}

TEST_P(RandomCircuits, EverySEntryEqualsTheNodalAnalysis) {
  constexpr int kPerShard = 300;
  const RandomRun run =
      CompareRandom(1000 + GetParam() * kPerShard, kPerShard, [](uint32_t seed) { return Generator(seed); });
  EXPECT_EQ(run.failed, 0);
  EXPECT_LT(run.singular, kPerShard / 20);
}

INSTANTIATE_TEST_SUITE_P(Shards, RandomCircuits, ::testing::Range(0, 4));

// Lines that name their return conductor (four terminals, given as S at 50 ohms at and near their
// poles like the two-terminal ones) among every other kind and in instanced blocks: 300 circuits.
TEST(RandomCircuitsWithReturnConductors, EverySEntryEqualsTheNodalAnalysis) {
  constexpr int kCircuits = 300;
  const RandomRun run = CompareRandom(7000, kCircuits, [](uint32_t seed) { return Generator(seed, true); });
  EXPECT_EQ(run.failed, 0);
  EXPECT_LT(run.singular, kCircuits / 20);
}

// Every element keyword of the engine's element table that a linear analysis takes is drawn by
// the catalogue or named as left out with its reason; every name there is a keyword of the table.
TEST(ElementCatalogue, CoversEveryLinearKeywordOfTheTable) {
  qjeng::InitEngine();
  const qjeng::ElementTypeTable &table = qjeng::elementTypes();
  std::vector<std::string> keywords;
  for (int32_t t = 1; t <= table.BuiltinCount; ++t)
    if (table.Available[static_cast<size_t>(t)]) {
      std::string k(table.Keyword[static_cast<size_t>(t)].data(), 8);
      k.erase(std::find_if(k.begin(), k.end(), [](char ch) { return ch == ' ' || ch == '\0'; }), k.end());
      std::transform(k.begin(), k.end(), k.begin(),
                     [](char ch) { return static_cast<char>(std::tolower(ch)); });
      keywords.push_back(k);
    }
  const std::vector<Drawn> catalogue = Catalogue();
  for (const std::string &k : keywords) {
    const bool drawn =
        std::any_of(catalogue.begin(), catalogue.end(), [&](const Drawn &d) { return d.keyword == k; });
    EXPECT_TRUE(drawn || LeftOut().count(k) == 1) << k << " is neither drawn nor named as left out";
    EXPECT_FALSE(drawn && LeftOut().count(k) == 1) << k;
  }
  for (const Drawn &d : catalogue)
    EXPECT_NE(std::find(keywords.begin(), keywords.end(), d.keyword), keywords.end()) << d.keyword;
  for (const auto &[k, reason] : LeftOut())
    EXPECT_NE(std::find(keywords.begin(), keywords.end(), k), keywords.end()) << k << ": " << reason;
}

// 1,000 random circuits in four shards, half their elements drawn from the catalogue (every
// keyword alike, each at least once a shard): every S entry at every frequency, 2^30 Hz among
// them, within 1e-6 of the nodal analysis with 50-ohm and complex references.
class CatalogueCircuits : public ::testing::TestWithParam<int> {};

TEST_P(CatalogueCircuits, EverySEntryEqualsTheNodalAnalysis) {
  constexpr int kPerShard = 250;
  const std::vector<Drawn> catalogue = Catalogue();
  RandomRun run = CompareRandom(30000 + GetParam() * kPerShard, kPerShard,
                                [&catalogue](uint32_t seed) { return Generator(seed, catalogue); });
  EXPECT_EQ(run.failed, 0);
  EXPECT_LT(run.singular, kPerShard / 20);
  for (const Drawn &d : catalogue)
    EXPECT_GT(run.drawn[d.keyword], 0) << d.keyword << " was not drawn";
}

INSTANTIATE_TEST_SUITE_P(Shards, CatalogueCircuits, ::testing::Range(0, 4));

// Phase shifters and delays at and a hair off multiples of half a period, half the elements of
// 200 random circuits: every S entry within 1e-6 of the nodal analysis.
TEST(CatalogueCircuits, PhaseShiftersAndDelaysAtHalfPeriods) {
  std::vector<Drawn> shifts;
  for (const Drawn &d : Catalogue())
    if (d.keyword == "psh" || d.keyword == "dly")
      shifts.push_back(d);
  ASSERT_EQ(shifts.size(), 2u);
  const RandomRun run =
      CompareRandom(50000, 200, [&shifts](uint32_t seed) { return Generator(seed, shifts); });
  EXPECT_EQ(run.failed, 0);
  EXPECT_LT(run.singular, 10);
}

// Circuits of the wider scans that were once wrong, beyond the seeds above: plain (a stub at its
// pole beside a near-short; a milliohm beside a whole wave; three half waves beside a winding at a
// pivot of rounding; three half waves and a quarter-wave stub beside a winding; current probes into
// windings, whose joined nodes' admittances cancel to rounding; two windings tied beside a lossy
// line; a winding, or a probe and a winding, and coupled lines at a pole tying one node twice; a
// line at a pole through tied windings instanced on one node; coupled lines at poles beside lossy
// pairs and windings, one pair tied at both ends; a probe beside a winding and a line near its
// pole; a tie stated twice beside a line near its pole; windings that ground their nodes beside
// coupled lines at a pole; a line a hair off five half waves beside all-ties blocks) and with
// return conductors (a length-form line a hair off its pole;
// lines whose far node only their common mode reaches; a node tied to ground twice beside a line
// near its pole).
TEST(RandomCircuits, OnceWrongSeedsEqualTheNodalAnalysis) {
  for (const auto &[seed, returns] :
       {std::pair{1000 + 4296, false}, {1000 + 2749, false},  {1000 + 2137, false},  {1000 + 11360, false},
        {1000 + 11339, false},         {1000 + 13358, false}, {1000 + 13167, false}, {1000 + 14371, false},
        {1000 + 7439, false},          {1000 + 6905, false},  {1000 + 19058, false}, {1000 + 24866, false},
        {1000 + 43003, false},         {1000 + 44838, false}, {1000 + 51260, false}, {1000 + 78841, false},
        {1000 + 93559, false},         {1000 + 881, false},   {7000 + 1196, true},   {7000 + 662, true},
        {7000 + 1002, true},           {7000 + 4335, true},   {7000 + 51333, true}}) {
    Generator g(static_cast<uint32_t>(seed), returns);
    const Circuit c = g.make();
    const std::vector<Cd> z = g.references(static_cast<int>(c.blocks.back().ports.size()));
    int singular = 0;
    const std::string report = Compare(c, {{}, z}, singular);
    EXPECT_TRUE(report.empty()) << "seed " << seed << ":\n" << Text(c) << report;
    EXPECT_EQ(singular, 0) << seed;
  }
}

// ---------------------------------------------------------------------------------------------
// Line cascades against the chain-matrix closed form.

// S of a chain matrix with power-wave references z1, z2: the column of the port driven while the
// other is terminated in its reference.
std::vector<Cd> ChainS(const Chain &k, Cd z1, Cd z2) {
  const auto column = [](const Chain &m, Cd za, Cd zb, Cd &sAA, Cd &sBA) {
    const Cd v2 = 1.0, i2 = v2 / zb;
    const Cd v1 = m.a * v2 + m.b * i2, i1 = m.c * v2 + m.d * i2;
    const double ra = za.real(), rb = zb.real();
    const Cd aA = (v1 + za * i1) / (2.0 * std::sqrt(ra));
    sAA = (v1 - std::conj(za) * i1) / (2.0 * std::sqrt(ra)) / aA;
    sBA = (v2 + std::conj(zb) * i2) / (2.0 * std::sqrt(rb)) / aA;
  };
  Cd s11, s21, s22, s12;
  column(k, z1, z2, s11, s21);
  const Cd det = k.a * k.d - k.b * k.c;
  column({k.d / det, k.b / det, k.c / det, k.a / det}, z2, z1, s22, s12);
  return {s11, s12, s21, s22};
}

// 1 to 8 lines of random impedance, lossless or lossy, in electrical-length or length form, each a
// multiple of 90 degrees at 1 GHz exactly or 0.01 degree off (at 2 GHz a multiple of 180), all in
// one block, each in a block of its own, or every other one; real and complex terminations.
TEST(LineCascades, EverySEntryEqualsTheChainMatrix) {
  std::mt19937 rng(2026);
  const auto pick = [&rng](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  int singular = 0;
  for (int trial = 0; trial < 80; ++trial) {
    Circuit c;
    const int count = 1 + pick(8), layout = pick(3);
    std::vector<LineData> lines;
    Block top;
    top.name = "t";
    top.nodes = count + 1;
    top.ports = {1, count + 1};
    for (int i = 1; i <= count; ++i) {
      const double z = 20 + pick(100),
                   offset = std::array<double, 3>{0.0, 0.01, -0.01}[static_cast<size_t>(pick(3))];
      const double degrees = 90.0 * (1 + pick(8)) + offset;
      const double loss = pick(2) == 0 ? 0.0 : 0.001 * (1 + pick(300));
      Line l;
      if (pick(3) == 0) {
        const double k = std::array<double, 3>{1.0, 2.2, 9.8}[static_cast<size_t>(pick(3))];
        l = PLine(1, 2, z, degrees * kPi / 180.0 * kLight / (Omega(1e9) * std::sqrt(Word(k))), k, 10 * loss);
      } else {
        l = ELine(1, 2, z, degrees, 1e9, loss);
      }
      lines.push_back(l.element.line);
      if (layout == 0 || (layout == 2 && i % 2 == 0)) {
        l.nodes = {i, i + 1};
        l.text.replace(l.text.find(" 1 2 "), 5, " " + std::to_string(i) + " " + std::to_string(i + 1) + " ");
        top.lines.push_back(l);
        continue;
      }
      Block sub;
      sub.name = "q" + std::to_string(i);
      sub.nodes = 2;
      sub.ports = {1, 2};
      sub.lines = {l};
      c.blocks.push_back(sub);
      top.lines.push_back(Instance(c, static_cast<int>(c.blocks.size()) - 1, {i, i + 1}));
    }
    c.blocks.push_back(top);
    c.freqs = {1e9, 2e9, 5e8};
    const Truth chain = [&lines](double f, const std::vector<Cd> &z, std::vector<Cd> &s) {
      Chain m{1.0, 0.0, 0.0, 1.0};
      for (const LineData &l : lines)
        m = m * LineChain(l.z0, l.gl(f));
      s = ChainS(m, z[0], z[1]);
      return true;
    };
    const std::string report = Compare(c, {{}, {Cd(30, 20), Cd(12, -47)}}, singular, chain);
    EXPECT_TRUE(report.empty()) << "cascade " << trial << ":\n" << Text(c) << report;
  }
}

// ---------------------------------------------------------------------------------------------
// Coupled lines against their even- and odd-mode form.

// At 90, 179.99, 180 and 359.99 degrees, lossless and lossy, loosely and tightly coupled, with
// 50-ohm and complex terminations: at 50 ohms each entry the half-sum or half-difference of the
// modes' chain-matrix S (S11 = (Se11 + So11)/2, S12 = (Se11 - So11)/2, S14 = (Se21 + So21)/2,
// S13 = (Se21 - So21)/2), with complex terminations the nodal analysis of the modal relations.
TEST(CoupledLines, EverySEntryEqualsTheModalForm) {
  struct Pair {
    double ze, zo, ae, ao;
  };
  const Pair pairs[] = {{100, 25, 0, 0}, {60, 40, 0, 0}, {70, 35, 0.05, 0.2}, {100, 25, 0.002, 0}};
  int singular = 0;
  for (const double degrees : {90.0, 179.99, 180.0, 359.99})
    for (const Pair &p : pairs) {
      Circuit c;
      Block top;
      top.name = "t";
      top.nodes = 4;
      top.ports = {1, 2, 3, 4};
      top.lines = {Coupled({1, 2, 3, 4}, p.ze, p.zo, degrees, 1e9, p.ae, p.ao)};
      c.blocks.push_back(top);
      c.freqs = {1e9, 2e9};
      const Element e = top.lines[0].element;
      const Network net = Flatten(c);
      const Truth modal = [&e, &net](double f, const std::vector<Cd> &z, std::vector<Cd> &s) {
        if (z[0] != Cd(50.0) || z[3] != Cd(50.0))
          return TruthS(net, f, z, s);
        const std::vector<Cd> even = ChainS(LineChain(e.line.z(f), e.line.gl(f)), 50.0, 50.0),
                              odd = ChainS(LineChain(e.odd.z0, e.odd.gl(f)), 50.0, 50.0);
        const Cd near = (even[0] - odd[0]) / 2.0, diag = (even[0] + odd[0]) / 2.0,
                 through = (even[2] + odd[2]) / 2.0, across = (even[2] - odd[2]) / 2.0;
        s = {diag,   near,    across, through, near,    diag,   through, across,
             across, through, diag,   near,    through, across, near,    diag};
        return true;
      };
      const std::string report =
          Compare(c, {{}, {Cd(30, 20), Cd(12, -47), Cd(40, -30), Cd(25, 10)}}, singular, modal);
      EXPECT_TRUE(report.empty()) << Text(c) << report;
    }
}

// ---------------------------------------------------------------------------------------------
// Circuits users wrote that gave wrong S with a clean exit.

Circuit OneBlock(std::vector<Line> lines, std::vector<int> ports, int nodes) {
  Circuit c;
  Block b;
  b.name = "t";
  b.nodes = nodes;
  b.ports = std::move(ports);
  b.lines = std::move(lines);
  c.blocks.push_back(b);
  c.freqs = {1e9, 2e9};
  return c;
}

// A block to instance, its ports its first nodes.
Block SubBlock(const char *name, int ports, int nodes, std::vector<Line> lines) {
  Block b;
  b.name = name;
  b.nodes = nodes;
  b.lines = std::move(lines);
  for (int p = 1; p <= ports; ++p)
    b.ports.push_back(p);
  return b;
}

// The circuit top with the blocks of `subs` before its own.
Circuit Above(const Circuit &subs, Circuit top) {
  top.blocks.insert(top.blocks.begin(), subs.blocks.begin(), subs.blocks.end());
  return top;
}

struct Known {
  int row, column; // from 1
  Cd value;        // at `freq`, within 1e-6
  bool complexReferences = false;
  float freq = 1e9f;
};

struct FixedCase {
  const char *name;
  Circuit circuit;
  std::vector<Known> known;
};

std::vector<FixedCase> FixedCases() {
  std::vector<FixedCase> cases;
  // A half-wave line beside a capacitor: the line is minus the identity, the capacitor shunts port 1.
  cases.push_back({"half wave and shunt capacitor",
                   OneBlock({ELine(1, 2, 50, 180, 1e9), Lumped("cap", 2, 0, 1e-12)}, {1, 2}, 2),
                   {{1, 1, Cd(-0.024080, -0.153297)}}});
  cases.push_back({"half wave and series capacitor",
                   OneBlock({ELine(1, 2, 50, 180, 1e9), Lumped("cap", 2, 3, 1e-12)}, {1, 3}, 3),
                   {{1, 1, Cd(0.716957, -0.450477)}}});
  cases.push_back({"half wave and series inductor",
                   OneBlock({ELine(1, 2, 50, 180, 1e9), Lumped("ind", 2, 3, 5e-9)}, {1, 3}, 3),
                   {}});
  cases.push_back(
      {"half wave, resistor and inductor",
       OneBlock({ELine(1, 2, 50, 180, 1e9), Lumped("res", 2, 3, 30), Lumped("ind", 3, 4, 5e-9)}, {1, 4}, 4),
       {}});
  cases.push_back({"whole wave of 30 ohms and shunt capacitor",
                   OneBlock({ELine(1, 2, 30, 360, 1e9), Lumped("cap", 2, 0, 1e-12)}, {1, 2}, 2),
                   {}});
  {
    // The line alone in a block instanced beside the capacitor.
    Circuit c;
    Block line;
    line.name = "hw";
    line.nodes = 2;
    line.ports = {1, 2};
    line.lines = {ELine(1, 2, 50, 180, 1e9)};
    c.blocks.push_back(line);
    Circuit top = OneBlock({Instance(c, 0, {1, 2}), Lumped("cap", 2, 0, 1e-12)}, {1, 2}, 2);
    top.blocks.insert(top.blocks.begin(), line);
    cases.push_back({"instanced half wave and shunt capacitor", top, {{1, 1, Cd(-0.024080, -0.153297)}}});
  }
  const auto cascade = [](std::vector<double> z, double degrees) {
    std::vector<Line> lines;
    for (size_t i = 0; i < z.size(); ++i)
      lines.push_back(ELine(static_cast<int>(i) + 1, static_cast<int>(i) + 2, z[i], degrees, 1e9));
    return OneBlock(lines, {1, static_cast<int>(z.size()) + 1}, static_cast<int>(z.size()) + 1);
  };
  cases.push_back({"four half waves 50/70/50/70",
                   cascade({50, 70, 50, 70}, 180),
                   {{2, 1, Cd(1.0, 0.0)}, {1, 1, Cd(0.0, 0.0)}}});
  cases.push_back({"four half waves 50/25/100/60", cascade({50, 25, 100, 60}, 180), {{2, 1, Cd(1.0, 0.0)}}});
  cases.push_back({"five half waves", cascade({50, 70, 50, 70, 40}, 180), {{2, 1, Cd(-1.0, 0.0)}}});
  cases.push_back({"quarter waves at twice their frequency", cascade({50, 70, 50, 70}, 90), {}});
  // Ideal shorts that share a node: the three nodes are one, the resistors vanish.
  for (const char *keyword : {"sho", "iprb"})
    cases.push_back({keyword,
                     OneBlock({Lumped("res", 3, 1, 30), Lumped("res", 1, 2, 30), Short(keyword, 1, 2),
                               Short("sho", 3, 2)},
                              {1, 2}, 3),
                     {{1, 1, Cd(0.0, 0.0)}, {2, 1, Cd(1.0, 0.0)}}});
  // Ports shorted by ideal elements at complex references: -conj(z)/z.
  cases.push_back({"shorted ports",
                   OneBlock({Short("sho", 1, 0), Short("sho", 2, 0)}, {1, 2}, 2),
                   {{2, 2, Cd(0.877603, -0.479388), true}}});
  cases.push_back(
      {"port shorted through a transformer",
       OneBlock({Transformer(1, 2, 0, 0, 2), Short("sho", 2, 0), Lumped("res", 2, 3, 20)}, {1, 3}, 3),
       {{1, 1, Cd(-0.384615, 0.923077), true}}});
  cases.push_back(
      {"two transformers in parallel",
       OneBlock({Transformer(1, 2, 0, 0, 2), Transformer(1, 2, 0, 0, 2), Lumped("res", 2, 0, 40)}, {1, 2}, 2),
       {}});
  cases.push_back({"windings tied by a short",
                   OneBlock({Transformer(1, 2, 3, 4, 2), Short("sho", 3, 4), Lumped("res", 4, 0, 10),
                             Lumped("res", 2, 5, 25)},
                            {1, 5}, 5),
                   {}});
  // Near-shorts between ports of a resistive three-port.
  for (const double r : {0.1, 3e-3, 1e-5, 1e-6})
    cases.push_back({"near-short in a three-port",
                     OneBlock({Lumped("res", 1, 2, r), Lumped("res", 1, 0, 100), Lumped("res", 2, 3, 50),
                               Lumped("res", 3, 0, 75)},
                              {1, 2, 3}, 3),
                     {}});
  cases.push_back({"1.48 pH between ports",
                   OneBlock({Lumped("ind", 1, 2, 1.48e-12), Lumped("res", 2, 3, 50), Lumped("res", 3, 0, 75)},
                            {1, 2, 3}, 3),
                   {}});
  cases.push_back({"four-port with a transformer, a short and a quarter-wave stub",
                   OneBlock({Transformer(1, 2, 0, 0, 2), Short("sho", 1, 4), Stub(true, 3, 0, 50, 90, 1e9),
                             Lumped("res", 3, 2, 30), Lumped("res", 4, 0, 70)},
                            {1, 2, 3, 4}, 4),
                   {}});
  // Lines with their return conductor at exact poles beside other elements, the return grounded at
  // one end, floating, or tied to another line's.
  cases.push_back({"half wave with its return conductor and shunt capacitor",
                   OneBlock({WithReturn(ELine(1, 2, 50, 180, 1e9), 3, 0), Lumped("cap", 2, 0, 1e-12),
                             Lumped("res", 3, 0, 20)},
                            {1, 2}, 3),
                   {}});
  cases.push_back({"whole wave with a floating return and series capacitor",
                   OneBlock({WithReturn(ELine(1, 2, 30, 360, 1e9), 4, 5), Lumped("cap", 2, 3, 1e-12),
                             Lumped("res", 4, 0, 50), Lumped("ind", 5, 0, 2e-9)},
                            {1, 3}, 5),
                   {}});
  cases.push_back(
      {"two half waves sharing a return conductor",
       OneBlock({WithReturn(ELine(1, 2, 50, 180, 1e9), 4, 5), WithReturn(ELine(2, 3, 70, 180, 1e9), 5, 6),
                 Lumped("res", 4, 0, 10), Lumped("res", 6, 0, 10)},
                {1, 3}, 6),
       {}});
  cases.push_back({"lossy half wave in length form with its return conductor",
                   OneBlock({WithReturn(PLine(1, 2, 60, kPi * kLight / Omega(1e9), 1.0, 0.5), 3, 4),
                             Lumped("res", 3, 0, 5), Lumped("cap", 4, 0, 1e-12)},
                            {1, 2}, 4),
                   {}});
  // A length-form line with its return conductor a hair (5e-7 radian) off a whole wave at 1 GHz,
  // one end of its signal conductor grounded: the three ports see V1 - V2 = -V3, so S is
  // I - 2 v v^T / 3 with v = (1, -1, 1), and the block's Y, large and nearly of rank one, keeps
  // it only when turned into S without the adjugate.
  cases.push_back({"length-form line with its return conductor a hair off its pole",
                   OneBlock({WithReturn(PLine(0, 1, 41, 0.202120051, 2.2), 3, 2)}, {1, 2, 3}, 3),
                   {{1, 1, Cd(1.0 / 3.0, 0.0)}, {1, 3, Cd(-2.0 / 3.0, 0.0)}, {2, 3, Cd(2.0 / 3.0, 0.0)}}});
  // A milliohm beside a whole-wave line in an instanced block, the two ports it ties beside a
  // lossy quarter wave and a resistor: the four-port's Y is large and nearly of rank one.
  const Circuit wholeWave{
      {SubBlock("q1", 2, 2, {Lumped("res", 2, 1, 0.0033923802), ELine(1, 2, 100, 360, 1e9)})}, {}};
  cases.push_back(
      {"milliohm beside a whole wave, instanced across two ports",
       Above(wholeWave, OneBlock({ELine(1, 3, 32, 90, 1e9, 0.327575475), Lumped("res", 2, 4, 25.1324425),
                                  Instance(wholeWave, 0, {2, 1})},
                                 {1, 2, 3, 4}, 4)),
       {}});
  // A shorted stub at a multiple of 180 degrees (and an open one at 90) ties ports 1 and 2 beside a
  // near-short: within the rounding of its tangent it is the short, not a 1e-13 ohm branch whose
  // admittance drowns the others.
  for (const bool open : {false, true})
    cases.push_back({open ? "open quarter-wave stub tying two ports beside a near-short"
                          : "shorted whole-wave stub tying two ports beside a near-short",
                     OneBlock({Stub(open, 2, 1, 110, open ? 90 : 720, 1e9), Lumped("res", 1, 4, 282.802551),
                               Lumped("cap", 1, 5, 1.06587373e-12), Lumped("res", 5, 0, 0.3772),
                               Lumped("ind", 5, 0, 2.7e-12), Short("sho", 3, 0)},
                              {1, 2, 3, 4}, 5),
                     {}});
  {
    // A half wave with its return conductor alone in a block of four ports, instanced beside
    // elements on both conductors.
    Circuit c;
    Block line;
    line.name = "hr";
    line.nodes = 4;
    line.ports = {1, 2, 3, 4};
    line.lines = {WithReturn(ELine(1, 2, 50, 180, 1e9), 3, 4)};
    c.blocks.push_back(line);
    Circuit top = OneBlock({Instance(c, 0, {1, 2, 3, 4}), Lumped("cap", 2, 0, 1e-12), Lumped("res", 3, 0, 15),
                            Lumped("ind", 4, 0, 1e-9)},
                           {1, 2}, 4);
    top.blocks.insert(top.blocks.begin(), line);
    cases.push_back({"instanced half wave with its return conductor", top, {}});
  }
  // Blocks instanced with ports tied together: the parent sums their admittances, which cancel
  // far more than in the block's own S.
  const Circuit windings{{SubBlock("q1", 3, 3, {Transformer(3, 2, 1, 3, 1.5)})}, {}};
  cases.push_back(
      {"transformer block tied across a short",
       Above(windings,
             OneBlock({Instance(windings, 0, {1, 2, 2}), Lumped("res", 2, 0, 4.47215319), Short("sho", 2, 1),
                       Instance(windings, 0, {1, 2, 1}), PLine(2, 1, 47, 0.191533059, 9.8),
                       PLine(2, 1, 54, 0.101060025, 2.2, 0.17085886)},
                      {1, 2}, 2)),
       {}});
  // A near-short inductor and a coupled pair near its pole in a block instanced three times, twice
  // with two ports on one node.
  const Circuit nearShort{
      {SubBlock("q1", 3, 5,
                {Lumped("ind", 2, 0, 1.09986166e-10), Coupled({0, 4, 2, 1}, 42, 28, 449.98999, 1e9),
                 Lumped("res", 3, 0, 939.016174), Lumped("res", 5, 0, 2.13392639)})},
      {}};
  cases.push_back(
      {"near-short block instanced with tied ports",
       Above(nearShort, OneBlock({Instance(nearShort, 0, {4, 6, 2}), Instance(nearShort, 0, {5, 4, 4}),
                                  Instance(nearShort, 0, {2, 4, 5}), Lumped("res", 0, 5, 4700.13965),
                                  ELine(1, 2, 34, 182.86734, 1e9), Instance(nearShort, 0, {6, 3, 5}),
                                  PLine(0, 2, 24, 0.151590049, 2.2), Short("sho", 3, 0)},
                                 {1, 2, 3}, 6)),
       {}});
  // A stub of 0.04 ohm at 2 GHz in a block whose two ports are tied, beside a transformer and
  // stubs; a transformer block tied at two of its ports beside a tied R and C block.
  const Circuit tied{{SubBlock("q1", 2, 2, {Stub(false, 1, 0, 115, 179.99, 1e9), Lumped("res", 1, 2, 20)}),
                      SubBlock("q2", 3, 3, {Transformer(2, 3, 0, 0, 3), Lumped("res", 1, 0, 10.64)}),
                      SubBlock("q3", 2, 2, {Lumped("res", 1, 0, 70), Lumped("cap", 2, 0, 3e-12)})},
                     {}};
  cases.push_back({"near-short stub in a block with tied ports",
                   Above(tied, OneBlock({Instance(tied, 0, {2, 2}), Transformer(1, 2, 0, 0, 2),
                                         Stub(true, 2, 0, 60, 45, 1e9), Stub(false, 2, 3, 40, 70, 1e9),
                                         Lumped("res", 3, 0, 50)},
                                        {1, 3}, 3)),
                   {}});
  cases.push_back({"transformer block with tied ports",
                   Above(tied, OneBlock({Instance(tied, 1, {3, 1, 3}), Instance(tied, 2, {3, 3}),
                                         Lumped("res", 2, 0, 33), Short("sho", 3, 0)},
                                        {1, 2}, 3)),
                   {{1, 1, Cd(-1.0, 0.0)}}});
  // A block whose ports all sit on ground is never loaded for elimination, yet its inner nodes
  // were stamped: the next circuit must find none of their admittances on its nodes, whether its
  // own or those a coupled pair near its pole adds.
  const Circuit grounded{
      {SubBlock("q1", 3, 3, {Lumped("cap", 2, 1, 6.10913718e-13), Lumped("res", 3, 2, 7810.6792)}),
       SubBlock("q2", 2, 4,
                {Short("sho", 2, 1), Short("sho", 1, 0), Short("sho", 0, 2), Lumped("res", 3, 1, 3.35948014),
                 Lumped("res", 4, 0, 83.6226349)})},
      {}};
  cases.push_back(
      {"inner nodes of a grounded block before a coupled pair at its pole",
       Above(grounded, OneBlock({Lumped("cap", 2, 1, 1.76204765e-12), Instance(grounded, 1, {3, 3}),
                                 Coupled({1, 3, 0, 1}, 61, 46, 449.98999, 1e9)},
                                {1, 2, 3}, 3)),
       {}});
  cases.push_back(
      {"inner nodes of a grounded block before a circuit of more nodes",
       Above(grounded, OneBlock({Lumped("res", 1, 4, 50), Lumped("res", 4, 2, 50), Lumped("res", 3, 2, 40),
                                 Lumped("res", 5, 0, 40), Lumped("res", 5, 3, 40)},
                                {1, 2, 3}, 5)),
       {}});
  cases.push_back({"tight pair 0.01 degree off a half wave",
                   OneBlock({Coupled({1, 2, 3, 4}, 100, 25, 179.99, 1e9)}, {1, 2, 3, 4}, 4),
                   {}});
  // Lines 1e-7 off their pole beside ideal windings and ports tied by instances: the 3-port's Y is
  // a huge part of rank one plus the part S depends on, which Y to S must not square away.
  cases.push_back({"autotransformer beside a line just off three half waves",
                   OneBlock({PLine(4, 2, 42, 0.449688733, 1), Transformer(1, 1, 3, 4, 2),
                             Lumped("cap", 1, 4, 6.46859779e-12)},
                            {1, 2, 3}, 4),
                   {{2, 1, Cd(-2.0 / 3.0, 0.0)}}});
  const Circuit winding{
      {SubBlock("q1", 3, 4, {Transformer(1, 3, 2, 2, 1.5), Lumped("ind", 4, 2, 4.06564366e-10)})}, {}};
  cases.push_back({"winding block twice on one node pair beside a line just off its pole",
                   Above(winding, OneBlock({WithReturn(PLine(4, 3, 21, 0.303180099, 2.2), 5, 2),
                                            Instance(winding, 0, {5, 1, 5}), Instance(winding, 0, {4, 3, 4})},
                                           {1, 2, 3}, 5)),
                   {}});
  const Circuit shared{{SubBlock("q1", 3, 3, {WithReturn(PLine(2, 1, 87, 0.101060025, 2.2), 1, 3)})}, {}};
  cases.push_back({"line sharing a terminal with its return, instanced with its far end shorted",
                   Above(shared, OneBlock({Instance(shared, 0, {1, 2, 1}), Lumped("res", 3, 0, 3.96632028)},
                                          {1, 2, 3}, 3)),
                   {}});
  const Circuit nested{{SubBlock("q2", 3, 3, {WithReturn(PLine(0, 1, 41, 0.151590049, 2.2), 2, 3)})}, {}};
  cases.push_back(
      {"lines with return conductors nested",
       Above(nested, OneBlock({Instance(nested, 0, {1, 2, 6}), WithReturn(ELine(0, 1, 76, 90, 1e9), 3, 6),
                               WithReturn(PLine(4, 0, 26, 0.252650082, 2.2), 6, 2)},
                              {1, 2, 3}, 6)),
       {}});
  // An ideal winding then a half wave: neither has an admittance form, and the cancellation that
  // leaves the winding's current unknown must not be divided by. 22.2 ohms against 50.
  cases.push_back({"winding then half wave",
                   OneBlock({Transformer(2, 1, 0, 0, 1.5), ELine(3, 2, 50, 180, 1e9)}, {1, 3}, 3),
                   {{1, 1, Cd(-5.0 / 13.0, 0.0)}, {2, 1, Cd(-12.0 / 13.0, 0.0)}}});
  // Both conductors from node 1 to node 3 and nothing else at node 3: only the common mode's
  // 1e-8 S reaches it, which must not shunt node 1 to ground.
  Circuit floating =
      OneBlock({WithReturn(ELine(1, 3, 20, 180, 1e9), 1, 3), Lumped("res", 2, 1, 1.89790881)}, {1, 2}, 3);
  floating.freqs = {7e8, 9e8};
  cases.push_back(
      {"line and its return between two nodes, the far one reached by nothing else", floating, {}});
  {
    // A current probe into a 3:1 winding whose secondary a shorted lossy line loads, beside a
    // port on ground: once the probe's nodes were joined, the tied nodes' admittances cancelled
    // to rounding, which the reduction took as a pivot and so lost the line. Ports 2 and 3 are
    // the winding then the line's admittance D/B in shunt.
    const LineData line = ElectricalLine(21, 80, 1e9, 0.2);
    const Chain l = LineChain(line.z0, line.gl(1e9));
    const std::vector<Cd> s =
        ChainS(Chain{3.0, 0.0, 0.0, 1.0 / 3.0} * Chain{1.0, 0.0, l.d / l.b, 1.0}, 50, 50);
    cases.push_back({"probe into a winding loaded by a lossy shorted line, beside a port on ground",
                     OneBlock({Short("sho", 1, 0), Short("iprb", 5, 3), ELine(4, 0, 21, 80, 1e9, 0.2),
                               Transformer(5, 4, 0, 0, 3)},
                              {1, 3, 4}, 5),
                     {{1, 1, -1.0}, {2, 2, s[0]}, {2, 3, s[1]}, {3, 2, s[2]}, {3, 3, s[3]}}});
  }
  {
    // Two windings that tie port 1 to six times port 2, a lossy line across them: the tied nodes'
    // admittances cancelled to rounding in the sparse stage, and the dense stage divided by it.
    Circuit tied = OneBlock({Transformer(4, 2, 1, 4, 1.5), Transformer(4, 2, 0, 0, 3),
                             ELine(4, 1, 108, 178.655151, 1e9, 0.129067928)},
                            {1, 2}, 4);
    tied.freqs = {5e8, 1e9};
    cases.push_back({"two windings tied beside a lossy line", tied, {}});
  }
  {
    // A winding beside a short and coupled lines a half wave long at 2 GHz tie one node to ground
    // twice; the second statement carried rounding of the admittance of a length-form line at its
    // pole, which read as a second tie, of the node of port 2, and shorted it.
    cases.push_back(
        {"winding and coupled lines at a pole tie one node twice",
         OneBlock({Transformer(1, 2, 0, 0, 3), Short("sho", 0, 1), Coupled({3, 0, 5, 4}, 117, 51, 90, 1e9),
                   Short("sho", 5, 2), ELine(5, 4, 33, 270, 1e9, 0.042807918),
                   PLine(0, 4, 116, 0.202120051, 2.20000005)},
                  {2, 3}, 5),
         {}});
  }
  {
    // Coupled lines three half waves long at 2 GHz, their first line shorted by a probe, beside a
    // 2:1 winding: the odd mode at its pole and the winding both tie node 2 to twice node 1, the
    // second time with rounding of the lossy even mode's admittance, which read as both ports
    // shorted.
    Circuit probed = OneBlock({Coupled({1, 0, 2, 3}, 52, 46, 270, 1e9, 0.00192860642), Short("iprb", 1, 3),
                               Transformer(2, 3, 0, 0, 2)},
                              {1, 2}, 3);
    cases.push_back({"probe across coupled lines at a pole beside a winding", probed, {}});
  }
  {
    // A line at a pole through windings tied across it, instanced on one node, across two nodes
    // and from a port: a constraint that read 0 = 0 up to rounding was taken for one that ties,
    // and shorted port 1.
    const Block tied = SubBlock("q1", 2, 3, {ELine(2, 3, 97, 540, 1e9), Transformer(3, 3, 1, 1, 0.5)});
    Circuit sub;
    sub.blocks.push_back(tied);
    const auto at = [&sub](int a, int b) { return Instance(sub, 0, {a, b}); };
    cases.push_back({"line at a pole through tied windings, instanced on one node",
                     Above(sub, OneBlock({at(5, 5), at(4, 7), at(3, 3), at(1, 3),
                                          PLine(1, 0, 111, 0.149896249, 1, 0.45596236)},
                                         {1, 3, 4}, 7)),
                     {}});
  }
  {
    // Coupled lines a half wave long at 2 GHz with both lines between the same two nodes, beside
    // a lossy pair at its pole and a winding: the pair's odd mode, with nothing to drive it, left
    // a pivot of rounding (the phase a unit off 180 degrees) just above the absolute floor, and
    // dividing by it lost the lossy pair's resistance to rounding.
    cases.push_back({"coupled lines at a pole tied at both ends beside a lossy pair and a winding",
                     OneBlock({Coupled({0, 4, 4, 2}, 100, 93, 90, 1e9, 0.0, 1.0),
                               Transformer(4, 3, 2, 4, 0.5), Coupled({1, 1, 4, 4}, 111, 101, 90, 1e9)},
                              {1, 2, 3}, 4),
                     {}});
  }
  {
    // A current probe into the node of a line 0.02 degrees off its pole, beside a winding: the
    // probe's reduction divided by a pivot that two steps had cancelled to 1e-12 of its couplings.
    cases.push_back(
        {"probe beside a winding and a line near its pole",
         OneBlock({Short("iprb", 1, 2), Transformer(3, 4, 0, 0, 3), ELine(2, 4, 66, 90.01001, 1e9)},
                  {1, 2, 3, 4}, 4),
         {}});
  }
  {
    // Node 4 tied to ground twice, by an instanced half wave beside a short and by a whole wave
    // to the short's node, beside a line with its return conductor near its pole: the second tie
    // carried rounding that the line's small pivot made 2e-9 of the tie, read as a tie of port 2
    // too, which shorted it.
    const Circuit sub{
        {SubBlock("q1", 3, 3,
                  {Short("sho", 2, 0), ELine(2, 1, 66, 90, 1e9), Lumped("cap", 1, 3, 3.4163037e-13)})},
        {}};
    cases.push_back(
        {"node tied to ground twice beside a line with its return near its pole",
         Above(sub,
               OneBlock({Instance(sub, 0, {4, 6, 1}), WithReturn(PLine(4, 2, 88, 0.09576, 9.80000019), 4, 6),
                         ELine(6, 4, 87, 720, 1e9), WithReturn(ELine(3, 4, 81, 357.655945, 1e9), 2, 0)},
                        {1, 2, 3, 4}, 6)),
         {}});
  }
  {
    // Two instanced whole waves tie node 3 to node 1 twice, beside a line 0.01 degrees off a half
    // wave between the same nodes: the second tie came to the dense stage as 1e-12 against the
    // line's 500 S at node 1, the only constraint left, and was taken for one that grounds port 1.
    const Circuit sub{{SubBlock("q1", 2, 2, {ELine(2, 1, 31, 360, 1e9)})}, {}};
    cases.push_back({"tie stated twice beside a line near its pole between the same nodes",
                     Above(sub, OneBlock({Coupled({2, 3, 2, 2}, 91, 53, 224.236084, 1e9, 0.173523068),
                                          Instance(sub, 0, {3, 1}), ELine(1, 3, 47, 180.009995, 1e9),
                                          Instance(sub, 0, {1, 3})},
                                         {1, 2}, 3)),
                     {}});
  }
  {
    // Two windings that contradict each other ground nodes 2 and 3, and coupled lines three whole
    // waves long at 2 GHz tie node 1 to ground through them: a pivot that the ties had cancelled to
    // 1.05e-12 of its couplings was divided by, and port 1 read as matched instead of shorted.
    cases.push_back({"windings that ground their nodes beside coupled lines at a pole",
                     OneBlock({Transformer(2, 3, 0, 0, 0.5), Transformer(3, 2, 0, 0, 0.5),
                               Coupled({1, 3, 2, 0}, 98, 89, 540, 1e9)},
                              {1, 2}, 3),
                     {{1, 1, -1.0}, {2, 2, -1.0}}});
  }
  {
    // A block holding a current probe, instanced on joined nodes beside a half-wave line between
    // shorted ports: both ports stand grounded through the line, and the block's S at 50 ohms, -1
    // but for 3e-8, is of rank one apart from rounding. Reduced again after the solve for the probe,
    // the rounding left under the pivot floor was divided by later, and S21 read as 1/64.
    const Circuit subs{
        {SubBlock("q1", 2, 2, {Short("sho", 2, 1)}),
         SubBlock("q2", 3, 5,
                  {ELine(1, 3, 104, 720, 1e9), Short("iprb", 5, 4), Lumped("res", 2, 0, 2622.8606)})},
        {}};
    cases.push_back({"probe block beside a half-wave line between shorted ports",
                     Above(subs, OneBlock({PLine(2, 1, 82, 0.0749481246, 1), Instance(subs, 1, {1, 1, 1}),
                                           Instance(subs, 0, {2, 1}), Instance(subs, 1, {3, 1, 1}),
                                           Instance(subs, 1, {1, 2, 1})},
                                          {1, 2}, 3)),
                     {}});
  }
  {
    // A phase shifter of 540 degrees, and a delay of half a period at 1 GHz, into 1 pF: the
    // capacitor's reflection, turned by twice the shift.
    const double c = Word(1e-12), w = Omega(1e9);
    const Cd zc = 1.0 / Cd(0.0, w * c), gamma = (zc - 50.0) / (zc + 50.0);
    cases.push_back({"phase shifter of 540 degrees into a capacitor",
                     OneBlock({Lumped("cap", 5, 0, 1e-12), PhaseShifter(7, 5, 540, 50)}, {7}, 7),
                     {{1, 1, gamma}, {1, 1, Cd(0.820340, -0.571877)}}});
    const double theta = w * Word(0.5e-9);
    cases.push_back({"delay of half a period into a capacitor",
                     OneBlock({Lumped("cap", 5, 0, 1e-12), Delay(7, 5, 0.5e-9, 50)}, {7}, 7),
                     {{1, 1, gamma * std::exp(Cd(0.0, -2.0 * theta))}}});
    cases.push_back(
        {"phase shifters at 900 and -540 degrees in cascade",
         OneBlock({PhaseShifter(1, 2, 900, 25), Lumped("res", 2, 0, 40), PhaseShifter(2, 3, -540, 75)},
                  {1, 3}, 3),
         {}});
  }
  {
    // A 3 m line of 10 ohms into 1 kohm at 2.3 GHz, 144 radians long: its closed form.
    Circuit line = OneBlock({PLine(1, 2, 10, 3, 1), Lumped("res", 2, 0, 1000)}, {1}, 2);
    line.freqs = {2.3e9, 1e9};
    cases.push_back(
        {"3 m line into 1 kohm at 2.3 GHz", line, {{1, 1, Cd(0.5502427337, -0.7403887646), false, 2.3e9f}}});
  }
  {
    // A line 2e-5 degrees off five half waves from port 3 to a node that two instances of an
    // all-ties block join to ports 1 and 2, beside a whole wave between those ports: the rounding
    // the line left in one statement of the tie, carried to a terminal of small entries by the
    // reduction of the others, read as a tie of its own and shorted every port.
    const Circuit ties{{SubBlock("q2", 3, 3, {Short("sho", 2, 1), Short("sho", 3, 2)})}, {}};
    Circuit tied =
        Above(ties, OneBlock({ELine(1, 2, 91, 540, 1e9), Lumped("res", 6, 4, 2.09425092),
                              PLine(6, 5, 78, 0.283529162, 4.5, 0.0854065344), Instance(ties, 0, {2, 2, 6}),
                              PLine(3, 6, 77, 0.176654428, 4.5), Instance(ties, 0, {1, 6, 2})},
                             {1, 2, 3}, 6));
    tied.freqs = {2e9, 1e9};
    cases.push_back({"line off five half waves beside all-ties blocks instanced on its node", tied, {}});
  }
  {
    // Floating parts in a 4-port: an open one-port instance, a dangling probe, windings shorted
    // on themselves: S exists, the open port reflects 1.
    const Circuit open{{SubBlock("o", 1, 2, {Lumped("cap", 1, 2, 1e-12)})}, {}};
    cases.push_back({"open one-port instance in a 4-port",
                     Above(open, OneBlock({Lumped("res", 1, 0, 50), Instance(open, 0, {2}),
                                           Lumped("res", 3, 0, 20), Lumped("res", 4, 3, 20)},
                                          {1, 2, 3, 4}, 4)),
                     {{2, 2, 1.0}}});
    cases.push_back({"dangling probe in a 4-port",
                     OneBlock({Lumped("res", 1, 0, 50), Short("iprb", 2, 5), Lumped("res", 4, 0, 20),
                               Lumped("cap", 3, 0, 1e-12)},
                              {1, 2, 3, 4}, 5),
                     {{2, 2, 1.0}}});
    cases.push_back({"windings shorted on themselves in a 4-port",
                     OneBlock({Lumped("res", 1, 0, 50), Transformer(2, 3, 2, 3, 2), Lumped("res", 4, 0, 20),
                               Lumped("cap", 2, 5, 1e-12)},
                              {1, 2, 3, 4}, 5),
                     {}});
  }
  {
    // Parts that tie nothing beside a circuit of one node: a short from ground to ground or from
    // the node to itself, a phase shifter of a whole turn from ground to ground, and a block whose
    // only port is instanced on ground. The port sees 100 ohms: S11 = 1/3.
    const auto zeroOhm = [](int a, int b) {
      Line l = Short("sho", a, b);
      l.text = "res" + NodeList({a, b}) + " r=0";
      return l;
    };
    const Known third{1, 1, Cd(1.0 / 3.0)};
    for (const auto &[name, tie] : {std::pair{"ground to ground", zeroOhm(0, 0)},
                                    {"node to itself", zeroOhm(1, 1)},
                                    {"whole turn from ground to ground", PhaseShifter(0, 0, 360.0, 50.0)}})
      cases.push_back({name, OneBlock({Lumped("res", 1, 0, 100), tie}, {1}, 1), {third}});
    Circuit sub;
    sub.blocks.push_back(SubBlock("s", 1, 1, {Lumped("res", 1, 0, 30)}));
    cases.push_back({"a block on ground",
                     Above(sub, OneBlock({Lumped("res", 1, 0, 100), Instance(sub, 0, {0})}, {1}, 1)),
                     {third}});
  }
  {
    // A one-port block whose windings (trf 2 1 1 2) tie its port node to an inner node beside an
    // open two-port of probes, instanced three times beside an inductor, twice on one node: the
    // parent's form has more terminals than the scattering form can take back a node each, and
    // read through (I + S)^-1 the ties made it singular. Ports 1 and 4 are open.
    const Block probes =
        SubBlock("s0", 2, 4,
                 {Short("iprb", 4, 2), Lumped("res", 3, 1, 2.66000009),
                  Made("vprb", {3, 0}, " name=v61", Admittance([](double) { return Cd(0.0); }))});
    const Block tie = SubBlock("s1", 1, 2, {Transformer(2, 1, 1, 2, 3.5), Line{}});
    Circuit subs;
    subs.blocks.push_back(probes);
    subs.blocks.push_back(tie);
    subs.blocks[1].lines[1] = Instance(subs, 0, {1, 2});
    Circuit three = Above(subs, OneBlock({Lumped("ind", 3, 8, 5.01999997e-10), Instance(subs, 1, {1}),
                                          Instance(subs, 1, {7}), Instance(subs, 1, {1})},
                                         {7, 3, 8, 1}, 8));
    three.freqs = {2.3e9, 1e9};
    cases.push_back({"winding tie block instanced three times beside an inductor",
                     three,
                     {{1, 1, 1.0, false, 2.3e9f}, {4, 4, 1.0, false, 2.3e9f}}});
  }
  return cases;
}

// Each against the nodal analysis with 50-ohm and complex references, and where known the value
// of its closed form.
TEST(FixedCircuits, EverySEntryEqualsTheNodalAnalysis) {
  const std::vector<Cd> complexRefs{Cd(30, 20), Cd(12, -47), Cd(40, -30), Cd(25, 10)};
  for (const FixedCase &fc : FixedCases()) {
    const int ports = static_cast<int>(fc.circuit.blocks.back().ports.size());
    const std::vector<Cd> z(complexRefs.begin(), complexRefs.begin() + ports);
    int singular = 0;
    const std::string report = Compare(fc.circuit, {{}, z}, singular);
    EXPECT_TRUE(report.empty()) << fc.name << ":\n" << Text(fc.circuit) << report;
    EXPECT_EQ(singular, 0) << fc.name;
    for (const Known &k : fc.known) {
      std::vector<float> freq{k.freq};
      const auto got =
          EngineS(qjeng::cGetCktIndex("t"), ports, freq, k.complexReferences ? z : std::vector<Cd>{});
      const Cd v = got[0][static_cast<size_t>((k.row - 1) * ports + k.column - 1)];
      EXPECT_LT(std::abs(v - k.value), 1e-6) << fc.name << " S" << k.row << k.column << " " << v;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Two-port figures through the response route: noise against Bosma's theorem, K and GMAX against
// their closed forms.

// Two-port responses of circuit "t" at its default 50-ohm terminations: [frequency][code].
std::vector<std::vector<Cd>> EngineFigures(const std::vector<int32_t> &codes, std::vector<float> &freq) {
  std::vector<lintest::Asked> asked;
  for (int32_t code : codes)
    asked.push_back({code});
  return lintest::Responses(qjeng::cGetCktIndex("t"), asked, freq);
}

struct NoiseFigures {
  double fmin = 1.0, f = 1.0, rn = 0.0;   // factors, ohms
  Cd gopt;                                // reflection of the optimum source at 50 ohms
  bool noiseless = false;                 // F within 1e-4 of 1: no optimum to speak of
  double fminSpread = 0.0;                // how far Fmin moves with a 1e-10 change of the noise
  std::function<double(Cd)> at = nullptr; // F at a source of this reflection
};

// The noise of a passive two-port of S (at 50 ohms) whose elements are all at t kelvin, against
// the reference 298 K. Its noise waves correlate as t (I - S S^H) (Bosma); from a source of
// reflection G the output's wave is G S21 c1 + (1 - G S11) c2 over 1 - G S11, so F(G) = 1 +
// <|G u + v|^2> / (|S21|^2 T0 (1 - |G|^2)) with u = S21 c1 - S11 c2 and v = c2, whose least value
// over |G| < 1 solves a quadratic. False where nothing is transmitted.
bool TruthNoise(const std::vector<Cd> &s, double t, NoiseFigures &out) {
  if (std::abs(s[2]) < 1e-3)
    return false;
  Cd c[4]; // t (I - S S^H)
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      c[2 * i + j] = t * ((i == j ? 1.0 : 0.0) - s[2 * i] * std::conj(s[2 * j]) -
                          s[2 * i + 1] * std::conj(s[2 * j + 1]));
  // <x y*> of the combinations x = p1 c1 + p2 c2 and y = q1 c1 + q2 c2.
  const auto corr = [&c](Cd p1, Cd p2, Cd q1, Cd q2) {
    return p1 * std::conj(q1) * c[0] + p1 * std::conj(q2) * c[1] + p2 * std::conj(q1) * c[2] +
           p2 * std::conj(q2) * c[3];
  };
  const double a = corr(s[2], -s[0], s[2], -s[0]).real(), cv = corr(0.0, 1.0, 0.0, 1.0).real();
  const Cd b = corr(s[2], -s[0], 0.0, 1.0);
  const double k = std::norm(s[2]) * 298.0;
  out.at = [=](Cd g) {
    return 1.0 + (std::norm(g) * a + 2.0 * (g * b).real() + cv) / (k * (1.0 - std::norm(g)));
  };
  out.f = out.at(0.0);
  // Below 1e-4 of the source's noise the correlation is all but of rank one or none, and its
  // last digits (t (I - S S^H) holds 1e-16 of 1, the engine's correlation about as much of its
  // largest terms) decide the optimum: Fmin and GOPT are compared from there on.
  out.noiseless = out.f - 1.0 <= 1e-4;
  // lambda K = (c - a + sqrt(D)) / 2 with D = (a + c)^2 - 4 |b|^2 = (c - a)^2 + 4 (a c - |b|^2): where
  // c < a written as 2 (a c - |b|^2) / (sqrt(D) + a - c), without the cancellation.
  const double det = a * cv - std::norm(b), d = std::max((cv - a) * (cv - a) + 4.0 * det, 0.0);
  const auto least = [&](double spread) {
    const double root = std::sqrt(std::max((cv - a) * (cv - a) + 4.0 * spread, 0.0));
    return cv >= a ? (cv - a + root) / 2.0 : 2.0 * spread / (root + a - cv);
  };
  const double lk = least(std::max(det, 0.0));
  out.fmin = 1.0 + lk / k;
  out.fminSpread = std::abs(least(std::max(det, 0.0) + 1e-10 * (a * cv + std::norm(b))) - lk) / k;
  (void)d;
  out.gopt = a + lk > 0.0 ? -std::conj(b) / (a + lk) : Cd(-1.0);
  // Rn from F = Fmin + Rn |Ys - Yopt|^2 / Gs at a source away from the optimum.
  const Cd yopt = (1.0 - out.gopt) / (50.0 * (1.0 + out.gopt));
  const Cd g1 = std::abs(out.gopt) < 0.25 ? Cd(0.5) : Cd(0.0);
  const Cd y1 = (1.0 - g1) / (50.0 * (1.0 + g1));
  out.rn =
      std::abs(1.0 + out.gopt) < 1e-12 ? 0.0 : (out.at(g1) - out.fmin) * y1.real() / std::norm(y1 - yopt);
  return true;
}

// The differences of the engine's noise figures of circuit "t" from the truth's, "" when none;
// the points compared, and of them those with an optimum, are counted.
struct NoiseCounts {
  int points = 0, optima = 0;
};
std::string CompareNoise(const Circuit &c, double t, NoiseCounts &counts) {
  const Network net = Flatten(c);
  qjeng::CarryNoise(true);
  EngineRun run = Run(Text(c), c.files);
  if (!run.ok)
    return "the run gave no frequencies\n";
  const auto got =
      EngineFigures({qjeng::kCodeFmin, qjeng::kCodeNf, qjeng::kCodeRnu, qjeng::kCodeGopt}, run.freq);
  std::string report;
  for (size_t k = 0; k < run.freq.size(); ++k) {
    std::vector<Cd> s;
    NoiseFigures want;
    if (!TruthS(net, run.freq[k], {50.0, 50.0}, s) || !TruthNoise(s, t, want))
      continue;
    ++counts.points;
    counts.optima += want.noiseless ? 0 : 1;
    NoiseFigures have;
    have.fmin = got[k][0].real();
    have.f = got[k][1].real();
    have.rn = got[k][2].real();
    have.gopt = got[k][3];
    const auto off = [](double a, double b, double floor) {
      return !(std::abs(a - b) <= 1e-6 * std::max(std::abs(b), floor));
    };
    // Fmin within 1e-6 and what a 1e-10 change of the noise correlation moves it (where the noise
    // waves are all but fully correlated, Rn all but 0, Fmin moves with the root of such a change;
    // the engine's correlation beside a line near its pole holds about that much). The optimum:
    // the truth's, or a source at which the truth's F is its Fmin as closely.
    const double tolMin = 1e-6 * want.fmin + want.fminSpread;
    // (On the unit circle, the short or a reactance: the limit from inside.)
    const Cd inside =
        std::abs(have.gopt) < 1.0 - 1e-9 ? have.gopt : std::polar(1.0 - 1e-9, std::arg(have.gopt));
    const bool optimum = want.noiseless || std::abs(have.gopt - want.gopt) <= 1e-6 ||
                         std::abs(want.at(inside) - want.fmin) <= tolMin;
    const bool fmin = want.noiseless ? have.fmin >= 1.0 - 1e-6 && have.fmin <= want.f + 1e-6
                                     : std::abs(have.fmin - want.fmin) <= tolMin;
    if (!fmin || off(have.f, want.f, 1.0) || off(have.rn, want.rn, 1.0) || !optimum) {
      std::ostringstream line;
      line.precision(9);
      line << "at " << run.freq[k] << " Hz: Fmin " << have.fmin << " F " << have.f << " Rn " << have.rn
           << " Gopt " << have.gopt << " against " << want.fmin << " " << want.f << " " << want.rn << " "
           << want.gopt << " (F there " << want.at(have.gopt) << ")\n";
      report += line.str();
    }
  }
  return report;
}

// 300 random passive two-ports that transmit (lossy lines, stubs, coupled lines, windings, lumped
// elements, nested blocks) at 77, 290, 298 and 310 K: NF, FMIN, RN and GOPT within 1e-6
// (relative) of the correlation-matrix analysis of Bosma's theorem.
TEST(PassiveNoise, EqualsBosmasTheoremOnRandomTwoPorts) {
  int failed = 0, circuits = 0, optima = 0;
  for (int i = 0; circuits < 300 && i < 1500; ++i) {
    const double t = std::array{77.0, 290.0, 298.0, 310.0}[static_cast<size_t>(i % 4)];
    Generator g(static_cast<uint32_t>(60000 + i));
    Circuit c = g.make(2);
    c.header = "tambient: " + Num(t) + "\n";
    NoiseCounts counts;
    const std::string report = CompareNoise(c, t, counts);
    circuits += counts.points > 0 ? 1 : 0;
    optima += counts.optima;
    if (report.empty() || ++failed > 3)
      continue;
    ADD_FAILURE() << "circuit " << i << " at " << t << " K:\n" << Text(c) << report;
  }
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(circuits, 300);
  EXPECT_GT(optima, 300) << "points with a noise optimum";
}

// A resistor R in shunt at the input ahead of 1 nH: F = 1 + 50/R, Fmin 1, Rn 0 and the short as
// the optimum source, for R below, at and above the source's 50 ohms.
TEST(PassiveNoise, ShuntResistorAtTheInput) {
  for (const double r : {1.0, 10.0, 25.0, 40.0, 50.0, 60.0, 100.0}) {
    const Circuit c = OneBlock({Lumped("res", 1, 0, r), Lumped("ind", 1, 2, 1e-9)}, {1, 2}, 2);
    NoiseCounts counts;
    EXPECT_EQ(CompareNoise(c, 298.0, counts), "") << r;
    std::vector<float> freq{1e9f, 2e9f};
    const auto got =
        EngineFigures({qjeng::kCodeFmin, qjeng::kCodeNf, qjeng::kCodeRnu, qjeng::kCodeGopt}, freq);
    EXPECT_NEAR(got[0][1].real(), 1.0 + 50.0 / r, 1e-6 * (1.0 + 50.0 / r)) << r;
    EXPECT_NEAR(got[0][0].real(), 1.0, 1e-6) << r;
    EXPECT_NEAR(got[0][2].real(), 0.0, 1e-6) << r;
    EXPECT_LT(std::abs(got[0][3] - Cd(-1.0)), 1e-6) << r;
  }
}

// Lossy lines with their return conductors whose two conductors are tied at each end: all that
// passes from end to end is the conductors' common mode, through the leakage that holds it (1e-6
// of the line's series admittance), resistive where the line is lossy. Its loss carries the thermal
// noise of its temperature as every loss does, so the two-port is a passive network at T:
// F = 1 + (T / 298) (1 / GA - 1), however little it passes, with GA from its S.
TEST(PassiveNoise, CommonModeLeakageCarriesTheNoiseOfItsLoss) {
  Generator g(20240255);
  size_t points = 0;
  for (int i = 0; i < 24; ++i) {
    const double t = std::array{298.0, 77.0, 350.0}[static_cast<size_t>(i % 3)];
    Line line;
    switch (i % 3) {
    case 0:
      line = WithReturn(
          ELine(1, 2, g.uniform(20.0, 120.0), g.uniform(10.0, 400.0), 1e9, g.logUniform(0.01, 2.0)), 1, 2);
      break;
    case 1:
      line = AloneLine("cab", {1, 2, 1, 2},
                       Param("z", Word(g.uniform(20.0, 120.0))) + Param("p", Word(g.uniform(0.01, 0.5))) +
                           Param("k", Word(g.uniform(1.0, 5.0))) + Param("c1", Word(g.uniform(0.05, 2.0))) +
                           Param("c2", Word(g.uniform(0.0, 0.5))));
      break;
    default:
      line = AloneLine("tap", {1, 2, 1, 2},
                       Param("r1", Word(g.uniform(20.0, 120.0))) + Param("r2", Word(g.uniform(20.0, 120.0))) +
                           Param("p", Word(g.uniform(0.01, 0.3))) + Param("k", Word(g.uniform(1.0, 10.0))) +
                           Param("a", Word(g.uniform(0.05, 2.0))));
      break;
    }
    Circuit c = OneBlock({line}, {1, 2}, 2);
    c.header = "tambient: " + Num(t) + "\n";
    EngineRun run = ::Run(Text(c), c.files);
    ASSERT_TRUE(run.ok) << Text(c);
    const auto got = EngineFigures({qjeng::kCodeNf, qjeng::kCodeGa}, run.freq);
    points += run.freq.size();
    for (size_t k = 0; k < run.freq.size(); ++k) {
      const double f = got[k][0].real(), ga = got[k][1].real();
      EXPECT_GT(f, 10.0) << Text(c) << " at " << run.freq[k] << " Hz: the leakage passes little";
      EXPECT_NEAR((f - 1.0) * ga / (1.0 - ga), t / 298.0, 1e-5 * t / 298.0)
          << Text(c) << " at " << run.freq[k] << " Hz: F " << f << ", GA " << ga;
    }
  }
  EXPECT_GE(points, 48u);
}

// Every noise name of the response catalogue (its two-port noise class), by code.
std::vector<int32_t> NoiseNames() {
  std::vector<int32_t> codes;
  for (const qjeng::dm::CatalogRow &row : qjeng::dm::responseCatalog()) {
    if (row.id == -1)
      break;
    if (row.cls == qjeng::dm::kClassTwoPortNoise)
      codes.push_back(row.id);
  }
  return codes;
}

// A circulator (or isolator) whose S is passive, in the form with one set of values or with a set
// per port: return losses and isolations of 30 to 50 dB, insertion losses of 1 to 3 dB, so that no
// column of S reaches 1.
Line PassiveCirculator(Generator &g, int n, bool perPort) {
  const bool isolator = g.chance(0.4);
  const auto [a, b] = g.twoNodes(n);
  int c = 0;
  while (!isolator && (c == a || c == b))
    c = g.node(n);
  const int ports = isolator ? 2 : 3;
  const double ref = std::array{50.0, 30.0, 75.0}[static_cast<size_t>(g.pick(3))];
  std::vector<Cd> s(static_cast<size_t>(ports * ports), 0.0);
  const auto at = [&](int i, int j) -> Cd & { return s[static_cast<size_t>((i - 1) * ports + j - 1)]; };
  std::string tail;
  std::array<double, 6> v{};
  for (int i = 1; i <= ports; ++i) {
    if (i == 1 || perPort)
      v = {Word(g.uniform(30.0, 50.0)),    Word(g.uniform(-180.0, 180.0)), Word(g.uniform(30.0, 50.0)),
           Word(g.uniform(-180.0, 180.0)), Word(g.uniform(1.0, 3.0)),      Word(g.uniform(-180.0, 180.0))};
    if (i == 1 || perPort) {
      const std::string k = perPort ? std::to_string(i) : "";
      tail += Param(("rl" + k).c_str(), v[0]) + Param(("prl" + k).c_str(), v[1]) +
              Param(("is" + k).c_str(), v[2]) + Param(("pis" + k).c_str(), v[3]) +
              Param(("il" + k).c_str(), v[4]) + Param(("pil" + k).c_str(), v[5]);
    }
    const int j = i % 3 + 1;
    at(i, i) = std::polar(std::pow(10.0, -v[0] / 20.0), v[1] * kPi / 180.0);
    if (j <= ports) {
      at(i, j) = std::polar(std::pow(10.0, -v[2] / 20.0), v[3] * kPi / 180.0);
      at(j, i) = std::polar(std::pow(10.0, -v[4] / 20.0), v[5] * kPi / 180.0);
    }
  }
  tail += Param("r", ref) + (isolator ? " iso" : "");
  return Made("circ", {a, b, c}, tail,
              PortMatrix(
                  Kind::kSBlock, ports, [s](double) { return s; },
                  std::vector<double>(static_cast<size_t>(ports), ref)),
              Grounded(isolator ? std::vector<int>{a, b} : std::vector<int>{a, b, c}));
}

// What the noise circuits draw besides the plain elements: circulators and isolators of both
// forms, shorts to ground (a port on one is a transmission zero), and parts from ground to ground
// or from a node to itself, which tie nothing.
std::vector<Drawn> NoiseCatalogue() {
  std::vector<Drawn> c;
  c.push_back({"circ", [](Generator &g, Circuit &, int n) { return PassiveCirculator(g, n, false); }});
  c.push_back({"circ", [](Generator &g, Circuit &, int n) { return PassiveCirculator(g, n, true); }});
  c.push_back({"sho", [](Generator &g, Circuit &, int n) { return Short("sho", 1 + g.pick(n), 0); }});
  c.push_back({"res", [](Generator &g, Circuit &, int n) {
                 const int a = g.chance(0.5) ? 0 : 1 + g.pick(n);
                 Line l = Lumped("res", a, a, 0.0);
                 l.text = "res" + NodeList({a, a}) + " r=0";
                 l.element.kind = Kind::kShort;
                 return l;
               }});
  return c;
}

// The differences of the engine's noise names of circuit "t" from the truth's, "" when none. Where
// the truth's S21 is 0 (below 1e-14) every name has no value; where it transmits (from 1e-3 on)
// each equals its form from the correlation analysis of Bosma's theorem: FMIN and GOPT as
// CompareNoise takes them, NF, NT, RN and RNU within 1e-6, and YOPT, ZOPT and GFMN from the
// optimum where the truth has a distinct one.
struct NoiseNameCounts {
  int zeros = 0, points = 0, optima = 0;
};
std::string CompareNoiseNames(const Circuit &c, double t, NoiseNameCounts &counts) {
  const Network net = Flatten(c);
  qjeng::CarryNoise(true);
  EngineRun run = Run(Text(c), c.files);
  if (!run.ok)
    return "the run gave no frequencies\n";
  const std::vector<int32_t> codes = NoiseNames();
  const auto got = EngineFigures(codes, run.freq);
  std::string report;
  const auto say = [&](float f, int32_t code, Cd have, const std::string &want) {
    std::ostringstream line;
    line.precision(10);
    const qjeng::ResponseCodeRow *row = qjeng::findResponseCode(code);
    line << (row != nullptr ? row->keyword : "?") << " at " << f << " Hz: " << have << " against " << want
         << "\n";
    report += line.str();
  };
  for (size_t k = 0; k < run.freq.size(); ++k) {
    std::vector<Cd> s;
    if (!TruthS(net, run.freq[k], {50.0, 50.0}, s))
      continue;
    const auto value = [&](int32_t code) {
      return got[k][static_cast<size_t>(std::find(codes.begin(), codes.end(), code) - codes.begin())];
    };
    if (std::abs(s[2]) <= 1e-14) {
      ++counts.zeros;
      for (int32_t code : codes)
        if (value(code).real() != qjeng::kResponseNoValue)
          say(run.freq[k], code, value(code), "no value (S21 " + Num(std::abs(s[2])) + ")");
      continue;
    }
    NoiseFigures want;
    if (!TruthNoise(s, t, want))
      continue;
    ++counts.points;
    const Cd gopt = value(qjeng::kCodeGopt);
    const double tolMin = 1e-6 * want.fmin + want.fminSpread;
    const Cd inside = std::abs(gopt) < 1.0 - 1e-9 ? gopt : std::polar(1.0 - 1e-9, std::arg(gopt));
    const bool distinct = !want.noiseless && std::abs(gopt - want.gopt) <= 1e-6;
    counts.optima += distinct ? 1 : 0;
    // The names formed from the optimum source are compared where the truth has a distinct one
    // with resistance (a reactive optimum has no available gain: 0 / 0).
    const bool fromOptimum = distinct && std::abs(want.gopt) < 1.0 - 1e-6;
    for (int32_t code : codes) {
      const Cd have = value(code);
      std::optional<Cd> w; // the closed form's value, none where it does not exist
      double floor = 1.0;  // the size below which the tolerance is absolute
      bool ok = true;
      switch (code) {
      case qjeng::kCodeFmin:
        w = want.fmin;
        ok = want.noiseless ? have.real() >= 1.0 - 1e-6 && have.real() <= want.f + 1e-6
                            : std::abs(have.real() - want.fmin) <= tolMin;
        break;
      case qjeng::kCodeNf:
        w = want.f;
        break;
      case qjeng::kCodeNt:
        w = (want.f - 1.0) * 298.0;
        floor = 298.0;
        break;
      case qjeng::kCodeRn:
        w = want.rn / 50.0;
        floor = 1.0 / 50.0;
        break;
      case qjeng::kCodeRnu:
        w = want.rn;
        break;
      case qjeng::kCodeGopt:
        // A two-port that adds no noise has no optimum source (F is 1 from every one): where the
        // truth's F is within 1e-4 of 1 the engine may judge it so.
        if (want.noiseless && have.real() == qjeng::kResponseNoValue)
          continue;
        w = want.gopt;
        ok = want.noiseless || distinct || std::abs(want.at(inside) - want.fmin) <= tolMin;
        break;
      case qjeng::kCodeYopt:
      case qjeng::kCodeZopt: {
        // As the reflection each stands for, within 1e-6 as GOPT: near a short or an open the
        // admittance or impedance itself holds fewer digits.
        if (!fromOptimum)
          continue;
        const bool y = code == qjeng::kCodeYopt;
        w = y ? (1.0 - want.gopt) / (50.0 * (1.0 + want.gopt)) : 50.0 * (1.0 + want.gopt) / (1.0 - want.gopt);
        const Cd z = y ? 1.0 / have : have;
        ok = std::abs((z - 50.0) / (z + 50.0) - want.gopt) <= 1e-6;
        break;
      }
      case qjeng::kCodeGfmn: {
        if (!fromOptimum)
          continue;
        // The available gain from the optimum source, in dB; none where it is not above 0.
        const Cd g = want.gopt, a = 1.0 - s[0] * g, out = s[3] + s[1] * s[2] * g / a;
        const double ga = (1.0 - std::norm(g)) * std::norm(s[2]) / (std::norm(a) * (1.0 - std::norm(out)));
        if (ga > 0.0 && std::isfinite(ga))
          w = 10.0 * std::log10(ga);
        break;
      }
      default:
        report += "no closed form for noise name " + std::to_string(code) + "\n";
        continue;
      }
      const bool none = have.real() == qjeng::kResponseNoValue;
      const bool own = code == qjeng::kCodeFmin || code == qjeng::kCodeGopt || code == qjeng::kCodeYopt ||
                       code == qjeng::kCodeZopt; // compared above in their own terms
      const bool fine =
          !w ? none : !none && ok && (own || std::abs(have - *w) <= 1e-6 * std::max(std::abs(*w), floor));
      if (!fine) {
        std::ostringstream text;
        text.precision(10);
        if (w)
          text << *w;
        else
          text << "no value";
        say(run.freq[k], code, have, text.str());
      }
    }
  }
  return report;
}

// 300 random two-ports at 77, 290, 298 and 310 K whose elements carry the noise of their
// temperature: circulators and isolators of both forms (their loss Bosma's noise), ports shorted
// to ground (transmission zeros), parts from ground to ground, beside lines, stubs, coupled lines,
// windings, lumped elements and nested blocks. Every noise name of the catalogue equals its form
// from the correlation analysis, or has no value where nothing is transmitted.
TEST(PassiveNoise, EveryNoiseNameEqualsBosmaWithCirculatorsAndZeros) {
  const std::vector<Drawn> catalogue = NoiseCatalogue();
  int failed = 0;
  NoiseNameCounts counts;
  for (int i = 0; i < 300; ++i) {
    const double t = std::array{77.0, 290.0, 298.0, 310.0}[static_cast<size_t>(i % 4)];
    Generator g(static_cast<uint32_t>(90000 + i), catalogue);
    Circuit c = g.make(2);
    c.header = "tambient: " + Num(t) + "\n";
    const std::string report = CompareNoiseNames(c, t, counts);
    if (report.empty() || ++failed > 3)
      continue;
    ADD_FAILURE() << "circuit " << i << " at " << t << " K:\n" << Text(c) << report;
  }
  EXPECT_EQ(failed, 0);
  EXPECT_GT(counts.zeros, 20) << "points without transmission";
  EXPECT_GT(counts.points, 300) << "points compared";
  EXPECT_GT(counts.optima, 100) << "points with a distinct optimum";
}

// The isolator of 2 dB loss at 298 K: Bosma's F = 1.5833 (its loss), Fmin 1.5816, Rn 18.47 ohms;
// two shunt resistors with nothing between the ports, and a balanced bridge behind a winding
// (S21 0 but for rounding): no noise name has a value, nor the group delay of S21.
TEST(PassiveNoise, IsolatorAndTwoPortsWithoutTransmission) {
  const Circuit iso = OneBlock({Made("circ", {1, 2}, " rl=30 is=25 il=2 iso", Element{})}, {1, 2}, 2);
  qjeng::CarryNoise(true);
  ASSERT_TRUE(::Run(Text(iso)).ok);
  std::vector<float> freq{1e9f, 2e9f};
  const auto got = EngineFigures({qjeng::kCodeNf, qjeng::kCodeFmin, qjeng::kCodeRnu}, freq);
  EXPECT_NEAR(got[0][0].real(), 1.5833, 1e-4);
  EXPECT_NEAR(got[0][1].real(), 1.5816, 1e-4);
  EXPECT_NEAR(got[0][2].real(), 18.47, 1e-2);
  const Circuit apart = OneBlock({Lumped("res", 1, 0, 30), Lumped("res", 2, 0, 500)}, {1, 2}, 2);
  // Equal arms from the input (node 1) to ground through nodes 3 and 4; the winding reads 3 - 4.
  const Circuit bridge = OneBlock({Lumped("res", 1, 3, 30), Lumped("res", 3, 0, 70), Lumped("res", 1, 4, 30),
                                   Lumped("res", 4, 0, 70), Transformer(3, 2, 4, 0, 1.0)},
                                  {1, 2}, 4);
  for (const Circuit *c : {&apart, &bridge}) {
    NoiseNameCounts zeros;
    EXPECT_EQ(CompareNoiseNames(*c, 298.0, zeros), "") << Text(*c);
    EXPECT_EQ(zeros.zeros, 2) << Text(*c);
    EngineRun paired = ::Run(Text(*c) + "out\n  pri t s gd21\nend\n");
    ASSERT_TRUE(paired.ok);
    for (const auto &point : EngineFigures({qjeng::kCodeGd}, paired.freq))
      EXPECT_EQ(point[0].real(), qjeng::kResponseNoValue) << Text(*c);
  }
}

// 120 bridges read by a winding (random arms of resistors, inductors and capacitors, random loads,
// 77 to 310 K), balanced or off balance by one part in 1e3 to 1e8 in one arm: transmission from
// near zero (NF up to 1e17) to none (a balanced bridge, 0 but for rounding). NF from a 50-ohm
// source equals the correlation form of a passive two-port at one temperature, F = 1 + (T / 298)
// ((1 - |S22|^2) / |S21|^2 - 1) from the nodal analysis's S (no cancellation of I - S S^H, which
// the general form needs), or has no value exactly where nothing is transmitted.
TEST(PassiveNoise, BridgesNearBalanceEqualTheCorrelationForm) {
  std::mt19937 rng(4242);
  const auto pick = [&rng](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  const auto logU = [&rng](double a, double b) {
    return std::exp(std::uniform_real_distribution<double>(std::log(a), std::log(b))(rng));
  };
  const auto arm = [&](int a, int b, int kind, double v) {
    return kind == 0 ? Lumped("res", a, b, v) : kind == 1 ? Lumped("ind", a, b, v) : Lumped("cap", a, b, v);
  };
  const auto value = [&](int kind) {
    return kind == 0 ? logU(5.0, 500.0) : kind == 1 ? logU(1e-10, 1e-8) : logU(1e-13, 1e-11);
  };
  int failed = 0, zeros = 0, near = 0;
  for (int i = 0; i < 120; ++i) {
    const double t = std::array{77.0, 290.0, 298.0, 310.0}[static_cast<size_t>(i % 4)];
    const double off = std::array{0.0, 1e-8, 1e-6, 1e-3}[static_cast<size_t>(pick(4))];
    const int upper = pick(3), lower = pick(3);
    const double u = value(upper), l = value(lower);
    std::vector<Line> lines{arm(1, 3, upper, u),
                            arm(3, 0, lower, l),
                            arm(1, 4, upper, u),
                            arm(4, 0, lower, Word(l) * (1.0 + off)),
                            Transformer(3, 2, 4, 0, logU(0.3, 3.0)),
                            Lumped("res", 2, 0, logU(10.0, 1e3))};
    if (pick(2) == 0)
      lines.push_back(Lumped("res", 1, 0, logU(10.0, 1e3)));
    Circuit c = OneBlock(lines, {1, 2}, 4);
    c.header = "tambient: " + Num(t) + "\n";
    const Network net = Flatten(c);
    qjeng::CarryNoise(true);
    EngineRun run = ::Run(Text(c), c.files);
    ASSERT_TRUE(run.ok) << Text(c);
    const auto got = EngineFigures({qjeng::kCodeNf}, run.freq);
    std::string report;
    for (size_t k = 0; k < run.freq.size(); ++k) {
      std::vector<Cd> s;
      ASSERT_TRUE(TruthS(net, run.freq[k], {50.0, 50.0}, s)) << Text(c);
      const double have = got[k][0].real();
      const bool none = have == qjeng::kResponseNoValue;
      if (std::abs(s[2]) <= 1e-14) {
        ++zeros;
        if (!none)
          report += "NF " + Num(have) + " where S21 is " + Num(std::abs(s[2])) + "\n";
        continue;
      }
      ++near;
      const double want = 1.0 + t / 298.0 * ((1.0 - std::norm(s[3])) / std::norm(s[2]) - 1.0);
      if (none || !(std::abs(have - want) <= 1e-6 * want))
        report += "NF " + Num(have) + " against " + Num(want) + " (S21 " + Num(std::abs(s[2])) + ")\n";
    }
    if (!report.empty() && ++failed <= 3)
      ADD_FAILURE() << "bridge " << i << " off by " << off << " at " << t << " K:\n" << Text(c) << report;
  }
  EXPECT_EQ(failed, 0);
  EXPECT_GT(zeros, 20) << "points without transmission";
  EXPECT_GT(near, 100) << "points compared";
}

// The stability factor and the maximum gains of a two-port from the test's own S: K = (1 -
// |S11|^2 - |S22|^2 + |Delta|^2) / (2 |S12 S21|), MSG = |S21 / S12|, GMAX = MSG (K - sqrt(K^2 - 1))
// where K > 1, else MSG.
struct Stability {
  double k = 0.0, gmax = 0.0, msg = 0.0;
};
Stability StabilityOf(const std::vector<Cd> &s) {
  const Cd delta = s[0] * s[3] - s[1] * s[2];
  const double mp = std::abs(s[1] * s[2]);
  const double k =
      ((1.0 - std::abs(s[0])) * (1.0 + std::abs(s[0])) - std::norm(s[3]) + std::norm(delta)) / (2.0 * mp);
  const double msg = std::abs(s[2]) / std::abs(s[1]);
  return {k, k > 1.0 ? msg / (k + std::sqrt(k - 1.0) * std::sqrt(k + 1.0)) : msg, msg};
}

// 200 random lossy two-ports at and near K = 1: both ports on one node (through a probe, a short
// or a 0-ohm resistor) beside a random lossy network to ground, the two ports joined only by a
// random lossy network that does not touch ground, and either with a weak shunt at port 2 (K a
// hair above 1): K and GMAX within 1e-6 of their closed forms, 1 for the exact shunts and series
// elements; MSG likewise.
TEST(StabilityFigures, NearKOneEqualTheClosedForms) {
  std::mt19937 rng(7);
  const auto pick = [&rng](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  const auto logU = [&rng](double a, double b) {
    return std::exp(std::uniform_real_distribution<double>(std::log(a), std::log(b))(rng));
  };
  int failed = 0;
  for (int i = 0; i < 200; ++i) {
    const bool series = i % 2 == 1, perturbed = i % 4 >= 2;
    const int inner = 2 + pick(3), nodes = 2 + inner;
    std::vector<Line> lines;
    // A lossy network over nodes 3.. (shunt) or 1.. (series, never ground).
    const auto node = [&] { return series ? 1 + pick(nodes) : pick(inner + 1) == 0 ? 0 : 2 + pick(inner); };
    for (int k = 0; k < 3 + pick(6); ++k) {
      int a = node(), b = node();
      while (b == a)
        b = node();
      const int kind = pick(3);
      lines.push_back(Lumped(kind == 0   ? "res"
                             : kind == 1 ? "cap"
                                         : "ind",
                             a, b,
                             kind == 0   ? logU(1.0, 1e4)
                             : kind == 1 ? logU(1e-13, 1e-11)
                                         : logU(1e-10, 2e-8)));
    }
    if (series) {
      // Every node reached, the ports among them; perturbed, a weak shunt at port 2.
      for (int k = 1; k < nodes; ++k)
        lines.push_back(Lumped("res", k, k + 1, logU(1.0, 1e3)));
      if (perturbed)
        lines.push_back(Lumped("res", 2, 0, logU(1e6, 1e9)));
    } else {
      // Both ports on node 2 (through a short, a probe or 0 ohms), the network from there;
      // perturbed, a hair of resistance in place of the tie.
      if (perturbed) {
        lines.push_back(Lumped("res", 1, 2, logU(1e-6, 1e-2)));
      } else {
        // Node 1 to node 2 through a short, a probe, 0 ohms, or a probe and 0 ohms by the last node.
        const int tie = pick(4);
        Line t = Short(tie == 1 || tie == 3 ? "iprb" : "sho", 1, tie == 3 ? nodes + 1 : 2);
        if (tie == 2)
          t.text = "res 1 2 r=0";
        lines.push_back(t);
        if (tie == 3) {
          Line zero = Short("sho", nodes + 1, 2);
          zero.text = "res" + NodeList({nodes + 1, 2}) + " r=0";
          lines.push_back(zero);
        }
      }
      for (int k = 2; k < nodes; ++k)
        lines.push_back(Lumped("res", k, k + 1, logU(1.0, 1e3)));
    }
    Circuit c = OneBlock(lines, {1, 2}, nodes + 1);
    c.freqs = {1e9, 2.8e9, 3e8};
    const Network net = Flatten(c);
    EngineRun run = ::Run(Text(c));
    ASSERT_TRUE(run.ok) << Text(c);
    const auto got = EngineFigures({qjeng::kCodeK, qjeng::kCodeGmax, qjeng::kCodeMsg}, run.freq);
    for (size_t k = 0; k < run.freq.size(); ++k) {
      std::vector<Cd> s;
      ASSERT_TRUE(TruthS(net, run.freq[k], {50.0, 50.0}, s)) << Text(c);
      const Stability want = perturbed ? StabilityOf(s) : Stability{1.0, 1.0, 1.0};
      const auto near = [](Cd have, double v) {
        return std::abs(have.real() - v) <= 1e-6 * std::max(1.0, v);
      };
      if (near(got[k][0], want.k) && near(got[k][1], want.gmax) && near(got[k][2], want.msg))
        continue;
      if (++failed <= 3)
        ADD_FAILURE() << Text(c) << "at " << run.freq[k] << " Hz: K " << got[k][0].real() << " GMAX "
                      << got[k][1].real() << " MSG " << got[k][2].real() << " against " << want.k << " "
                      << want.gmax << " " << want.msg;
    }
  }
  EXPECT_EQ(failed, 0);
}

// ---------------------------------------------------------------------------------------------
// Degenerate ideal parts: windings, converters and shorts that tie the nodes they join, parts from
// ground to ground or from a node to itself, and blocks instanced with ports on ground.

// A winding ratio or a converter factor.
double Ratio(Generator &g) { return std::array{0.5, 1.5, 2.0, 3.5}[static_cast<size_t>(g.pick(4))]; }

std::vector<Drawn> DegenerateCatalogue() {
  std::vector<Drawn> c;
  const auto add = [&c](const char *keyword, std::function<Line(Generator &, Circuit &, int)> make) {
    c.push_back({keyword, std::move(make)});
  };
  // A node or ground.
  const auto any = [](Generator &g, int n) { return g.pick(n + 1); };
  // Two windings whose sides share their nodes (trf b a a b ties a and b), a primary from a node
  // to itself (its secondary ties its nodes), and windings on any nodes at all.
  add("trf", [=](Generator &g, Circuit &, int n) {
    const int a = any(g, n), b = any(g, n);
    if (g.chance(0.5))
      return Transformer(a, b, b, a, Ratio(g));
    return Transformer(a, b, a, any(g, n), Ratio(g));
  });
  add("trf", [=](Generator &g, Circuit &, int n) {
    const int nc = 2 + g.pick(2);
    std::vector<int> dots, others;
    std::vector<double> ratios;
    for (int k = 0; k < nc; ++k) {
      dots.push_back(any(g, n));
      others.push_back(any(g, n));
      if (k > 0)
        ratios.push_back(Ratio(g));
    }
    return MultiWinding(dots, others, ratios);
  });
  add("nic", [=](Generator &g, Circuit &, int n) {
    const int a = any(g, n), b = any(g, n);
    const bool voltage = g.chance(0.5);
    const double k1 = Ratio(g);
    return Nic({a, b, b, a}, voltage, k1, Ratio(g));
  });
  // A short or no ohms from a node to itself or from ground to ground.
  add("sho", [=](Generator &g, Circuit &, int n) {
    const int a = g.chance(0.5) ? 0 : 1 + g.pick(n);
    if (g.chance(0.5))
      return Short("sho", a, a);
    Line l = Short("sho", a, a);
    l.text = "res" + NodeList({a, a}) + " r=0";
    return l;
  });
  // Parts from ground to ground, lines and stubs at their poles among them.
  add("res", [](Generator &g, Circuit &, int) { return Lumped("res", 0, 0, g.logUniform(1.0, 1e4)); });
  add("kez", [](Generator &g, Circuit &, int) { return ELine(0, 0, 50, 180.0 * (1 + g.pick(2)), 1e9); });
  add("psh", [](Generator &g, Circuit &, int) { return PhaseShifter(0, 0, 360.0 * (1 + g.pick(2)), 50.0); });
  for (const bool open : {true, false})
    add(open ? "ost" : "sst", [open](Generator &g, Circuit &, int) {
      return Stub(open, 0, 0, 20 + g.pick(100), 90.0 * (1 + g.pick(4)), 1e9);
    });
  // A block instanced with some or all of its ports on ground.
  add("instance", [=](Generator &g, Circuit &c, int n) {
    if (c.blocks.empty())
      return Short("sho", 0, 0);
    const int sub = g.pick(static_cast<int>(c.blocks.size()));
    std::vector<int> at;
    for (size_t p = 0; p < c.blocks[static_cast<size_t>(sub)].ports.size(); ++p)
      at.push_back(p == 0 || g.chance(0.5) ? 0 : any(g, n));
    return Instance(c, sub, at);
  });
  return c;
}

// Whether the truth has S at every analysed frequency.
bool TruthHasS(const Circuit &c) {
  const Network net = Flatten(c);
  std::vector<Cd> s;
  for (double f : c.freqs)
    if (!TruthS(net, Word(f), std::vector<Cd>(net.ports.size(), 50.0), s))
      return false;
  return true;
}

// One circuit against the nodal analysis with 50-ohm and complex references where the analysis
// has S at every frequency ("" when every entry equals it); `without` counts the circuits it has
// none of, which the engine must refuse with a message, never giving a number that is not S.
std::string CompareWhereS(const Circuit &c, const std::vector<Cd> &z, int &without) {
  if (!TruthHasS(c)) {
    ++without;
    EngineRun run = Run(Text(c), c.files);
    std::string said;
    for (const std::string &m : lintest::Messages())
      said += "  message: " + m + "\n";
    // Refused: a message of the run, and the responses say the run did not complete.
    bool values = run.ok;
    if (run.ok) {
      const int ports = static_cast<int>(c.blocks.back().ports.size());
      const size_t before = lintest::Messages().size();
      EngineS(qjeng::cGetCktIndex("t"), ports, run.freq, {});
      const std::vector<std::string> &after = lintest::Messages();
      values = std::none_of(after.begin() + static_cast<std::ptrdiff_t>(std::min(before, after.size())),
                            after.end(), [](const std::string &m) {
                              return m.find("no values until a run completes") != std::string::npos;
                            });
    }
    if (!values && !said.empty())
      return "";
    return (values ? "the analysis gave S where the nodal analysis has none\n"
                   : "the analysis refused the circuit without a message\n") +
           said;
  }
  int singular = 0;
  std::string report = Compare(c, {{}, z}, singular);
  return singular == 0 ? report : report + "the truth lost S with complex references\n";
}

// 600 random circuits in two shards, half their elements degenerate ideal parts (ties, parts from
// ground to ground or from a node to itself, lines and stubs from ground to ground at their poles,
// multi-winding transformers on any nodes, blocks instanced with ports on ground): every S entry
// equals the nodal analysis wherever it has S (most of them).
class DegenerateCircuits : public ::testing::TestWithParam<int> {};

TEST_P(DegenerateCircuits, EverySEntryEqualsTheNodalAnalysis) {
  constexpr int kPerShard = 300;
  static const std::vector<Drawn> catalogue = DegenerateCatalogue();
  int failed = 0, without = 0;
  std::map<std::string, int> drawn;
  for (int i = 0; i < kPerShard; ++i) {
    const auto seed = static_cast<uint32_t>(7000 + GetParam() * kPerShard + i);
    Generator g(seed, catalogue);
    const Circuit c = g.make();
    for (const auto &[k, n] : g.drawn())
      drawn[k] += n;
    const std::vector<Cd> z = g.references(static_cast<int>(c.blocks.back().ports.size()));
    const std::string report = CompareWhereS(c, z, without);
    if (!report.empty() && ++failed <= 3)
      ADD_FAILURE() << "seed " << seed << ":\n" << Text(c) << report;
  }
  EXPECT_EQ(failed, 0);
  EXPECT_LT(without, kPerShard / 5);
  for (const Drawn &d : catalogue)
    EXPECT_GT(drawn[d.keyword], 0) << d.keyword;
}

INSTANTIATE_TEST_SUITE_P(Shards, DegenerateCircuits, ::testing::Range(0, 2));

// Degenerate parts against the nodal analysis and their closed form: 100 ohms to ground beside
// lines and stubs from ground to ground at their poles (S11 = 1/3); two converters in opposition,
// which short both ports, or at k1 = 1 state one tie twice and leave the port voltages free: no S
// exists, and the analysis refuses the circuit with its message.
TEST(DegenerateParts, EverySEntryEqualsTheNodalAnalysis) {
  std::vector<FixedCase> cases;
  const Known third{1, 1, Cd(1.0 / 3.0)};
  for (const bool open : {true, false})
    for (const double e : {90.0, 180.0, 360.0})
      cases.push_back({open ? "open stub from ground to ground" : "short stub from ground to ground",
                       OneBlock({Lumped("res", 1, 0, 100), Stub(open, 0, 0, 50, e, 1e9)}, {1}, 1),
                       {third}});
  cases.push_back({"half wave from ground to ground",
                   OneBlock({Lumped("res", 1, 0, 100), ELine(0, 0, 50, 180, 1e9)}, {1}, 1),
                   {third}});
  std::deque<std::string> names; // the converters' case names, kept in place
  std::vector<std::string> withoutS;
  for (const double k1 : {2.0, 0.5, 1.0})
    for (const bool voltage : {true, false}) {
      const std::string &name = names.emplace_back(std::string("converters in opposition (") +
                                                   (voltage ? "voltage" : "current") + "), k1 " + Num(k1));
      cases.push_back({name.c_str(),
                       OneBlock({Nic({1, 2, 0, 0}, voltage, k1, 1.5), Nic({2, 1, 0, 0}, voltage, k1, 1.5),
                                 Lumped("res", 1, 0, 100)},
                                {1, 2}, 2),
                       {}});
      if (k1 == 1.0)
        withoutS.push_back(name);
    }
  for (FixedCase &fc : cases) {
    if (fc.circuit.freqs.empty())
      fc.circuit.freqs = {1e9, 2e9};
    int without = 0;
    const std::vector<Cd> z{Cd(30, 20), Cd(12, -47), Cd(40, -30), Cd(25, 10)};
    const int ports = static_cast<int>(fc.circuit.blocks.back().ports.size());
    const std::string report =
        CompareWhereS(fc.circuit, std::vector<Cd>(z.begin(), z.begin() + ports), without);
    EXPECT_TRUE(report.empty()) << fc.name << ":\n" << Text(fc.circuit) << report;
    const bool none = std::find(withoutS.begin(), withoutS.end(), std::string(fc.name)) != withoutS.end();
    EXPECT_EQ(without, none ? 1 : 0) << fc.name;
    if (none) {
      const std::vector<std::string> &said = lintest::Messages();
      EXPECT_TRUE(std::any_of(said.begin(), said.end(), [](const std::string &m) {
        return m.find("Circuit t has no S-parameters") != std::string::npos &&
               m.find("1 of their relations repeat others while only 0") != std::string::npos;
      })) << fc.name;
      continue;
    }
    for (const Known &k : fc.known) {
      std::vector<float> freq{k.freq};
      const auto got = EngineS(qjeng::cGetCktIndex("t"), ports, freq, {});
      const Cd v = got[0][static_cast<size_t>((k.row - 1) * ports + k.column - 1)];
      EXPECT_LT(std::abs(v - k.value), 1e-6) << fc.name << " S" << k.row << k.column << " " << v;
    }
  }
}

// Converters and transformers in opposition (the second the first with its windings exchanged),
// at k1 or n = 1 in half the circuits, on random nodes beside random lumped parts, some in a block
// instanced in the parent: the analysis refuses exactly the circuits the nodal analysis finds
// without S (a tie stated twice while the currents stay apart), and gives its S for the rest.
TEST(PartsInOpposition, RefusedExactlyWhereTheNodalAnalysisHasNoS) {
  int failed = 0, without = 0;
  for (uint32_t seed = 1; seed <= 100; ++seed) {
    Generator g(seed);
    const int nodes = 3 + g.pick(2);
    const auto node = [&g, nodes](bool ground) { return ground && g.chance(0.4) ? 0 : 1 + g.pick(nodes); };
    std::vector<Line> lines;
    const int pairs = 1 + g.pick(2);
    for (int p = 0; p < pairs; ++p) {
      const int a = node(false), c = node(false), b = node(true), d = node(true);
      const double ratio = g.chance(0.5) ? 1.0 : Ratio(g);
      if (g.chance(0.7)) {
        const bool voltage = g.chance(0.5);
        const double k2 = Ratio(g);
        // A converter's nodes: port 1's and port 2's first, then their returns.
        lines.push_back(Nic({a, c, b, d}, voltage, ratio, k2));
        lines.push_back(Nic({c, a, d, b}, voltage, ratio, k2));
      } else {
        lines.push_back(Transformer(a, b, c, d, ratio));
        lines.push_back(Transformer(c, d, a, b, ratio));
      }
    }
    for (int n = 1; n <= nodes; ++n) {
      const int kind = g.pick(3);
      const int other = g.chance(0.5) ? 0 : 1 + g.pick(nodes);
      lines.push_back(kind == 0   ? Lumped("res", n, other, g.logUniform(1.0, 1e4))
                      : kind == 1 ? Lumped("cap", n, other, g.logUniform(1e-13, 1e-11))
                                  : Lumped("ind", n, other, g.logUniform(1e-10, 2e-8)));
    }
    const std::vector<int> ports = g.chance(0.5) ? std::vector<int>{1, 2} : std::vector<int>{1, 2, 3};
    Circuit circuit = OneBlock(lines, ports, nodes);
    if (g.chance(0.3)) {
      // The same block instanced once in a parent with a resistor at each port.
      Circuit parent;
      parent.blocks.push_back(SubBlock("s0", static_cast<int>(ports.size()), nodes, lines));
      std::vector<Line> top{Instance(parent, 0, ports)};
      for (int p : ports)
        top.push_back(Lumped("res", p, 0, g.logUniform(10.0, 1e3)));
      circuit = Above(parent, OneBlock(top, ports, static_cast<int>(ports.size())));
    }
    const std::string report = CompareWhereS(circuit, g.references(static_cast<int>(ports.size())), without);
    if (!report.empty() && ++failed <= 3)
      ADD_FAILURE() << "seed " << seed << ":\n" << Text(circuit) << report;
  }
  EXPECT_EQ(failed, 0);
  EXPECT_GT(without, 10);
  EXPECT_LT(without, 90);
}

// Blocks that tie their port to an inner node by windings or a converter (trf b a a b, nic a b b
// a), with a voltage probe or a bias element on the tied node, beside a two-port holding a
// voltage probe, a current probe and on its tied node a voltage probe or a bias element,
// instanced three to five times in a parent of lumped parts, some instances on one node: 120
// circuits, every S entry equals the nodal analysis wherever it has S. Probes and bias elements
// whose nodes stayed terminals of every block up to the top made the ties constraints enough to
// pass the dense stage of the port reduction: S off by a part in 1e5, or far more.
TEST(TyingBlocksInstancedThrice, EverySEntryEqualsTheNodalAnalysis) {
  int failed = 0, without = 0;
  for (uint32_t seed = 1; seed <= 120; ++seed) {
    Generator g(seed);
    const auto lumped = [&g](int a, int b) {
      const int kind = g.pick(3);
      return kind == 0   ? Lumped("res", a, b, g.logUniform(1.0, 1e4))
             : kind == 1 ? Lumped("cap", a, b, g.logUniform(1e-13, 1e-11))
                         : Lumped("ind", a, b, g.logUniform(1e-10, 2e-8));
    };
    Circuit c;
    const Element openY = Admittance([](double) { return Cd(0.0); });
    const Element biasY = Admittance([](double) { return Cd(1.0 / 2e3); });
    std::vector<Line> probes{Short("iprb", 4, 2), Lumped("res", 3, 1, g.logUniform(1.0, 100.0)),
                             Made("vprb", {3, 0}, " name=v1", openY),
                             seed % 2 == 0 ? Made("vprb", {4, 0}, " name=v4", openY)
                                           : Made("bias", {4, 0}, Param("r", 2e3), biasY)};
    if (g.chance(0.5))
      probes.push_back(lumped(1 + g.pick(4), g.pick(5)));
    c.blocks.push_back(SubBlock("s0", 2, 4, probes));
    const int ports = 1 + g.pick(2);
    std::vector<Line> tie;
    const double ratio = Ratio(g);
    if (g.chance(0.6))
      tie.push_back(Transformer(3, 1, 1, 3, ratio));
    else
      tie.push_back(Nic({1, 3, 3, 1}, g.chance(0.5), ratio, Ratio(g)));
    tie.push_back(g.chance(0.5) ? Instance(c, 0, {1, 3}) : Instance(c, 0, {3, 1}));
    tie.push_back(lumped(ports, g.chance(0.5) ? 0 : 3));
    tie.push_back(seed % 2 == 0 ? Made("vprb", {3, 0}, " name=v2", openY)
                                : Made("bias", {3, 0}, Param("r", 2e3), biasY));
    c.blocks.push_back(SubBlock("s1", ports, 3, tie));
    const int nodes = 4 + g.pick(3), instances = 3 + g.pick(3);
    std::vector<Line> top;
    for (int k = 0; k < instances; ++k) {
      std::vector<int> at;
      for (int p = 0; p < ports; ++p)
        at.push_back(1 + g.pick(nodes));
      top.push_back(Instance(c, 1, at));
    }
    for (int n = 1; n <= nodes; ++n)
      top.push_back(lumped(n, g.chance(0.4) ? 0 : 1 + g.pick(nodes)));
    std::vector<int> outer{1, 2, 3};
    if (g.chance(0.5))
      outer.push_back(4);
    const Circuit circuit = Above(c, OneBlock(top, outer, nodes));
    const std::string report = CompareWhereS(circuit, g.references(static_cast<int>(outer.size())), without);
    if (!report.empty() && ++failed <= 3)
      ADD_FAILURE() << "seed " << seed << ":\n" << Text(circuit) << report;
  }
  EXPECT_EQ(failed, 0);
  EXPECT_LT(without, 12);
}

// ---------------------------------------------------------------------------------------------
// Y, Z, H, G, ABCD and the terminated immittances where ideal parts short or open the ports.

// The form of the relation rows (over the quantities v'_1..v'_n, then i'_1..i'_n) with outputs
// `out` in terms of inputs `in` (every other quantity eliminated): entry (o, k) exists where the
// output is fixed by the inputs alone and input k may vary on its own; its value is then x'_o /
// x'_k. False where a decision falls within the rounding of the truth (a pivot, or what an
// equation left without one says of an input, between 1e-11 and 1e-8 of its equation's size).
bool SolveForm(std::vector<std::vector<Cd>> rows, const std::vector<int> &out, const std::vector<int> &in,
               std::vector<std::optional<Cd>> &entries) {
  constexpr double kZero = 1e-11, kSure = 1e-8;
  const int vars = static_cast<int>(rows.front().size());
  for (std::vector<Cd> &r : rows) {
    double big = 0.0;
    for (const Cd &v : r)
      big = std::max(big, std::abs(v));
    for (Cd &v : r)
      v /= big;
  }
  std::vector<bool> isInput(static_cast<size_t>(vars), false);
  for (int k : in)
    isInput[static_cast<size_t>(k)] = true;
  std::vector<int> pivotRow(static_cast<size_t>(vars), -1);
  std::vector<bool> used(rows.size(), false);
  const auto undecided = [&](double v) { return v > kZero && v < kSure; };
  for (;;) {
    int pr = -1, pc = -1;
    double big = 0.0;
    for (size_t r = 0; r < rows.size(); ++r)
      for (int c = 0; !used[r] && c < vars; ++c)
        if (!isInput[static_cast<size_t>(c)] && pivotRow[static_cast<size_t>(c)] < 0 &&
            std::abs(rows[r][static_cast<size_t>(c)]) > big) {
          big = std::abs(rows[r][static_cast<size_t>(c)]);
          pr = static_cast<int>(r);
          pc = c;
        }
    if (undecided(big))
      return false;
    if (big <= kZero)
      break;
    used[static_cast<size_t>(pr)] = true;
    pivotRow[static_cast<size_t>(pc)] = pr;
    std::vector<Cd> &p = rows[static_cast<size_t>(pr)];
    const Cd inv = 1.0 / p[static_cast<size_t>(pc)];
    for (Cd &v : p)
      v *= inv;
    for (size_t r = 0; r < rows.size(); ++r) {
      if (static_cast<int>(r) == pr)
        continue;
      const Cd m = rows[r][static_cast<size_t>(pc)];
      for (int c = 0; c < vars; ++c)
        rows[r][static_cast<size_t>(c)] -= m * p[static_cast<size_t>(c)];
    }
  }
  entries.assign(out.size() * in.size(), std::nullopt);
  std::vector<bool> free(in.size(), true);
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t k = 0; !used[r] && k < in.size(); ++k) {
      const double v = std::abs(rows[r][static_cast<size_t>(in[k])]);
      if (undecided(v))
        return false;
      if (v >= kSure)
        free[k] = false;
    }
  for (size_t o = 0; o < out.size(); ++o) {
    const int pr = pivotRow[static_cast<size_t>(out[o])];
    if (pr < 0)
      continue;
    bool fixed = true;
    for (int c = 0; c < vars; ++c) {
      const double v = std::abs(rows[static_cast<size_t>(pr)][static_cast<size_t>(c)]);
      if (isInput[static_cast<size_t>(c)] || pivotRow[static_cast<size_t>(c)] >= 0)
        continue;
      if (undecided(v))
        return false;
      fixed = fixed && v < kSure;
    }
    for (size_t k = 0; fixed && k < in.size(); ++k)
      if (free[k])
        entries[o * in.size() + k] = -rows[static_cast<size_t>(pr)][static_cast<size_t>(in[k])];
  }
  return true;
}

// Every entry of a form of a two-port of S at 50 ohms (row-major), in ohms and siemens, by the
// relation (I - S) v' = (I + S) i' over v' = v / sqrt(50) and i' = i sqrt(50): the code's entries
// (i, j) in row order (one for the terminated immittances, the other port in 50 ohms). False where
// the truth cannot decide.
bool FormTruth(const std::vector<Cd> &s, int32_t code, std::vector<std::optional<Cd>> &entries) {
  const double root = std::sqrt(50.0);
  std::vector<std::vector<Cd>> rows(2, std::vector<Cd>(4, 0.0));
  for (int k = 0; k < 2; ++k)
    for (int j = 0; j < 2; ++j) {
      const Cd skj = s[static_cast<size_t>(k * 2 + j)], unit = k == j ? 1.0 : 0.0;
      rows[static_cast<size_t>(k)][static_cast<size_t>(j)] = unit - skj;
      rows[static_cast<size_t>(k)][static_cast<size_t>(2 + j)] = -(unit + skj);
    }
  // Quantities: V1 0, V2 1, I1 2, I2 3; a sign per input (the chain form's -I2).
  std::vector<int> out, in;
  std::vector<double> sign{1.0, 1.0};
  switch (code) {
  case qjeng::kCodeY:
    out = {2, 3}, in = {0, 1};
    break;
  case qjeng::kCodeZ:
    out = {0, 1}, in = {2, 3};
    break;
  case qjeng::kCodeAbcd:
    out = {0, 2}, in = {1, 3}, sign = {1.0, -1.0};
    break;
  case qjeng::kCodeH:
    out = {0, 3}, in = {2, 1};
    break;
  case qjeng::kCodeG:
    out = {2, 1}, in = {0, 3};
    break;
  default: {
    // The other port in 50 ohms: v' + i' = 0 there.
    const bool input = code == qjeng::kCodeZin || code == qjeng::kCodeYin;
    const int port = input ? 0 : 1, other = 1 - port;
    rows.push_back({0.0, 0.0, 0.0, 0.0});
    rows.back()[static_cast<size_t>(other)] = rows.back()[static_cast<size_t>(2 + other)] = 1.0;
    const bool impedance = code == qjeng::kCodeZin || code == qjeng::kCodeZout;
    out = {impedance ? port : 2 + port}, in = {impedance ? 2 + port : port};
  }
  }
  if (!SolveForm(rows, out, in, entries))
    return false;
  const auto unit = [&](int q) { return q < 2 ? root : 1.0 / root; };
  for (size_t o = 0; o < out.size(); ++o)
    for (size_t k = 0; k < in.size(); ++k)
      if (auto &e = entries[o * in.size() + k])
        *e *= unit(out[o]) / unit(in[k]) * sign[k];
  return true;
}

// The distance of a and b seen on the Riemann sphere: near their difference where both are small,
// near that of their reciprocals where both are large (a form's entry near a pole holds the
// precision of S, not of its own size).
double Chordal(Cd a, Cd b) {
  return std::abs(a - b) / (std::sqrt(1.0 + std::norm(a)) * std::sqrt(1.0 + std::norm(b)));
}

// The immittance names and the entries each has.
struct FormName {
  int32_t code;
  const char *name;
  int entries;
};
constexpr std::array<FormName, 9> kForms{{{qjeng::kCodeY, "Y", 4},
                                          {qjeng::kCodeZ, "Z", 4},
                                          {qjeng::kCodeAbcd, "ABCD", 4},
                                          {qjeng::kCodeH, "H", 4},
                                          {qjeng::kCodeG, "G", 4},
                                          {qjeng::kCodeZin, "ZIN", 1},
                                          {qjeng::kCodeZout, "ZOUT", 1},
                                          {qjeng::kCodeYin, "YIN", 1},
                                          {qjeng::kCodeYout, "YOUT", 1}}};

// Every entry of every form of the two-port "t" against the truth at every analysed frequency:
// UNDEFINED (no value) exactly where the truth has none, else within 1e-6 of the value in the
// chordal distance of the entries in units of 50 ohms. Points the truth cannot decide count in `undecided`,
// entries without a value in `absent`.
struct FormCounts {
  int undecided = 0, absent = 0, compared = 0;
};
std::string CompareForms(const Circuit &c, FormCounts &counts) {
  const Network net = Flatten(c);
  EngineRun run = Run(Text(c), c.files);
  if (!run.ok)
    return "the run gave no frequencies\n";
  std::vector<lintest::Asked> asked;
  for (const FormName &f : kForms)
    for (int e = 0; e < f.entries; ++e)
      asked.push_back({f.code, 1 + e / 2, 1 + e % 2});
  std::vector<float> freq = run.freq;
  const auto got = lintest::Responses(qjeng::cGetCktIndex("t"), asked, freq);
  std::string report;
  for (size_t k = 0; k < freq.size(); ++k) {
    std::vector<Cd> s;
    if (!TruthS(net, freq[k], {50.0, 50.0}, s))
      continue;
    size_t slot = 0;
    for (const FormName &f : kForms) {
      std::vector<std::optional<Cd>> want;
      const bool decided = FormTruth(s, f.code, want);
      counts.undecided += decided ? 0 : 1;
      const double scale =
          f.code == qjeng::kCodeZ || f.code == qjeng::kCodeZin || f.code == qjeng::kCodeZout   ? 50.0
          : f.code == qjeng::kCodeY || f.code == qjeng::kCodeYin || f.code == qjeng::kCodeYout ? 0.02
                                                                                               : 1.0;
      for (int e = 0; e < f.entries; ++e, ++slot) {
        if (!decided)
          continue;
        const Cd g = got[k][slot];
        const std::optional<Cd> &w = want[static_cast<size_t>(e)];
        const bool none = !(std::abs(g) < 1e36);
        counts.absent += w ? 0 : 1;
        ++counts.compared;
        if (w ? !none && Chordal(g / scale, *w / scale) <= 1e-6 : none)
          continue;
        std::ostringstream line;
        line.precision(9);
        line << f.name << (f.entries == 4 ? std::to_string(1 + e / 2) + std::to_string(1 + e % 2) : "")
             << " at " << freq[k] << " Hz: ";
        if (none)
          line << "UNDEFINED";
        else
          line << g;
        line << " against ";
        if (w)
          line << *w;
        else
          line << "UNDEFINED";
        report += line.str() + "\n";
      }
    }
  }
  if (!report.empty())
    for (const std::string &m : lintest::Messages())
      report += "  message: " + m + "\n";
  return report;
}

// Two-ports whose ports ideal parts short or open: a converter and a multi-winding transformer
// that short both ports (S = -I: no Y, Z 0), windings that tie the ports together, a winding near
// a short (a milliohm behind it), and 300 random two-ports half of whose elements are degenerate
// ideal parts. Every entry of Y, Z, ABCD, H, G, ZIN, ZOUT, YIN and YOUT is UNDEFINED exactly
// where the nodal analysis says the form has no such entry, and equals its value elsewhere.
TEST(TwoPortForms, UndefinedExactlyWhereIdealPartsLeaveNoForm) {
  std::vector<std::pair<std::string, Circuit>> cases;
  // nic 1 2 0 0 in voltage inversion with k1 = 1 ties port 2 to minus port 1; the three-winding
  // transformer's windings across the ports and from port 1 to port 2 short both.
  cases.push_back({"converter and windings shorting both ports",
                   OneBlock({Nic({1, 2, 0, 0}, true, 1.0, 2.0),
                             MultiWinding({1, 2, 1}, {0, 0, 2}, {1.0, 2.0}), Lumped("res", 1, 0, 75)},
                            {1, 2}, 2)});
  cases.push_back({"windings near a short", OneBlock({MultiWinding({3, 2, 4}, {0, 0, 0}, {1.0, 3.0}),
                                                      Lumped("res", 1, 3, 1e-3), Lumped("res", 4, 0, 100)},
                                                     {1, 2}, 4)});
  cases.push_back({"windings tying the ports", OneBlock({Transformer(1, 2, 2, 1, 2.0)}, {1, 2}, 2)});
  cases.push_back({"a port on ground", OneBlock({Short("sho", 1, 0), Lumped("res", 1, 2, 30)}, {1, 2}, 2)});
  for (auto &[name, c] : cases)
    c.freqs = {1e9, 2.3e9};
  static const std::vector<Drawn> catalogue = DegenerateCatalogue();
  for (uint32_t seed = 9000; seed < 9300; ++seed) {
    Generator g(seed, catalogue);
    cases.emplace_back("seed " + std::to_string(seed), g.make(2));
  }
  FormCounts counts;
  int failed = 0;
  for (const auto &[name, c] : cases) {
    const std::string report = CompareForms(c, counts);
    if (!report.empty() && ++failed <= 3)
      ADD_FAILURE() << name << ":\n" << Text(c) << report;
  }
  EXPECT_EQ(failed, 0);
  EXPECT_LT(counts.undecided, counts.compared / 100);
  EXPECT_GT(counts.absent, 100);
}

} // namespace
