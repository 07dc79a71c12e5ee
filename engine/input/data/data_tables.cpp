// Tabulated DATA items written inline: N-port parameter tables (S, Y, Z; polar or rectangular; 1
// to 23 ports and the large-port forms), impedance tables and goal tables. Points with a
// frequency go through the scratch unit to the interpolation; points without one are stored
// per analysis frequency.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "common/files/file_block.h"
#include "common/files/units.h"
#include "common/interp/data_interp.h"
#include "common/interp/interp_target.h"
#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/reader/line_reader.h"
#include "common/text/text.h"
#include "engine/core/blocks/check_room.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/services/sampled_block.h"
#include "engine/input/data/data_block.h"
#include "engine/input/data/data_items.h"
#include "engine/input/data/data_line_checks.h"
#include "engine/input/elements/named_values.h"
#include "engine/input/field_quantities.h"
#include "engine/input/reader.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

constexpr int32_t kMaxPoints = 1001;
constexpr int32_t kScratch = common::CnstBlk::kScratchTextUnit;
constexpr float kDefaultRref = 50.0f;
constexpr int32_t kImpulseResponse = 1;
constexpr int32_t kStepResponse = 2;

const common::FieldTable &Fields() { return common::fieldTable(); }

void Counted(int32_t code, int32_t field) { ReadErr(code, field, ErrAction::kCount); }
void Stop(int32_t code, int32_t field) { ReadErr(code, field, ErrAction::kStop); }

// 1 all fields plain numbers, 0 the first field is no number (the data end), -1 a wrong line.
int32_t LineShape(int32_t count) {
  const int32_t first = Fields().kind(1);
  if (first != common::kKindNumber && first != common::kKindOptNumber && first != common::kKindStatNumber)
    return 0;
  for (int32_t k = 1; k <= count; ++k)
    if (Fields().kind(k) != common::kKindNumber)
      return -1;
  return 1;
}

bool Put(float v) {
  if (ChkRoom(1) != 0)
    return false;
  CompiledCircuit &c = circuit();
  c.at(c.upFill++) = v;
  return true;
}

void OpenScratch() {
  if (!common::UnitIsOpen(kScratch))
    common::UnitOpen(kScratch, "", {common::UnitStatus::Scratch, common::UnitForm::Formatted});
  common::UnitRewind(kScratch);
}

void CopyLine() { common::UnitWriteText(kScratch, common::trimmedRight(common::inputLine().text())); }

// A refused field of the line in hand: counted, the reading goes on.
void Refuse(const FieldFault &fault, std::string_view previous = {}) {
  const common::MessageArg args[] = {common::MessageArg::Text(Fields().text(fault.field)),
                                     common::MessageArg::Text(previous)};
  ReportAtField(fault.field, fault.key, args, ErrAction::kCount);
}

// The word fields of the line in hand: kNumbers when there are none (the shape checks follow).
DataFields CheckFields(int32_t count) {
  FieldFault fault;
  const DataFields fields = CheckDataFields(count, fault);
  if (fields == DataFields::kRefused)
    Refuse(fault);
  return fields;
}

// The frequency in field 1 of the line in hand after the points before it; false after a counted
// refusal.
bool InOrder(FrequencyOrder &order) {
  int32_t key = 0;
  const std::string before = order.previous();
  if (order.Accept(Fields().value(1), Fields().text(1), false, key))
    return true;
  Refuse({1, key}, before);
  return false;
}

// The units of the numbers of the line in hand (`withFreq`: its first field is a point's frequency,
// `first` the index of its first value): a suffix of another quantity is refused at its field,
// counted; false after a refusal. A goal table's suffixes are kept for the goals that use it.
bool RowUnits(int32_t count, bool withFreq, int32_t kind, int32_t first, bool goal) {
  bool ok = true;
  for (int32_t k = 1; k <= count; ++k) {
    const int32_t index = first + k - 1 - (withFreq ? 1 : 0);
    const std::optional<NumField> field =
        withFreq && k == 1 ? NumField::kDataFrequency : ValueField(kind, index);
    if (field && !CheckNumField(k, *field, ErrAction::kCount))
      ok = false;
    else if (goal && !(withFreq && k == 1))
      KeepGoalTableSuffix(dataBlockState().entry, k, index);
  }
  return ok;
}

