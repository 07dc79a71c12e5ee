// Tabulated DATA items read from data files: the file-form header with its section word, the
// preparation of the file (search, joined rows, translation of foreign forms) and the reading of
// the item's section into the scratch unit for the interpolation.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "common/files/file_block.h"
#include "common/files/units.h"
#include "common/interp/data_interp.h"
#include "common/linebuf/line_buffer.h"
#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/reader/line_reader.h"
#include "common/settings/settings.h"
#include "common/text/text.h"
#include "engine/core/blocks/check_room.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/services/file_services.h"
#include "engine/core/services/run_names.h"
#include "engine/core/services/sampled_block.h"
#include "engine/input/data/data_block.h"
#include "engine/input/data/data_import.h"
#include "engine/input/data/data_items.h"
#include "engine/input/data/data_line_checks.h"
#include "engine/input/data/join_rows.h"
#include "engine/input/data/public_library.h"
#include "engine/input/field_quantities.h"
#include "engine/input/reader.h"
#include "platform/safe_file.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

constexpr size_t kNameMax = 260;
constexpr size_t kSectionMax = 80;
constexpr size_t kSectionFromFileMax = 64;
constexpr int32_t kMaxPoints = 1001;
constexpr int32_t kBinaryFile = 2;        // file_text_kind of a file with bytes above 127
constexpr int32_t kMaxNoiseLines = 2002;  // lines of a noise section passed over
constexpr size_t kCommentWidth = 5;       // columns a comment mark may stand in, names first
constexpr size_t kCommentWidthNamed = 13; // the same when names stand in the second field
constexpr int32_t kScratch = common::CnstBlk::kScratchTextUnit;

const common::FieldTable &Fields() { return common::fieldTable(); }
void Counted(int32_t code, int32_t field) { ReadErr(code, field, ErrAction::kCount); }
void Stop(int32_t code, int32_t field) { ReadErr(code, field, ErrAction::kStop); }

// A data file that cannot be used (reader error 71) stops the block, named at its name on the
// item's line as the file holds it: the line in hand has been rearranged for the reading.
constexpr int32_t kCodeDataFile = 71;
void StopAtFile(std::string_view name) {
  const ReaderMessage m = ReaderErrorMessage(kCodeDataFile);
  ReportAtPlace(PlaceOfLine(PhysLineNumber(1), common::trimmedRight(name)), m.key, m.args);
  cktReader().lastCode = kCodeDataFile;
  cktState().errCount = -1;
}
// A data file that was not found: named at its name with the path it was looked for at and the
// system's reason for not opening it there.
void StopAtMissingFile(const std::string &given) {
  std::string named = given;
  std::replace(named.begin(), named.end(), '\\', '/');
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(BesideCircuit(named), ec);
  const std::string path = ec ? BesideCircuit(named) : absolute.lexically_normal().string();
  errno = 0;
  std::ifstream probe(path);
  const std::string reason = std::filesystem::is_directory(path, ec) ? std::string("it is a folder")
                                                                     : std::string(std::strerror(errno));
  const common::MessageArg args[] = {common::MessageArg::Text(given), common::MessageArg::Text(reason),
                                     common::MessageArg::Text(path)};
  ReportAtPlace(PlaceOfLine(PhysLineNumber(1), common::trimmedRight(given)), mk::kRdDataFileMissing, args);
  cktReader().lastCode = kCodeDataFile;
  cktState().errCount = -1;
}
bool Is(int32_t k, std::string_view w) { return FieldWord(k, w); }
bool IsWord(int32_t k) { return Fields().kind(k) > 0 && Fields().kind(k) < common::kKindNumberToken; }

void FileMessage(int32_t key, const std::string &file, int32_t severity = common::kSevError) {
  common::MsgRptI(key, severity, common::kModeDeliver, file);
}

// The section word that a "file" line with a colon takes from its data-file name: the base name
// up to its first ".".
std::string SectionFromFile(std::string_view file) {
  const size_t cut = file.find_last_of("=/\\");
  std::string_view base = cut == std::string_view::npos ? file : file.substr(cut + 1);
  base = base.substr(0, std::min(base.find('.'), base.size()));
  return std::string(base.substr(0, kSectionFromFileMax));
}

