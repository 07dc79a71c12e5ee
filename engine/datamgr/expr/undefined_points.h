// The one undefined value of an expression's points: every point of a response's value that has no
// finite value (a marker of the operations, an infinity, a value that is no number) shows 4e36 in
// every part, and a warning names the expression, its circuit and the first such point. A finite
// value among the markers (1e36 and beyond) is shown as it is, with its own warning.
#pragma once

#include <cstdint>
#include <string>

#include "engine/datamgr/requests/dm_request.h"

namespace qjeng::dm {

// What the value's points hold after MarkUndefinedPoints.
struct UndefinedPoints {
  int32_t points = 0;    // points of every curve
  int32_t undefined = 0; // points showing 4e36
  int32_t large = 0;     // points with a finite part at or beyond 1e36
};

// Where the points come from: the expression's text and its circuit (empty: none named, " ":
// several), and whether the operations made a point undefined while the expression was evaluated
// (the points a response term already lacked were said by the term's own warning).
struct ExprOrigin {
  std::string title;
  std::string circuit;
  bool madeUndefined = false;
};

// Writes 4e36 into every part of every point of the data list that is not an ordinary value in
// some part; warns (kExprNoValue) when the expression made such a point or a point held something
// else than 4e36 there, and (kExprLargeValue) when a part holds a finite value at or beyond 1e36.
// The axis list names the points.
UndefinedPoints MarkUndefinedPoints(DmResultLists &lists, const ExprOrigin &origin);

} // namespace qjeng::dm