// The points of one table as the data lines give them.
struct Points {
  int32_t withFreq = 0;
  int32_t withoutFreq = 0;
  std::vector<float> freqs;
  int32_t storedFirst = 0;                    // index of the first point stored without frequency
  int32_t errorsBefore = cktState().errCount; // the reader's error count before the table's lines
};

// Reads the values of one point back from the scratch unit (its frequency dropped).
std::vector<float> ReadBackPoint(int32_t lines) {
  std::vector<float> v;
  KeepCircuitPosition();
  common::UnitRewind(kScratch);
  int32_t reset = 0;
  common::RdLine(common::kRdResetUnit, reset);
  for (int32_t l = 0; l < lines; ++l) {
    int32_t count = 0;
    common::RdLine(kScratch, count);
    for (int32_t k = l == 0 ? 2 : 1; k <= count; ++k)
      v.push_back(Fields().value(k));
  }
  common::RdLine(common::kRdResetUnit, reset);
  return v;
}

// Stores a frequency-independent point: its kind and values.
bool StorePoint(int32_t kind, const std::vector<float> &values) {
  if (ChkRoom(static_cast<int32_t>(values.size()) + 1) != 0)
    return false;
  Put(static_cast<float>(kind));
  for (float v : values)
    Put(v);
  return true;
}

// The end of a table's data: the points become one block per analysis frequency.
bool FinishPoints(const Points &p, int32_t kind, int32_t n, int32_t mode, int32_t wordsPerPoint,
                  int32_t lines, bool noise = false) {
  CompiledCircuit &c = circuit();
  const int32_t frequencies = c.nFreq;
  const int32_t total = p.withFreq + p.withoutFreq;
  if (total == 1) {
    std::vector<float> point;
    if (p.withFreq == 1) {
      point = ReadBackPoint(lines);
      point.resize(static_cast<size_t>(wordsPerPoint), 0.0f);
      if (!StorePoint(kind, point))
        return false;
    } else {
      for (int32_t w = 1; w <= wordsPerPoint; ++w)
        point.push_back(c.at(p.storedFirst + w));
    }
    for (int32_t f = 1; f < frequencies; ++f)
      if (!StorePoint(kind, point))
        return false;
  } else if (p.withFreq > 0) {
    KeepCircuitPosition();
    common::UnitRewind(kScratch);
    // A table that lost lines to refusals stands short of them, and the load fails with those
    // errors: its missing frequencies are no extrapolation to warn of.
    common::InterpTarget *target = common::interpTarget();
    if (target != nullptr && cktState().errCount != p.errorsBefore)
      target->setExtrapWarned();
    int32_t interpKind = kind;
    common::DataInterp(p.withFreq, 0, interpKind, n, mode, dataBlockState().tableKey);
    if (cktState().errCount == -1)
      return false;
  } else if (total > 1 && total != frequencies) {
    Counted(74, 1);
  }
  // Noise blocks are completed while they stand at the top of the low part.
  if (noise && total > 0)
    NoiseRows(total == 1 || p.withFreq > 0 ? c.dataRecords() : total);
  return Put(0.0f);
}

struct Header {
  int32_t type = 0;   // 1 S, 2 Y, 3 Z
  int32_t layout = 0; // 1 polar, -1 rectangular
  float rref = 0.0f;
  int32_t mode = 0;
  bool interpGiven = false;
  bool rrefGiven = false;
  StatKeyCounts counts;
  std::vector<float> tolerances;
  int32_t toleranceFlag = 0;
  bool fileForm = false;  // a field that is no inline keyword: the data come from a file
  int32_t timeDomain = 0; // kImpulseResponse or kStepResponse for "ti" and "ts"
  ReaderPlace timePlace;  // where "ti" or "ts" stands, for the messages about the samples
};

