// Port-matrix processing: loading, terminations, ideal-connection merging, device stamps and
// port reductions on the element matrix and the port work matrix.
#include "engine/datamgr/portmat/portmat.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "common/current_element.h"
#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/datamgr/dm_report.h"
#include "engine/network/conv_yza.h"
#include "engine/network/cplx_reduce.h"
#include "engine/network/element_matrix.h"
#include "engine/network/expand.h"
#include "engine/network/matconv.h"
#include "engine/network/matrix_kind.h"
#include "engine/network/port_coding.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

constexpr std::string_view kModule = "portmat";
constexpr double kTieTolerance = 1e-9;
// Both matrices go through the complex elimination.
constexpr int32_t kWithNoise = -1;

PortWorkY gWork;
NodeMap gMap{};

// Refuses a count or node number outside the matrix: reported once per call, ErrFlag 1.
bool Refuse(int32_t line, std::string_view what, int32_t value) {
  dm::DmReport(kModule, line, common::kSevError, mk::kPortDataOutside, std::string(what), value);
  common::SetErrFlag(1);
  return false;
}
bool CountOk(int32_t line, std::string_view what, int32_t n) {
  return n >= 0 && n <= kMatDim ? true : Refuse(line, what, n);
}
bool NodeOk(int32_t line, int32_t node) { return node <= kMatDim ? true : Refuse(line, "node", node); }

// An impedance of less than 1e-18 becomes 1e-18 + 0j in the caller's value.
void FloorImpedance(Cplx &z) {
  if (std::abs(z) < kTermFloor)
    z = Cplx(kTermFloor, 0.0);
}

// +y at (i, i) and (j, j), -y at (i, j) and (j, i); ground (below 1) takes no entry.
void StampBranch(Mat23 &m, int32_t i, int32_t j, Cplx y) {
  if (i >= 1)
    m(i, i) += y;
  if (j >= 1)
    m(j, j) += y;
  if (i >= 1 && j >= 1) {
    m(i, j) -= y;
    m(j, i) -= y;
  }
}

// The node pair of entry `index` of a pair table; false (reported) outside the table or matrix.
bool PairAt(std::span<const int32_t> pairs, int32_t index, int32_t &a, int32_t &b) {
  if (index < 0 || static_cast<size_t>(2 * index + 1) >= pairs.size())
    return Refuse(__LINE__, "port", index + 1);
  a = pairs[static_cast<size_t>(2 * index)];
  b = pairs[static_cast<size_t>(2 * index + 1)];
  return NodeOk(__LINE__, a) && NodeOk(__LINE__, b);
}

bool SplitPairAt(std::span<const int32_t> table, int32_t circuit, int32_t port, int32_t rowLength, int32_t &a,
                 int32_t &b) {
  const int32_t half = rowLength / 2;
  const int64_t first = static_cast<int64_t>(circuit) * rowLength + port;
  if (circuit < 0 || port < 0 || port >= half || first + half >= static_cast<int64_t>(table.size()))
    return Refuse(__LINE__, "port", port + 1);
  a = table[static_cast<size_t>(first)];
  b = table[static_cast<size_t>(first + half)];
  return NodeOk(__LINE__, a) && NodeOk(__LINE__, b);
}

void TermStamp(Mat23 &m, int32_t a, int32_t b, int32_t flag, Cplx &z, double factor) {
  Cplx y;
  if (flag == -1) {
    y = z;
  } else {
    FloorImpedance(z);
    y = 1.0 / z;
  }
  StampBranch(m, a, b, factor * y);
}

void LoadTransposed(Mat23 &to, std::span<const Cplx> matrix, int32_t n) {
  for (int32_t c = 1; c <= n; ++c)
    for (int32_t r = 1; r <= n; ++r)
      to(c, r) = matrix[static_cast<size_t>((r - 1) + (c - 1) * n)];
}

bool MatrixOk(std::span<const Cplx> matrix, int32_t n) {
  if (!CountOk(__LINE__, "matrix order", n))
    return false;
  return matrix.size() >= static_cast<size_t>(n) * static_cast<size_t>(n)
             ? true
             : Refuse(__LINE__, "matrix order", n);
}

