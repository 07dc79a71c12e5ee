// Operations that look at a data vector as a whole: the reductions MIN, MAX, AVG and RMS of the
// response-expression language (each over the real values of the regular points, 4e36 when there
// is none), the moving average MSMOOTH, and the crossing of two straight lines behind the
// intersection of curves.
#pragma once

#include "engine/datamgr/vectors/dm_vector.h"

namespace qjeng::dm {

double vecMin(const DmVector &v);
double vecMax(const DmVector &v);
double vecAvg(const DmVector &v);
double vecRms(const DmVector &v);

// Smooths v in place over a window of `fraction` of its points (the expression's percentage over
// 100): the window w = points * fraction + 0.5 (truncated) averages w points around each point,
// with half weights on the two outer ones when w is even, and narrows symmetrically at the ends; a
// window that holds an undefined point gives 4e36.
// Complex data is smoothed as magnitudes and becomes real; the vector is named "MSMOOTH". Windows
// below 2 change nothing; circle, region and arc data are reported and left alone.
void vecMsmooth(DmVector &v, double fraction);

// The crossing of the line through the first two points of (x, y1) with that through the first
// two of (x, y2): a one-point real vector holding its x coordinate, or its y coordinate when
// wantY. Parallel lines, equal x values and vectors shorter than two points are reported and
// answer 4e36; an undefined point among the six answers 4e36.
DmVector vecIntersect(const DmVector &y1, const DmVector &y2, const DmVector &x, bool wantY);

} // namespace qjeng::dm
