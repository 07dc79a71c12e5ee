// Arithmetic on data vectors: the operators + - * / ^ and unary minus of the response-expression
// language, point by point on real and complex data. A one-point operand stands for a constant
// combined with every point of the other; operands of other different sizes are reported and
// answered with the first operand's values. Special points stay undefined (4e36), a division by
// zero gives the pole sentinels 1e38 and 9e36 by the sign of the numerator, and the result's name,
// unit and attributes follow from the operands. Circle, region and arc data are refused with a
// report and a vector without points. Operands are never changed.
#pragma once

#include "engine/datamgr/vectors/dm_vector.h"

namespace qjeng::dm {

DmVector vecAdd(const DmVector &a, const DmVector &b);
// a + (-b): every rule of + with -b as the first operand and a as the second.
DmVector vecSub(const DmVector &a, const DmVector &b);
DmVector vecMul(const DmVector &a, const DmVector &b);
DmVector vecDiv(const DmVector &a, const DmVector &b);
DmVector vecPow(const DmVector &a, const DmVector &b);
DmVector vecNeg(const DmVector &a);

} // namespace qjeng::dm