// Row and column `from` added into `to` (ground: dropped).
void FoldInto(Mat23 &m, int32_t to, int32_t from, int32_t total) {
  if (to < 1)
    return;
  for (int32_t k = 1; k <= total; ++k)
    m(to, k) += m(from, k);
  for (int32_t k = 1; k <= total; ++k)
    m(k, to) += m(k, from);
}

// Row and column `from` moved into `to`.
void MoveNode(Mat23 &m, int32_t to, int32_t from, int32_t total) {
  for (int32_t k = 1; k <= total; ++k)
    m(to, k) = m(from, k);
  for (int32_t k = 1; k <= total; ++k)
    m(k, to) = m(k, from);
  m(to, to) = m(from, from);
}

void ExchangeNodes(Mat23 &m, int32_t p, int32_t q) {
  if (p == q)
    return;
  for (int32_t k = 1; k <= kMatDim; ++k)
    std::swap(m(p, k), m(q, k));
  for (int32_t k = 1; k <= kMatDim; ++k)
    std::swap(m(k, p), m(k, q));
}

// y(r, c) of an n x n list taken row by row, counted from 1.
Cplx Entry(std::span<const Cplx> y, int32_t n, int32_t r, int32_t c) {
  return y[static_cast<size_t>((r - 1) * n + c - 1)];
}

void Add(Mat23 &m, int32_t i, int32_t j, Cplx v) {
  if (i >= 1 && j >= 1)
    m(i, j) += v;
}

Mat23 Product(const Mat23 &x, const Mat23 &y, int32_t rows, int32_t inner, int32_t cols) {
  Mat23 r{};
  for (int32_t j = 1; j <= cols; ++j)
    for (int32_t k = 1; k <= inner; ++k)
      for (int32_t i = 1; i <= rows; ++i)
        r(i, j) += x(i, k) * y(k, j);
  return r;
}
Mat23 Adjoint(const Mat23 &x, int32_t rows, int32_t cols) {
  Mat23 r{};
  for (int32_t j = 1; j <= cols; ++j)
    for (int32_t i = 1; i <= rows; ++i)
      r(j, i) = std::conj(x(i, j));
  return r;
}

// The port admittance and noise matrices of the nodes positions 1..nd of the element matrix under
// the incidence a (nd x ports). Ports that fix every node voltage (nd = ports) give
// Q = A^-1, Yp = Q Y Q^T; otherwise the nodes are driven by the port currents alone:
// Zp = A^T Y^-1 A, Yp = Zp^-1 and Q = Yp A^T Y^-1. The noise becomes Q C Q^H. False (ErrFlag) when
// an inversion fails.
bool PortAdmittance(ElementMatrix &em, const Mat23 &a, int32_t nd, int32_t ports, bool noise) {
  const Mat23 at = Adjoint(a, nd, ports); // real incidence: the adjoint is the transpose
  Mat23 q{}, yp{};
  common::SetErrFlag(0);
  if (nd == ports) {
    q = a;
    InvYZ(ports, kMatDim, q);
    if (common::errorWords().ErrFlag != 0)
      return false;
    yp = Product(Product(q, em.Y, ports, nd, nd), Adjoint(q, ports, nd), ports, nd, ports);
  } else {
    Mat23 z = em.Y;
    InvYZ(nd, kMatDim, z);
    if (common::errorWords().ErrFlag != 0)
      return false;
    const Mat23 atz = Product(at, z, ports, nd, nd);
    yp = Product(atz, a, ports, nd, ports);
    InvYZ(ports, kMatDim, yp);
    if (common::errorWords().ErrFlag != 0)
      return false;
    q = Product(yp, atz, ports, ports, nd);
  }
  if (noise)
    em.C = Product(Product(q, em.C, ports, nd, nd), Adjoint(q, ports, nd), ports, nd, ports);
  em.Y = yp;
  return true;
}

