// Vector lists.
#include "engine/datamgr/vectors/dm_vector_list.h"

#include <algorithm>

namespace qjeng::dm {

DmVectorList::DmVectorList(const DmVectorList &other) : DmObject(), name(other.name), unit(other.unit) {
  vectors_.reserve(other.vectors_.size());
  for (const auto &v : other.vectors_) {
    auto copy = std::make_unique<DmVector>();
    *copy = *v;
    vectors_.push_back(std::move(copy));
  }
}

DmVectorList &DmVectorList::operator=(const DmVectorList &other) {
  if (this == &other)
    return *this;
  name = other.name;
  unit = other.unit;
  DmVectors copies;
  copies.reserve(other.vectors_.size());
  const bool complex = other.IsComplex();
  for (const auto &v : other.vectors_) {
    if (complex) {
      auto copy = std::make_unique<DmComplexVector>();
      *copy = *v; // a real source gets zero imaginary parts
      copies.push_back(std::move(copy));
    } else {
      auto copy = std::make_unique<DmVector>();
      *copy = *v;
      copies.push_back(std::move(copy));
    }
  }
  vectors_ = std::move(copies);
  return *this;
}

void DmVectorList::Adopt(DmVectors vectors, int32_t n) {
  const size_t keep = n < 1 ? 0 : std::min(static_cast<size_t>(n), vectors.size());
  vectors.resize(keep);
  std::erase(vectors, nullptr);
  vectors_ = std::move(vectors);
}

int32_t DmVectorList::PointCount() const { return vectors_.empty() ? 0 : vectors_.front()->count; }

bool DmVectorList::IsComplex() const { return !vectors_.empty() && vectors_.front()->IsComplex(); }
bool DmVectorList::IsCircle() const { return !vectors_.empty() && vectors_.front()->IsCircle(); }
bool DmVectorList::IsRegion() const { return !vectors_.empty() && vectors_.front()->IsRegion(); }

int32_t DmVectorList::PrintRow(std::ostream &out, int32_t i) const {
  for (const auto &v : vectors_)
    v->PrintElement(out, i);
  return Count();
}

} // namespace qjeng::dm