struct FileHeader {
  std::string file;
  std::string section;
  bool save = false;
  bool pub = false;
};

// The file-form keywords from field 2; false when the block ends.
bool ReadFileHeader(int32_t n, FileHeader &h, int32_t &mode) {
  // "name: file=dir/amp.s2p" names its section by the file. The section is taken as it stands,
  // never put back into the line as a word: a base name such as "m" or "p" would read as a
  // tolerance keyword there, and the line's echo would no longer be the line as written.
  const int32_t count = Fields().count;
  if ((count == 3 || count == 5) && Is(2, "file") && IsWord(3) && ColonAfter(1)) {
    h.section = SectionFromFile(Fields().text(3));
    if (h.section.empty()) {
      Stop(70, 2);
      return false;
    }
  } else if ((count == 3 || count == 5) && Is(2, "file")) {
    Stop(70, 2);
    return false;
  }
  bool fileGiven = false;
  bool interpGiven = false;
  StatKeyCounts counts;
  std::vector<float> tolerances(static_cast<size_t>(4 * n * n), 0.0f);
  int32_t flag = 0;
  for (int32_t k = 2; k <= Fields().count; ++k) {
    if (Is(k, "file")) {
      if (fileGiven) {
        Stop(67, k);
        return false;
      }
      fileGiven = true;
      if (Is(k + 1, "pub")) {
        h.pub = true;
      } else if (!IsWord(k + 1) && Fields().kind(k + 1) <= 0) {
        Counted(83, k + 1);
      } else if (Fields().text(k + 1).size() > kNameMax) {
        Counted(83, k + 1);
      } else {
        h.file = std::string(Fields().text(k + 1));
      }
      ++k;
    } else if (Is(k, "save")) {
      if (h.save) {
        Stop(68, k);
        return false;
      }
      h.save = true;
    } else if (Is(k, "intp")) {
      cktState().cursor = k;
      if (RdInterp(mode, interpGiven) != 0 && cktState().errCount == -1)
        return false;
      k = cktState().cursor;
    } else {
      cktState().cursor = k;
      int32_t error = 0;
      RdStatKey(Fields().count, n, counts, tolerances, flag, error);
      if (error > 0) {
        Stop(error, k);
        return false;
      }
      if (error == 0) {
        k = cktState().cursor;
        continue;
      }
      if (!h.section.empty()) {
        Stop(66, k);
        return false;
      }
      if (Fields().text(k).size() > kSectionMax) {
        Stop(65, k);
        return false;
      }
      h.section = std::string(Fields().text(k));
    }
  }
  if (counts.m + counts.p + counts.max > 0 && counts.r + counts.i + counts.min > 0) {
    Stop(183, 1);
    return false;
  }
  if (h.section.empty()) {
    Stop(70, 1);
    return false;
  }
  return true;
}

// The prepared file (found, rows joined, foreign forms translated); empty on a failure that has
// ended the block. `translation` is set when the path is a translation to remove afterwards;
// `shown` is the file as found, which messages name.
std::string PrepareFile(const std::string &given, bool &translation, std::string &shown) {
  translation = false;
  std::array<char, kNameMax> name{};
  name.fill(' ');
  std::copy_n(given.begin(), std::min(given.size(), name.size()), name.begin());
  bool found = false;
  FndDatFil(name, found);
  if (!found) {
    StopAtMissingFile(given);
    return {};
  }
  std::string path(common::trimmedRight(std::string_view(name.data(), name.size())));
  shown = path;
  std::string joined;
  int32_t rewritten = 0, error = 0;
  JoinRows(path, joined, rewritten, error);
  if (error != 0) {
    StopAtFile(given);
    return {};
  }
  std::string file = rewritten != 0 ? joined : path;
  std::vector<int32_t> chars;
  int32_t length = 0, status = 0;
  DataFileImport(file, chars, length, status, path);
  if (rewritten != 0)
    std::filesystem::remove(joined);
  static constexpr int32_t kKeys[] = {mk::kDataTwoPortFailed, mk::kDataFileMixed, mk::kDataFileUnreadable,
                                      mk::kCitiDataFailed};
  if (status < 0) {
    // Said at the line that names the file, after what the translation found in it.
    const common::MessageArg arg = common::MessageArg::Text(path);
    ReportAtPlace(PlaceOfLine(PhysLineNumber(1), common::trimmedRight(given)),
                  kKeys[std::min(-status, 4) - 1], std::span(&arg, 1));
    cktState().errCount = -1;
    return {};
  }
  translation = status == 1;
  if (status == 0 && rewritten != 0)
    file = path; // the joined copy is gone; read the original (comment lines are the same)
  return file;
}

