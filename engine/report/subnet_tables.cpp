// The impedance and admittance matrices of the linear subnetwork at the device ports, one row per
// frequency with the elements row by row.
#include <algorithm>
#include <complex>
#include <string>
#include <vector>

#include "common/linalg/invgj.h"
#include "engine/core/seams/report.h"
#include "engine/report/hb_report.h"
#include "engine/report/report_lines.h"
#include "engine/report/state_tables.h"

namespace qjeng {

namespace {

using cplx = std::complex<double>;
using Items = std::vector<common::FmtArg>;

// The value the inversions leave in inv when a stop was requested. PrLinSubY hands it on unchanged
// as its status.
constexpr int32_t kStopRequested = 1501;
constexpr double kGhzPerHz = 1e-9;
// Matrix elements on one printed line. The counts 3 and 6 in the row layouts and the 3A40 of the
// column labels must agree with it.
constexpr int32_t kValuesPerLine = 3;
// The row layouts; the four blanks before the continuation group take the repeat count.
constexpr std::string_view kDcRow = "(/,1X,F11.6,3(E20.6,20X),    (/,12X,3(E20.6,20X)))";
constexpr std::string_view kRfRow = "(/,1X,F11.6,6E20.6,    (/,12X,6E20.6))";
constexpr std::string_view kOhmLabel = "      REAL PART(OHM)     IMAG. PART(OHM)";
constexpr std::string_view kSieLabel = "      REAL PART(SIE)     IMAG. PART(SIE)";
constexpr std::string_view kSubnetTitle = "SUBNETWORK AT THE DEVICE PORTS, PRINTED ROWWISE";

// Writes c, four characters wide, into the blanks after the comma: c = 2 turns ",    (" into ",
// 2(". The layout must contain that pattern, since the position found is used as it stands.
std::string withRepeat(std::string_view layout, int32_t c) {
  std::string s(layout);
  const size_t slot = s.find(",    (");
  s.replace(slot + 1, 4, common::fmtI(c, 4));
  return s;
}

void tableHeading(std::string_view first) {
  putHeading(131, 28, std::string(first) + std::string(kSubnetTitle));
}

void labels(std::string_view label, int32_t n) {
  Items items(static_cast<size_t>(n > 1 ? kValuesPerLine : 1), label);
  putRecord("(/,2X,'FREQ.(GHZ)',3A40)", items);
}

// A row: the frequency and the n x n elements of the column-major matrix m (order n) row by row.
void dcRow(const std::string &layout, const std::vector<double> &m, int32_t n) {
  Items items{0.0};
  // The row index i is the outer loop, which turns column-major storage into row order: for n = 2
  // the elements are taken as 0, 2, 1, 3.
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j)
      items.emplace_back(m[static_cast<size_t>(j * n + i)]);
  putRecord(layout, items);
}

void rfRow(const std::string &layout, double ghz, const std::vector<cplx> &m, int32_t n) {
  Items items{ghz};
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j) {
      const cplx z = m[static_cast<size_t>(j * n + i)];
      items.emplace_back(z.real());
      items.emplace_back(z.imag());
    }
  putRecord(layout, items);
}

// The leading n x n block of a matrix with leading dimension ld, as a matrix of order n.
template <typename T> std::vector<T> block(std::span<const T> a, size_t offset, int32_t ld, int32_t n) {
  // With ld = 3 and n = 2, element (2, 2) moves from offset + 4 to index 3. The caller must have
  // checked that ld >= n and that the source holds the whole block.
  std::vector<T> m(static_cast<size_t>(n * n));
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = 0; i < n; ++i)
      m[static_cast<size_t>(j * n + i)] = a[offset + static_cast<size_t>(j * ld + i)];
  return m;
}

} // namespace

