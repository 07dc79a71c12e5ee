/*
 * Reads an unformatted results file record by record into one shared set of tables, sized by the
 * counts the file itself gives. The calls build on each other: setResultsBase, resultsOpen,
 * readResultsHead for the counts, allocDescTables, readDescription, allocPointTables, then
 * readResultsPoint once per point until it returns nonzero, and resultsClose. The helpers share
 * one record buffer and the size of the open file, against which counts and table sizes are
 * checked before memory is taken. Failures come back as a nonzero status, with the tables left as
 * far as they were filled.
 */
#include "engine/datamgr/results/results_reader.h"

#include <algorithm>
#include <complex>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <tuple>
#include <type_traits>

#include "common/files/units.h"
#include "engine/core/results/results_record.h"

namespace qjeng::dm {

namespace {

using cplx = std::complex<double>;

// Output kinds whose points hold three values (return loss, transfer efficiency).
constexpr int32_t kThreeValueKinds[] = {3, 5};
// Words of the rows the description gives per device, per source and per item.
constexpr int32_t kTerminalWords = 5;
constexpr int32_t kSourceWords = 8;
constexpr int32_t kItemWords = 2;
constexpr int32_t kOutputWords = 6;
// Also the length of the S26 record and of versionWords, so a change here alters both the line
// table and that record.
constexpr int32_t kToneWords = 3;

ResultsTables g_tables;
std::string g_base;
// While this is null the name lists are still read and checked, because their records must be
// passed to reach S8.
NameListSink g_nameSink = nullptr;
std::vector<std::byte> g_record; // the last record read
size_t g_fileBytes = 0;          // size of the results file being read

// A table may hold at most this many bytes: what the file's bytes could fill, with room for tables
// that are sized by counts but filled sparsely.
bool fits(size_t bytes) { return bytes <= 16 * g_fileBytes + (size_t{1} << 20); }

// Reads the next record of the results file, wanting `bytes` of items: the cursor walks them. A
// record shorter than the items asked for is an error of the read.
int32_t next(size_t bytes, RecordCursor &cursor) {
  // The size is checked before the buffer grows, so a corrupt count cannot ask for a huge
  // allocation. A file of 1000 bytes allows 16 * 1000 + 1048576 = 1064576 bytes.
  if (!fits(bytes))
    return kResultsUnreadable;
  // Cursors are built over this one buffer: take every value wanted from a record before the next
  // read refills it.
  g_record.resize(bytes);
  int32_t length = 0;
  const int32_t status = common::UnitReadRecord(kResultsReadUnit, g_record, length);
  if (status != common::kIoStatOk)
    return status;
  // A longer record is accepted. The cursor covers only the bytes asked for, so surplus items at
  // the end are ignored; readResultsHead relies on this when it first asks for a single integer.
  if (static_cast<size_t>(length) < bytes)
    return common::kIoStatRead;
  cursor = RecordCursor(std::span<const std::byte>(g_record.data(), bytes));
  return 0;
}

// Converts a count for size arithmetic. A negative count becomes 0 instead of wrapping to a huge
// size_t.
size_t n(int32_t count) { return static_cast<size_t>(std::max(count, 0)); }

// A zero-filled table; extents below 1 count as 1. Null when the file could not fill it.
template <std::integral... E> MatrixPtr table(int32_t type, E... extents) {
  // The byte count is built in size_t from the same raised extents that matrixNew receives, so
  // extents 6 and 0 are checked and created as 6 x 1.
  size_t bytes = matrixElementSize(type);
  for (int32_t e : {static_cast<int32_t>(extents)...})
    bytes *= n(std::max(e, 1));
  if (!fits(bytes))
    return nullptr;
  return matrixNew(type, std::max(static_cast<int32_t>(extents), 1)...);
}

// Element by 0-based indices. The cast is unchecked, so T must be the element type the table was
// created with.
template <class T, std::integral... I> T &at(const MatrixPtr &m, I... indices) {
  return *static_cast<T *>(matrixAt(m.get(), indices...));
}
// The raw storage as a flat array. The first index runs fastest, so element (r, c) of a table with
// R rows lies at c * R + r; the offsets passed to the read helpers count on this.
template <class T> T *column(const MatrixPtr &m) { return reinterpret_cast<T *>(m->data.data()); }

// Drops trailing blanks only; leading blanks stay, and a text of blanks becomes empty.
std::string trimmed(std::string_view text) {
  const size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string() : std::string(text.substr(0, end + 1));
}

int32_t readName(std::string &name) {
  RecordCursor c({});
  if (const int32_t s = next(kCh80Bytes, c))
    return s;
  name = trimmed(c.getCh80());
  return 0;
}

// One record of count values of the table's element type into the table, from element `offset`.
template <class V> int32_t readValues(const MatrixPtr &m, int32_t count, size_t offset) {
  // A count of 0 still consumes one record, since next is called for zero bytes. Callers whose
  // record is absent at count 0 must test the count first. The offset counts elements, not bytes,
  // and the caller must keep offset + count within the table.
  RecordCursor c({});
  if (const int32_t s = next(n(count) * sizeof(V), c))
    return s;
  V *p = column<V>(m) + offset;
  for (int32_t i = 0; i < count; ++i) {
    if constexpr (std::is_same_v<V, int32_t>)
      p[i] = c.getI4();
    else if constexpr (std::is_same_v<V, double>)
      p[i] = c.getR8();
    else
      p[i] = c.getC16();
  }
  return 0;
}
int32_t readInts(const MatrixPtr &m, int32_t count, size_t offset = 0) {
  return readValues<int32_t>(m, count, offset);
}
int32_t readDoubles(const MatrixPtr &m, int32_t count, size_t offset = 0) {
  return readValues<double>(m, count, offset);
}
int32_t readComplex(const MatrixPtr &m, int32_t count, size_t offset = 0) {
  return readValues<cplx>(m, count, offset);
}
int32_t readOneInt(int32_t &value) {
  RecordCursor c({});
  if (const int32_t s = next(kI4Bytes, c))
    return s;
  value = c.getI4();
  return 0;
}

// Tells whether the open file has the records introduced at a threshold. It uses the year and
// version of the header, so it has a meaning only once readResultsHead has read them.
bool gate(double threshold) { return gateOpen(g_tables.year, g_tables.version, threshold); }

// The line table (S10 and P4), or the single frequency of a port-data run without lines.
int32_t readLines() {
  // Serves both S10 and P4, so each point overwrites the lines of the description or of the point
  // before. A line takes three integers and a real: two lines make one record of 2 * (12 + 8) = 40
  // bytes. With no lines and no port data, no record is read.
  ResultsTables &t = g_tables;
  const int32_t H = t.count(CountItem::lineCount);
  RecordCursor c({});
  if (H > 0) {
    if (const int32_t s = next(n(H) * (kToneWords * kI4Bytes + kR8Bytes), c))
      return s;
    for (int32_t l = 0; l < H; ++l) {
      for (int32_t k = 0; k < kToneWords; ++k)
        at<int32_t>(t.lineTable, k, l) = c.getI4();
      column<double>(t.lineFrequencies)[l] = c.getR8();
    }
  } else if (t.count(CountItem::linSsFlag) == 1) {
    if (const int32_t s = next(kR8Bytes, c))
      return s;
    column<double>(t.lineFrequencies)[0] = c.getR8();
  }
  return 0;
}

// One value group: per quantity a record of its DC value and its phasor on every line.
int32_t readGroup(ValueGroup &g, int32_t quantities, int32_t from = 0) {
  // A quantity's record holds 8 + 16 * H bytes, so 40 with two lines. The DC value comes first
  // even when H is 0, and the phasors fill one column of the H x quantities table.
  const int32_t H = g_tables.count(CountItem::lineCount);
  for (int32_t q = 0; q < quantities; ++q) {
    RecordCursor c({});
    if (const int32_t s = next(kR8Bytes + n(H) * kC16Bytes, c))
      return s;
    column<double>(g.dc)[from + q] = c.getR8();
    for (int32_t l = 0; l < H; ++l)
      at<cplx>(g.phasors, l, from + q) = c.getC16();
  }
  return 0;
}

// A matrix of n records of n complex values: record k fills the entries whose second index is k.
int32_t readSquare(const MatrixPtr &m, int32_t size) {
  // Record k starts at element k * size, so for size 3 the second record fills elements 3 to 5. A
  // size of 0 reads no record.
  for (int32_t k = 0; k < size; ++k)
    if (const int32_t s = readComplex(m, size, n(k) * n(size)))
      return s;
  return 0;
}

// The packed Hermitian noise matrix: the diagonal, then below it column by column. The engine
// writes the entries below the diagonal as reals (its stored noise values are real); a record of
// complex values is read as such.
int32_t readPacked(const MatrixPtr &m, int32_t size) {
  // For size 3 the records are: three diagonal values, then entries (1,0) and (2,0), then entry
  // (2,1). Unlike readSquare, a size of 0 still consumes the diagonal's record.
  RecordCursor c({});
  if (const int32_t s = next(n(size) * kC16Bytes, c))
    return s;
  for (int32_t k = 0; k < size; ++k)
    at<cplx>(m, k, k) = c.getC16();
  for (int32_t j = 1; j < size; ++j) {
    const size_t entries = n(size - j);
    if (!fits(entries * kC16Bytes))
      return kResultsUnreadable;
    // The buffer is sized for complex entries and the length returned tells which form came: with
    // two entries, 32 bytes are complex and 16 are reals. The helper next cannot be used here,
    // because it would reject the shorter real form.
    g_record.resize(entries * kC16Bytes);
    int32_t length = 0;
    if (const int32_t s = common::UnitReadRecord(kResultsReadUnit, g_record, length))
      return s;
    const bool complex = static_cast<size_t>(length) == entries * kC16Bytes;
    if (!complex && static_cast<size_t>(length) < entries * kR8Bytes)
      return common::kIoStatRead;
    c = RecordCursor(std::span<const std::byte>(g_record.data(), static_cast<size_t>(length)));
    for (int32_t r = j; r < size; ++r)
      at<cplx>(m, r, j - 1) = complex ? c.getC16() : cplx(c.getR8(), 0.0);
  }
  // The upper half is derived last, when each entry below the diagonal is in place: entry (row,
  // col) is the conjugate of (col, row).
  for (int32_t col = 0; col < size; ++col)
    for (int32_t row = 0; row < col; ++row)
      at<cplx>(m, row, col) = std::conj(at<cplx>(m, col, row));
  return 0;
}

// The user-model name lists of S5..S7.
int32_t readNameLists() {
  // The layout is one record with the number of entries, then a family and a name count for each
  // entry, then for each entry two list lengths followed by the characters of both lists, one to a
  // record.
  ResultsTables &t = g_tables;
  RecordCursor c({});
  if (const int32_t s = next(2 * kI4Bytes, c))
    return s;
  // The first integer is not used; it is read only to move the cursor to the entry count.
  c.getI4();
  const int32_t entries = c.getI4();
  // Each entry takes a record of 16 bytes at least.
  if (entries < 0 || n(entries) > g_fileBytes / 16)
    return kResultsUnreadable;
  // Keeps the families in file order, because the second pass finds its lists by position and not
  // by family.
  std::vector<int32_t> families;
  for (int32_t e = 0; e < entries; ++e) {
    if (const int32_t s = next(2 * kI4Bytes, c))
      return s;
    const int32_t k = c.getI4();
    const int32_t count = c.getI4();
    if (k < 0 || k >= kNameListDevices || count < 0)
      return kResultsUnreadable;
    // If a family comes twice the later count replaces the earlier one, and the lists of both
    // entries are then checked against that later count.
    t.deviceNameCounts[n(k)] = count;
    families.push_back(k);
  }
  for (size_t e = 0; e < families.size(); ++e) {
    if (const int32_t s = next(2 * kI4Bytes, c))
      return s;
    // Values in a braced list are evaluated from left to right, so the first length read belongs
    // to the first list.
    const int32_t lengths[2] = {c.getI4(), c.getI4()};
    std::vector<std::string> lists[2];
    for (int list = 0; list < 2; ++list) {
      // One character per record of 12 bytes.
      if (lengths[list] < 0 || n(lengths[list]) > g_fileBytes / 12)
        return kResultsUnreadable;
      std::string name;
      for (int32_t i = 0; i < lengths[list]; ++i) {
        int32_t code = 0;
        if (const int32_t s = readOneInt(code))
          return s;
        // A zero code ends a name, and two zeros in a row give an empty name. The codes 65, 66, 0,
        // 67 give AB and C: the last name needs no zero, as the test after the loop adds what is
        // left.
        if (code == 0) {
          lists[list].push_back(name);
          name.clear();
        } else {
          name.push_back(static_cast<char>(code));
        }
      }
      if (!name.empty())
        lists[list].push_back(name);
    }
    // The second list carries one name more than the first: a count of 2 needs 2 names and 3
    // names. Anything else means the records were misread.
    const int32_t count = t.deviceNameCounts[n(families[e])];
    if (lists[0].size() != n(count) || lists[1].size() != n(count) + 1)
      return kResultsUnreadable;
    // Each entry is handed on as soon as it passes, so the sink may already hold earlier lists
    // when a later entry fails.
    if (g_nameSink != nullptr)
      g_nameSink(static_cast<int32_t>(e), families[e], count, lists[0], lists[1]);
  }
  return 0;
}

// A table of words x rows x circuits holds at least `rows` rows: it grows, keeping its entries, as far
// as the file could fill it.
int32_t growRows(const MatrixPtr &m, int32_t rows, int32_t circuits) {
  // Tables grow and do not shrink here. A growth changes the second extent and may move the
  // storage, so offsets must be worked out from the current extent and no element reference may be
  // held across this call.
  if (rows <= matrixExtent(m.get(), 1))
    return 0;
  const int32_t words = matrixExtent(m.get(), 0);
  if (!fits(n(words) * n(rows) * n(std::max(circuits, 1)) * kI4Bytes))
    return kResultsUnreadable;
  return matrixResizeKeepIndices(m.get(), words, rows, std::max(circuits, 1)) == 0 ? 0 : -1;
}

// Positions the head checks for a negative value (1-based).
bool mustBeNonNegative(int32_t position) {
  // Positions 18, 19 and 27 to 38 are left out and may be negative. Position 38 is the real
  // number, whose integer slot stays 0.
  return (position >= 1 && position <= 17) || (position >= 20 && position <= 26) || position >= 39;
}

} // namespace

ResultsTables &resultsTables() { return g_tables; }

void setResultsBase(std::string_view base) { g_base = std::string(base); }
// Joins base and extension with a dot: base runs/amp and extension out give runs/amp.out. Without
// a base the result is empty, which resultsOpen takes as no file named.
std::string resultsFileName(std::string_view extension) {
  if (g_base.empty())
    return {};
  return g_base + "." + std::string(extension);
}
void setNameListSink(NameListSink sink) { g_nameSink = sink; }

// Needs a base from setResultsBase and gives -1 without one. The file must exist as a regular file
// and is opened as an old one, so a wrong name does not create a file.
int32_t resultsOpen() {
  const std::string name = trimmed(resultsFileName(kResultsExtension));
  if (name.empty())
    return -1;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(name, ec))
    return common::kIoStatNotFound;
  // Measured before the first record is read, since fits and the checks on the counts depend on
  // it. If the size cannot be had it becomes 0, and the head then refuses any positive count that
  // it checks.
  g_fileBytes = static_cast<size_t>(std::filesystem::file_size(name, ec));
  if (ec)
    g_fileBytes = 0;
  common::UnitOpenSpec spec;
  spec.status = common::UnitStatus::Old;
  spec.form = common::UnitForm::Unformatted;
  return common::UnitOpen(kResultsReadUnit, name, spec);
}

