// The n-dimensional Matrix.
#include "engine/datamgr/matrix/nd_matrix.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string_view>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/datamgr/dm_report.h"

namespace qjeng::dm {

namespace {

namespace mk = common::msgkey;

constexpr std::string_view kModule = "matrix";
constexpr size_t kBytesPerKilobyte = 1024;

enum class Component { kInt, kFloat, kDouble };
struct ElementKind {
  size_t bytes;
  size_t components;
  Component component; // the type of each component
};
constexpr ElementKind kElements[] = {{4, 1, Component::kInt},     {4, 1, Component::kFloat},
                                     {8, 1, Component::kDouble},  {8, 2, Component::kFloat},
                                     {16, 2, Component::kDouble}, {24, 3, Component::kDouble},
                                     {40, 5, Component::kDouble}, {32, 4, Component::kDouble}};

bool KnownType(int32_t type) { return type >= 0 && type < static_cast<int32_t>(std::size(kElements)); }

template <class... A> void Report(int32_t line, int32_t key, const A &...args) {
  DmReport(kModule, line, common::kSevError, key, args...);
}

// Elements of the extents; none for a negative extent or a product past size_t.
std::optional<size_t> ElementCount(std::span<const int32_t> extents) {
  size_t n = 1;
  for (int32_t e : extents) {
    if (e < 0)
      return std::nullopt;
    if (e != 0 && n > std::numeric_limits<size_t>::max() / static_cast<size_t>(e))
      return std::nullopt;
    n *= static_cast<size_t>(e);
  }
  return n;
}

// The block size of the type and extents, or none after reporting that it cannot be had.
std::optional<size_t> BlockBytes(int32_t type, std::span<const int32_t> extents, int32_t line) {
  const std::optional<size_t> n = ElementCount(extents);
  const size_t size = matrixElementSize(type);
  if (!n || *n > std::numeric_limits<size_t>::max() / size) {
    Report(line, mk::kDmNoMemory);
    return std::nullopt;
  }
  if (*n * size > kMatrixMaxBytes) {
    Report(line, mk::kDmNoMemory);
    Report(line, mk::kDmNoMemoryKb, static_cast<int64_t>(*n * size / kBytesPerKilobyte));
    return std::nullopt;
  }
  return *n * size;
}

// A zero-filled block for the type and extents (at least one byte), or none after reporting that
// it cannot be had.
std::optional<std::vector<std::byte>> NewBlock(int32_t type, std::span<const int32_t> extents, int32_t line) {
  const std::optional<size_t> bytes = BlockBytes(type, extents, line);
  if (!bytes)
    return std::nullopt;
  try {
    return std::vector<std::byte>(std::max<size_t>(*bytes, 1));
  } catch (const std::bad_alloc &) {
    Report(line, mk::kDmNoMemory);
    Report(line, mk::kDmNoMemoryKb, static_cast<int64_t>(*bytes / kBytesPerKilobyte));
    return std::nullopt;
  }
}

// Checks a resize request: the matrix and as many extents as it has dimensions.
bool ResizeRequest(const Matrix *matrix, std::span<const int32_t> extents, int32_t line) {
  if (matrix == nullptr) {
    Report(line, mk::kDmNoMatrix);
    return false;
  }
  if (!KnownType(matrix->type)) {
    Report(line, mk::kDmMatrixType, matrix->type);
    return false;
  }
  if (extents.size() != matrix->extents.size()) {
    Report(line, mk::kDmMatrixRank, static_cast<int64_t>(extents.size()));
    return false;
  }
  return true;
}

template <class T> void PutComponents(std::byte *at, size_t components, T value) {
  for (size_t c = 0; c < components; ++c)
    std::memcpy(at + c * sizeof(T), &value, sizeof(T));
}

int32_t TruncatedInt(double value) {
  if (std::isnan(value))
    return 0;
  const double t = std::trunc(value);
  return static_cast<int32_t>(std::clamp(t, static_cast<double>(std::numeric_limits<int32_t>::min()),
                                         static_cast<double>(std::numeric_limits<int32_t>::max())));
}

} // namespace

size_t matrixElementSize(int32_t type) { return KnownType(type) ? kElements[type].bytes : 0; }

MatrixPtr matrixCreate(int32_t type, std::span<const int32_t> extents) {
  if (!KnownType(type)) {
    Report(__LINE__, mk::kDmMatrixType, type);
    return nullptr;
  }
  if (extents.empty()) {
    Report(__LINE__, mk::kDmMatrixRank, 0);
    return nullptr;
  }
  std::optional<std::vector<std::byte>> block = NewBlock(type, extents, __LINE__);
  if (!block)
    return nullptr;
  auto m = std::make_unique<Matrix>();
  m->type = type;
  m->extents.assign(extents.begin(), extents.end());
  m->data = std::move(*block);
  return m;
}

void matrixFree(MatrixPtr &matrix) { matrix.reset(); }

int32_t matrixResize(Matrix *matrix, std::span<const int32_t> extents) {
  if (!ResizeRequest(matrix, extents, __LINE__))
    return -1;
  std::optional<std::vector<std::byte>> block = NewBlock(matrix->type, extents, __LINE__);
  if (!block)
    return -1;
  std::memcpy(block->data(), matrix->data.data(), std::min(block->size(), matrix->data.size()));
  matrix->data = std::move(*block);
  matrix->extents.assign(extents.begin(), extents.end());
  return 0;
}

int32_t matrixResizeKeepIndices(Matrix *matrix, std::span<const int32_t> extents) {
  if (!ResizeRequest(matrix, extents, __LINE__))
    return -1;
  std::optional<std::vector<std::byte>> block = NewBlock(matrix->type, extents, __LINE__);
  if (!block)
    return -1;
  // Column by column: the first index runs within a column, the others step like an odometer
  // over the indices both shapes hold.
  const std::vector<int32_t> &old = matrix->extents;
  const size_t rank = old.size();
  std::vector<int32_t> common(rank);
  for (size_t d = 0; d < rank; ++d)
    common[d] = std::min(old[d], extents[d]);
  const bool any = std::all_of(common.begin(), common.end(), [](int32_t e) { return e > 0; });
  const size_t size = matrixElementSize(matrix->type);
  std::vector<int32_t> at(rank, 0);
  while (any) {
    size_t from = 0, to = 0;
    for (size_t d = rank; d-- > 1;) {
      from = (from + static_cast<size_t>(at[d])) * static_cast<size_t>(old[d - 1]);
      to = (to + static_cast<size_t>(at[d])) * static_cast<size_t>(extents[d - 1]);
    }
    std::memcpy(block->data() + to * size, matrix->data.data() + from * size,
                static_cast<size_t>(common[0]) * size);
    size_t d = 1;
    while (d < rank && ++at[d] == common[d])
      at[d++] = 0;
    if (d == rank)
      break;
  }
  matrix->data = std::move(*block);
  matrix->extents.assign(extents.begin(), extents.end());
  return 0;
}

void *matrixElemPtr(Matrix *matrix, std::span<const int32_t> indices) {
  if (matrix == nullptr) {
    Report(__LINE__, mk::kDmNoMatrix);
    return nullptr;
  }
  if (!KnownType(matrix->type)) {
    Report(__LINE__, mk::kDmMatrixType, matrix->type);
    return nullptr;
  }
  const std::vector<int32_t> &e = matrix->extents;
  bool inside = indices.size() == e.size();
  for (size_t d = 0; inside && d < e.size(); ++d)
    inside = indices[d] >= 0 && indices[d] < e[d];
  if (!inside) {
    Report(__LINE__, mk::kDmMatrixIndex);
    return nullptr;
  }
  size_t offset = 0;
  for (size_t d = e.size(); d-- > 0;)
    offset = offset * static_cast<size_t>(e[d]) + static_cast<size_t>(indices[d]);
  return matrix->data.data() + offset * matrixElementSize(matrix->type);
}

void *matrixVecPtr(Matrix *matrix, std::span<const int32_t> laterIndices) {
  std::vector<int32_t> indices(laterIndices.size() + 1, 0);
  std::copy(laterIndices.begin(), laterIndices.end(), indices.begin() + 1);
  return matrixElemPtr(matrix, indices);
}

int32_t matrixRank(const Matrix *matrix) {
  if (matrix == nullptr) {
    Report(__LINE__, mk::kDmNoMatrix);
    return -1;
  }
  return static_cast<int32_t>(matrix->extents.size());
}

int32_t matrixExtent(const Matrix *matrix, int32_t dimension) {
  if (matrix == nullptr) {
    Report(__LINE__, mk::kDmNoMatrix);
    return -1;
  }
  if (dimension < 0 || static_cast<size_t>(dimension) >= matrix->extents.size()) {
    Report(__LINE__, mk::kDmMatrixIndex);
    return -1;
  }
  return matrix->extents[static_cast<size_t>(dimension)];
}

int32_t matrixType(const Matrix *matrix) {
  if (matrix == nullptr) {
    Report(__LINE__, mk::kDmNoMatrix);
    return -1;
  }
  return matrix->type;
}

void matrixCopy(MatrixPtr &target, const Matrix *source) {
  if (source == nullptr) {
    Report(__LINE__, mk::kDmNoMatrix);
    return;
  }
  if (!target || target->type != source->type || target->extents != source->extents) {
    target.reset();
    target = matrixCreate(source->type, source->extents);
    if (!target)
      return;
  }
  const size_t bytes = ElementCount(source->extents).value_or(0) * matrixElementSize(source->type);
  std::memcpy(target->data.data(), source->data.data(),
              std::min({bytes, source->data.size(), target->data.size()}));
}

void matrixFill(Matrix *matrix, double value) {
  if (matrix == nullptr)
    return;
  if (!KnownType(matrix->type)) {
    Report(__LINE__, mk::kDmMatrixType, matrix->type);
    return;
  }
  const ElementKind &k = kElements[matrix->type];
  const size_t n = ElementCount(matrix->extents).value_or(0);
  std::byte *at = matrix->data.data();
  for (size_t i = 0; i < n; ++i, at += k.bytes) {
    if (k.component == Component::kInt)
      PutComponents(at, k.components, TruncatedInt(value));
    else if (k.component == Component::kFloat)
      PutComponents(at, k.components, static_cast<float>(value));
    else
      PutComponents(at, k.components, value);
  }
}

} // namespace qjeng::dm