void StampDevice(Mat23 &m, int32_t circuit, int32_t device, int32_t devicesPerCircuit, int32_t n,
                 int32_t family, std::span<const int32_t> terminals, std::span<const Cplx> y) {
  constexpr int32_t kWords = 5;
  const int64_t at = (static_cast<int64_t>(circuit) * devicesPerCircuit + device) * kWords;
  if (circuit < 0 || device < 0 || at + kWords > static_cast<int64_t>(terminals.size())) {
    Refuse(__LINE__, "device", device + 1);
    return;
  }
  if (n < 1 || n > kMatDim) {
    Refuse(__LINE__, "device ports", n);
    return;
  }
  const auto need = static_cast<size_t>(std::max(n * n, IsThermalFamily(family) ? 2 * n + 3 : 0));
  if (y.size() < need) {
    Refuse(__LINE__, "device block", static_cast<int32_t>(need));
    return;
  }
  const auto word = [&](int32_t k) { return terminals[static_cast<size_t>(at + k)]; };
  const int32_t a = word(0), b = word(1), e = word(2), c = word(3), d = word(4);
  for (int32_t k = 0; k < kWords; ++k)
    if (!NodeOk(__LINE__, word(k)))
      return;
  if (n == 1) {
    StampBranch(m, a, b, y[0]);
  } else {
    const Cplx y11 = Entry(y, n, 1, 1), y12 = Entry(y, n, 1, 2);
    const Cplx y21 = Entry(y, n, 2, 1), y22 = Entry(y, n, 2, 2);
    Add(m, a, a, y11);
    Add(m, a, b, y12);
    Add(m, b, a, y21);
    Add(m, b, b, y22);
    Add(m, a, e, -(y11 + y12));
    Add(m, e, a, -(y11 + y21));
    Add(m, b, e, -(y21 + y22));
    Add(m, e, b, -(y12 + y22));
    Add(m, e, e, y11 + y12 + y21 + y22);
    if (n == 3 && IsThreePortFamily(family)) {
      const Cplx y13 = Entry(y, 3, 1, 3), y23 = Entry(y, 3, 2, 3), y31 = Entry(y, 3, 3, 1);
      const Cplx y32 = Entry(y, 3, 3, 2), y33 = Entry(y, 3, 3, 3);
      Add(m, a, c, y13);
      Add(m, c, a, y31);
      Add(m, b, c, y23);
      Add(m, c, b, y32);
      Add(m, c, c, y33);
      Add(m, c, e, -(y31 + y32 + y33));
      Add(m, e, c, -(y13 + y23 + y33));
      Add(m, a, e, -y13);
      Add(m, e, a, -y31);
      Add(m, b, e, -y23);
      Add(m, e, b, -y32);
      Add(m, e, e, y13 + y23 + y31 + y32 + y33);
    }
  }
  if (IsThermalFamily(family))
    StampBranch(m, c, d, y[static_cast<size_t>(2 * n + 2)]);
}

} // namespace

PortWorkY &portWorkY() { return gWork; }
NodeMap &nodeMap() { return gMap; }

void LoadPortYS(int32_t kind, std::span<const Cplx> matrix, int32_t n) {
  common::SetErrFlag(0);
  common::SetRtn(" UNKNOWN");
  if (!MatrixOk(matrix, n))
    return;
  gWork.kind = kind >= kKindPortReduced ? kind : 0;
  gWork.nTerm = n;
  for (int32_t c = 1; c <= n; ++c)
    for (int32_t r = 1; r <= n; ++r) {
      const Cplx v = matrix[static_cast<size_t>((r - 1) + (c - 1) * n)];
      gWork(c, r) = CplxF(static_cast<float>(v.real()), static_cast<float>(v.imag()));
    }
}

void LoadPortY(int32_t kind, std::span<const Cplx> matrix, int32_t n) {
  common::SetErrFlag(0);
  common::SetRtn(" UNKNOWN");
  if (!MatrixOk(matrix, n))
    return;
  ElementMatrix &em = elementMatrix();
  em.kind = kind >= kKindPortReduced ? kind : 0;
  em.nTerm = n;
  LoadTransposed(em.Y, matrix, n);
}

void LoadPortN(std::span<const Cplx> matrix, int32_t n) {
  if (MatrixOk(matrix, n))
    LoadTransposed(elementMatrix().C, matrix, n);
}

void ElemToPortYS(int32_t n) {
  if (!CountOk(__LINE__, "matrix order", n))
    return;
  const ElementMatrix &em = elementMatrix();
  for (int32_t j = 1; j <= n; ++j)
    for (int32_t i = 1; i <= n; ++i)
      gWork(i, j) = CplxF(static_cast<float>(em.Y(i, j).real()), static_cast<float>(em.Y(i, j).imag()));
}