// Leaves in g_tables the counts that size both sets of tables, so it comes before either
// allocation. It starts by clearing what an earlier file left, and on success the unit stands at
// S8.
int32_t readResultsHead() {
  ResultsTables &t = g_tables;
  t.counts.fill(0);
  t.deviceNameCounts.fill(0);
  t.sweepRows = 0;
  RecordCursor c({});
  // S1, or the counts of a file from before the header.
  int32_t status = next(kI4Bytes, c);
  if (status != 0)
    return status;
  // The first integer is a year in a file with a header and the first count in one without. In the
  // latter case it stays in year, and version stays 0.
  t.year = c.getI4();
  t.version = 0.0;
  const bool headed = t.year >= kResultsFirstHeaderYear;
  // The first record again: whole as the header, or as the counts of a file without one.
  if ((status = common::UnitRewind(kResultsReadUnit)) != 0)
    return status;
  t.pointsDeclared = false;
  t.declaredPoints = 0;
  t.pointsRead = 0;
  if (headed) {
    // The header with the point count of a completed file, or without it (another writer).
    g_record.resize(kResultsHeaderBytes + kI4Bytes);
    // Read without next, because both header lengths are valid. The point count is taken only if
    // four more bytes follow the year and the version.
    int32_t length = 0;
    if ((status = common::UnitReadRecord(kResultsReadUnit, g_record, length)) != 0)
      return status;
    if (length < kResultsHeaderBytes)
      return common::kIoStatRead;
    c = RecordCursor(std::span<const std::byte>(g_record.data(), static_cast<size_t>(length)));
    c.getI4();
    t.version = c.getR8();
    t.pointsDeclared = c.remaining() >= kI4Bytes;
    if (t.pointsDeclared)
      t.declaredPoints = c.getI4();
    // A file whose writer never completed it (a run that was stopped or killed).
    if (t.declaredPoints < 0)
      return kResultsIncomplete;
  }
  // S2.
  if (headed && (status = next(kCountsBytes, c)) != 0)
    return status;
  if (!headed && (status = next(kOldCountItems * kI4Bytes, c)) != 0)
    return status;
  // Positions are 1-based and the array is 0-based, so position p goes to counts[p - 1]. Position
  // 38 takes eight bytes as a real, which is why the items cannot be read as one run of integers.
  const int32_t items = headed ? kCountItems : kOldCountItems;
  for (int32_t p = 1; p <= items; ++p) {
    if (p == 38)
      t.real38 = c.getR8();
    else
      t.counts[n(p - 1)] = c.getI4();
  }
  // The older layout lacks these items, so they get fixed values: 1 for positions 36, 37, 40 and
  // 41, 0 for position 39, and 1.0 for the real one.
  if (!headed) {
    t.counts[35] = t.counts[36] = t.counts[39] = t.counts[40] = 1;
    t.real38 = 1.0;
    t.counts[38] = 0;
  }
  // A negative count ends with -1, and one larger than the file's size in bytes with
  // kResultsUnreadable. The tables and loops that follow are sized from these counts.
  for (int32_t p = 1; p <= kCountItems; ++p)
    if (mustBeNonNegative(p) && t.counts[n(p - 1)] < 0)
      return -1;
  // No count may exceed what the file's bytes could describe.
  for (int32_t p = 1; p <= kCountItems; ++p)
    if (mustBeNonNegative(p) && n(t.counts[n(p - 1)]) > g_fileBytes)
      return kResultsUnreadable;
  // States come with ports in one numbering: two states and one port give three names in S22 and
  // three quantities in each of the first two value groups.
  t.waveCount = t.count(CountItem::stateCount) + t.count(CountItem::portCount);
  const bool sweepTab = t.count(CountItem::acprPortCount) > 0;
  if (sweepTab && gate(kGateAcpr)) { // S3
    if ((status = next(kI4Bytes + 2 * kR8Bytes, c)) != 0)
      return status;
    t.sweepRows = c.getI4();
    if (t.sweepRows < 0 || n(t.sweepRows) > g_fileBytes)
      return kResultsUnreadable;
  }
  // The four reals of S4 are not kept. The record is read only so that the next read starts at the
  // right place.
  if (sweepTab && gate(kGateAcprExtra) && (status = next(4 * kR8Bytes, c)) != 0) // S4
    return status;
  if (gate(kGateUdmNoise)) // S5..S7
    return readNameLists();
  return 0;
}

