// The pointwise functions of the response-expression language: each transforms a whole data vector
// point by point and answers a new vector (MA and RI convert in place). A special point of the
// input gives 4e36 unless the function says otherwise, and so does every point the function has
// no finite value for (outside the real domain of a real function, a pole, an overflow); data a
// function cannot take (circles, regions, arcs, complex data for the rounding functions) is
// reported through vectorOpError and answered with a fallback vector.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/datamgr/vectors/dm_vector.h"

namespace qjeng::dm {

// How a function treats the kinds of data (the five dispatch patterns of the library).
enum class KindPattern : int32_t {
  kEveryKind = 1, // RE, IM, CONJG
  kCentres = 2,   // MAG, ANG, CANG: circles, regions and arcs count by their centres
  kDecibel = 3,   // the dB functions refuse circles, regions and arcs with zeros
  kAnalytic = 4,  // logarithms, powers, circular and hyperbolic functions: no points
  kRealOnly = 5,  // SGN, INT, NINT refuse everything but real data with no points
};

struct VecFunctionRow {
  std::string_view keyword; // as the expression language spells it
  std::string_view stem;    // how the refusal texts name it
  KindPattern pattern;
};

// The row of a keyword (case-blind), or null.
const VecFunctionRow *vecFunctionRow(std::string_view keyword);

// In place, for every vector with im: to magnitude and angle in degrees (MA) and back (RI).
// 0 done or nothing to do, 1 the vector has no im.
int32_t vecMa(DmVector &v);
int32_t vecRi(DmVector &v);

DmVector vecRe(const DmVector &v);
DmVector vecIm(const DmVector &v);
DmVector vecConjg(const DmVector &v);
DmVector vecMag(const DmVector &v);
DmVector vecAng(const DmVector &v);
DmVector vecCang(const DmVector &v);

DmVector vecDbw(const DmVector &v);
DmVector vecDb10(const DmVector &v);
DmVector vecDbm(const DmVector &v);
DmVector vecDb20(const DmVector &v);
DmVector vecDb(const DmVector &v); // 20 log10 for amplitude quantities, 10 log10 for powers

DmVector vecLog(const DmVector &v);
DmVector vecLog10(const DmVector &v);
DmVector vecExp(const DmVector &v);
DmVector vecSqrt(const DmVector &v);
DmVector vecSin(const DmVector &v);
DmVector vecCos(const DmVector &v);
DmVector vecTan(const DmVector &v);
DmVector vecAsin(const DmVector &v);
DmVector vecAcos(const DmVector &v);
DmVector vecAtan(const DmVector &v);
DmVector vecSinh(const DmVector &v);
DmVector vecCosh(const DmVector &v);
DmVector vecTanh(const DmVector &v);
DmVector vecAsinh(const DmVector &v);
DmVector vecAcosh(const DmVector &v);
DmVector vecAtanh(const DmVector &v);

DmVector vecSgn(const DmVector &v);
DmVector vecInt(const DmVector &v);
DmVector vecNint(const DmVector &v);

// For ToReIm: the real parts m cos a and the imaginary parts m sin a of a vector in magnitude and
// angle form, as real vectors named "MAG" with an empty unit (special points 4e36).
DmVector vecMaRealPart(const DmVector &v);
DmVector vecMaImagPart(const DmVector &v);

} // namespace qjeng::dm
