// DATA items written as keyword lists: substrates of microstrip and stripline, item lists and
// process-data sets.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "common/msgkeys.h"
#include "common/reader/line_reader.h"
#include "common/text/text.h"
#include "engine/core/blocks/check_room.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/keyed_stores.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/input/data/data_block.h"
#include "engine/input/data/data_items.h"
#include "engine/input/elements/named_values.h"
#include "engine/input/field_quantities.h"
#include "engine/input/reader.h"
#include "engine/input/waiting_refs.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;
using common::MessageArg;

constexpr int32_t kSlots = 17;
constexpr int32_t kSubstrateRoom = 35;
constexpr float kOunceMetres = 3.429e-5f; // copper thickness of one ounce
constexpr float kNoSecondRs = 1e9f;

enum Code : int8_t { kBlank = 0, kNumber = 1, kMetal = 2, kSheet = 3 };
struct Cell {
  std::string_view word;
  Code code = kBlank;
  bool required = false;
  bool group = false;
};
using Row = std::array<Cell, kSlots>;

constexpr std::array<std::string_view, 11> kTypes = {"ms",  "sl",  "ss",  "slot", "cpw", "gcpw",
                                                     "osl", "rwg", "cwg", "ewg",  "ms4"};
// Rows of the two substrate types that are read.
constexpr Row kMicrostrip = {{{"h", kNumber, true, true},
                              {"er", kNumber, true, true},
                              {"hu", kNumber},
                              {"tand", kNumber, false, true},
                              {"rgh", kNumber},
                              {"met1", kMetal},
                              {"met2", kMetal},
                              {"met3", kMetal},
                              {"msat", kNumber},
                              {"mrem", kNumber},
                              {"tanm", kNumber},
                              {"rs", kSheet}}};
constexpr Row kStripline = {{{"b", kNumber, true, true},
                             {"er", kNumber, true, true},
                             {"tand", kNumber, false, true},
                             {"rgh", kNumber},
                             {"met1", kMetal},
                             {"met2", kMetal},
                             {"met3", kMetal},
                             {"rs", kSheet}}};
constexpr std::array<std::string_view, 23> kMetals = {"au", "cr", "cu", "mo", "ag", "ni", "pd", "pt",
                                                      "ta", "ti", "w",  "fe", "al", "mg", "sn", "in",
                                                      "zn", "zr", "rh", "ir", "rc", "sc", "tn"};

struct Work {
  std::array<int32_t, kSlots> count{};
  ItemValues values{};
  std::array<bool, kSlots> ounces{};     // the metal was "rc"
  std::array<int32_t, kSlots> rcField{}; // the field after that "rc"
  std::array<int32_t, kSlots> field{};   // the field of a slot's value
};

// The substrate's own checks, made again where the line models meet the record: a height or
// thickness above 0 and at most 10, a permittivity from 1 to 200, a loss value from 0 to 100. At
// the reader they stand at the value's field.
struct SubstrateBound {
  std::string_view word;
  float low, high;
  bool lowOpen;
};
constexpr SubstrateBound kSubstrateBounds[] = {{"h", 0.0f, 10.0f, true},
                                               {"b", 0.0f, 10.0f, true},
                                               {"er", 1.0f, 200.0f, false},
                                               {"tand", 0.0f, 100.0f, false}};

const common::FieldTable &Fields() { return common::fieldTable(); }
bool Is(int32_t k, std::string_view w) { return FieldWord(k, w); }
bool IsWord(int32_t k) { return Fields().kind(k) > 0 && Fields().kind(k) < common::kKindNumberToken; }

template <size_t N> int32_t Find(int32_t k, const std::array<std::string_view, N> &list) {
  for (size_t i = 0; i < N; ++i)
    if (!list[i].empty() && Is(k, list[i]))
      return static_cast<int32_t>(i);
  return -1;
}

int32_t FindCell(int32_t k, const Row &row) {
  for (int32_t i = 0; i < kSlots; ++i)
    if (!row[static_cast<size_t>(i)].word.empty() && Is(k, row[static_cast<size_t>(i)].word))
      return i;
  return -1;
}

// The slot of a keyword in a row, for the checks that name two of them.
int32_t FindCellIndex(const Row &row, std::string_view word) {
  for (int32_t i = 0; i < kSlots; ++i)
    if (row[static_cast<size_t>(i)].word == word)
      return i;
  return 0;
}

void Counted(int32_t code, int32_t field) { ReadErr(code, field, ErrAction::kCount); }