// The lines of a prepared file, and what messages say of it.
struct DataText {
  std::vector<std::string> lines;
  std::string shown;        // the file as the user has it
  bool translation = false; // the lines are a translation's, not the user's lines
  // Per line of a translation, the line of the user's file it was made from (0: none), and the
  // user's lines, for a refusal's echo.
  std::vector<int32_t> origin;
  std::vector<std::string> userLines;
};

// Reads the text's lines, CR line ends dropped.
std::vector<std::string> ReadLines(const std::string &file) {
  std::vector<std::string> lines;
  std::istringstream in = platform::BoundedInputStream(file);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The lines of the prepared file; a translation is removed once read, its lines without the tags
// of their user's lines.
DataText FileLines(const std::string &file, bool translation, const std::string &shown) {
  DataText d{ReadLines(file), shown, translation, {}, {}};
  if (!translation)
    return d;
  std::filesystem::remove(file);
  d.origin.assign(d.lines.size(), 0);
  bool tagged = false;
  for (size_t i = 0; i < d.lines.size(); ++i) {
    const size_t tag = d.lines[i].rfind(kTranslationLineTag);
    if (tag == std::string::npos)
      continue;
    d.origin[i] = std::atoi(d.lines[i].c_str() + tag + kTranslationLineTag.size());
    d.lines[i].erase(tag);
    tagged = true;
  }
  if (tagged)
    d.userLines = ReadLines(shown);
  return d;
}

// The column of field k (1-based) of a user's data line, its fields apart by blanks, tabs, commas
// and semicolons as the exchange form has them; 1 when the line has fewer fields.
int32_t UserFieldColumn(std::string_view line, int32_t k) {
  constexpr std::string_view kApart = " \t,;";
  size_t at = 0;
  for (int32_t field = 1;; ++field) {
    at = line.find_first_not_of(kApart, at);
    if (at == std::string_view::npos)
      return 1;
    if (field == k)
      return static_cast<int32_t>(at) + 1;
    at = line.find_first_of(kApart, at);
    if (at == std::string_view::npos)
      return 1;
  }
}

// Refuses line i (split in hand) at field k with the key at its line of the user's file: counted,
// the block goes on. A translation's line is named at the user's line it was made from, or, with
// none, by the file alone.
void RefuseFileLine(const DataText &d, size_t i, int32_t field, int32_t key,
                    std::span<const common::MessageArg> args) {
  const int32_t origin = d.translation && i < d.origin.size() ? d.origin[i] : 0;
  if (!d.translation) {
    ReportAtFileLine(d.shown, static_cast<int32_t>(i + 1), d.lines[i], Fields().begin(field), key, args);
  } else if (origin > 0 && static_cast<size_t>(origin) <= d.userLines.size()) {
    const std::string &user = d.userLines[static_cast<size_t>(origin - 1)];
    ReportAtFileLine(d.shown, origin, user, UserFieldColumn(user, field), key, args);
  } else {
    common::msg_report_key_plain(common::kSevError, mk::kLibInFile, d.shown);
    common::msg_report_key_list("", common::kSevError, key, args);
    cktReader().keys.push_back(key);
  }
  if (cktState().errCount >= 0)
    ++cktState().errCount;
}

// Refuses a field of line i (split in hand) at its line of the user's file.
void RefuseFileField(const DataText &d, size_t i, const FieldFault &fault, std::string_view previous = {}) {
  const common::MessageArg args[] = {common::MessageArg::Text(Fields().text(fault.field)),
                                     common::MessageArg::Text(previous)};
  RefuseFileLine(d, i, fault.field, fault.key, args);
}

// Refuses line i (split in hand) as a line of the wrong shape for the item (reader error 73).
void RefuseShape(const DataText &d, size_t i) {
  const ReaderMessage m = ReaderErrorMessage(73);
  RefuseFileLine(d, i, 1, m.key, m.args);
}

// The fields of line i (split in hand, `count` of them): kRefused after a refusal.
DataFields CheckFileFields(const DataText &d, size_t i, int32_t count) {
  FieldFault fault;
  const DataFields fields = CheckDataFields(count, fault);
  if (fields == DataFields::kRefused)
    RefuseFileField(d, i, fault);
  return fields;
}

// The frequency of line i (split in hand), in a unit of frequency, after the points before it;
// false after a refusal.
bool FileInOrder(const DataText &d, size_t i, FrequencyOrder &order) {
  const NumericField &row = numericField(NumField::kDataFrequency);
  if (const std::optional<ReaderMessage> m = UnitMiss(1, row.quantity, row.subject)) {
    RefuseFileLine(d, i, 1, m->key, m->args);
    return false;
  }
  int32_t key = 0;
  const std::string before = order.previous();
  if (order.Accept(Fields().value(1), Fields().text(1), false, key))
    return true;
  RefuseFileField(d, i, {1, key}, before);
  return false;
}

// The units of line i of the file (split in hand): `first` the index of its first value after a
// point's frequency, which field 1 is `withFreq`; a field of another quantity than its column is
// refused at its field. False after a refusal.
bool FileRowUnits(const DataText &d, size_t i, int32_t count, bool withFreq, int32_t kind, int32_t first) {
  for (int32_t k = withFreq ? 2 : 1; k <= count; ++k) {
    const std::optional<NumField> field = ValueField(kind, first + k - 1 - (withFreq ? 1 : 0));
    if (!field)
      continue;
    const NumericField &row = numericField(*field);
    if (const std::optional<ReaderMessage> m = UnitMiss(k, row.quantity, row.subject)) {
      RefuseFileLine(d, i, k, m->key, m->args);
      return false;
    }
  }
  return true;
}

// One line of the data file split by the reader; its field count.
int32_t Split(const std::string &line) {
  int32_t count = 0;
  ParseTextLine(line, count);
  return count;
}
bool AllPlain(int32_t count) {
  for (int32_t k = 1; k <= count; ++k)
    if (Fields().kind(k) != common::kKindNumber)
      return false;
  return count > 0;
}
bool Comment(const std::string &line) {
  const size_t first = line.find_first_not_of(" \t");
  return first == std::string::npos || line[first] == '*' || line[first] == ';';
}

struct Section {
  size_t head = 0; // line index of the head line
  float rref = 50.0f;
  int32_t kind = 1;
  int32_t count = 0;
  int32_t samples = 0; // time-domain sections: the sample count of the head line
};

constexpr int32_t kImpulseKind = 4;
constexpr int32_t kStepKind = 5;
bool TimeDomain(int32_t kind) { return kind == kImpulseKind || kind == kStepKind; }

// A line passed over as part of another section that is a comment and not counted: "*" or ";"
// followed by a blank or a comma within its first `width` characters. Blank lines are no data
// either.
bool RawComment(const std::string &line, size_t width) {
  if (line.find_first_not_of(" \t") == std::string::npos)
    return true;
  for (size_t p = 0; p < std::min(width, line.size()); ++p)
    if ((line[p] == '*' || line[p] == ';') &&
        (p + 1 >= line.size() || line[p + 1] == ' ' || line[p + 1] == ','))
      return true;
  return false;
}

// The head line at or after `i` (comment lines skipped); its field count, -1 at the end.
int32_t HeadLine(const std::vector<std::string> &lines, size_t &i) {
  for (; i < lines.size(); ++i)
    if (!Comment(lines[i]))
      if (const int32_t count = Split(lines[i]); count > 0)
        return count;
  return -1;
}

// Reads the section's head line (split in hand) into `s`; false with 20210 for a wrong type word.
bool SectionHead(int32_t f, int32_t count, size_t at, Section &s) {
  s.head = at;
  s.count = static_cast<int32_t>(std::lround(Fields().value(f + 3)));
  s.rref = count >= f + 4 ? Fields().value(f + 4) : 50.0f;
  int32_t kind = count >= f + 5 ? static_cast<int32_t>(std::lround(Fields().value(f + 5))) : 0;
  if (kind == 0) {
    const std::string_view t = Fields().text(f + 5);
    const auto is = [&](std::string_view w) { return common::KeyEq(t, w) == common::kTrue; };
    kind = is("s") ? 1 : is("y") ? 2 : is("z") ? 3 : is("db") ? 31 : is("ri") ? -1 : 0;
    if (kind == 0) {
      common::MsgRptI(mk::kDataTypeWord, common::kSevError, common::kModeDeliver, std::string(t));
      cktState().errCount = -1;
      return false;
    }
  }
  if (std::abs(kind) == 2 || std::abs(kind) == 3)
    kind = -std::abs(kind);
  s.kind = kind;
  if (TimeDomain(kind)) {
    // The sample count, or its reciprocal when the head line gives the step.
    const float given = Fields().value(f + 1);
    s.samples = given >= 1.0f && given < 1e6f ? static_cast<int32_t>(std::lround(given)) : 0;
    if (s.samples < kSampMinSamples && given > 1e-6f && given < 1.0f)
      s.samples = static_cast<int32_t>(std::lround(1.0f / given));
    if (s.samples < kSampMinSamples)
      Counted(2015, f + 1);
  }
  return true;
}

// The sample lines of a time-domain section from line i (any count of numbers a line), turned
// into frequency points on the scratch unit; the number of points, 0 after a counted error.
int32_t TimeSection(const DataText &d, size_t &i, const Section &s) {
  const std::vector<std::string> &lines = d.lines;
  int32_t samples = 0;
  for (; i < lines.size(); ++i) {
    if (Comment(lines[i]))
      continue;
    const int32_t count = Split(lines[i]);
    if (count <= 0)
      continue;
    if (const DataFields fields = CheckFileFields(d, i, count); fields == DataFields::kRefused)
      return 0;
    if (!AllPlain(count))
      break;
    for (int32_t k = 1; k <= count; ++k) {
      const NumericField &row = numericField(k == 1 ? NumField::kDataTime : NumField::kDataNumber);
      if (const std::optional<ReaderMessage> m = UnitMiss(k, row.quantity, row.subject)) {
        RefuseFileLine(d, i, k, m->key, m->args);
        return 0;
      }
    }
    common::UnitWriteText(kScratch, common::trimmedRight(lines[i]));
    ++samples;
  }
  if (samples == 0)
    return 0;
  int32_t frequencies = samples;
  float step = 0.0f;
  int32_t error = 0;
  KeepCircuitPosition();
  RdNumBlk(frequencies, s.kind == kStepKind ? 1 : 0, 1, step, 0, s.samples, error);
  if (error != 0) {
    // Said at the section's head line.
    Split(lines[s.head]);
    const ReaderMessage m = ReaderErrorMessage(error);
    RefuseFileLine(d, s.head, 1, m.key, m.args);
    return 0;
  }
  return frequencies;
}

// Finds the head line that names the section, passing over the sections of other items by their
// point counts and noise sections by their numeric lines. True with `i` on the head line, split
// in hand, and `f` its name field; false at the end of the file.
bool FindHead(const std::vector<std::string> &lines, const std::string &word, int32_t n, size_t &i,
              int32_t &f) {
  i = 0;
  int32_t count = HeadLine(lines, i);
  f = count > 0 && Fields().kind(1) == common::kKindNumber ? 2 : 1;
  const size_t width = f == 2 ? kCommentWidthNamed : kCommentWidth;
  while (count > 0) {
    if (common::KeyEq(Fields().text(f), word) == common::kTrue)
      return true;
    if (common::KeyEq(Fields().text(f), "noi") == common::kTrue) {
      // The noise lines run to the first line that does not begin with a plain number.
      ++i;
      for (int32_t read = 0; read < kMaxNoiseLines && i < lines.size(); ++read, ++i) {
        if (Comment(lines[i]))
          continue;
        const int32_t fields = Split(lines[i]);
        if (fields > 0 && Fields().kind(1) != common::kKindNumber)
          break;
      }
    } else {
      const float points = Fields().value(f + 3);
      int64_t rest = points > 0.0f && points < static_cast<float>(kMaxPoints + 1)
                         ? std::lround(points) * LinesPerPoint(n)
                         : 0;
      i += 2; // the head line and the title line
      for (; rest > 0 && i < lines.size(); ++i)
        if (!RawComment(lines[i], width))
          --rest;
      if (rest > 0)
        return false;
    }
    count = HeadLine(lines, i);
  }
  return false;
}

// The section of an N-port table; false with 1010189 when there is none (the block stops).
bool FindSection(const std::vector<std::string> &lines, const std::string &word, int32_t n, Section &s) {
  size_t i = 0;
  int32_t f = 1;
  if (FindHead(lines, word, n, i, f))
    return SectionHead(f, Fields().count, i, s);
  common::MsgRptI(mk::kDataSectionMissing, common::kSevError, common::kModeDeliver, word);
  cktState().errCount = -1;
  return false;
}

// The noise section whose head line is lines[head] into the record: format, reference, the
// blocks of its five-number lines and the terminating word; false when the block ends.
bool NoisePoints(const DataText &d, size_t from, int32_t format, float reference, int32_t mode,
                 bool toleranced);

bool NoiseSection(const DataText &d, size_t head, int32_t mode, bool toleranced) {
  const std::vector<std::string> &lines = d.lines;
  Split(lines[head]);
  const int32_t f = Fields().kind(1) == common::kKindNumber ? 2 : 1;
  const float reference = Fields().count >= f + 4 ? Fields().value(f + 4) : 50.0f;
  const int32_t format = Is(6, "rn") ? 1 : (Is(6, "nc") ? 2 : 0);
  return NoisePoints(d, head + 2, format, reference, mode, toleranced);
}

// A "noi" header line of the data file: "rn" or "nc", optionally with the reference value; its
// points follow on the next lines.
bool NoiseHeaderLine(const DataText &d, size_t at, int32_t mode) {
  const int32_t count = Split(d.lines[at]);
  int32_t format = 0;
  float reference = 50.0f;
  for (int32_t k = 2; k <= count; ++k)
    if (Is(k, "rn") || Is(k, "nc")) {
      format = Is(k, "rn") ? 1 : 2;
      if (IsPlainField(k + 1))
        reference = Fields().value(++k);
    }
  return NoisePoints(d, at + 1, format, reference, mode, false);
}

// The five-number points from line `from` into the record; false when the block ends.
bool NoisePoints(const DataText &d, size_t from, int32_t format, float reference, int32_t mode,
                 bool toleranced) {
  const std::vector<std::string> &lines = d.lines;
  if (ChkRoom(2) != 0)
    return false;
  CompiledCircuit &c = circuit();
  c.at(c.upFill++) = static_cast<float>(toleranced ? -format : format);
  c.at(c.upFill++) = reference;
  if (!common::UnitIsOpen(kScratch))
    common::UnitOpen(kScratch, "", {common::UnitStatus::Scratch, common::UnitForm::Formatted});
  common::UnitRewind(kScratch);
  int32_t points = 0;
  FrequencyOrder order;
  for (size_t i = from; i < lines.size(); ++i) {
    if (Comment(lines[i]))
      continue;
    const int32_t count = Split(lines[i]);
    if (count <= 0)
      continue;
    const DataFields fields = CheckFileFields(d, i, count);
    if (fields == DataFields::kRefused)
      break;
    if (fields == DataFields::kEnd || Fields().kind(1) != common::kKindNumber)
      break;
    if (count != 5 || !AllPlain(count)) {
      RefuseShape(d, i);
      break;
    }
    if (!FileInOrder(d, i, order) ||
        !FileRowUnits(d, i, count, true, format == 2 ? kCorrelationRowKind : kNoiseRowKind, 0))
      break;
    if (++points > kMaxPoints) {
      Stop(40, 1);
      return false;
    }
    common::UnitWriteText(kScratch, common::trimmedRight(lines[i]));
  }
  KeepCircuitPosition();
  if (points > 0) {
    common::UnitRewind(kScratch);
    int32_t kind = format == 2 ? -5 : 5;
    common::DataInterp(points, 0, kind, kFormNoise, mode, dataBlockState().tableKey);
    if (cktState().errCount == -1)
      return false;
    NoiseRows(c.dataRecords());
  }
  if (ChkRoom(1) != 0)
    return false;
  c.at(c.upFill++) = 0.0f;
  return true;
}

} // namespace