// Checks the sizes before the first heading, so a refused call prints no part of a table. The
// impedances are inverses of the admittance blocks; the admittance table reads its blocks from
// subnet again and so does not depend on the copies handed to the inversions.
void PrLinSubY(const SubnetMatrices &subnet, int32_t &status) {
  status = 0;
  HbResultsInput in;
  HbResultsView(in);
  status = checkReportView(in, "subnetwork matrix");
  if (status != 0)
    return;
  const int32_t n = static_cast<int32_t>(in.devicePortV.size());
  const int32_t ld = subnet.ld;
  if (n < 1)
    return;
  // Clamping at 0 keeps a negative ld from turning into a huge unsigned size.
  const size_t square = static_cast<size_t>(std::max(ld, 0)) * static_cast<size_t>(std::max(ld, 0));
  if (ld < n) {
    status = reportCountBeyond("subnetwork matrix", "the device-port count", n, std::max(ld, 0));
    return;
  }
  if (subnet.Y0.size() < square) {
    status = reportCountBeyond("subnetwork matrix", "the DC matrix's order", ld,
                               static_cast<int64_t>(subnet.Y0.size()));
    return;
  }
  for (int32_t k = 1; k <= in.lines; ++k) {
    // Positions count from 1: matrix l takes the elements (l - 1) * square to l * square - 1, so Y
    // must hold at least l * square values.
    const int64_t l = in.linePositions[static_cast<size_t>(k - 1)];
    if (l < 1 || static_cast<size_t>(l) * square > subnet.Y.size()) {
      status = reportCountBeyond("subnetwork matrix", "a line index", l,
                                 static_cast<int64_t>(subnet.Y.size() / std::max<size_t>(square, 1)));
      return;
    }
  }
  // The lines needed after the first three elements, rounded up: n = 3 gives 8 / 3 = 2 and n = 12
  // gives 143 / 3 = 47. One port would give 0, so it takes 1 to keep the repeat count valid; its
  // row has no items left for that group.
  const int32_t c = n == 1 ? 1 : (n * n - kValuesPerLine + kValuesPerLine - 1) / kValuesPerLine;
  const std::string dcLayout = withRepeat(kDcRow, c), rfLayout = withRepeat(kRfRow, c);
  auto lineMatrix = [&](int32_t k) {
    const size_t l = static_cast<size_t>(in.linePositions[static_cast<size_t>(k - 1)]);
    return block(subnet.Y, (l - 1) * square, ld, n);
  };
  auto ghz = [&](int32_t k) { return in.frequencies[static_cast<size_t>(k - 1)] * kGhzPerHz; };

  tableHeading("IMPEDANCE MATRIX OF THE LINEAR ");
  std::vector<double> y0 = block(subnet.Y0, 0, ld, n), z0(y0.size());
  int32_t inv = 0;
  common::DInvGJ(y0, z0, n, n, inv);
  if (inv == kStopRequested) {
    status = kStopRequested;
    return;
  }
  // A singular DC matrix loses only its own row: the message comes before the labels, and the R.F.
  // rows still follow.
  if (inv == common::kInvSingular) {
    putRecord("(/,2X,'THE MATRIX DOES NOT EXIST AT D.C.')");
    labels(kOhmLabel, n);
  } else {
    labels(kOhmLabel, n);
    dcRow(dcLayout, z0, n);
  }
  for (int32_t k = 1; k <= in.lines; ++k) {
    std::vector<cplx> y = lineMatrix(k), z(y.size());
    common::ZInvGJ(y, z, n, n, inv);
    if (inv == kStopRequested) {
      status = kStopRequested;
      return;
    }
    // The first singular line ends the impedance rows, later lines included; the admittance table
    // below is still printed in full.
    if (inv == common::kInvSingular) {
      putRecord("(/,2X,'THE MATRIX DOES NOT EXIST AT R.F.')");
      break;
    }
    rfRow(rfLayout, ghz(k), z, n);
  }

  tableHeading("ADMITTANCE MATRIX OF THE LINEAR ");
  labels(kSieLabel, n);
  dcRow(dcLayout, block(subnet.Y0, 0, ld, n), n);
  for (int32_t k = 1; k <= in.lines; ++k)
    rfRow(rfLayout, ghz(k), lineMatrix(k), n);
}

} // namespace qjeng