// The values of a metal layer or "rs" from field k on; the next field to read, 0 when the line is
// abandoned.
int32_t LayerValues(Work &w, int32_t slot, bool sheet, int32_t k, int32_t count) {
  ItemSlot &v = w.values[static_cast<size_t>(slot)];
  const int32_t places = sheet ? 3 : 2;
  bool metalNamed = false;
  for (int32_t place = 0; place < places; ++place, ++k) {
    if (k > count) {
      if (metalNamed && place == 1)
        v[1] = -1.0f;
      return k;
    }
    if (!IsWord(k)) {
      if (!IsPlainField(k)) {
        Counted(75, k);
        return 0;
      }
      // A metal's thickness is a length (in ounces after "rc", a count); the sheet resistance's
      // values are taken as written.
      const bool thickness = place == 1 && !w.ounces[static_cast<size_t>(slot)];
      if (!sheet && !CheckNumField(k, thickness ? NumField::kSubstrateMetal : NumField::kSubstrateNumber,
                                   ErrAction::kCount))
        return 0;
      v[static_cast<size_t>(place)] = Fields().value(k);
      continue;
    }
    if (place == 0) {
      if (Find(k, kMetals) < 0) {
        Counted(76, k);
        return 0;
      }
      v[0] = CodeWord(Fields().text(k));
      metalNamed = true;
      if (Is(k, "rc")) {
        w.ounces[static_cast<size_t>(slot)] = true;
        w.rcField[static_cast<size_t>(slot)] = k + 1;
      }
      continue;
    }
    if (metalNamed && place == 1) {
      Counted(w.ounces[static_cast<size_t>(slot)] ? 194 : 120, k);
      return 0;
    }
    if (sheet)
      return k; // a word ends "rs" early and is read as the next keyword
    Counted(285, k);
    return 0;
  }
  return k;
}

// The checks of the metal layers and "rs" after the line.
void CheckLayers(Work &w, const Row &row) {
  int32_t previousMetal = -1;
  for (int32_t s = 0; s < 12 && s < kSlots; ++s) {
    const Cell &c = row[static_cast<size_t>(s)];
    ItemSlot &v = w.values[static_cast<size_t>(s)];
    const bool given = w.count[static_cast<size_t>(s)] > 0;
    if (c.code == kMetal) {
      const bool first = previousMetal < 0;
      const bool before = first || w.count[static_cast<size_t>(previousMetal)] > 0;
      previousMetal = s;
      if (!given)
        continue;
      if (!before) {
        Counted(119, 1);
        continue;
      }
      if (v[1] <= 0.0f) {
        Counted(120, 1);
        continue;
      }
      if (w.ounces[static_cast<size_t>(s)]) {
        if (v[1] != std::floor(v[1])) {
          Counted(194, w.rcField[static_cast<size_t>(s)]);
          continue;
        }
        v[1] *= kOunceMetres;
      }
    } else if (c.code == kSheet && given && v[1] == 0.0f) {
      v[1] = kNoSecondRs;
    }
  }
}

// The record's words of one slot; false when an index is outside its table.
bool WriteSlot(const Cell &c, int32_t slot, const ItemSlot &v, bool given) {
  CompiledCircuit &cc = circuit();
  auto put = [&](float x) { cc.at(cc.upFill++) = x; };
  switch (c.code) {
  case kBlank:
    put(0.0f);
    return true;
  case kMetal:
    put(given ? v[0] : 0.0f);
    put(given ? v[1] : 0.0f);
    return true;
  case kSheet:
    put(v[0]);
    put(given ? v[1] : kNoSecondRs);
    put(v[2]);
    return true;
  case kNumber:
    break;
  }
  if (!c.group) {
    put(given ? v[0] : 0.0f);
    return true;
  }
  // A value group: marker and nominal, with the range for explicit ranges.
  const auto marker = static_cast<int32_t>(v[0]);
  const int32_t at = cc.upFill;
  int32_t nominal = 0;
  if (!given || marker <= 1) {
    put(given ? v[0] : 0.0f);
    put(v[2]);
    nominal = at + 1;
  } else if (marker == 17) {
    put(v[0]);
    put(v[2]);
    put(v[3]);
  } else {
    put(v[0]);
    put(v[1]);
    put(v[2]);
    put(v[3]);
    nominal = at + 2;
  }
  const auto tolerance = static_cast<int32_t>(v[4]);
  if (tolerance != 0 && nominal != 0) {
    if (tolerance < 1 || tolerance > kStatElements) {
      ReportLookupOutside("statistics entry", tolerance);
      cktState().errCount = -1;
      return false;
    }
    statOpt().at(tolerance) = static_cast<float>(nominal);
  }
  if (given && marker > 1) {
    VarTab &vt = varTab();
    for (int32_t i = 0; i < vt.count && i < kMaxVariables; ++i)
      if (vt.typeWord[static_cast<size_t>(i)] == static_cast<float>(-(slot + 1)))
        vt.location[static_cast<size_t>(i)] = static_cast<float>(cc.upFill - 2);
  }
  return true;
}