// The name lists must be emptied along with the tables, because readDescription appends to them.
// The counts stay, since allocDescTables calls this first and then sizes from them.
void freeDescTables() {
  ResultsTables &t = g_tables;
  for (MatrixPtr *m :
       {&t.outputTable, &t.lineTable, &t.lineFrequencies, &t.lineMap, &t.sourceFirst, &t.pickList,
        &t.deviceTable, &t.waveReals, &t.waveComplex, &t.voltageStates, &t.currentStates, &t.sweepColumnWords,
        &t.versionWords, &t.devicePortCounts, &t.deviceTerminals, &t.sourceRows, &t.itemTable})
    m->reset();
  for (MatrixPtr &m : t.outputWords)
    m.reset();
  for (MatrixPtr &m : t.sweepVarTables)
    m.reset();
  for (MatrixPtr &m : t.pcTables)
    m.reset();
  for (auto *pair : {&t.pairTables, &t.kindTables, &t.sweepVectors, &t.portNodeTables})
    for (MatrixPtr &m : *pair)
      m.reset();
  for (auto *three : {&t.udmTables, &t.extractTables})
    for (MatrixPtr &m : *three)
      m.reset();
  t.circuitName.clear();
  t.subCircuitNames.clear();
  t.waveNames.clear();
  t.portCircuitNames.clear();
  t.itemNames.clear();
}

