// The vector functions, reductions and arithmetic applied to whole vector lists, the values of
// response expressions: one call of the vector operation per result vector, in index order, so a
// vector's report is made once per affected vector and the list goes on with its fallback. Only
// MA, RI and MSMOOTH change a list in place; every other operation answers a new list.
#pragma once

#include "engine/datamgr/vectors/dm_vector_list.h"

namespace qjeng::dm {

// MA (RI) of every vector; true when some vector had no imaginary part.
bool listMa(DmVectorList &list);
bool listRi(DmVectorList &list);
void listMsmooth(DmVectorList &list, double fraction);

DmVectorList listRe(const DmVectorList &list);
DmVectorList listIm(const DmVectorList &list);
DmVectorList listConjg(const DmVectorList &list);
DmVectorList listMag(const DmVectorList &list);
DmVectorList listAng(const DmVectorList &list);  // named "Angle", unit "DEG"
DmVectorList listCang(const DmVectorList &list); // named "Angle", unit "DEG"
DmVectorList listDb(const DmVectorList &list);
DmVectorList listDb20(const DmVectorList &list);
DmVectorList listDbm(const DmVectorList &list);  // named "MAG", unit "dBm"
DmVectorList listDbw(const DmVectorList &list);  // named "MAG", unit "dBw"
DmVectorList listDb10(const DmVectorList &list); // named "MAG", unit "dB10"
DmVectorList listLog(const DmVectorList &list);
DmVectorList listLog10(const DmVectorList &list);
DmVectorList listExp(const DmVectorList &list);
DmVectorList listSqrt(const DmVectorList &list);
DmVectorList listSin(const DmVectorList &list);
DmVectorList listCos(const DmVectorList &list);
DmVectorList listTan(const DmVectorList &list);
DmVectorList listAsin(const DmVectorList &list);
DmVectorList listAcos(const DmVectorList &list);
DmVectorList listAtan(const DmVectorList &list);
DmVectorList listSinh(const DmVectorList &list);
DmVectorList listCosh(const DmVectorList &list);
DmVectorList listTanh(const DmVectorList &list);
DmVectorList listAsinh(const DmVectorList &list);
DmVectorList listAcosh(const DmVectorList &list);
DmVectorList listAtanh(const DmVectorList &list);
// The rounding functions take real data only: a list with complex (circle, region, arc) data is
// refused as a whole, one report and a list without vectors.
DmVectorList listInt(const DmVectorList &list);
DmVectorList listNint(const DmVectorList &list);
DmVectorList listSgn(const DmVectorList &list);
DmVectorList listNeg(const DmVectorList &list);

// Each vector reduced to a one-point real vector without name, with fresh attributes but the
// vector's decibel rule, and the vector's unit; AVG and RMS are kept in single precision where a float holds
// them. Like the rounding functions they take real data only (complex values have no order: MAX(MAG(S21))
// says which one is meant).
DmVectorList listMin(const DmVectorList &list);
DmVectorList listMax(const DmVectorList &list);
DmVectorList listAvg(const DmVectorList &list);
DmVectorList listRms(const DmVectorList &list);

// A copy of y1 whose vector i is the line crossing of y1[i], y2[i] and x[i]; a vector missing from
// y2 or x is reported and gives 4e36.
DmVectorList listIntersect(const DmVectorList &y1, const DmVectorList &y2, const DmVectorList &x, bool wantY);

// Corresponding vectors of equal-count lists, or a one-vector list with every vector of the other
// (the first list's vector always the first operand); other counts are reported and answer an
// empty list.
DmVectorList listAdd(const DmVectorList &l1, const DmVectorList &l2);
DmVectorList listSub(const DmVectorList &l1, const DmVectorList &l2);
DmVectorList listMul(const DmVectorList &l1, const DmVectorList &l2);
DmVectorList listDiv(const DmVectorList &l1, const DmVectorList &l2);
DmVectorList listPow(const DmVectorList &l1, const DmVectorList &l2);

} // namespace qjeng::dm