// The numbers of a value cell from field k on (a value, or a range's) against what the cell
// measures: the heights and the roughness are lengths, the others plain numbers. False after the
// report.
bool CheckCellUnits(const Cell &c, int32_t k, int32_t count) {
  constexpr std::string_view kLengths[] = {"h", "b", "hu", "rgh"};
  const bool length = std::find(std::begin(kLengths), std::end(kLengths), c.word) != std::end(kLengths);
  for (int32_t f = k; f <= count; ++f) {
    const int32_t kind = Fields().kind(f);
    if (kind != common::kKindNumber && kind != common::kKindOptNumber)
      break;
    if (!CheckNumField(f, length ? NumField::kSubstrateHeight : NumField::kSubstrateNumber,
                       ErrAction::kCount))
      return false;
    if (kind == common::kKindNumber)
      break;
  }
  return true;
}

bool ReadSubstrate(int32_t count) {
  const int32_t type = Find(2, kTypes);
  if (type < 0) {
    ReportText(2, mk::kUnknownBlockWord, Fields().text(2), false);
    return true;
  }
  if (type >= 2) {
    ReportText(1, mk::kNotAvailable, "This type of substrate", false);
    return true;
  }
  const Row &row = type == 0 ? kMicrostrip : kStripline;
  Work w;
  for (int32_t k = 3; k <= count;) {
    const int32_t slot = FindCell(k, row);
    if (slot < 0) {
      ReportText(k, mk::kUnknownBlockWord, Fields().text(k), false);
      return true;
    }
    const Cell &c = row[static_cast<size_t>(slot)];
    ++w.count[static_cast<size_t>(slot)];
    w.field[static_cast<size_t>(slot)] = k + 1;
    if (c.code == kNumber && !CheckCellUnits(c, k + 1, count))
      return true;
    if (c.code == kNumber && c.group) {
      cktState().cursor = k + 1;
      if (RdItemVal(w.values, slot + 1, count) != 0)
        return cktState().errCount != -1;
      k = cktState().cursor + 1;
    } else if (c.code == kNumber) {
      if (!IsPlainField(k + 1)) {
        Counted(75, k + 1);
        return true;
      }
      w.values[static_cast<size_t>(slot)][0] = Fields().value(k + 1);
      k += 2;
    } else {
      k = LayerValues(w, slot, c.code == kSheet, k + 1, count);
      if (k == 0)
        return true;
    }
  }
  for (int32_t s = 0; s < kSlots; ++s) {
    const Cell &c = row[static_cast<size_t>(s)];
    const int32_t n = w.count[static_cast<size_t>(s)];
    if (n > 1) {
      Counted(77, 1);
      return false;
    }
    if (c.required && n != 1) {
      Counted(78, 1);
      return false;
    }
  }
  for (const SubstrateBound &b : kSubstrateBounds) {
    const auto slot = static_cast<size_t>(FindCellIndex(row, b.word));
    // A plain value (an optimised one is checked where the line models meet it).
    if (row[slot].word != b.word || w.count[slot] == 0 || w.values[slot][0] != kMarkerPlain)
      continue;
    const float v = w.values[slot][2];
    if (!((b.lowOpen ? v > b.low : v >= b.low) && v <= b.high)) {
      // Said with the range it must lie in, at the value's field.
      std::array<char, 64> range{};
      std::snprintf(range.data(), range.size(), b.lowOpen ? "above %g and at most %g" : "from %g to %g",
                    static_cast<double>(b.low), static_cast<double>(b.high));
      const int32_t at = w.field[slot];
      const MessageArg args[] = {MessageArg::Text(b.word), MessageArg::Text(Fields().text(at)),
                                 MessageArg::Text(b.word), MessageArg::Text(range.data())};
      ReportAtField(at, mk::kRdSubstrateBound, args, ErrAction::kCount);
      return true;
    }
  }
  CheckLayers(w, row);
  const auto rs = static_cast<size_t>(FindCellIndex(row, "rs"));
  const auto met1 = static_cast<size_t>(FindCellIndex(row, "met1"));
  if (w.count[rs] > 0 && w.count[met1] > 0) {
    Counted(286, 1);
    return true;
  }
  if (ChkRoom(kSubstrateRoom) != 0)
    return false;
  circuit().at(circuit().upFill++) = static_cast<float>(type + 1);
  for (int32_t s = 0; s < kSlots; ++s)
    if (!WriteSlot(row[static_cast<size_t>(s)], s, w.values[static_cast<size_t>(s)],
                   w.count[static_cast<size_t>(s)] > 0))
      return false;
  return true;
}