Cplx PortYSAt(int32_t i, int32_t j) {
  if (i < 1 || j < 1 || i > kMatDim || j > kMatDim)
    return {};
  const CplxF v = gWork(i, j);
  return {v.real(), v.imag()};
}

int32_t ConvPortY(int32_t targetKind, int32_t sourceKind, int32_t n, std::span<const Cplx> terms) {
  if (!CountOk(__LINE__, "matrix order", n) || terms.size() < static_cast<size_t>(n)) {
    common::SetErrFlag(1);
    return common::errorWords().ErrFlag;
  }
  int32_t from = gWork.kind != 0 ? gWork.kind : sourceKind;
  for (int32_t i = 0; i < n; ++i)
    gWork.terms[static_cast<size_t>(i)] = CplxF(static_cast<float>(terms[static_cast<size_t>(i)].real()),
                                                static_cast<float>(terms[static_cast<size_t>(i)].imag()));
  common::TwoPortWork &tw = twoPortWork();
  for (size_t i = 0; i < tw.z.size() && i < static_cast<size_t>(n); ++i)
    tw.z[i] = gWork.terms[i];
  int32_t to = targetKind;
  MatConv(from, to, n, kMatDim, gWork.m, std::span<const CplxF>(gWork.terms).first(static_cast<size_t>(n)));
  if (common::errorWords().ErrFlag == 0)
    gWork.kind = to >= kKindPortReduced ? to : 0;
  return common::errorWords().ErrFlag;
}

void AddTermY(int32_t circuit, int32_t port, int32_t portsPerCircuit, std::span<const int32_t> pairs,
              int32_t flag, Cplx &z) {
  int32_t a = 0, b = 0;
  if (PairAt(pairs, circuit * portsPerCircuit + port, a, b))
    TermStamp(elementMatrix().Y, a, b, flag, z, 1.0);
}

void AddTermYS(int32_t circuit, int32_t port, int32_t portsPerCircuit, std::span<const int32_t> pairs,
               int32_t flag, Cplx &z, double factor) {
  int32_t a = 0, b = 0;
  if (PairAt(pairs, circuit * portsPerCircuit + port, a, b))
    TermStamp(elementMatrix().C, a, b, flag, z, factor);
}

void AddTermYP(int32_t circuit, int32_t port, int32_t rowLength, std::span<const int32_t> table, Cplx &z) {
  int32_t a = 0, b = 0;
  if (SplitPairAt(table, circuit, port, rowLength, a, b))
    TermStamp(elementMatrix().Y, a, b, 0, z, 1.0);
}

void AddTermNP(int32_t circuit, int32_t port, int32_t rowLength, std::span<const int32_t> table, Cplx &z,
               double temperature) {
  int32_t a = 0, b = 0;
  if (!SplitPairAt(table, circuit, port, rowLength, a, b))
    return;
  FloorImpedance(z);
  StampBranch(elementMatrix().C, a, b, Cplx(temperature * (1.0 / z).real(), 0.0));
}