// Needs the counts of readResultsHead. The tables come out filled with zeros, and the running ok
// flag stops further allocation at the first failure; the result is then -1 and the tables made so
// far stay until the next free.
int32_t allocDescTables() {
  ResultsTables &t = g_tables;
  freeDescTables();
  const int32_t outputs = t.count(CountItem::outputCount), H = t.count(CountItem::lineCount);
  const int32_t ports = t.count(CountItem::portCount), devices = t.count(CountItem::deviceCount);
  const int32_t sweeps = t.count(CountItem::sweepCount), udm = t.count(CountItem::udmInstanceCount);
  // The port tables get their full size only for port data. Otherwise their extents are 1, so the
  // pointers are still valid.
  const bool portData = t.count(CountItem::linSsFlag) == 1;
  const int32_t circuits = portData ? t.count(CountItem::circuitCount) : 1;
  bool ok = (t.outputTable = table(kMatInt, kOutputWords, outputs)) != nullptr;
  for (MatrixPtr &m : t.outputWords)
    ok = ok && (m = table(kMatInt, outputs));
  ok = ok && (t.lineTable = table(kMatInt, kToneWords, H)) &&
       (t.lineFrequencies = table(kMatDouble, H + 1)) && (t.lineMap = table(kMatInt, H + 1));
  for (MatrixPtr &m : t.pairTables)
    ok = ok && (m = table(kMatInt, t.count(CountItem::sourceEntryCount)));
  ok = ok && (t.sourceFirst = table(kMatInt, t.count(CountItem::sourceCount))) &&
       (t.pickList = table(kMatInt, t.count(CountItem::dcSourcePortCount)));
  for (MatrixPtr &m : t.kindTables)
    ok = ok && (m = table(kMatInt, ports));
  ok = ok && (t.deviceTable = table(kMatInt, devices));
  for (MatrixPtr &m : t.sweepVarTables)
    ok = ok && (m = table(kMatInt, sweeps));
  ok = ok && (t.waveReals = table(kMatDouble, ports)) && (t.waveComplex = table(kMatComplexDouble, ports)) &&
       (t.voltageStates = table(kMatInt, t.count(CountItem::stateCount))) &&
       (t.currentStates = table(kMatInt, t.count(CountItem::devicePortCount)));
  // Each record of S20 holds one integer more than there are instances, so 3 instances need 4
  // elements.
  for (MatrixPtr &m : t.udmTables)
    ok = ok && (m = table(kMatInt, udm + 1));
  ok = ok && (t.sweepColumnWords = table(kMatInt, t.count(CountItem::acprPortCount)));
  const bool v75 = t.version >= kGateAcpr;
  for (MatrixPtr &m : t.sweepVectors)
    ok = ok && (m = table(kMatDouble, v75 ? t.count(CountItem::vectorLength) : 1));
  ok = ok && (t.versionWords = table(kMatInt, kToneWords));
  for (MatrixPtr &m : t.pcTables)
    ok = ok && (m = table(kMatInt, circuits));
  const int32_t nodes = portData ? t.count(CountItem::maxPortNodes) : 1;
  for (MatrixPtr &m : t.portNodeTables)
    ok = ok && (m = table(kMatInt, nodes, circuits));
  ok =
      ok && (t.devicePortCounts = table(kMatInt, portData ? devices : 1)) &&
      (t.deviceTerminals = table(kMatInt, portData ? kTerminalWords : 1, portData ? devices : 1, circuits)) &&
      (t.sourceRows = table(kMatInt, portData ? kSourceWords : 1, portData ? udm : 1, circuits)) &&
      (t.itemTable = table(kMatInt, portData ? kItemWords : 1,
                           portData ? t.count(CountItem::elementSourceCount) : 1, circuits));
  // Runs parallel to extractTables: the first two have the one vector length and the third the
  // other. The two lists must keep the same order and number.
  const int32_t extents[3] = {t.count(CountItem::vectorLength), t.count(CountItem::vectorLength),
                              t.count(CountItem::vectorLength2)};
  for (size_t i = 0; i < t.extractTables.size(); ++i)
    ok = ok && (t.extractTables[i] = table(kMatDouble, v75 ? extents[i] : 1));
  return ok ? 0 : -1;
}

