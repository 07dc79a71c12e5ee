// A vector list: the value of a response expression, one data vector per curve (one per swept
// value of an outer running variable) under a common name and unit. The kind of a list is the kind
// of its first vector.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

#include "engine/datamgr/vectors/dm_vector.h"

namespace qjeng::dm {

using DmVectors = std::vector<std::unique_ptr<DmVector>>;

class DmVectorList : public DmObject {
public:
  std::optional<DmString> name;
  std::optional<DmString> unit;

  DmVectorList() = default;
  // Adopts the first n vectors of the array (see Adopt).
  DmVectorList(DmVectors vectors, int32_t n) { Adopt(std::move(vectors), n); }
  // Plain DmVectors assigned from the source's: each keeps the arrays it has, so its kind.
  DmVectorList(const DmVectorList &other);
  DmVectorList(DmVectorList &&) = default;
  // When the source's first vector is complex every copy is a DmComplexVector (a real source
  // vector gets zero imaginary parts), else a plain DmVector; a source without vectors leaves none.
  DmVectorList &operator=(const DmVectorList &other);
  DmVectorList &operator=(DmVectorList &&) = default;
  ~DmVectorList() override = default;

  int32_t Count() const { return static_cast<int32_t>(vectors_.size()); }
  DmVector &At(int32_t i) { return *vectors_[static_cast<size_t>(i)]; }
  const DmVector &At(int32_t i) const { return *vectors_[static_cast<size_t>(i)]; }

  // Replaces the vectors by the first n of the array; n below 1 keeps none (the array is
  // released), n past its end keeps them all. Empty slots are dropped.
  void Adopt(DmVectors vectors, int32_t n);
  // Points of the first vector; 0 without vectors.
  int32_t PointCount() const;

  // The kind tests of the first vector; false without vectors.
  virtual bool IsComplex() const;
  virtual bool IsCircle() const;
  virtual bool IsRegion() const;
  // Writes point i of every vector in order; answers the number of vectors.
  virtual int32_t PrintRow(std::ostream &out, int32_t i) const;

private:
  DmVectors vectors_;
};

} // namespace qjeng::dm