// The inline header from field 2; false when an error stopped the block. A field that is no
// inline keyword ends the header with fileForm set: the item's data then come from a file.
bool ReadHeader(Header &h, int32_t n, int32_t count) {
  h.tolerances.assign(static_cast<size_t>(4 * n * n), 0.0f);
  for (int32_t k = 2; k <= count; ++k) {
    const std::string_view t = Fields().text(k);
    const auto is = [&](std::string_view w) { return common::KeyEq(t, w) == common::kTrue; };
    const int32_t type = is("s") ? 1 : is("y") ? 2 : is("z") ? 3 : 0;
    if (type != 0) {
      if (h.type != 0) {
        Stop(63, k);
        return false;
      }
      h.type = type;
    } else if (n == 2 && (is("ti") || is("ts"))) {
      if (h.type != 0) {
        Stop(63, k);
        return false;
      }
      h.type = 1; // a time response is read as S data
      h.timeDomain = is("ts") ? kStepResponse : kImpulseResponse;
      h.timePlace = PlaceOfField(k);
    } else if (is("rref")) {
      if (h.rrefGiven) {
        Stop(61, k);
        return false;
      }
      if (!IsPlainField(k + 1)) {
        Stop(62, k);
        return false;
      }
      h.rrefGiven = true;
      h.rref = Fields().value(++k);
    } else if (is("intp")) {
      cktState().cursor = k;
      if (RdInterp(h.mode, h.interpGiven) != 0 && cktState().errCount == -1)
        return false;
      k = cktState().cursor;
    } else {
      cktState().cursor = k;
      int32_t error = 0;
      RdStatKey(count, n, h.counts, h.tolerances, h.toleranceFlag, error);
      if (error == -1) {
        h.fileForm = true;
        return true;
      }
      if (error != 0) {
        Stop(error, k);
        return false;
      }
      k = cktState().cursor;
    }
  }
  const StatKeyCounts &c = h.counts;
  const bool polar = c.m > 0 || c.p > 0 || c.max > 0;
  const bool rect = c.r > 0 || c.i > 0 || c.min > 0;
  if (polar && rect) {
    Stop(183, 1);
    return false;
  }
  if (h.type == 0) {
    Stop(64, 1);
    return false;
  }
  h.layout = polar ? 1 : (rect ? -1 : (h.type == 1 ? 1 : -1));
  if (c.max > 0 || c.min > 0) {
    h.toleranceFlag = 1;
    for (int32_t i = 0; i < n; ++i)
      for (int32_t j = 0; j < n; ++j)
        if (h.layout == -1 || i == j)
          h.tolerances[static_cast<size_t>(4 * (i * n + j) + 1)] = 1.0f;
  }
  if (!h.rrefGiven)
    h.rref = kDefaultRref;
  return true;
}

// Reads the data lines of a table whose points hold `values` numbers after the frequency; false
// when the block ends. Lines of three ports and more continue a point over n lines.
struct LineRules {
  int32_t kind = 0;
  int32_t values = 0; // numbers of a point after its frequency
  int32_t n = 1;      // ports: lines of a point
  bool (*isDataLine)(int32_t count, int32_t values) = nullptr;
  int32_t pad = 0;        // zero words after a point stored without frequency
  bool fixedShape = true; // later points keep the first point's field count
  bool goal = false;      // a goal table, whose values the goals that use it check
};

