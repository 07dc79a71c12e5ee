// Vector-list operations.
#include "engine/datamgr/lists/list_ops.h"

#include <cmath>
#include <memory>
#include <string>

#include "engine/datamgr/vectors/vec_arith.h"
#include "engine/datamgr/vectors/vec_functions.h"
#include "engine/datamgr/vectors/vec_reduce.h"
#include "engine/datamgr/vectors/vec_support.h"
#include "engine/datamgr/vectors/vector_error.h"

namespace qjeng::dm {

using namespace vecops;

namespace {

using VecFn = DmVector (*)(const DmVector &);
using VecBinary = DmVector (*)(const DmVector &, const DmVector &);

// Vector i of the result is f of vector i of the list; the result keeps the list's name and unit
// unless the operation names its own.
DmVectorList Map(const DmVectorList &list, VecFn f, const char *name = nullptr, const char *unit = nullptr) {
  DmVectorList out;
  out.name = list.name;
  out.unit = list.unit;
  if (name) {
    out.name = DmString(name);
    out.unit = DmString(unit);
  }
  DmVectors vectors;
  for (int32_t i = 0; i < list.Count(); ++i)
    vectors.push_back(std::make_unique<DmVector>(f(list.At(i))));
  out.Adopt(std::move(vectors), list.Count());
  return out;
}

// The real-only operations (SGN, INT, NINT and the reductions, which order or average real values)
// refuse a list with complex, circle, region or arc data: the report, and true.
bool RefusedNotReal(const DmVectorList &list, std::string_view stem) {
  for (int32_t i = 0; i < list.Count(); ++i) {
    const DmVector &v = list.At(i);
    if (IsRealInput(v))
      continue;
    const std::string_view shape = ShapeWord(v);
    Refusal(std::string(stem) + (shape.empty() ? std::string(" on complex undefined    \n")
                                               : " on " + std::string(shape) + " Data undefined    \n"));
    return true;
  }
  return false;
}

// One value per vector, in double precision as every other function of the expressions.
DmVectorList Reduce(const DmVectorList &list, double (*f)(const DmVector &), std::string_view stem) {
  if (RefusedNotReal(list, stem))
    return DmVectorList{};
  DmVectorList out;
  out.name = list.name;
  out.unit = list.unit;
  DmVectors vectors;
  for (int32_t i = 0; i < list.Count(); ++i) {
    const double value = f(DmVector::KeepRe(list.At(i)));
    DmVector one = Built(nullptr, Values(1, value));
    one.dbRule = list.At(i).dbRule; // the largest power is a power
    if (Named(list.At(i).unit))
      one.unit = list.At(i).unit;
    vectors.push_back(std::make_unique<DmVector>(std::move(one)));
  }
  out.Adopt(std::move(vectors), list.Count());
  return out;
}

enum class ListOp { kSum, kProduct, kQuotient, kPower };

DmVectorList Binary(ListOp op, VecBinary f, const DmVectorList &l1, const DmVectorList &l2) {
  const int32_t c1 = l1.Count(), c2 = l2.Count();
  const bool one1 = c1 != c2 && c1 == 1, one2 = c1 != c2 && !one1 && c2 == 1;
  if (c1 != c2 && !one1 && !one2) {
    vectorOpError(errorCategoryCode("VectorLists", kAreaVectorOperations),
                  "Vector lists have different size \n");
    return DmVectorList{};
  }
  DmVectorList out;
  out = one1 ? l2 : l1;
  for (int32_t i = 0; i < out.Count(); ++i)
    out.At(i) = f(l1.At(one1 ? 0 : i), l2.At(one2 ? 0 : i));
  switch (op) {
  case ListOp::kSum:
    break;
  case ListOp::kProduct:
    out.name = ProductText(l1.name, l2.name);
    out.unit = ProductText(l1.unit, l2.unit);
    break;
  case ListOp::kQuotient:
    out.name = QuotientText(l1.name, l2.name);
    out.unit = QuotientText(l1.unit, l2.unit);
    break;
  case ListOp::kPower:
    out.name = DmString("");
    out.unit = DmString("");
    break;
  }
  return out;
}

} // namespace

bool listMa(DmVectorList &list) {
  bool missing = false;
  for (int32_t i = 0; i < list.Count(); ++i)
    missing = vecMa(list.At(i)) == 1 || missing;
  return missing;
}

bool listRi(DmVectorList &list) {
  bool missing = false;
  for (int32_t i = 0; i < list.Count(); ++i)
    missing = vecRi(list.At(i)) == 1 || missing;
  return missing;
}

void listMsmooth(DmVectorList &list, double fraction) {
  for (int32_t i = 0; i < list.Count(); ++i)
    vecMsmooth(list.At(i), fraction);
}

DmVectorList listRe(const DmVectorList &list) { return Map(list, vecRe); }
DmVectorList listIm(const DmVectorList &list) { return Map(list, vecIm); }
DmVectorList listConjg(const DmVectorList &list) { return Map(list, vecConjg); }
DmVectorList listMag(const DmVectorList &list) { return Map(list, vecMag); }
DmVectorList listAng(const DmVectorList &list) { return Map(list, vecAng, "Angle", "DEG"); }
DmVectorList listCang(const DmVectorList &list) { return Map(list, vecCang, "Angle", "DEG"); }
DmVectorList listDb(const DmVectorList &list) { return Map(list, vecDb, "MAG", "dB"); }
DmVectorList listDb20(const DmVectorList &list) { return Map(list, vecDb20, "MAG", "dB"); }
DmVectorList listDbm(const DmVectorList &list) { return Map(list, vecDbm, "MAG", "dBm"); }
DmVectorList listDbw(const DmVectorList &list) { return Map(list, vecDbw, "MAG", "dBw"); }
DmVectorList listDb10(const DmVectorList &list) { return Map(list, vecDb10, "MAG", "dB10"); }
DmVectorList listLog(const DmVectorList &list) { return Map(list, vecLog); }
DmVectorList listLog10(const DmVectorList &list) { return Map(list, vecLog10); }
DmVectorList listExp(const DmVectorList &list) { return Map(list, vecExp); }
DmVectorList listSqrt(const DmVectorList &list) { return Map(list, vecSqrt); }
DmVectorList listSin(const DmVectorList &list) { return Map(list, vecSin); }
DmVectorList listCos(const DmVectorList &list) { return Map(list, vecCos); }
DmVectorList listTan(const DmVectorList &list) { return Map(list, vecTan); }
DmVectorList listAsin(const DmVectorList &list) { return Map(list, vecAsin); }
DmVectorList listAcos(const DmVectorList &list) { return Map(list, vecAcos); }
DmVectorList listAtan(const DmVectorList &list) { return Map(list, vecAtan); }
DmVectorList listSinh(const DmVectorList &list) { return Map(list, vecSinh); }
DmVectorList listCosh(const DmVectorList &list) { return Map(list, vecCosh); }
DmVectorList listTanh(const DmVectorList &list) { return Map(list, vecTanh); }
DmVectorList listAsinh(const DmVectorList &list) { return Map(list, vecAsinh); }
DmVectorList listAcosh(const DmVectorList &list) { return Map(list, vecAcosh); }
DmVectorList listAtanh(const DmVectorList &list) { return Map(list, vecAtanh); }
DmVectorList listInt(const DmVectorList &list) {
  return RefusedNotReal(list, "Int") ? DmVectorList{} : Map(list, vecInt);
}
DmVectorList listNint(const DmVectorList &list) {
  return RefusedNotReal(list, "Nint") ? DmVectorList{} : Map(list, vecNint);
}
DmVectorList listNeg(const DmVectorList &list) { return Map(list, vecNeg); }

DmVectorList listSgn(const DmVectorList &list) {
  return RefusedNotReal(list, "Sgn") ? DmVectorList{} : Map(list, vecSgn);
}

DmVectorList listMin(const DmVectorList &list) { return Reduce(list, vecMin, "Min"); }
DmVectorList listMax(const DmVectorList &list) { return Reduce(list, vecMax, "Max"); }
DmVectorList listAvg(const DmVectorList &list) { return Reduce(list, vecAvg, "Avg"); }
DmVectorList listRms(const DmVectorList &list) { return Reduce(list, vecRms, "Rms"); }

DmVectorList listIntersect(const DmVectorList &y1, const DmVectorList &y2, const DmVectorList &x,
                           bool wantY) {
  DmVectorList out;
  out.name = y1.name;
  out.unit = y1.unit;
  DmVectors vectors;
  for (int32_t i = 0; i < y1.Count(); ++i) {
    if (i >= y2.Count() || i >= x.Count()) {
      Refusal("Intersection needs a curve of each list \n");
      vectors.push_back(std::make_unique<DmVector>(Built(nullptr, Values(1, kSpecialNoValue))));
      continue;
    }
    vectors.push_back(std::make_unique<DmVector>(vecIntersect(y1.At(i), y2.At(i), x.At(i), wantY)));
  }
  out.Adopt(std::move(vectors), y1.Count());
  return out;
}

DmVectorList listAdd(const DmVectorList &l1, const DmVectorList &l2) {
  return Binary(ListOp::kSum, vecAdd, l1, l2);
}
DmVectorList listSub(const DmVectorList &l1, const DmVectorList &l2) {
  return Binary(ListOp::kSum, vecSub, l1, l2);
}
DmVectorList listMul(const DmVectorList &l1, const DmVectorList &l2) {
  return Binary(ListOp::kProduct, vecMul, l1, l2);
}
DmVectorList listDiv(const DmVectorList &l1, const DmVectorList &l2) {
  return Binary(ListOp::kQuotient, vecDiv, l1, l2);
}
DmVectorList listPow(const DmVectorList &l1, const DmVectorList &l2) {
  return Binary(ListOp::kPower, vecPow, l1, l2);
}

} // namespace qjeng::dm