void ShortNodes(int32_t circuit, int32_t portIndex, int32_t portNumber, int32_t portsPerCircuit, int32_t &v,
                int32_t limit, int32_t w, int32_t noise, std::span<const int32_t> pairs) {
  if (!CountOk(__LINE__, "node count", v) || !CountOk(__LINE__, "node count", v + w) || w < 0)
    return;
  ElementMatrix &em = elementMatrix();
  const int32_t total = v + w;
  if (portNumber <= 1) {
    for (int32_t k = 0; k < kMatDim; ++k)
      gMap[static_cast<size_t>(k)] = k + 1;
    for (int32_t p = v + 1; p <= total; ++p)
      for (int32_t m = 1; m <= v; ++m) {
        if (std::abs(em.Y(p, m)) < kTieTolerance)
          continue;
        for (int32_t h = m + 1; h <= v; ++h) {
          if (std::abs(em.Y(p, h) + em.Y(p, m)) >= kTieTolerance)
            continue;
          const int32_t lo = std::min(gMap[static_cast<size_t>(m - 1)], gMap[static_cast<size_t>(h - 1)]);
          const int32_t hi = std::max(gMap[static_cast<size_t>(m - 1)], gMap[static_cast<size_t>(h - 1)]);
          for (int32_t k = 0; k < v; ++k)
            if (gMap[static_cast<size_t>(k)] == hi)
              gMap[static_cast<size_t>(k)] = lo;
          break;
        }
      }
  }
  int32_t a = 0, b = 0;
  if (!PairAt(pairs, circuit * portsPerCircuit + portIndex, a, b))
    return;
  const auto mapped = [](int32_t node) { return node >= 1 ? gMap[static_cast<size_t>(node - 1)] : 0; };
  int32_t n1 = mapped(a), n2 = mapped(b);
  if (n1 == n2)
    return;
  if (n1 > limit || n2 > limit) {
    const int32_t hi = std::max(n1, n2), lo = std::min(n1, n2);
    FoldInto(em.Y, lo, hi, total);
    if (noise != 0)
      FoldInto(em.C, lo, hi, total);
    if (hi < total) {
      MoveNode(em.Y, hi, total, total);
      if (noise != 0)
        MoveNode(em.C, hi, total, total);
    }
    for (int32_t k = 0; k < total; ++k) {
      int32_t &e = gMap[static_cast<size_t>(k)];
      if (e == hi)
        e = lo;
      else if (e == total)
        e = hi;
    }
    --v;
    return;
  }
  StampBranch(em.Y, n1, n2, Cplx(kShortConductance, 0.0));
  if (noise != 0)
    StampBranch(em.C, n1, n2, Cplx(kShortConductance, 0.0));
}

void StampDevY(int32_t circuit, int32_t device, int32_t devicesPerCircuit, int32_t n, int32_t family,
               std::span<const int32_t> terminals, std::span<const Cplx> y) {
  StampDevice(elementMatrix().Y, circuit, device, devicesPerCircuit, n, family, terminals, y);
}

void StampDevN(int32_t circuit, int32_t device, int32_t devicesPerCircuit, int32_t n, int32_t family,
               std::span<const int32_t> terminals, std::span<const Cplx> y) {
  StampDevice(elementMatrix().C, circuit, device, devicesPerCircuit, n, family, terminals, y);
}

void PortYRed(int32_t mode, int32_t nTerm, int32_t &added) {
  added = 0;
  if (nTerm < 1 || !CountOk(__LINE__, "terminal count", nTerm))
    return;
  elementMatrix().nTerm = nTerm;
  ReduElm(mode, added);
}

void SwapPorts(int32_t n, int32_t p, int32_t q) {
  if (p < 1 || q < 1 || p > n || q > n || !CountOk(__LINE__, "port count", n))
    return;
  ElementMatrix &em = elementMatrix();
  ExchangeNodes(em.Y, p, q);
  ExchangeNodes(em.C, p, q);
}

void TwoPortOf(int32_t n, int32_t a, int32_t b, std::span<Cplx> impedances, double noiseFactor,
               int32_t noise) {
  if (!CountOk(__LINE__, "port count", n) || n < 2 || a < 1 || b < 1 || a > n || b > n || a == b ||
      impedances.size() < static_cast<size_t>(n)) {
    Refuse(__LINE__, "port count", n);
    return;
  }
  ElementMatrix &em = elementMatrix();
  for (int32_t p = 1; p <= n; ++p) {
    if (p == a || p == b)
      continue;
    Cplx &z = impedances[static_cast<size_t>(p - 1)];
    FloorImpedance(z);
    em.Y(p, p) += 1.0 / z;
    if (noise != 0)
      em.C(p, p) += noiseFactor / z;
  }
  // a to position 1, then b (wherever the first exchange left it) to position 2.
  SwapPorts(n, 1, a);
  const int32_t bNow = b == 1 ? a : b;
  SwapPorts(n, 2, bNow);
  int32_t order = n;
  CplxReduce(em.Y.a, em.C.a, kMatDim, order, 2, noise != 0 ? kWithNoise : 0);
  em.nTerm = 2;
}