bool ReadNPortFile(int32_t n, int32_t &mode) {
  FileHeader h;
  if (!ReadFileHeader(n, h, mode))
    return false;
  dataBlockState().lastSection = h.section;
  if (h.pub) {
    // The default data file of the port count; a binary one is the public data library.
    static constexpr const char *kDefaults[] = {"data1p", "public.dat", "data3p", "data4p"};
    if (n < 1 || n > 4) {
      StopAtFile("pub");
      return false;
    }
    std::array<char, kNameMax> name{};
    name.fill(' ');
    const std::string_view wanted = kDefaults[n - 1];
    std::copy(wanted.begin(), wanted.end(), name.begin());
    bool found = false;
    FndDatFil(name, found);
    const std::string path(common::trimmedRight(std::string_view(name.data(), name.size())));
    if (!found) {
      StopAtFile("pub");
      return false;
    }
    if (common::file_text_kind(path) == kBinaryFile)
      return ReadPublicLibrary(path);
    h.file = path;
  }
  bool translation = false;
  std::string shown;
  const std::string file = PrepareFile(h.file, translation, shown);
  if (file.empty())
    return false;
  const DataText text = FileLines(file, translation, shown);
  const std::vector<std::string> &lines = text.lines;
  Section s;
  if (!FindSection(lines, h.section, n, s))
    return false;
  if (ChkRoom(5) != 0)
    return false;
  CompiledCircuit &c = circuit();
  c.at(c.upFill++) = static_cast<float>(s.kind == 31 || TimeDomain(s.kind) ? 1 : s.kind);
  c.at(c.upFill++) = s.rref;
  c.at(c.upFill++) = h.save ? 1.0f : 0.0f;
  c.at(c.upFill++) = 0.0f;
  // The data lines after the title: copied to the scratch unit, checked, counted.
  if (!common::UnitIsOpen(kScratch))
    common::UnitOpen(kScratch, "", {common::UnitStatus::Scratch, common::UnitForm::Formatted});
  common::UnitRewind(kScratch);
  const int32_t values = ValuesPerLine(n);
  std::vector<float> freqs;
  size_t i = s.head + 2;
  int32_t points = 0;
  bool ended = false;
  const bool timeDomain = n == 2 && TimeDomain(s.kind);
  if (timeDomain) {
    points = TimeSection(text, i, s);
    s.kind = 1;
  }
  FrequencyOrder order;
  for (; i < lines.size() && !timeDomain; ++i) {
    if (Comment(lines[i]))
      continue;
    const int32_t count = Split(lines[i]);
    if (count <= 0)
      continue;
    if (CheckFileFields(text, i, count) == DataFields::kRefused) {
      ended = true;
      break;
    }
    if (!AllPlain(count)) {
      if (Fields().kind(1) == common::kKindNumber) {
        RefuseShape(text, i);
        ended = true;
      }
      break;
    }
    if (count != values + 1 && count != values + 3 && count != values + 4) {
      RefuseShape(text, i);
      ended = true;
      break;
    }
    const float f = Fields().value(1);
    if (std::find(freqs.begin(), freqs.end(), f) != freqs.end()) {
      common::MsgRptD(mk::kDataFileRepeatedFreq, common::kSevError, common::kModeDeliver, shown,
                      common::kAbsentText, common::kAbsentInt, common::kAbsentInt, f);
      cktState().errCount = -1;
      return false;
    }
    // The interpolation needs the points in rising order.
    if (!FileInOrder(text, i, order) || !FileRowUnits(text, i, count, true, s.kind, 0)) {
      ended = true;
      break;
    }
    if (++points > kMaxPoints) {
      Stop(40, 1);
      return false;
    }
    freqs.push_back(f);
    common::UnitWriteText(kScratch, common::trimmedRight(lines[i]));
    for (int32_t l = 1; l < LinesPerPoint(n); ++l) {
      ++i;
      while (i < lines.size() && Comment(lines[i]))
        ++i;
      const int32_t rest = i < lines.size() ? Split(lines[i]) : -1;
      if (rest > 0 && CheckFileFields(text, i, rest) == DataFields::kRefused)
        return cktState().errCount != -1;
      if (rest < 0) {
        Counted(72, 1);
        return cktState().errCount != -1;
      }
      if (!AllPlain(rest) || rest != values) {
        RefuseShape(text, i);
        return cktState().errCount != -1;
      }
      if (!FileRowUnits(text, i, rest, false, s.kind, l * values))
        return cktState().errCount != -1;
      common::UnitWriteText(kScratch, common::trimmedRight(lines[i]));
    }
  }
  // A time-domain head gives samples, not points; a translation's head is ours, and its translator
  // has said what it did not translate.
  if (points != s.count && !ended && !timeDomain && !translation)
    common::MsgRptI(i >= lines.size() ? mk::kDataFileCountEof : mk::kDataFileCountLine, common::kSevWarning,
                    common::kModeDeliver, shown, static_cast<int32_t>(i - s.head + 1));
  KeepCircuitPosition();
  if (points > 0) {
    common::UnitRewind(kScratch);
    int32_t kind = s.kind;
    common::DataInterp(points, 0, kind, n >= 5 ? n + common::kKeyedPortBase : n, mode,
                       dataBlockState().tableKey);
    if (cktState().errCount == -1)
      return false;
  }
  // Noise data that follow under the section word extend the same record.
  for (; i < lines.size() && !ended; ++i) {
    if (Comment(lines[i]) || Split(lines[i]) <= 0)
      continue;
    const int32_t f = Fields().kind(1) == common::kKindNumber ? 2 : 1;
    if (common::KeyEq(Fields().text(f), h.section) == common::kTrue)
      return NoiseSection(text, i, mode, false);
    if (Is(1, "noi"))
      return NoiseHeaderLine(text, i, mode);
    break;
  }
  if (ChkRoom(1) != 0)
    return false;
  c.at(c.upFill++) = 0.0f;
  return true;
}

bool ReadNoiseFile(const std::string &given, const std::string &section, int32_t mode, bool toleranced) {
  bool translation = false;
  std::string shown;
  const std::string file =
      PrepareFile(given.empty() || given == "pub" ? "datano" : given, translation, shown);
  if (file.empty())
    return false;
  const DataText text = FileLines(file, translation, shown);
  size_t i = 0;
  int32_t f = 1;
  if (FindHead(text.lines, section, 1, i, f))
    return NoiseSection(text, i, mode, toleranced);
  common::MsgRptI(mk::kDataSectionMissing, common::kSevError, common::kModeDeliver, section);
  if (cktState().errCount >= 0)
    ++cktState().errCount;
  return true;
}

} // namespace qjeng