// A "dataitems" line into a new item list keyed by the block's list counter.
bool ReadItemList(int32_t count) {
  DataBlockState &s = dataBlockState();
  if (ChkRoom(1) != 0)
    return false;
  ++s.itemLists;
  circuit().at(circuit().upFill++) = static_cast<float>(s.itemLists);
  int32_t status = 0;
  dlist_begin(s.itemLists, status);
  for (int32_t k = 3; status == 0 && k <= count; ++k) {
    if (!IsWord(k)) {
      status = 1;
      break;
    }
    std::string name(Fields().text(k).substr(0, 4));
    name.resize(4, ' ');
    double value = 0.0;
    if (IsPlainField(k + 1))
      value = Fields().value(++k);
    dlist_add(name, value, status);
  }
  if (status != 0) {
    ReadErr(192, 2, ErrAction::kStop);
    return false;
  }
  return true;
}

struct ProcessSet {
  std::array<int32_t, 3> codes;
  std::array<std::string_view, 19> words;
  std::array<float, 19> defaults;
  int32_t size;
  bool numbers; // keywords other than the first take a number
};
constexpr ProcessSet kProcessSets[] = {
    {{159, 166, 178},
     {"dtc", "agm", "agds", "ars", "ari", "ard", "arg", "acgs", "acdg", "acds", "bgm", "bgds", "brs", "bri",
      "brd", "brg", "bcgs", "bcdg", "bcds"},
     {0, -0.00188f, -0.00223f, 0.00203f, 0.00203f, 0.00203f, 0.00318f, 7.53e-05f, 0.000154f, 0.00012f, 0, 0,
      0, 0, 0, 0, 2.89e-07f, 0, 0},
     19,
     true},
    {{154, 154, 154}, {"cr", "ti", "ta", "nicr", "tan", "ta2n", "igas", "egas", "tc"}, {}, 1, false},
    {{173, 173, 173}, {"ta2o", "sio", "sio2", "si3n", "al2o", "plmd", "tc"}, {}, 1, false},
};

} // namespace

bool ReadKeywordItem() {
  const int32_t count = Fields().count;
  if (Is(2, "dataitems"))
    return ReadItemList(count);
  return ReadSubstrate(count);
}

bool ReadProcessData() {
  const int32_t code = dataBlockState().code;
  const ProcessSet *set = nullptr;
  for (const ProcessSet &p : kProcessSets)
    if (std::find(p.codes.begin(), p.codes.end(), code) != p.codes.end())
      set = &p;
  if (set == nullptr) {
    ReadErr(122, 1, ErrAction::kStop);
    return false;
  }
  std::array<float, 19> values = set->defaults;
  const int32_t count = Fields().count;
  for (int32_t k = 2; k <= count; ++k) {
    const int32_t i = Find(k, set->words);
    if (i < 0) {
      ReportText(k, mk::kUnknownBlockWord, Fields().text(k), true);
      return false;
    }
    if (set->numbers && i > 0) {
      if (!IsPlainField(k + 1)) {
        ReadErr(75, k + 1, ErrAction::kStop);
        return false;
      }
      values[static_cast<size_t>(i)] = Fields().value(++k);
    } else if (i < set->size) {
      values[static_cast<size_t>(i)] = set->defaults[static_cast<size_t>(i)];
    }
  }
  if (ChkRoom(set->size + 1) != 0)
    return false;
  CompiledCircuit &c = circuit();
  c.at(c.upFill++) = static_cast<float>(set->size);
  for (int32_t i = 0; i < set->size; ++i)
    c.at(c.upFill++) = values[static_cast<size_t>(i)];
  return true;
}

} // namespace qjeng