bool ReadDataLines(Points &p, const LineRules &rules) {
  const int32_t kind = rules.kind;
  const int32_t values = rules.values;
  const int32_t n = rules.n;
  int32_t shape = -1; // field count of a point's first line
  FrequencyOrder order;
  for (;;) {
    int32_t count = 0;
    NxtCktLn(common::kLineBufferUnit, count);
    if (count < 0)
      return true;
    if (count == 0)
      continue;
    const DataFields fields = CheckFields(count);
    if (fields == DataFields::kEnd) {
      SaveLineForRedispatch();
      return true;
    }
    if (fields == DataFields::kRefused)
      continue;
    const int32_t s = LineShape(count);
    if (s == 0) {
      SaveLineForRedispatch();
      return true;
    }
    if (s < 0 || !rules.isDataLine(count, values) || (rules.fixedShape && shape >= 0 && count != shape)) {
      Counted(73, 1);
      continue;
    }
    shape = count;
    const bool withFreq = count == values + 1;
    if (!RowUnits(count, withFreq, kind, 0, rules.goal))
      continue;
    bool keep = true;
    if (withFreq) {
      const float f = Fields().value(1);
      if (p.withFreq + p.withoutFreq >= kMaxPoints) {
        Stop(40, 1);
        return false;
      }
      if (std::find(p.freqs.begin(), p.freqs.end(), f) != p.freqs.end()) {
        common::MsgRptR(mk::kDataRepeatedFreq, common::kSevWarning, common::kModeDeliver, common::kAbsentText,
                        common::kAbsentInt, f);
        keep = false;
      } else if (!InOrder(order)) {
        keep = false; // the interpolation needs the points in rising order
      } else {
        p.freqs.push_back(f);
        ++p.withFreq;
        CopyLine();
      }
    } else {
      if (p.withoutFreq == 0)
        p.storedFirst = circuit().upFill;
      ++p.withoutFreq;
      if (!Put(static_cast<float>(kind)))
        return false;
      for (int32_t k = 1; k <= count; ++k)
        if (!Put(Fields().value(k)))
          return false;
      for (int32_t k = 0; k < rules.pad; ++k)
        if (!Put(0.0f))
          return false;
    }
    // The further lines of a point of three ports or more: one matrix row each.
    for (int32_t l = 1; l < LinesPerPoint(n); ++l) {
      NxtCktLn(common::kLineBufferUnit, count);
      if (count < 0) {
        Counted(72, 1);
        return true;
      }
      if (count > 0 && CheckFields(count) == DataFields::kRefused)
        break;
      if (LineShape(count) != 1 || count != 2 * n) {
        Counted(73, 1);
        break;
      }
      if (!RowUnits(count, false, kind, 2 * n * l, rules.goal))
        keep = false;
      if (!keep)
        continue;
      if (withFreq) {
        CopyLine();
      } else {
        for (int32_t k = 1; k <= count; ++k)
          if (!Put(Fields().value(k)))
            return false;
      }
    }
  }
}

// "intp" and its keyword among the header's fields from the third on; false when the block ends.
bool InterpolationOf(int32_t &mode) {
  bool given = false;
  for (int32_t k = 3; k <= Fields().count; ++k)
    if (FieldIs(k, "intp")) {
      cktState().cursor = k;
      if (RdInterp(mode, given) != 0 && cktState().errCount == -1)
        return false;
      k = cktState().cursor;
    }
  return true;
}

bool NPortLine(int32_t count, int32_t values) { return count == values || count == values + 1; }
// A goal or impedance line: v or v + 1 numbers; below four fields only, unless a point has four
// values or more (goal tables of two ports and more).
bool GoalLine(int32_t count, int32_t values) {
  if (values < 4 && count >= 4)
    return false;
  return count == values || count == values + 1;
}

int32_t PortsOfForm(int32_t form) {
  if (form >= 273 && form <= 372)
    return form - 272;
  return form;
}

// A goal table with v values per point; the kind as the first referencing record asks for it.
bool GoalTable(int32_t values) {
  const DataBlockState &s = dataBlockState();
  const CompiledCircuit &c = circuit();
  int32_t kind = values + 10;
  if (c.at(s.firstLink - 3) == 4.0f)
    kind = -kind;
  if (std::abs(kind) == 12 && s.firstLink + 1 <= kCompiledCircuitWords && c.at(s.firstLink + 1) == 1.0f)
    kind = -kind;
  KeepGoalTableLayout(s.entry, kind);
  if (!FieldWord(2, "goal"))
    Counted(123, 2);
  int32_t mode = 0;
  if (!InterpolationOf(mode))
    return false;
  OpenScratch();
  Points p;
  if (!ReadDataLines(p, {kind, values, 1, &GoalLine, 0, true, true}))
    return false;
  return FinishPoints(p, kind, kFormGoal, mode, values, 1);
}