int32_t ReducePorts(int32_t &kept, int32_t n, int32_t circuit, int32_t portsPerCircuit, int32_t reorder,
                    int32_t deviceCount, const PortNodeTables &tables, int32_t &nodeCount, int32_t noise,
                    int32_t refPort, int32_t secondPort) {
  common::SetErrFlag(0);
  const int32_t total = nodeCount + deviceCount;
  if (!CountOk(__LINE__, "port count", n) || n < 1 || !CountOk(__LINE__, "node count", total) ||
      n > portsPerCircuit || circuit < 0)
    return 0;
  const int64_t row = static_cast<int64_t>(circuit) * 2 * portsPerCircuit;
  if (row + 2 * n > static_cast<int64_t>(tables.split.size())) {
    Refuse(__LINE__, "port", n);
    return 0;
  }
  // The ports that remain: all n, or the reference port and the second port.
  std::vector<int32_t> pairs;
  const bool two = reorder >= 1 && refPort != secondPort;
  if (two) {
    if (refPort < 1 || secondPort < 1 || refPort > n || secondPort > n ||
        row + 2 * n > static_cast<int64_t>(tables.pairs.size())) {
      Refuse(__LINE__, "port", std::max(refPort, secondPort));
      return 0;
    }
    for (int32_t p : {refPort, secondPort}) {
      pairs.push_back(tables.pairs[static_cast<size_t>(row + 2 * (p - 1))]);
      pairs.push_back(tables.pairs[static_cast<size_t>(row + 2 * (p - 1) + 1)]);
    }
  } else {
    for (int32_t k = 0; k < n; ++k) {
      pairs.push_back(tables.split[static_cast<size_t>(row + k)]);
      pairs.push_back(tables.split[static_cast<size_t>(row + n + k)]);
    }
  }
  const int32_t ports = static_cast<int32_t>(pairs.size() / 2);
  for (int32_t node : pairs)
    if (node > total) {
      Refuse(__LINE__, "node", node);
      return 0;
    }
  common::CurrentElement &ce = common::currentElement();
  for (size_t k = 0; k < pairs.size() && k < ce.ElmPairs.size(); ++k)
    ce.ElmPairs[k] = pairs[k];
  ElementMatrix &em = elementMatrix();
  em.nTerm = ports;
  // OrderPorts: the distinct port nodes move to the leading positions, in coding order.
  PortCoding coding;
  CodePorts(pairs, ports, coding);
  if (common::errorWords().ErrFlag != 0)
    return 0;
  std::array<int32_t, kMatDim + 1> at{}; // node -> position
  for (int32_t k = 1; k <= kMatDim; ++k)
    at[static_cast<size_t>(k)] = k;
  for (int32_t k = 1; k <= coding.nd; ++k) {
    const int32_t node = coding.nodes[static_cast<size_t>(k - 1)];
    const int32_t from = at[static_cast<size_t>(node)];
    if (from == k)
      continue;
    ExchangeNodes(em.Y, k, from);
    ExchangeNodes(em.C, k, from);
    const auto other = std::find(at.begin() + 1, at.end(), k);
    *other = from;
    at[static_cast<size_t>(node)] = k;
  }
  kept = coding.nd;
  int32_t order = total;
  if (total > kept)
    CplxReduce(em.Y.a, em.C.a, kMatDim, order, kept, noise != 0 ? kWithNoise : 0);
  const int32_t eliminated = total - order;
  nodeCount = eliminated;
  // The port matrices over the kept positions: A is the position-by-port incidence (+1 first
  // node, -1 second), port currents enter as A I and port voltages are A^T V.
  Mat23 a{};
  for (int32_t port = 1; port <= ports; ++port) {
    const int32_t p = pairs[static_cast<size_t>(2 * (port - 1))],
                  q = pairs[static_cast<size_t>(2 * port - 1)];
    if (p >= 1)
      a(at[static_cast<size_t>(p)], port) += 1.0;
    if (q >= 1)
      a(at[static_cast<size_t>(q)], port) -= 1.0;
  }
  if (!PortAdmittance(em, a, kept, ports, noise != 0))
    return 0;
  em.kind = eliminated == 0 ? 0 : eliminated + (kKindPortReduced - 1);
  return em.kind == 0 ? kKindY : em.kind;
}

} // namespace qjeng