// Fills the tables of allocDescTables from S8 to S27. The records carry no labels, so each step
// must consume exactly its own, under the same conditions as in the file; one record too many or
// too few shifts everything after it.
int32_t readDescription() {
  ResultsTables &t = g_tables;
  int32_t status = 0;
  // Stores the status and is true on failure, so each step can test it and return the status in
  // one line.
  const auto fail = [&](int32_t s) { return (status = s) != 0; };
  std::string name;
  // S8.
  for (int32_t i = 0; i < t.count(CountItem::nameCount); ++i) {
    if (fail(readName(name)))
      return status;
    t.subCircuitNames.push_back(name);
  }
  // S9: outputs 2 on; output 1's words stay zero.
  for (int32_t k = 1; k < t.count(CountItem::outputCount); ++k) {
    // Ten integers per output: six for its column of outputTable, then one for each of the
    // outputWords tables.
    RecordCursor c({});
    if (fail(next((kOutputWords + 4) * kI4Bytes, c)))
      return status;
    for (int32_t w = 0; w < kOutputWords; ++w)
      at<int32_t>(t.outputTable, w, k) = c.getI4();
    for (MatrixPtr &m : t.outputWords)
      column<int32_t>(m)[k] = c.getI4();
  }
  if (fail(readLines())) // S10
    return status;
  if (const int32_t pairs = t.count(CountItem::sourceEntryCount); pairs > 0) { // S11
    RecordCursor c({});
    if (fail(next(2 * n(pairs) * kI4Bytes, c)))
      return status;
    // The values are interleaved by pair, not by table: two pairs arrive as a0, b0, a1, b1.
    for (int32_t i = 0; i < pairs; ++i)
      for (MatrixPtr &m : t.pairTables)
        column<int32_t>(m)[i] = c.getI4();
  }
  if (const int32_t k = t.count(CountItem::sourceCount); k > 0 && fail(readInts(t.sourceFirst, k))) // S12
    return status;
  const int32_t picks = t.count(CountItem::dcSourcePortCount), ports = t.count(CountItem::portCount);
  if (picks > 0) { // S13: positions in the picked-value table
    if (fail(readInts(t.pickList, picks)))
      return status;
    // Checked here once, because P11 subtracts 1 from each position and writes there without a
    // test. The limit is at least 1, as the table of picked values has one element even without
    // ports.
    for (int32_t i = 0; i < picks; ++i)
      if (const int32_t p = column<int32_t>(t.pickList)[i]; p < 1 || p > std::max(ports, 1))
        return status = kResultsUnreadable;
  }
  if (ports > 0) // S14
    for (MatrixPtr &m : t.kindTables)
      if (fail(readInts(m, ports)))
        return status;
  const int32_t devices = t.count(CountItem::deviceCount);
  if (devices > 0 && fail(readInts(t.deviceTable, devices))) // S15
    return status;
  if (const int32_t sweeps = t.count(CountItem::sweepCount); sweeps > 0) // S16
    for (MatrixPtr &m : t.sweepVarTables)
      if (fail(readInts(m, sweeps)))
        return status;
  if (ports > 0) { // S17
    if (fail(readDoubles(t.waveReals, ports)))
      return status;
    // Gives every file complex values with a zero imaginary part. Where S27 is present it
    // overwrites them later, so S17 has to come first.
    for (int32_t i = 0; i < ports; ++i)
      column<cplx>(t.waveComplex)[i] = {column<double>(t.waveReals)[i], 0.0};
  }
  // S18, S19: a count, then as many integers.
  for (auto [list, count, limit] :
       {std::tuple{&t.voltageStates, &t.voltageStateCount, CountItem::stateCount},
        std::tuple{&t.currentStates, &t.currentStateCount, CountItem::devicePortCount}}) {
    if (fail(readOneInt(*count)))
      return status;
    // The list was allocated with the limit's count, so a larger count would write past its end. A
    // count of 0 is valid and still has a record of its own, which readInts consumes.
    if (*count < 0 || *count > t.count(limit))
      return status = kResultsUnreadable;
    if (fail(readInts(*list, *count)))
      return status;
  }
  if (const int32_t udm = t.count(CountItem::udmInstanceCount); udm > 0) // S20
    for (MatrixPtr &m : t.udmTables)
      if (fail(readInts(m, udm + 1)))
        return status;
  if (fail(readName(name))) // S21
    return status;
  t.circuitName = name;
  for (int32_t i = 0; i < t.waveCount; ++i) { // S22
    if (fail(readName(name)))
      return status;
    t.waveNames.push_back(name);
  }
  const int32_t acpr = t.count(CountItem::acprPortCount);
  if (acpr > 0 && fail(readInts(t.sweepColumnWords, acpr))) // S23
    return status;
  if (t.count(CountItem::linSsFlag) == 1) { // S24
    RecordCursor c({});
    if (fail(next(kR8Bytes, c)))
      return status;
    t.ambient = c.getR8();
    if (devices > 0 && fail(readInts(t.devicePortCounts, devices)))
      return status;
    const int32_t circuits = t.count(CountItem::circuitCount), nodes = t.count(CountItem::maxPortNodes);
    t.itemNames.assign(n(t.count(CountItem::elementSourceCount)), std::string());
    for (int32_t i = 0; i < circuits; ++i) {
      if (fail(readName(name)))
        return status;
      t.portCircuitNames.push_back(name);
      if (fail(next(3 * kI4Bytes, c)))
        return status;
      // The first value tells whether a name precedes each item (1: yes). Each port takes two node
      // entries, so with 4 nodes per circuit at most 2 ports are accepted.
      const int32_t w = c.getI4(), p = c.getI4(), matrixPorts = c.getI4();
      if (p < 0 || 2 * p > nodes || matrixPorts < 0)
        return status = kResultsUnreadable;
      at<int32_t>(t.pcTables[kPcOrigPorts], i) = p;
      at<int32_t>(t.pcTables[kPcMatrixPorts], i) = matrixPorts;
      // Circuit i writes into its own column, which starts at i times the node extent; entries
      // past 2 * p stay 0.
      if (p > 0)
        for (MatrixPtr &m : t.portNodeTables)
          if (fail(readInts(m, 2 * p, n(i) * n(std::max(nodes, 1)))))
            return status;
      if (fail(next(3 * kI4Bytes, c)))
        return status;
      const int32_t d = c.getI4(), s = c.getI4(), items_i = c.getI4();
      if (d < 0 || d > devices || s < 0 || items_i < 0)
        return status = kResultsUnreadable;
      at<int32_t>(t.pcTables[kPcDevices], i) = d;
      at<int32_t>(t.pcTables[kPcSources], i) = s;
      at<int32_t>(t.pcTables[kPcItems], i) = items_i;
      // The engine's counts of user-model instances and element sources do not bound a circuit's
      // sources and items (its own files hold more): those two tables grow to what the file gives.
      if (fail(growRows(t.sourceRows, s, circuits)) || fail(growRows(t.itemTable, items_i, circuits)))
        return status;
      // Names follow the item table when it grows, so that index j below stays within the list.
      if (n(items_i) > t.itemNames.size())
        t.itemNames.resize(n(items_i));
      // Both tables have rows of the same form: a record with the number of words, then the words
      // themselves unless the number is 0. Words that are not given stay 0.
      for (auto [rows, words, m] :
           {std::tuple{d, kTerminalWords, &t.deviceTerminals}, std::tuple{s, kSourceWords, &t.sourceRows}})
        for (int32_t j = 0; j < rows; ++j) {
          int32_t a = 0;
          if (fail(readOneInt(a)))
            return status;
          if (a < 0 || a > words)
            return status = kResultsUnreadable;
          // The row extent is taken from the table because growRows may have changed it. With 5
          // words and 3 rows per circuit, row 2 of circuit 1 starts at (1 * 3 + 2) * 5 = 25.
          if (a > 0 && fail(readInts(*m, a, (n(i) * n(matrixExtent(m->get(), 1)) + n(j)) * n(words))))
            return status;
        }
      for (int32_t j = 0; j < items_i; ++j) {
        if (w == 1) {
          if (fail(readName(name)))
            return status;
          t.itemNames[n(j)] = name;
        }
        if (fail(readInts(t.itemTable, kItemWords,
                          (n(i) * n(matrixExtent(t.itemTable.get(), 1)) + n(j)) * kItemWords)))
          return status;
      }
    }
  }
  if (acpr > 0 && gate(kGateAcpr)) // S25
    for (MatrixPtr &m : t.sweepVectors)
      if (fail(readDoubles(m, t.count(CountItem::vectorLength))))
        return status;
  if (gate(kGateAcprExtra) && fail(readInts(t.versionWords, kToneWords))) // S26
    return status;
  if (gate(kGateUdmNoise) && ports > 0 && fail(readComplex(t.waveComplex, ports))) // S27
    return status;
  return 0;
}