// The sample lines of a "ti" or "ts" two-port (time and one, two or four values), turned into
// frequency points of magnitude and angle by the sampled-block conversion; a step response is
// differentiated first; what the samples lack is said at `place`, the table's "ti" or "ts". False
// when the block ends.
bool ReadTimeSamples(bool step, int32_t mode, const ReaderPlace &place) {
  OpenScratch();
  int32_t lines = 0;
  for (;;) {
    int32_t count = 0;
    NxtCktLn(common::kLineBufferUnit, count);
    if (count < 0)
      break;
    if (count == 0)
      continue;
    const DataFields fields = CheckFields(count);
    if (fields == DataFields::kRefused)
      continue;
    const int32_t s = fields == DataFields::kEnd ? 0 : LineShape(count);
    if (s == 0) {
      SaveLineForRedispatch();
      break;
    }
    if (s < 0 || (count != 2 && count != 3 && count != 5)) {
      Counted(73, 1);
      continue;
    }
    bool ok = CheckNumField(1, NumField::kDataTime, ErrAction::kCount);
    for (int32_t k = 2; k <= count; ++k)
      ok = CheckNumField(k, NumField::kDataNumber, ErrAction::kCount) && ok;
    if (!ok)
      continue;
    CopyLine();
    ++lines;
  }
  Points p;
  if (lines > 0) {
    int32_t frequencies = lines;
    float timeStep = 0.0f;
    int32_t error = 0;
    KeepCircuitPosition();
    RdNumBlk(frequencies, step ? 1 : 0, 1, timeStep, 0, 0, error);
    if (error != 0) {
      const ReaderMessage m = ReaderErrorMessage(error);
      ReportAtPlace(place, m.key, m.args);
      cktReader().keys.push_back(m.key);
      if (cktState().errCount >= 0)
        ++cktState().errCount;
    } else {
      p.withFreq = frequencies;
    }
  }
  return FinishPoints(p, 1, 2, mode, 8, 1);
}

} // namespace

bool ReadNPortTable(int32_t form) {
  const int32_t n = PortsOfForm(form);
  const int32_t count = Fields().count;
  if (FieldWord(2, "goal")) {
    const int32_t code = dataBlockState().code;
    const int32_t m = code >= 38 && code <= 46 ? code - 37 : (code >= 28 && code <= 31 ? code - 27 : n);
    return GoalTable(m * m);
  }
  if (IsPlainField(2) && FieldWord(3, "file")) {
    // The number before "file" is dropped and the line split again.
    const std::string text(common::inputLine().text());
    const std::string rest = text.substr(0, static_cast<size_t>(Fields().begin(2) - 1)) +
                             text.substr(static_cast<size_t>(Fields().end(2)));
    int32_t resplit = 0;
    ParseTextLine(rest, resplit);
    int32_t mode = 0;
    return ReadNPortFile(n, mode);
  }
  Header h;
  if (!ReadHeader(h, n, count))
    return false;
  if (h.fileForm) {
    // The file form reads the fields again from the second.
    return ReadNPortFile(n, h.mode);
  }
  const int32_t tolWords = h.toleranceFlag != 0 ? 4 * n * n : 0;
  if (ChkRoom(4 + tolWords) != 0)
    return false;
  CompiledCircuit &c = circuit();
  const int32_t start = c.upFill;
  Put(static_cast<float>(h.type));
  Put(h.rref);
  Put(0.0f);
  Put(tolWords > 0 ? static_cast<float>(start + 4 + tolWords) : 0.0f);
  for (int32_t i = 0; i < tolWords; ++i)
    Put(h.tolerances[static_cast<size_t>(i)]);
  if (h.timeDomain != 0)
    return ReadTimeSamples(h.timeDomain == kStepResponse, h.mode, h.timePlace);
  const int32_t kind = h.type * h.layout;
  OpenScratch();
  Points p;
  const int32_t values = ValuesPerLine(n);
  if (!ReadDataLines(p, {kind, values, n, &NPortLine}))
    return false;
  const int32_t interpPorts = n >= 5 ? n + common::kKeyedPortBase : n;
  return FinishPoints(p, kind, interpPorts, h.mode, 2 * n * n, LinesPerPoint(n));
}

