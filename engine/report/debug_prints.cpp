// The solver's debug prints on the report unit: the Newton Jacobian and real and complex matrices
// (column-major), numbers in E13.4.
#include <algorithm>
#include <complex>
#include <string>
#include <vector>

#include "engine/report/hb_report.h"
#include "engine/report/report_lines.h"

namespace qjeng {

namespace {

constexpr int32_t kPerLine = 10;          // numbers of one line
constexpr int32_t kWideColumns = 100;     // columns of one row in the wide layout
constexpr int32_t kNumbersPerComplex = 2; // a complex value prints as its real and imaginary part

void emptyLines(int32_t count) {
  for (int32_t i = 0; i < count; ++i)
    putReport("");
}

// One line of numbers in E13.4 after a blank (an empty line for none).
void numberLine(std::span<const double> numbers) {
  if (numbers.empty()) {
    putReport("");
    return;
  }
  std::vector<common::FmtArg> items(numbers.begin(), numbers.end());
  putRecord("(1X," + std::to_string(numbers.size()) + "E13.4)", items);
}

// True when rows x columns with leading dimension ld lie inside `size` elements.
bool fits(std::string_view title, int64_t size, int32_t ld, int32_t rows, int32_t columns) {
  if (rows < 0 || columns < 0 || rows > ld) {
    reportCountBeyond(title, "the row count", rows, std::max(ld, 0));
    return false;
  }
  if (static_cast<int64_t>(ld) * columns > size) {
    reportCountBeyond(title, "the column count", columns, ld > 0 ? size / ld : 0);
    return false;
  }
  return true;
}

// The matrix in either layout: `width` numbers per column (1 real, 2 complex); number(i, j, p)
// gives part p of element (i, j), 0-based.
template <typename Number>
void printMatrix(std::string_view title, int32_t set, int32_t rows, int32_t columns, int32_t mode,
                 int32_t width, Number number) {
  emptyLines(3);
  putRecord("(1X,A,5X,'SET NUMBER ',I4)", {title, set});
  const int32_t perGroup = kPerLine / width;
  auto row = [&](int32_t i, int32_t first, int32_t last) {
    std::vector<double> values;
    for (int32_t j = first; j < last; ++j)
      for (int32_t p = 0; p < width; ++p)
        values.push_back(number(i, j, p));
    numberLine(values);
  };
  if (mode >= 1) {
    for (int32_t i = 0; i < rows; ++i)
      row(i, 0, std::min(columns, kWideColumns));
  } else {
    const int32_t groups = (columns + perGroup - 1) / perGroup;
    for (int32_t g = 0; g < groups; ++g) {
      putRecord("(/,1X,'GROUP #',I4)", {g + 1});
      for (int32_t i = 0; i < rows; ++i)
        row(i, g * perGroup, std::min(columns, (g + 1) * perGroup));
    }
  }
  emptyLines(2);
}

} // namespace

void PrJacobian(std::span<const double> values, int32_t n) {
  emptyLines(3);
  putReport(" NEWTON: JACOBIAN");
  if (n < 0 || static_cast<size_t>(n) > values.size()) {
    reportCountBeyond("NEWTON: JACOBIAN", "the value count", n, static_cast<int64_t>(values.size()));
    return;
  }
  const std::span<const double> v = values.first(static_cast<size_t>(n));
  size_t k = 0;
  for (; k + kPerLine <= v.size(); k += kPerLine)
    numberLine(v.subspan(k, kPerLine));
  numberLine(v.subspan(k));
  emptyLines(2);
}

void PrRMat(std::string_view title, int32_t set, std::span<const double> a, int32_t ld, int32_t rows,
            int32_t columns, int32_t mode) {
  if (!fits(title, static_cast<int64_t>(a.size()), ld, rows, columns))
    return;
  printMatrix(title, set, rows, columns, mode, 1, [&](int32_t i, int32_t j, int32_t) {
    return a[static_cast<size_t>(j) * static_cast<size_t>(ld) + static_cast<size_t>(i)];
  });
}

void PrCMat(std::string_view title, int32_t set, std::span<const std::complex<double>> a, int32_t ld,
            int32_t rows, int32_t columns, int32_t mode) {
  if (!fits(title, static_cast<int64_t>(a.size()), ld, rows, columns))
    return;
  printMatrix(title, set, rows, columns, mode, kNumbersPerComplex, [&](int32_t i, int32_t j, int32_t p) {
    const std::complex<double> z =
        a[static_cast<size_t>(j) * static_cast<size_t>(ld) + static_cast<size_t>(i)];
    return p == 0 ? z.real() : z.imag();
  });
}

} // namespace qjeng
