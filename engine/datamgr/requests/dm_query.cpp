// DmQuery: the record of one extraction query, its operations over the extraction's interface,
// and the conversion of an extraction result into a request's four vector lists.
#include "engine/datamgr/requests/dm_query.h"

#include <cstring>
#include <span>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/datamgr/dm_report.h"
#include "engine/datamgr/results/extract_api.h"

namespace qjeng::dm {

namespace {

const char *nullWhenEmpty(const std::string &text) { return text.empty() ? nullptr : text.c_str(); }

// The element `k` of a matrix of doubles-per-element `width` at (point, later...), as doubles.
std::span<const double> elementAt(const Matrix &m, size_t flat, size_t width) {
  const auto *base = reinterpret_cast<const double *>(m.data.data());
  return {base + flat * width, width};
}

// One vector of the curve that starts at element `first`, `points` elements long.
std::unique_ptr<DmVector> curveVector(const Matrix &m, size_t first, int32_t points) {
  const auto n = static_cast<size_t>(points);
  std::vector<double> a(n), b(n), c(n), d(n), e(n);
  const int32_t type = m.type;
  for (size_t i = 0; i < n; ++i) {
    const size_t flat = first + i;
    switch (type) {
    case kMatComplexFloat: {
      const auto *f = reinterpret_cast<const float *>(m.data.data());
      a[i] = f[2 * flat];
      b[i] = f[2 * flat + 1];
      break;
    }
    case kMatComplexDouble: {
      auto v = elementAt(m, flat, 2);
      a[i] = v[0];
      b[i] = v[1];
      break;
    }
    case kMatRecord3: {
      auto v = elementAt(m, flat, 3);
      a[i] = v[0], b[i] = v[1], c[i] = v[2];
      break;
    }
    case kMatRecord5: {
      auto v = elementAt(m, flat, 5);
      a[i] = v[0], b[i] = v[1], c[i] = v[2], d[i] = v[3], e[i] = v[4];
      break;
    }
    case kMatRecord4: {
      auto v = elementAt(m, flat, 4);
      a[i] = v[0], b[i] = v[1], c[i] = v[2], d[i] = v[3];
      break;
    }
    case kMatInt:
      a[i] = reinterpret_cast<const int32_t *>(m.data.data())[flat];
      break;
    case kMatFloat:
      a[i] = reinterpret_cast<const float *>(m.data.data())[flat];
      break;
    default:
      a[i] = elementAt(m, flat, 1)[0];
      break;
    }
  }
  switch (type) {
  case kMatComplexFloat:
  case kMatComplexDouble:
    return std::make_unique<DmComplexVector>(a, b);
  case kMatRecord3:
    return std::make_unique<DmCircleVector>(a, b, c);
  case kMatRecord5: {
    auto v = std::make_unique<DmVector>();
    v->count = points;
    v->re = a, v->im = b, v->radius = c, v->startAngle = d, v->endAngle = e;
    return v;
  }
  case kMatRecord4: {
    auto v = std::make_unique<DmVector>();
    v->count = points;
    v->re = a, v->im = b, v->radius = c;
    v->inside.emplace(n);
    for (size_t i = 0; i < n; ++i)
      (*v->inside)[i] = d[i] > 0.0 ? 1 : 0;
    return v;
  }
  default:
    return std::make_unique<DmFloatVector>(std::span<const double>(a));
  }
}

// The list of one (matrix, name, unit) triple; empty for a missing or empty matrix.
DmVectorList matrixToList(const Matrix *m, const std::string &name, const std::string &unit, int32_t dbRule,
                          int32_t quantityClass) {
  DmVectorList list;
  if (m == nullptr || m->extents.empty() || m->extents.size() > 3)
    return list;
  for (int32_t e : m->extents)
    if (e <= 0)
      return list;
  const int32_t points = m->extents[0];
  const int32_t e1 = m->extents.size() > 1 ? m->extents[1] : 1;
  const int32_t e2 = m->extents.size() > 2 ? m->extents[2] : 1;
  const size_t need = static_cast<size_t>(points) * static_cast<size_t>(e1) * static_cast<size_t>(e2) *
                      matrixElementSize(m->type);
  if (matrixElementSize(m->type) == 0 || m->data.size() < need)
    return list;
  DmVectors vectors;
  for (int32_t k = 0; k < e1 * e2; ++k) {
    const size_t i1 = static_cast<size_t>(k % e1), i2 = static_cast<size_t>(k / e1);
    const size_t first = (i2 * static_cast<size_t>(e1) + i1) * static_cast<size_t>(points);
    auto v = curveVector(*m, first, points);
    v->SetName(name.c_str());
    v->SetUnit(unit.c_str());
    v->dbRule = dbRule;
    if (quantityClass == 1 || quantityClass == 2)
      v->quantityClass = quantityClass;
    vectors.push_back(std::move(v));
  }
  const auto n = static_cast<int32_t>(vectors.size());
  list.Adopt(std::move(vectors), n);
  list.name.emplace(name.c_str());
  list.unit.emplace(unit.c_str());
  return list;
}

} // namespace

int32_t queryKindOf(int32_t responseId) {
  if (responseId < 0)
    return -1;
  if (responseId < kFirstQuantityId)
    return kQueryResponse;
  return responseId < kFirstRunVarId ? kQueryQuantity : kQueryRunVar;
}

DmQuery::~DmQuery() { Release(); }

int32_t DmQuery::Allocate() {
  if (kind_ != kQueryResponse && kind_ != kQueryQuantity && kind_ != kQueryRunVar)
    return 1;
  record_ = std::make_unique<QueryRecord>();
  return 0;
}

void DmQuery::SetId(int32_t id, bool probe, int32_t port1, int32_t port2) {
  if (!record_ || kind_ == kQueryRunVar)
    return;
  record_->id = id;
  if (kind_ == kQueryResponse) {
    record_->port1 = port1;
    record_->port2 = port2;
  } else if (probe) {
    record_->probePort1 = port1;
    record_->probePort2 = port2;
  } else {
    record_->port1 = port1;
  }
}

void DmQuery::SetPath(const std::vector<std::string> &names) {
  if (!record_ || kind_ == kQueryRunVar)
    return;
  record_->pathNames.clear();
  for (const std::string &n : names)
    record_->pathNames.push_back(&n);
  record_->pathCount = static_cast<int32_t>(names.size());
}

void DmQuery::SetNames(const DmRequest &request) {
  if (!record_)
    return;
  if (kind_ == kQueryResponse) {
    record_->innerName = nullWhenEmpty(request.innerName);
    record_->defaultTermination = request.defaultTermination;
    record_->terminations = &request.terminations;
  } else if (kind_ == kQueryQuantity) {
    record_->innerName = nullWhenEmpty(request.innerName);
    record_->outerName = nullWhenEmpty(request.outerName);
  }
}

void DmQuery::SetSelectors(const DmRequest &request) {
  if (!record_)
    return;
  if (kind_ != kQueryRunVar)
    record_->indexTriples = &request.indexTriples;
  record_->runVars = request.runVars;
}

void DmQuery::SetResponseParams(const std::array<double, 5> &params) {
  if (record_ && kind_ == kQueryResponse)
    for (size_t k = 0; k < 4; ++k)
      record_->responseParams[k] = params[k + 1];
}

int32_t DmQuery::Prepare() {
  if (!record_)
    return 1;
  switch (kind_) {
  case kQueryResponse:
    return checkResponseQuery(*record_);
  case kQueryQuantity:
    return checkQuantityQuery(*record_);
  case kQueryRunVar:
    return checkRunVarQuery(*record_);
  default:
    return 1;
  }
}

void DmQuery::Output(QueryOutput &out) {
  out.kind = kind_;
  out.record = record_.get();
  out.status = 0;
}

DmQueryResult *DmQuery::Extract(QueryOutput &out) {
  if (!record_ || extractQueries(out) != 0 || record_->result == nullptr) {
    out.status = 1;
    return nullptr;
  }
  return record_->result;
}

void DmQuery::Release() {
  if (record_ && record_->result != nullptr) {
    freeQueryResult(record_->result);
    record_->result = nullptr;
  }
}

void DmQuery::Free() {
  Release();
  record_.reset();
}

std::unique_ptr<DmResultLists> queryResultToLists(const DmQueryResult &r) {
  auto lists = std::make_unique<DmResultLists>();
  (*lists)[kListData] = matrixToList(r.values.get(), r.description, r.unit, r.dbRule, r.quantityClass);
  (*lists)[kListAxis] = matrixToList(r.xValues.get(), r.xName, r.xUnit, r.dbRule, r.quantityClass);
  (*lists)[kListRunVar1] = matrixToList(r.yValues.get(), r.yName, r.yUnit, r.dbRule, r.quantityClass);
  (*lists)[kListRunVar2] = matrixToList(r.zValues.get(), r.zName, r.zUnit, r.dbRule, r.quantityClass);
  return lists;
}

} // namespace qjeng::dm
