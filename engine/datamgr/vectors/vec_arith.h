// Arithmetic on data vectors: the operators + - * / ^ and unary minus of the response-expression
// language, point by point on real and complex data. A one-point operand stands for a constant
// combined with every point of the other; operands of other different sizes are reported and
// answered with the first operand's values. A point with a special part stays undefined (4e36 in
// every part), and so does a point without a finite result (a division by zero, an overflow, a
// power without a value); the result's name, unit and attributes follow from the operands, its
// decibel rule the same way whatever their sizes. Circle, region and arc data are refused with a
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
