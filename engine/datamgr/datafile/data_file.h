// The tabulated data-file reader: a response expression may take its data from a column file in
// place of the simulation. The chosen columns are read, every field is converted by the data/unit
// parser, and the data become the request's four result lists (fitted to the sweep of the
// request's running variable when it has one).
#pragma once

#include <cstdint>
#include <string>

#include "engine/datamgr/requests/dm_request.h"

namespace qjeng::dm {

// Data types of a data file.
enum DataFileType : int32_t {
  kDataReal = 0,   // one value column
  kDataReIm = 1,   // real and imaginary columns
  kDataMagAng = 2, // magnitude and angle (degrees) columns
};

// Most data rows read; a larger column size is taken as this, and an unsized file with more rows
// is refused.
inline constexpr int32_t kDataFileMaxRows = 4095;
// The largest data file read at all, in bytes.
inline constexpr uintmax_t kDataFileMaxBytes = uintmax_t{64} << 20;

// The options of a data-file term.
struct DataFileOptions {
  std::string fileName;
  int32_t column = -1;     // value column, from 1; not positive means 1
  int32_t headerLines = 0; // header lines; 0: every line not beginning with a number
  int32_t columnSize = -1; // rows to read; negative: not given
  int32_t xColumn = 0;     // column of the independent variable; below 1: none
  char separator = ' ';    // accepted for the term; the reader splits on its fixed set in any case
  int32_t dataType = kDataReal;
};

// Reads the file into the request's result: 0 on success, 1 on failure (after a report; the
// request's previous result is then untouched). The file is only read, never run or interpreted.
int32_t readDataFile(DmRequest &request, const std::string &fileName, int32_t column, int32_t headerLines,
                     int32_t dataType, char separator, int32_t columnSize, int32_t xColumn);
inline int32_t readDataFile(DmRequest &request, const DataFileOptions &o) {
  return readDataFile(request, o.fileName, o.column, o.headerLines, o.dataType, o.separator, o.columnSize,
                      o.xColumn);
}

} // namespace qjeng::dm
