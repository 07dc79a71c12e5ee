// The tabulated data-file reader.
#include "engine/datamgr/datafile/data_file.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/datamgr/datafile/unit_parser.h"
#include "engine/datamgr/dm_report.h"
#include "platform/byte_order_mark.h"

namespace qjeng::dm {

namespace {

// Reads one column of a text table, with a second column for complex data and an optional x
// column, and leaves the result in the request. Lines are split into fields, each wanted field
// goes through the unit parser, and the collected numbers become vectors. With a running variable
// the request is executed and the file's data is put into its result; otherwise new result lists
// are built. The result is 0 on success and 1 after a reported error; warnings do not stop the
// read.
constexpr const char *kModule = "preaddat";
// Runs of these characters count as one gap, so "1,,2" has two fields and an empty column cannot
// be expressed. The carriage return is listed because the file is opened in binary mode.
constexpr std::string_view kSeparators = " ,;:~!$\t\r";
// Rows counted when no column size is given: one more than the limit, so that the file that holds
// it is known to be too big.
constexpr int32_t kUnsizedRows = kDataFileMaxRows + 1;

template <common::MessageArgValue... A> void report(int32_t line, int32_t key, const A &...args) {
  DmReport(kModule, line, common::kSevError, key, args...);
}
void warn(int32_t line, const char *text) {
  DmReport(kModule, line, common::kSevWarning, common::msgkey::kDmText, std::string(text));
}

// The fields are views into the line, so they must be used before the next line is read into the
// same string.
std::vector<std::string_view> splitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t at = line.find_first_not_of(kSeparators);
  while (at != std::string_view::npos) {
    const size_t end = line.find_first_of(kSeparators, at);
    fields.push_back(line.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    at = end == std::string_view::npos ? end : line.find_first_not_of(kSeparators, end);
  }
  return fields;
}

bool isBlank(const std::string &line) { return line.find_first_not_of(kSeparators) == std::string::npos; }

// Whether a number can be read at the start of the line (after leading separators).
bool beginsWithNumber(const std::string &line) {
  const size_t at = line.find_first_not_of(kSeparators);
  if (at == std::string::npos)
    return false;
  const char *start = line.c_str() + at;
  char *end = nullptr;
  (void)std::strtod(start, &end);
  // strtod leaves end at start when it converts nothing. Text after the number is allowed, so
  // "10GHz" counts as a number.
  return end != start;
}

// The file's lines, read whole; false when the file cannot be opened or is not a regular file.
struct LineSource {
  std::ifstream in;
  bool next(std::string &line) { return static_cast<bool>(std::getline(in, line)); }
};

// second and x stay empty unless their column is requested; otherwise they grow in step with
// value.
struct Columns {
  std::vector<double> value, second, x;
};

} // namespace

int32_t readDataFile(DmRequest &request, const std::string &fileName, int32_t column, int32_t headerLines,
                     int32_t dataType, char /*separator*/, int32_t columnSize, int32_t xColumn) {
  // 1. The row limit.
  const bool sized = columnSize >= 0;
  // A negative columnSize means unsized. A size above the maximum is cut to it with a warning, and
  // the read then stops there without the too-big error.
  int32_t limit = kUnsizedRows;
  if (columnSize > kDataFileMaxRows) {
    warn(__LINE__, "Warning: The specified column size is too large.");
    limit = kDataFileMaxRows;
  } else if (sized) {
    limit = columnSize;
  }
  // 2. Open: a regular file only.
  std::error_code ec;
  const std::filesystem::path path(fileName);
  LineSource src;
  if (fileName.empty() || !std::filesystem::is_regular_file(path, ec)) {
    report(__LINE__, common::msgkey::kDataFileOpen, fileName);
    return 1;
  }
  // On failure file_size returns the largest value of its type, so a file whose size cannot be
  // read is refused here as well.
  if (std::filesystem::file_size(path, ec) > kDataFileMaxBytes) {
    report(__LINE__, common::msgkey::kDmText, std::string("The Data file is too big."));
    return 1;
  }
  src.in.open(path, std::ios::binary);
  if (!src.in) {
    report(__LINE__, common::msgkey::kDataFileOpen, fileName);
    return 1;
  }
  platform::SkipByteOrderMark(src.in);
  // 3. Leading empty lines, then the header.
  std::string line;
  bool have = false;
  while ((have = src.next(line)) && isBlank(line)) {
  }
  if (have && headerLines > 0) {
    // The count starts at the first non-blank line: with 2 header lines, data begins at the second
    // line after it. Blank lines within the header count.
    for (int32_t h = 1; h <= headerLines && have; ++h)
      have = src.next(line);
  } else {
    while (have && !beginsWithNumber(line))
      have = src.next(line);
  }
  // 4. The columns to read.
  const int32_t valueCol = column > 0 ? column : 1;
  const bool complexData = dataType == kDataReIm || dataType == kDataMagAng;
  // 0 means no such column. With column 3, complex data is read from columns 3 and 4.
  const int32_t secondCol = complexData ? valueCol + 1 : 0;
  const int32_t xCol = xColumn >= 1 ? xColumn : 0;
  // One comparison of the field count with maxCol covers every index used in convert.
  const int32_t maxCol = std::max({valueCol, secondCol, xCol});
  unitParserSetup(kUnitParserStart);
  // 5. The data rows.
  Columns data;
  bool failed = false, warnedEmpty = false;
  int32_t rows = 0;
  for (; have && rows < limit; have = src.next(line)) {
    const std::vector<std::string_view> fields = splitFields(line);
    if (fields.empty()) {
      if (!warnedEmpty)
        warn(__LINE__, "Warning: Encountered empty data line(s). Empty line will be skiped.");
      warnedEmpty = true;
      continue;
    }
    // Numbers data rows from 1 without the empty lines, so the row in a message can differ from
    // the line in the file.
    const int32_t row = rows + 1;
    // An unsized read may enter with rows at the maximum; one more non-empty line then proves the
    // file too big, while trailing empty lines do not.
    if (!sized && row > kDataFileMaxRows) {
      report(__LINE__, common::msgkey::kDmText, std::string("The Data file is too big."));
      // Leaves by break, not return, so that the closing unitParserSetup call still runs.
      failed = true;
      break;
    }
    if (static_cast<int32_t>(fields.size()) < maxCol) {
      report(__LINE__, common::msgkey::kDataFileFields, row);
      failed = true;
      break;
    }
    auto convert = [&](int32_t col, std::vector<double> &into) {
      double v = 0.0;
      if (parseDataUnit(v, fields[static_cast<size_t>(col - 1)], row) != 0) {
        report(__LINE__, common::msgkey::kDataFileField, col, row);
        return false;
      }
      into.push_back(v);
      return true;
    };
    if (!convert(valueCol, data.value) || (secondCol > 0 && !convert(secondCol, data.second)) ||
        (xCol > 0 && !convert(xCol, data.x))) {
      failed = true;
      break;
    }
    // Advanced only once all wanted columns are stored, so rows equals the length of the vectors.
    rows = row;
  }
  // 6. A sized read that ended early.
  if (sized && rows < limit)
    warn(__LINE__, "Warning: The resulting data size is less than specified because an empty data line or "
                   "the end of the file was encountered.");
  // 7. The collected unit errors.
  unitParserSetup(kUnitParserEnd);
  if (failed)
    return 1;
  // 8. The data and x vectors.
  std::unique_ptr<DmVector> dataVec;
  if (complexData) {
    auto c = std::make_unique<DmComplexVector>(std::span<const double>(data.value),
                                               std::span<const double>(data.second));
    if (dataType == kDataMagAng) {
      c->maForm = 1;
      c->ToReIm();
    }
    dataVec = std::move(c);
  } else {
    dataVec = std::make_unique<DmFloatVector>(std::span<const double>(data.value));
  }
  std::unique_ptr<DmVector> xVec;
  if (xCol > 0)
    xVec = std::make_unique<DmFloatVector>(std::span<const double>(data.x));
  // 9. Fitted to the sweep of the request's running variable.
  if (!request.runVars.empty()) {
    request.responseId = kRespRunVarValues;
    // A good status is not enough: the result is dereferenced next, so null is refused too.
    if (request.Execute() != kStatusOk || !request.result) {
      report(__LINE__, common::msgkey::kDataFileSweep);
      return 1;
    }
    DmResultLists &lists = *request.result;
    DmVectorList &axis = lists[kListAxis];
    // Without an x column the longer side is cut. For 50 rows, a sweep of 11 points cuts the data
    // to 11, and one of 101 cuts the axis vectors to 50.
    if (!xVec) {
      const int32_t sweep = axis.PointCount();
      if (sweep < rows) {
        DmReport(kModule, __LINE__, common::kSevWarning, common::msgkey::kDataFileLonger);
        dataVec->Truncate(sweep);
      } else if (rows < sweep) {
        DmReport(kModule, __LINE__, common::kSevWarning, common::msgkey::kDataFileShorter);
        for (int32_t i = 0; i < axis.Count(); ++i)
          axis.At(i).Truncate(rows);
      }
    } else {
      // The file's own x replaces the sweep values, so the lengths are not compared.
      for (int32_t i = 0; i < axis.Count(); ++i)
        axis.At(i) = *xVec;
    }
    if (request.runVars.front().type == kRvSpectrum)
      dataVec->quantityClass = 3;
    DmVectorList &values = lists[kListData];
    for (int32_t i = 0; i < values.Count(); ++i)
      values.At(i) = *dataVec;
    // With no vector to assign to, the list takes over dataVec itself, which is empty afterwards.
    if (values.Count() == 0)
      values.Adopt(
          [&] {
            DmVectors one;
            one.push_back(std::move(dataVec));
            return one;
          }(),
          1);
    return 0;
  }
  // 10. The data on their own.
  if (!xVec)
    xVec = std::make_unique<DmFloatVector>(
        std::span<const double>(std::vector<double>(static_cast<size_t>(rows), 0.0)));
  auto lists = std::make_unique<DmResultLists>();
  DmVectors d, x;
  d.push_back(std::move(dataVec));
  x.push_back(std::move(xVec));
  (*lists)[kListData].Adopt(std::move(d), 1);
  (*lists)[kListAxis].Adopt(std::move(x), 1);
  // Replaced only when both lists are filled; the earlier error returns on this path leave the old
  // result in place.
  request.result = std::move(lists);
  request.status = kStatusOk;
  return 0;
}

} // namespace qjeng::dm
