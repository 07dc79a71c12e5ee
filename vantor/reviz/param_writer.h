// The outputs of the model-parameter compiler: C table source (parameter structs, the pointer
// table, the default table and the per-letter keyword tables), a C header of parameter indices
// and a Fortran include file. Writer errors go to err and are counted in errors.
#pragma once

#include "platform/repeat_counter.h"
#include "vantor/reviz/param_parse.h"

#include <ostream>
#include <string>
#include <string_view>

namespace reviz {

// The writer's error count and messages: past the repeat limit the messages of one kind are only
// counted, as the parser's are, and Summarise says how many of each were not shown.
struct WriterErrors {
  int count = 0;
  platform::RepeatCounter repeats;

  // Counts an error and writes its message unless it is one too many of its kind.
  void Say(std::ostream &err, std::string_view message);
  void Summarise(std::ostream &err);
};

// Every record's range, key array and struct, then the pointer table. "pParamData" + M, or
// "NULL" (nothing written) for an empty list.
std::string WriteParamData(const ParamList &list, std::ostream &out, std::string_view model,
                           std::ostream &err, WriterErrors &errors);
// One record's struct under the name "Param" + name; returns that name.
std::string WriteParamStruct(const ParamRecord &record, std::ostream &out, std::string_view name,
                             std::ostream &err, WriterErrors &errors);
// One range initialiser; "Range" + name, or "NULL" when the range is not valid.
std::string WriteRangeSpec(const vantor::RangeSpec &range, std::ostream &out, std::string_view name);
// The default table; "pParamDefault" + M, or "NULL" for an empty list.
std::string WriteParamDefaults(const ParamList &list, std::ostream &out, std::string_view model,
                               std::ostream &err, WriterErrors &errors);
// The keyword tables; one item per letter a..z: the table's name and ", ", or "0, ".
std::string WriteKeywordTables(const ParamList &list, std::ostream &out, std::string_view model);
// The text of incfile/M.h and incfile/M.i.
void WriteParamHeader(const ParamList &list, std::ostream &out, std::string_view model);
void WriteParamInclude(const ParamList &list, std::ostream &out, std::string_view model);
// The records in their input notation, one line each.
void ListParameters(const ParamList &list, std::ostream &out);

// A real as the tables and the listing write it: the fewest digits that read back as the same
// double; a whole number (up to 2^53) with all its digits and no exponent.
std::string RealText(double value);

// text as the inside of a C string literal.
std::string EscapeCString(std::string_view text);

} // namespace reviz
