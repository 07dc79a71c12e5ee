// The value of one symbol of a response expression, and the work value that one expression
// sequence carries from call to call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/datamgr/requests/dm_request.h"

namespace qjeng::dm {

// The "vary" marker: a number or a part of a complex number written as "vary".
inline constexpr double kExprVary = 1.23456789e35;

// Sign modes of the indices of a harmonic term.
enum HarmonicMode : int32_t {
  kHarmPlus = 0,
  kHarmMinus = 1,
  kHarmFirst = 2, // the first index of a new term (plus)
  kHarmAbsent = 3,
};

// The harmonic or mixing-product indices written with a term ("<H1>", "<H2-H1>").
struct HarmonicTerm {
  int32_t mode1 = kHarmAbsent, mode2 = kHarmAbsent, mode3 = kHarmAbsent;
  int32_t value1 = kIndexAbsent, value2 = kIndexAbsent, value3 = kIndexAbsent;
};

struct ExprValue {
  int32_t production = 0;
  DmRequest request; // its result lists are shared by the copies of a value
  int32_t unitCode = 0;
  std::vector<double> values; // a value list; its count is values.size()
  int32_t valueCount = 0;     // the data type of a data-file term
  double number = 0.0;
  double re = 0.0, im = 0.0;
  std::string innerName;
  std::string pathText;
  int32_t xdataColumn = 0;
  std::string outerName;
  int32_t index1 = 0, index2 = 0, index3 = 0;
  // The records of the term, the one written last first (at most two).
  std::vector<HarmonicTerm> harmonicTerms;
  int32_t runVarMode = 0;
};

// Makes `to` a copy of `from`. The request's running variables and terminations stay those of
// `to`: they live once per sequence, in the work value, and every value of the sequence sees the
// same ones (they are added while the parse goes on and must survive a copy of an older symbol).
// The result lists are shared, not copied; the last holder frees them.
void CopyExprValue(const ExprValue &from, ExprValue &to);

} // namespace qjeng::dm
