// The n-dimensional Matrix: layout, checked addresses, creation limits, fill, copy and the two
// resizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/msg/message_capture.h"
#include "common/msgkeys.h"
#include "engine/datamgr/matrix/nd_matrix.h"
#include "engine/input/testing/message_fixture.h"

namespace qjeng::dm {
namespace {

namespace mk = common::msgkey;

// Exactly one message was delivered and it is the key's.
bool OnlyReport(const common::MessageCapture &capture, int32_t key) {
  return capture.records().size() == 1 && qjeng::testing::Reported(capture.texts(), key);
}

template <class T, class... I> T &At(Matrix *m, I... i) { return *static_cast<T *>(matrixAt(m, i...)); }

TEST(NdMatrix, FirstIndexRunsFastest) {
  MatrixPtr m = matrixNew(kMatInt, 2, 3);
  ASSERT_TRUE(m);
  EXPECT_EQ(matrixRank(m.get()), 2);
  EXPECT_EQ(matrixExtent(m.get(), 1), 3);
  EXPECT_EQ(matrixType(m.get()), kMatInt);
  auto *base = static_cast<int32_t *>(matrixAt(m.get(), 0, 0));
  EXPECT_EQ(matrixAt(m.get(), 1, 0), base + 1);
  EXPECT_EQ(matrixAt(m.get(), 0, 1), base + 2);
  EXPECT_EQ(matrixAt(m.get(), 1, 2), base + 5);
  const int32_t later[] = {2};
  EXPECT_EQ(matrixVecPtr(m.get(), later), base + 4);
  // New elements read as zeros.
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(base[i], 0);
  MatrixPtr records = matrixNew(kMatRecord5, 4, 2, 3);
  EXPECT_EQ(static_cast<std::byte *>(matrixAt(records.get(), 1, 1, 2)) -
                static_cast<std::byte *>(matrixAt(records.get(), 0, 0, 0)),
            40 * (1 + 4 * (1 + 2 * 2)));
}

TEST(NdMatrix, BadIndicesGiveOneReportAndNoAddress) {
  MatrixPtr m = matrixNew(kMatDouble, 2, 3);
  struct Case {
    int32_t i, j;
  };
  for (const Case c : {Case{2, 0}, Case{0, 3}, Case{-1, 0}, Case{5, -7}}) {
    common::MessageCapture capture;
    EXPECT_EQ(matrixAt(m.get(), c.i, c.j), nullptr);
    EXPECT_TRUE(OnlyReport(capture, mk::kDmMatrixIndex)) << c.i << "," << c.j << "\n" << capture.texts();
    EXPECT_EQ(capture.records().front().context.rfind("matrix:", 0), 0u);
  }
  common::MessageCapture capture;
  EXPECT_EQ(matrixAt(m.get(), 0), nullptr); // too few indices
  EXPECT_EQ(matrixAt(nullptr, 0), nullptr);
  EXPECT_EQ(matrixExtent(m.get(), 2), -1);
  EXPECT_TRUE(qjeng::testing::Reported(capture.texts(), mk::kDmNoMatrix));
}

TEST(NdMatrix, RefusedCreations) {
  struct Case {
    MatrixPtr (*make)();
    int32_t key;
  };
  const Case cases[] = {
      {[] { return matrixNew(8, 3); }, mk::kDmMatrixType},
      {[] { return matrixNew(-1, 3); }, mk::kDmMatrixType},
      {[] { return matrixNew(kMatInt); }, mk::kDmMatrixRank},
      {[] { return matrixNew(kMatInt, 4, -2); }, mk::kDmNoMemory},
      // The product of the extents overflows.
      {[] { return matrixNew(kMatComplexDouble, 1 << 30, 1 << 30, 1 << 30); }, mk::kDmNoMemory},
  };
  for (const Case &c : cases) {
    common::MessageCapture capture;
    EXPECT_EQ(c.make(), nullptr);
    EXPECT_TRUE(OnlyReport(capture, c.key)) << capture.texts();
  }
  // A block past the limit is refused with its size, before any memory is claimed.
  common::MessageCapture capture;
  EXPECT_EQ(matrixNew(kMatDouble, 65536, 65536), nullptr);
  EXPECT_TRUE(qjeng::testing::Reported(capture.texts(), mk::kDmNoMemory));
  EXPECT_TRUE(qjeng::testing::Reported(capture.texts(), mk::kDmNoMemoryKb));
  EXPECT_NE(capture.texts().find("33554432"), std::string::npos) << capture.texts();
}

TEST(NdMatrix, FillSetsEveryComponent) {
  MatrixPtr c = matrixNew(kMatComplexDouble, 3);
  matrixFill(c.get(), 2.5);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(At<std::complex<double>>(c.get(), i), std::complex<double>(2.5, 2.5));
  MatrixPtr n = matrixNew(kMatInt, 2);
  matrixFill(n.get(), -1.7);
  EXPECT_EQ(At<int32_t>(n.get(), 1), -1);
  matrixFill(n.get(), 1e20);
  EXPECT_EQ(At<int32_t>(n.get(), 0), INT32_MAX);
  MatrixPtr f = matrixNew(kMatComplexFloat, 1);
  matrixFill(f.get(), 0.1);
  EXPECT_EQ(At<std::complex<float>>(f.get(), 0), std::complex<float>(0.1f, 0.1f));
  MatrixPtr r = matrixNew(kMatRecord4, 2);
  matrixFill(r.get(), 3.0);
  const auto *d = static_cast<const double *>(matrixAt(r.get(), 1));
  EXPECT_EQ(d[0] + d[1] + d[2] + d[3], 12.0);
  matrixFill(nullptr, 1.0);
}

TEST(NdMatrix, CopyReplacesADifferentTarget) {
  MatrixPtr source = matrixNew(kMatDouble, 3);
  for (int i = 0; i < 3; ++i)
    At<double>(source.get(), i) = i + 0.5;
  MatrixPtr target = matrixNew(kMatDouble, 4);
  matrixCopy(target, source.get());
  ASSERT_TRUE(target);
  EXPECT_EQ(matrixExtent(target.get(), 0), 3);
  EXPECT_EQ(At<double>(target.get(), 2), 2.5);
  MatrixPtr none;
  matrixCopy(none, source.get());
  ASSERT_TRUE(none);
  EXPECT_EQ(At<double>(none.get(), 1), 1.5);
  matrixFree(none);
  EXPECT_FALSE(none);
}

// Fills a table with the value 100 i + j, resizes it and reports whether every element of the
// old shape that the new one holds kept its indices.
template <class Resize> bool KeepsIndices(int32_t e1, int32_t e2, int32_t n1, int32_t n2, Resize resize) {
  MatrixPtr m = matrixNew(kMatInt, e1, e2);
  for (int32_t i = 0; i < e1; ++i)
    for (int32_t j = 0; j < e2; ++j)
      At<int32_t>(m.get(), i, j) = 100 * i + j;
  if (resize(m.get(), n1, n2) != 0)
    return false;
  bool kept = true;
  for (int32_t i = 0; i < std::min(e1, n1); ++i)
    for (int32_t j = 0; j < std::min(e2, n2); ++j)
      kept = kept && At<int32_t>(m.get(), i, j) == 100 * i + j;
  // Elements the old shape did not hold read as zeros.
  for (int32_t i = e1; i < n1; ++i)
    kept = kept && At<int32_t>(m.get(), i, 0) == 0;
  return kept;
}

TEST(NdMatrix, ResizeKeepsBytesAndTheOwnResizeKeepsIndices) {
  const auto bytes = [](Matrix *m, int32_t a, int32_t b) { return matrixResize(m, a, b); };
  const auto indices = [](Matrix *m, int32_t a, int32_t b) { return matrixResizeKeepIndices(m, a, b); };
  EXPECT_TRUE(KeepsIndices(4, 50, 4, 100, bytes));
  EXPECT_FALSE(KeepsIndices(50, 4, 100, 4, bytes));
  EXPECT_TRUE(KeepsIndices(50, 4, 100, 4, indices));
  EXPECT_TRUE(KeepsIndices(50, 4, 20, 7, indices));
  EXPECT_TRUE(KeepsIndices(3, 3, 0, 5, indices));

  MatrixPtr m = matrixNew(kMatInt, 2, 2);
  common::MessageCapture capture;
  EXPECT_EQ(matrixResize(m.get(), 3), -1); // one extent for two dimensions
  EXPECT_EQ(matrixResize(nullptr, 3), -1);
  EXPECT_EQ(matrixResize(m.get(), 1 << 30, 1 << 30), -1);
  EXPECT_EQ(matrixResizeKeepIndices(m.get(), 1 << 30, 1 << 30), -1);
  EXPECT_TRUE(qjeng::testing::Reported(capture.texts(), mk::kDmNoMatrix));
  EXPECT_TRUE(qjeng::testing::Reported(capture.texts(), mk::kDmNoMemoryKb));
  EXPECT_EQ(matrixExtent(m.get(), 0), 2);
  EXPECT_EQ(matrixExtent(m.get(), 1), 2);
}

} // namespace
} // namespace qjeng::dm