// The matrix lists are cleared and not just reset, because allocPointTables appends one matrix per
// circuit or device.
void freePointTables() {
  ResultsTables &t = g_tables;
  for (MatrixPtr *m : {&t.sweptValues, &t.pickedValues, &t.pairComplex, &t.pairReal, &t.sweepRowValues,
                       &t.sweepRowWords, &t.noiseDevices, &t.portResultWords, &t.optVarValues})
    m->reset();
  for (auto *three : {&t.outputValues, &t.oldSweep, &t.noisePowers})
    for (MatrixPtr &m : *three)
      m.reset();
  for (MatrixPtr &m : t.sweepTable)
    m.reset();
  for (ValueGroup *g : {&t.groupA, &t.groupB, &t.stateGroup, &t.fourthGroup}) {
    g->dc.reset();
    g->phasors.reset();
  }
  for (auto *list : {&t.portMatrices, &t.noiseMatrices, &t.deviceMatrices, &t.deviceNoiseMatrices})
    list->clear();
}

// For port data this must follow readDescription: the matrix sizes come from pcTables and
// devicePortCounts, which hold zeros until the file's values are read.
int32_t allocPointTables() {
  ResultsTables &t = g_tables;
  freePointTables();
  const int32_t outputs = t.count(CountItem::outputCount), H = t.count(CountItem::lineCount);
  const int32_t acpr = t.count(CountItem::acprPortCount), devices = t.count(CountItem::deviceCount);
  bool ok = (t.sweptValues = table(kMatDouble, t.count(CountItem::sweepCount))) != nullptr;
  for (MatrixPtr &m : t.outputValues)
    ok = ok && (m = table(kMatDouble, outputs));
  const std::pair<ValueGroup *, int32_t> groups[] = {{&t.groupA, t.waveCount},
                                                     {&t.groupB, t.waveCount},
                                                     {&t.stateGroup, t.count(CountItem::devicePortCount)},
                                                     {&t.fourthGroup, t.count(CountItem::auxCount)}};
  for (auto [g, quantities] : groups)
    ok = ok && (g->dc = table(kMatDouble, quantities)) &&
         (g->phasors = table(kMatComplexDouble, H, quantities));
  ok = ok && (t.optVarValues = table(kMatComplexDouble, t.count(CountItem::paramUnknownCount))) &&
       (t.pickedValues = table(kMatDouble, t.count(CountItem::portCount))) &&
       (t.pairComplex = table(kMatComplexDouble, t.count(CountItem::sourceEntryCount))) &&
       (t.pairReal = table(kMatDouble, t.count(CountItem::sourceEntryCount)));
  // The two sweep layouts exclude each other by version, and the one not in use gets extents of 1.
  // The older one has a column more than there are ports, matching the loop from 0 to acpr in P13.
  const bool old = t.version < kGateAcpr;
  const int32_t l40 = t.count(CountItem::vectorLength), l41 = t.count(CountItem::vectorLength2);
  ok = ok && (t.oldSweep[0] = table(kMatDouble, old ? l40 : 1, old ? acpr + 1 : 1)) &&
       (t.oldSweep[1] = table(kMatDouble, old ? l40 : 1, old ? acpr + 1 : 1)) &&
       (t.oldSweep[2] = table(kMatDouble, old ? l41 : 1, old ? acpr + 1 : 1));
  ok = ok && (t.sweepRowValues = table(kMatDouble, old ? 1 : t.sweepRows)) &&
       (t.sweepRowWords = table(kMatInt, old ? 1 : t.sweepRows));
  for (MatrixPtr &m : t.sweepTable)
    ok = ok && (m = table(kMatDouble, old ? 1 : t.sweepRows, old ? 1 : acpr));
  for (MatrixPtr &m : t.noisePowers)
    ok = ok && (m = table(kMatDouble, outputs));
  ok = ok && (t.noiseDevices = table(kMatDouble, outputs, devices));
  if (t.count(CountItem::linSsFlag) == 1) {
    const int32_t circuits = t.count(CountItem::circuitCount);
    ok = ok && (t.portResultWords = table(kMatInt, circuits));
    // Sizes come straight from the file; table returns null when a matrix would exceed what the
    // file could fill, and the loop ends there.
    for (int32_t i = 0; ok && i < circuits; ++i) {
      const int32_t size = at<int32_t>(t.pcTables[kPcMatrixPorts], i);
      t.portMatrices.push_back(table(kMatComplexDouble, size, size));
      t.noiseMatrices.push_back(table(kMatComplexDouble, size, size));
      ok = t.portMatrices.back() && t.noiseMatrices.back();
    }
    for (int32_t j = 0; ok && j < devices; ++j) {
      const int32_t size = at<int32_t>(t.devicePortCounts, j);
      t.deviceMatrices.push_back(table(kMatComplexDouble, size, size));
      t.deviceNoiseMatrices.push_back(table(kMatComplexDouble, size, size));
      ok = t.deviceMatrices.back() && t.deviceNoiseMatrices.back();
    }
  } else {
    ok = ok && (t.portResultWords = table(kMatInt, 1));
  }
  return ok ? 0 : -1;
}