bool ReadImpedanceTable() {
  if (!FieldWord(2, "imp")) {
    Stop(118, 2);
    return false;
  }
  int32_t mode = 0;
  if (!InterpolationOf(mode))
    return false;
  OpenScratch();
  Points p;
  FrequencyOrder order;
  // Impedance lines: "db" in a short line's second field or another line's third is refused.
  for (;;) {
    int32_t lineCount = 0;
    NxtCktLn(common::kLineBufferUnit, lineCount);
    if (lineCount < 0)
      break;
    if (lineCount == 0)
      continue;
    FieldFault fault;
    const DataFields fields = CheckDataFields(lineCount, fault);
    if (fields == DataFields::kEnd || (fields == DataFields::kNumbers && LineShape(lineCount) == 0)) {
      SaveLineForRedispatch();
      break;
    }
    if ((lineCount < 4 && FieldWord(2, "db")) || (lineCount >= 3 && FieldWord(3, "db"))) {
      Stop(202, 2);
      return false;
    }
    if (fields == DataFields::kRefused) {
      Refuse(fault);
      continue;
    }
    if (LineShape(lineCount) != 1 || !GoalLine(lineCount, 2)) {
      Counted(73, 1);
      continue;
    }
    if (!RowUnits(lineCount, lineCount == 3, kImpedanceKind, 0, false))
      continue;
    if (lineCount == 3) {
      if (p.withFreq + p.withoutFreq >= kMaxPoints) {
        Stop(40, 1);
        return false;
      }
      if (!InOrder(order))
        continue;
      ++p.withFreq;
      CopyLine();
    } else {
      if (p.withoutFreq == 0)
        p.storedFirst = circuit().upFill;
      ++p.withoutFreq;
      if (!StorePoint(kImpedanceKind, {Fields().value(1), Fields().value(2)}))
        return false;
    }
  }
  return FinishPoints(p, kImpedanceKind, kFormImpedance, mode, 2, 1);
}

bool ReadNoiseTable(int32_t first) {
  const int32_t count = Fields().count;
  int32_t format = 0;
  float reference = kDefaultRref;
  int32_t mode = 0;
  bool interpGiven = false;
  bool file = false;
  std::string fileName;
  bool toleranced = false;
  for (int32_t k = first; k <= count; ++k) {
    const bool rn = FieldIs(k, "rn");
    if (rn || FieldIs(k, "nc")) {
      if (format != 0) {
        Counted(77, k);
        continue;
      }
      format = rn ? 1 : 2;
      if (IsPlainField(k + 1))
        reference = Fields().value(++k);
    } else if (FieldIs(k, "intp")) {
      cktState().cursor = k;
      if (RdInterp(mode, interpGiven) != 0 && cktState().errCount == -1)
        return false;
      k = cktState().cursor;
    } else if (FieldIs(k, "file")) {
      if (file)
        Counted(77, k);
      file = true;
      if (k + 1 <= count)
        fileName = std::string(Fields().text(k + 1));
      ++k; // the data-file name or "pub"
    } else if (Fields().kind(k) <= common::kKindStatNumber) {
      cktState().cursor = k - 1;
      int32_t error = 0, record = 0;
      RdTolSpec(count, error, record);
      if (error != 0)
        Counted(error, k);
      toleranced = true;
      k = cktState().cursor;
    } else {
      Counted(16, k);
    }
  }
  if (format == 0) {
    // The data come from a data file, its own or the default noise file, under the item's name.
    const std::string section =
        first == 2 && !FieldIs(1, "noi") ? std::string(Fields().text(1)) : dataBlockState().lastSection;
    return ReadNoiseFile(fileName, section, mode, toleranced);
  }
  if (file)
    Counted(118, first);
  if (ChkRoom(2) != 0)
    return false;
  Put(static_cast<float>(toleranced ? -format : format));
  Put(reference);
  const int32_t kind = format == 2 ? -5 : 5;
  OpenScratch();
  Points p;
  if (!ReadDataLines(p, {kind, 4, 1, &NPortLine, 4, false}))
    return false;
  return FinishPoints(p, kind, kFormNoise, mode, 8, 1, true);
}

bool ReadGoalItem() {
  const int32_t code = dataBlockState().code;
  return GoalTable(code == 32 ? 1 : 2);
}

} // namespace qjeng