// Reads one point's block over the values of the previous one, so the caller must take what it
// needs before the next call. Gives 0 for a whole block, kResultsEnd at a proper end,
// kResultsIncomplete for a file cut short, or the read's own status.
int32_t readResultsPoint() {
  ResultsTables &t = g_tables;
  int32_t status = 0;
  const auto fail = [&](int32_t s) { return (status = s) != 0; };
  // Where a file may end: in front of a point's block (and after as many blocks as the header
  // gives, when it gives their number), and in a file of another writer also where the older
  // writers stopped a block (P2, P13, P14, the first record of P15). A file whose header gives its
  // point count and ends anywhere else was cut short.
  const bool declared = t.pointsDeclared;
  // For the end of the file in front of a block. With 5 points declared, an end after 5 blocks is
  // proper and one after 3 is incomplete; without a declared count any such end is proper.
  const auto endOk = [&](int32_t s) {
    if (s != common::kIoStatEnd)
      return s;
    return declared && t.pointsRead != t.declaredPoints ? kResultsIncomplete : kResultsEnd;
  };
  // For the places where an older writer could stop. The end of the file is proper there unless
  // the header declared a point count.
  const auto softEnd = [&](int32_t s) {
    return s != common::kIoStatEnd ? s : declared ? kResultsIncomplete : kResultsEnd;
  };
  // For the rest of the block. An end here is incomplete in a file with a declared count;
  // otherwise the raw end status goes back as an error.
  const auto cut = [&](int32_t s) { return declared && s == common::kIoStatEnd ? kResultsIncomplete : s; };
  const int32_t H = t.count(CountItem::lineCount), sweeps = t.count(CountItem::sweepCount);
  RecordCursor c({});
  if (fail(next(kI4Bytes + kR8Bytes + n(sweeps) * kR8Bytes, c))) // P1
    return endOk(status);
  // A block beyond the declared number is refused: with 5 declared, a sixth first record gives
  // kResultsIncomplete.
  if (declared && t.pointsRead >= t.declaredPoints)
    return kResultsIncomplete;
  t.pointNumber = c.getI4();
  t.pointValue = c.getR8();
  for (int32_t i = 0; i < sweeps; ++i)
    column<double>(t.sweptValues)[i] = c.getR8();
  if (fail(next(kI4Bytes + n(H) * kI4Bytes, c))) // P2
    return softEnd(status);
  t.pointWord = c.getI4();
  for (int32_t l = 0; l < H; ++l)
    column<int32_t>(t.lineMap)[l] = c.getI4();
  for (int32_t k = 0; k < t.count(CountItem::outputCount); ++k) { // P3
    // Output 0 has kind 0, because S9 starts at the second output, and so takes one value. For
    // kinds with one value the second and third tables keep their zeros.
    const int32_t kind = at<int32_t>(t.outputTable, 0, k);
    const bool three = std::ranges::find(kThreeValueKinds, kind) != std::end(kThreeValueKinds);
    if (fail(next((three ? 3 : 1) * kR8Bytes, c)))
      return cut(status);
    for (int32_t v = 0; v < (three ? 3 : 1); ++v)
      column<double>(t.outputValues[n(v)])[k] = c.getR8();
  }
  if (fail(readLines())) // P4
    return cut(status);
  if (fail(readGroup(t.groupA, t.waveCount)) || fail(readGroup(t.groupB, t.waveCount)) || // P5..P8
      fail(readGroup(t.stateGroup, t.count(CountItem::devicePortCount))) ||               // P9
      fail(readGroup(t.fourthGroup, t.count(CountItem::auxCount))))                       // P10
    return cut(status);
  if (const int32_t picks = t.count(CountItem::dcSourcePortCount); picks > 0) { // P11
    if (fail(next(n(picks) * kR8Bytes, c)))
      return cut(status);
    // The picks are 1-based: a list of 3, 1 puts the first value in element 2 and the second in
    // element 0. S13 has already checked the range.
    for (int32_t k = 0; k < picks; ++k)
      column<double>(t.pickedValues)[column<int32_t>(t.pickList)[k] - 1] = c.getR8();
  }
  if (const int32_t pairs = t.count(CountItem::sourceEntryCount); pairs > 0) // P12
    if (fail(readComplex(t.pairComplex, pairs)) || fail(readDoubles(t.pairReal, pairs)))
      return cut(status);
  const int32_t acpr = t.count(CountItem::acprPortCount);
  if (t.version < kGateAcpr && acpr >= 1) { // P13 of the files before the sweep table
    // Each column is a record of its own. The offset uses at least 1 as the length, because table
    // raises an extent of 0 to 1. Inside this block the loop variable hides the helper function
    // table.
    for (int32_t table = 0; table < 3; ++table)
      for (int32_t col = 0; col <= acpr; ++col) {
        const int32_t length =
            table < 2 ? t.count(CountItem::vectorLength) : t.count(CountItem::vectorLength2);
        if (fail(readDoubles(t.oldSweep[n(table)], length, n(col) * n(std::max(length, 1)))))
          return cut(status);
      }
  }
  if (acpr > 0 && gate(kGateAcpr)) { // P13
    const int32_t R = t.sweepRows;
    if (fail(readDoubles(t.sweepRowValues, R)) || fail(readInts(t.sweepRowWords, R)))
      return softEnd(status);
    for (MatrixPtr &m : t.sweepTable)
      for (int32_t col = 0; col < acpr; ++col)
        if (fail(readDoubles(m, R, n(col) * n(std::max(R, 1)))))
          return softEnd(status);
  }
  if (t.count(CountItem::noiseFlag) != 0 && gate(kGateUdmNoise)) { // P14
    // Reads a record of a single real and is true on success, the reverse of fail, so the tests
    // below negate it.
    const auto one = [&](double &v) {
      if (fail(next(kR8Bytes, c)))
        return false;
      v = c.getR8();
      return true;
    };
    if (!one(t.noiseBasic))
      return softEnd(status);
    // For each output the order is two powers, one value per device, then the third power. The
    // device values lie between the powers, so this cannot become one loop over noisePowers.
    for (int32_t k = 0; k < t.count(CountItem::outputCount); ++k) {
      if (!one(column<double>(t.noisePowers[0])[k]) || !one(column<double>(t.noisePowers[1])[k]))
        return softEnd(status);
      for (int32_t j = 0; j < t.count(CountItem::deviceCount); ++j)
        if (!one(at<double>(t.noiseDevices, k, j)))
          return softEnd(status);
      if (!one(column<double>(t.noisePowers[2])[k]))
        return softEnd(status);
    }
  }
  // A point numbered 0 or below has no port block, so the matrices then keep what they held
  // before.
  if (t.count(CountItem::linSsFlag) != 0 && t.pointNumber > 0) { // P15
    const bool noise = t.count(CountItem::noiseFlag) != 0;
    for (size_t i = 0; i < t.portMatrices.size(); ++i) {
      if (fail(next(2 * kI4Bytes, c)))
        return i == 0 ? softEnd(status) : cut(status);
      column<int32_t>(t.portResultWords)[i] = c.getI4();
      // Selects the form of what follows. At 1 the noise matrix is a full square and the device
      // matrices come after it; at any other value the noise matrix is packed and no device
      // matrices are read.
      const int32_t storage = c.getI4();
      const int32_t size = at<int32_t>(t.pcTables[kPcMatrixPorts], i);
      if (fail(readSquare(t.portMatrices[i], size)))
        return cut(status);
      if (noise &&
          fail(storage == 1 ? readSquare(t.noiseMatrices[i], size) : readPacked(t.noiseMatrices[i], size)))
        return cut(status);
      if (storage == 1)
        for (size_t j = 0; j < t.deviceMatrices.size(); ++j) {
          const int32_t m = at<int32_t>(t.devicePortCounts, j);
          if (fail(readSquare(t.deviceMatrices[j], m)) ||
              (noise && fail(readSquare(t.deviceNoiseMatrices[j], m))))
            return cut(status);
        }
    }
  }
  // P16: the optimisation variables at the point, which this writer adds after the layout's records.
  if (const int32_t vars = t.count(CountItem::paramUnknownCount);
      vars > 0 && fail(readComplex(t.optVarValues, vars)))
    return cut(status);
  // Counted only when the whole block is in, so the comparisons with the declared count see
  // complete points.
  ++t.pointsRead;
  return 0;
}

int32_t resultsClose() { return common::UnitClose(kResultsReadUnit, common::UnitDisposition::Keep); }

} // namespace qjeng::dm
