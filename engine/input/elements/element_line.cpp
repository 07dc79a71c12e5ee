// Element lines: nodes, parameters in any order, variant retry, the markers of numbers, ranges,
// named values, equations, variables, references and models, and the record with its pointer.
#include "engine/input/elements/element_reader.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "common/msg/messages.h"
#include "common/msgkeys.h"
#include "common/reader/line_reader.h"
#include "common/reader/unit_suffixes.h"
#include "common/text/nearest_word.h"
#include "common/text/text.h"
#include "engine/core/blocks/check_room.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/core/seams/devices.h"
#include "engine/core/services/circuit_queries.h"
#include "engine/input/elements/circuit_block.h"
#include "engine/input/elements/device_names.h"
#include "engine/input/elements/element_types.h"
#include "engine/input/elements/named_values.h"
#include "engine/input/elements/nl_circuit_store.h"
#include "engine/input/elements/param_quantity.h"
#include "engine/input/reader.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;
using common::MessageArg;

constexpr int32_t kMaxProbes = 4;
constexpr int32_t kMaxElementLines = 25;
constexpr int32_t kStateBase = 248;
constexpr int32_t kNpor = 89;
constexpr int32_t kNporMaxPorts = 4;
constexpr int32_t kNporMarkerBase = 6;
constexpr int32_t kDeviceRef = 100;
constexpr int32_t kMaxChainSteps = 50000;
constexpr int32_t kRdErrRequired = 177; // a parameter the list requires is not given
constexpr float kLinearRangeFactor = 10.0f;
constexpr float kDeviceRangeFactor = 4.0f;

// A word that begins as a number does ("1e3ohms"), not as a name.
bool StartsWithDigit(std::string_view word) {
  const size_t at = word.find_first_not_of("+-.");
  return at != std::string_view::npos && std::isdigit(static_cast<unsigned char>(word[at])) != 0;
}

enum Marker : int32_t {
  kMarkValue = 1,
  kMarkRange1 = 2,
  kMarkNamed = 3,
  kMarkExpr = 6,
  kMarkVariable = 15,
  kMarkRange3 = 16,
  kMarkNamedRange = 27,
  kMarkFromModel = -1,
};

struct Description {
  std::string_view keyword;
  std::string_view text;
};
constexpr Description kDescriptions[] = {
    {"ld", "Laser Diode"},
    {"led", "Light Emitting Diode"},
    {"pin", "PIN Photon Detector"},
    {"imp", "Two-Terminal Impedance"},
    {"rwg", "Rectangular Waveguide"},
    {"cst", "Radial Stub"},
    {"qlae", "Lossless Resonator"},
    {"dstb", "Double Stub"},
    {"nsrc", "Noise Sources"},
    {"cros", "Cross Junction"},
    {"tee", "TEE Junction"},
    {"gap", "Gap element"},
    {"wire", "Wire of Circular Cross Section"},
    {"jump", "Air Bridge"},
    {"slit", "Slit in Microstrip Line"},
    {"step", "Step element"},
    {"imn", "Input Matching Network"},
    {"omn", "Output Matching Network"},
    {"lang", "Lange Coupler"},
    {"spi", "Spiral Inductor"},
    {"icap", "Interdigital Capacitor"},
    {"tfr", "Thin Film Resistor"},
    {"bpad", "Bonding Pad Stray Capacitance"},
    {"mim", "Capacitor in Microstrip"},
    {"cro", "Cross-Over in Microstrip"},
    {"yjun", "Y Junction Microstrip"},
    {"drms", "Dielectric Resonator"},
    {"gyr", "Gyrator"},
    {"drc", "Distributed R-C Network"},
    {"bcl", "Broadside Coupled Lines"},
    {"ocl", "Offset Coupled Lines"},
    {"tfc", "Thin Film Capacitor"},
    {"reci", "Rectangular Inductor"},
    {"dfet", "Dual Gate FET"},
    {"via", "VIA element"},
    {"coup", "Directional Coupler"},
    {"mcpl", "Multiple Coupled Transmission Lines"},
    {"ocpl", "Open-end Coupled Parallel Lines"},
    {"twc", "Twin Wire Cable"},
    {"ante", "Antenna Model"},
    {"link", "Model of Free-Space Path Loss"},
    {"fbr", "Optical Fiber"},
    {"oatt", "Optical Attenuator"},
};

// Lists of available types that the engine refuses after storing (first and last list).
struct RefusedLists {
  std::string_view keyword;
  int32_t first;
  int32_t last;
};
constexpr RefusedLists kRefused[] = {{"fet", 16, 22}, {"bip", 3, 3},   {"cpl", 5, 10},
                                     {"kez", 6, 17},  {"bend", 2, 12}, {"trf", 3, 3}};

constexpr std::string_view kDevices[] = {"dev", "fet", "bip", "diod", "jfet"};
constexpr std::string_view kProbes[] = {"iprb", "vprb"};
constexpr std::string_view kNonlinearKept[] = {"bias", "dev",  "fet",  "bip",   "diod",
                                               "jfet", "iprb", "vprb", "oscptr"};
constexpr std::string_view kProbeModeKept[] = {"bias", "iprb", "vprb"};

template <size_t N> bool In(const std::string_view (&list)[N], std::string_view word) {
  return std::find(std::begin(list), std::end(list), word) != std::end(list);
}

// An error of the line: the reader error code and the field it points at.
struct LineError {
  int32_t code = 0;
  int32_t field = 0;
  bool stop = false;
  std::string param = {};                    // the parameter a message names (a required one that is missing)
  std::optional<ReaderMessage> message = {}; // a message of its own in place of the code's
};

// A candidate parameter of the list being tried.
struct Candidate {
  std::string name;
  int32_t kind = 0;
  int32_t rawKind = 0; // the kind as the type table holds it, before the analysis kind maps it
  float def = 0.0f;
  bool written = false;
  int32_t field = 0; // the keyword's field on the line, when written
  std::vector<float> entry;
};

// A use of a name not yet defined, linked into its chain when the record is stored.
struct Link {
  size_t offset; // the value word within the record
  int32_t entry; // 0-based circuit-table entry
};
// A variable slot that learns its position when the record is stored.
struct VarUse {
  size_t offset; // the nominal within the record
  float value;
  std::array<char, 4> unit;
  float code;
  int32_t location = 0; // a fixed position (a named value inside "?" marks)
};
struct TolUse {
  int32_t record;
  size_t offset;
};
// A number whose unit suffix names another quantity than its parameter measures.
struct QuantityMiss {
  int32_t field = 0; // 0: none
  std::string param;
  common::Quantity quantity = common::Quantity::kAny;
};

// One attempt at reading the line with one parameter list.
class Attempt {
public:
  Attempt(int32_t type, int32_t variant, int32_t listIndex, int32_t k, int32_t count, float factor)
      : type_(type), variant_(variant), list_(listIndex), k_(k), count_(count), factor_(factor),
        dlvl_(WrittenSelector(k, count, "dlvl")) {}

  // Answers true when the line fits; false with `noFit` set when it fits no entry of this list,
  // else with the error.
  bool run(LineError &error, bool &noFit, bool &otherKind) {
    noFit = false;
    otherKind = false;
    loadCandidates();
    if (!readNodes(error))
      return false;
    int32_t j = firstParam_;
    while (j <= count_) {
      const common::FieldTable &ft = common::fieldTable();
      const int32_t kind = ft.kind(j);
      if (kind <= common::kKindOptNumber || (kind < 0 && kind > common::kKindStatNumber)) {
        error = {175, j};
        return false;
      }
      if (!IsWordField(j)) {
        noFit = true; // values are never positional
        noFitField_ = j;
        return false;
      }
      Candidate *c = find(ft.text(j));
      if (c == nullptr) {
        if (!unnamedReference(j, error, otherKind)) {
          if (error.code == 0) {
            noFit = true;
            noFitField_ = j;
          }
          return false;
        }
        ++j;
        continue;
      }
      if (c->written) {
        error = {96, j};
        return false;
      }
      if (common::KeyEq(c->name, "nois") == common::kTrue) {
        error = {208, j};
        return false;
      }
      c->written = true;
      c->field = j;
      lastGiven_ = c - cands_.data();
      if (!keyword(*c, j, error)) {
        // A suffix of another quantity: the line does not fit this list (another list may take
        // the parameter in that quantity); said at the field when no list takes the line.
        if (miss_.field != 0) {
          noFit = true;
          noFitField_ = miss_.field;
          error = {};
        }
        return false;
      }
    }
    return finish(error);
  }

  const std::vector<float> &words() const { return words_; }
  const std::vector<Link> &links() const { return links_; }
  const std::vector<VarUse> &vars() const { return vars_; }
  const std::vector<TolUse> &tols() const { return tols_; }
  const std::string &name() const { return name_; }
  int32_t nameIndex() const { return nameIndex_; }
  int32_t modelKey() const { return modelKey_; }
  int32_t nodeCount() const { return nodes_; }
  // The field at which the line stopped fitting the list (0: it did not stop at a field).
  int32_t noFitField() const { return noFitField_; }
  // The kind of item the list takes by its bare name, when the line stopped at a word that no item
  // of the file is named (0 otherwise).
  int32_t undefinedReference() const {
    return undefinedRef_ ? static_cast<int32_t>(elementTypes().RefKind[static_cast<size_t>(type_)]) : 0;
  }
  // The number whose suffix the list's parameter does not take, when that stopped the line.
  const QuantityMiss &quantityMiss() const { return miss_; }
  // The names the list takes by keyword that do something in this load: a device's linear-model
  // values are left out of a harmonic-balance load, its device values out of a linear one.
  std::vector<std::string> paramNames() const {
    const bool nonlinear = circuit().AnalysisKind == kAnalysisNonlinear;
    const std::string_view kw = ElementKeyword(type_);
    const bool device = In(kDevices, kw);
    std::vector<std::string> names;
    for (const Candidate &c : cands_) {
      if (c.kind == 5 || c.kind == 6)
        continue;
      if (device && nonlinear && UnreadInHarmonicBalance(kw, variant_, c.name))
        continue;
      if (device && !nonlinear && c.rawKind > kAnalysisKindStep * 2 && c.rawKind < kAnalysisKindStep * 3)
        continue;
      names.push_back(c.name);
    }
    return names;
  }
  // The parameters the line gave, with their keyword's field.
  std::vector<std::pair<std::string, int32_t>> written() const {
    std::vector<std::pair<std::string, int32_t>> given;
    for (const Candidate &c : cands_)
      if (c.written)
        given.emplace_back(c.name, c.field);
    return given;
  }
  int32_t variant() const { return variant_; }
  const std::vector<CktReader::NamedUse> &namedUses() const { return uses_; }

private:
  void loadCandidates() {
    const ElementTypeTable &t = elementTypes();
    const auto v = static_cast<size_t>(list_);
    const auto first = static_cast<int32_t>(t.VarFirstPar[v]);
    const auto n = static_cast<int32_t>(t.VarParCount[v]);
    for (int32_t p = first; p < first + n && p <= kMaxParams; ++p) {
      const auto i = static_cast<size_t>(p);
      Candidate c;
      c.name = std::string(common::trimmedRight(std::string_view(t.ParName[i].data(), t.ParName[i].size())));
      c.rawKind = static_cast<int32_t>(t.ParKind[i]);
      c.kind = MapParKind(c.rawKind, circuit().AnalysisKind);
      c.def = t.ParDefault[i];
      cands_.push_back(c);
    }
  }

  // A name the list holds more than once (slc and plc: the inductor's q and f, then the
  // capacitor's) takes its first slot after the parameter the line gave last, so that `c= q= f=`
  // reaches the capacitor's as `l= q= f=` the inductor's; where none follows, its first slot not
  // yet given (and once every slot is given, the first, which is then given twice).
  Candidate *find(std::string_view text) {
    Candidate *first = nullptr, *open = nullptr, *next = nullptr;
    for (size_t i = 0; i < cands_.size(); ++i) {
      Candidate &c = cands_[i];
      if (c.kind == 5 || c.kind == 6 || common::KeyEq(c.name, text) != common::kTrue)
        continue;
      first = first != nullptr ? first : &c;
      if (c.written)
        continue;
      open = open != nullptr ? open : &c;
      if (next == nullptr && static_cast<int64_t>(i) > lastGiven_)
        next = &c;
    }
    return next != nullptr ? next : open != nullptr ? open : first;
  }

  bool readNodes(LineError &error) {
    const ElementTypeTable &t = elementTypes();
    const common::FieldTable &ft = common::fieldTable();
    const auto ti = static_cast<size_t>(type_);
    int32_t n = 0;
    while (k_ + 1 + n <= count_ && ft.kind(k_ + 1 + n) == common::kKindNumber)
      ++n;
    firstParam_ = k_ + 1 + n;
    if (n == 0) {
      error = {24, k_};
      return false;
    }
    int32_t maxNodes = static_cast<int32_t>(t.MaxNodes[ti]);
    const auto minNodes = static_cast<int32_t>(t.MinNodes[ti]);
    const bool state = maxNodes < 0;
    if (state)
      maxNodes = n + n % 2;
    if (cktReader().blockKind != kBlkCircuit)
      maxNodes = std::min(maxNodes, 2);
    if (n > maxNodes) {
      // A value written without its parameter's name reads as one more node.
      const int32_t extra = k_ + 1 + maxNodes;
      std::string param = "r";
      for (const Candidate &c : cands_)
        if (c.kind == 1 || c.kind == 2) {
          param = c.name;
          break;
        }
      const std::string written(ft.text(extra));
      error = {13, extra};
      error.message = ReaderMessage{mk::kRdNodesBeyond,
                                    {MessageArg::Text(written), MessageArg::Text(ElementKeyword(type_)),
                                     MessageArg::Int(maxNodes), MessageArg::Text(param + "=" + written)}};
      return false;
    }
    if (n < minNodes) {
      error = {14, k_ + 1};
      return false;
    }
    nodes_ = maxNodes;
    words_.push_back(state ? static_cast<float>(kStateBase + maxNodes / 2) : static_cast<float>(type_));
    for (int32_t i = 0; i < maxNodes; ++i) {
      if (i >= n) {
        words_.insert(words_.end(), {0.0f, 0.0f});
        continue;
      }
      const int32_t f = k_ + 1 + i;
      if (!NodeFieldFits(f)) {
        error = {kRdErrNodeRange, f};
        return false;
      }
      // 1.9 is no node: truncated it would join node 1.
      if (!IsWholeField(f)) {
        error = {kRdErrNotWhole, f};
        return false;
      }
      // Far below 0 stays below 0 (a plain conversion could wrap to a valid node).
      const auto node = static_cast<int32_t>(std::max(WrittenValue(f), -1.0));
      if (node < 0) {
        error = {191, f};
        return false;
      }
      int32_t index = 0;
      if (const int32_t e = NodeIndex(node, true, index); e != 0) {
        error = {e, f};
        return false;
      }
      words_.insert(words_.end(), {static_cast<float>(node), static_cast<float>(index)});
    }
    if (state)
      words_.insert(words_.end(), {0.0f, static_cast<float>(kStateBase + maxNodes / 2)});
    return true;
  }

  // A bare name as the unnamed reference of the type.
  bool unnamedReference(int32_t j, LineError &error, bool &otherKind) {
    const ElementTypeTable &t = elementTypes();
    const auto refKind = static_cast<int32_t>(t.RefKind[static_cast<size_t>(type_)]);
    auto ref = std::find_if(cands_.begin(), cands_.end(),
                            [](const Candidate &c) { return c.kind == 5 || c.kind == 6; });
    if (refKind == 0 || ref == cands_.end() || ref->written)
      return false;
    const int32_t e = FindEntry(common::fieldTable().text(j));
    if (e < 0) {
      undefinedRef_ = true;
      return false;
    }
    const auto kind = static_cast<int32_t>(circuitTable().kinds[static_cast<size_t>(e)]);
    if (kind != refKind && kind != kCktPending) {
      otherKind = true;
      return false;
    }
    (void)error;
    ref->written = true;
    if (kind == kCktPending) {
      // A DATA item (read in the last pass) fills the value word through the name's chain.
      ref->entry = {static_cast<float>(refMarker()), 0.0f};
      pendingLink_.push_back({&*ref, e});
      return true;
    }
    ref->entry = {static_cast<float>(refMarker()), static_cast<float>(e + 1)};
    return true;
  }

  int32_t refMarker() const {
    const auto refKind = static_cast<int32_t>(elementTypes().RefKind[static_cast<size_t>(type_)]);
    return refKind == kDeviceRef ? kDeviceRef + type_ : refKind;
  }

  // A parameter keyword at field j and what follows it.
  bool keyword(Candidate &c, int32_t &j, LineError &error) {
    const common::FieldTable &ft = common::fieldTable();
    switch (c.kind) {
    case 1:
    case 2:
      if (j + 1 > count_) {
        error = {18, j};
        return false;
      }
      return value(c, j, error);
    case 3:
    case 4:
      c.entry = {static_cast<float>(kMarkValue), c.def};
      ++j;
      return true;
    case 7:
    case 8:
    case kModelMarker: {
      if (j + 1 > count_) {
        error = {18, j};
        return false;
      }
      const int32_t f = j + 1;
      if (c.kind == kModelMarker && ft.kind(f) == common::kKindNumber) {
        error = {-1, f};
        return false;
      }
      const std::string_view text = ft.text(f);
      if (static_cast<int32_t>(text.size()) > kCircuitNameMax) {
        error = {121, f, true};
        return false;
      }
      const int32_t wanted =
          c.kind == kModelMarker ? kCktModelBase + type_ : static_cast<int32_t>(std::lround(c.def));
      int32_t e = FindEntry(text);
      if (e >= 0) {
        const auto kind = static_cast<int32_t>(circuitTable().kinds[static_cast<size_t>(e)]);
        if (kind != wanted && kind != kCktPending && kind != kCktNoiseData) {
          error = {15, f};
          return false;
        }
      } else {
        e = AddEntry(text, wanted, f);
        if (e < 0) {
          error = {-2, f, true};
          return false;
        }
      }
      if (c.kind == kModelMarker) {
        c.entry = {static_cast<float>(kModelMarker), static_cast<float>(e + 1)};
        modelKey_ = e + 1;
        model_ = true;
      } else {
        c.entry = {static_cast<float>(kNameMarkerBase + type_), static_cast<float>(e + 1)};
        if (common::KeyEq(c.name, "name") == common::kTrue) {
          name_ = std::string(text);
          nameIndex_ = e + 1;
        }
      }
      j += 2;
      return true;
    }
    default:
      error = {17, j};
      return false;
    }
  }

  // The value field after the keyword at j; j moves past it.
  bool value(Candidate &c, int32_t &j, LineError &error) {
    const common::FieldTable &ft = common::fieldTable();
    const int32_t f = j + 1;
    const int32_t kind = ft.kind(f);
    if (kind <= common::kKindStatNumber) {
      error = {507, f};
      return false;
    }
    if (kind == common::kKindNumber) {
      if (!unitsFit(c, f, f))
        return false;
      c.entry = {static_cast<float>(kMarkValue), ft.value(f)};
      j = f + 1;
      if (j <= count_ && ft.kind(j) <= common::kKindStatNumber) {
        cktState().cursor = f;
        int32_t e = 0;
        int32_t record = 0;
        RdTolSpec(count_, e, record);
        if (e != 0) {
          error = {e, j};
          return false;
        }
        pendingTol_.push_back({record, &c});
        const int32_t group = j;
        while (j <= count_ && ft.kind(j) <= common::kKindStatNumber)
          ++j;
        if (!unitsFit(c, group, j - 1))
          return false;
      }
      return true;
    }
    if (StartsExpression(f)) {
      cktState().cursor = f;
      int32_t status = 0;
      int32_t position = 0;
      CompileExpr(status, position);
      if (status != 0) {
        error = {21, f};
        return false;
      }
      c.entry = {static_cast<float>(kMarkExpr), static_cast<float>(position)};
      j = cktState().cursor;
      if (j <= f)
        j = f + 1;
      return true;
    }
    if (IsWordField(f)) {
      const int32_t e = FindEntry(ft.text(f));
      if (e < 0) {
        error = {22, f, false, {}, WordForNumber(ft.text(f), quantityOf(c))};
        if (!error.message && !StartsWithDigit(ft.text(f)))
          error.message =
              ReaderMessage{mk::kRdNoSuchValue, {MessageArg::Text(ft.text(f)), MessageArg::Text(ft.text(f))}};
        return false;
      }
      const auto i = static_cast<size_t>(e);
      const auto nk = static_cast<int32_t>(circuitTable().kinds[i]);
      const float at = circuitTable().results[i];
      keepUse(c, e, f);
      if (nk == kCktValue) {
        c.entry = {static_cast<float>(kMarkNamed), at};
      } else if (nk == kCktEquation) {
        c.entry = {static_cast<float>(kMarkExpr), at};
      } else if (nk == kCktVariable) {
        c.entry = {static_cast<float>(kMarkVariable), at};
      } else if (nk == kCktPending) {
        c.entry = {static_cast<float>(kMarkNamed), 0.0f};
        pendingLink_.push_back({&c, e});
      } else {
        error = {23, f};
        return false;
      }
      j = f + 1;
      return true;
    }
    // A "?" group.
    if (VarTabFull()) {
      error = {218, f, true};
      return false;
    }
    if (IsOptWord(f)) {
      const int32_t e = FindEntry(ft.text(f));
      if (e < 0) {
        error = {88, f};
        return false;
      }
      const auto i = static_cast<size_t>(e);
      if (static_cast<int32_t>(circuitTable().kinds[i]) != kCktValue) {
        error = {27, f};
        return false;
      }
      keepUse(c, e, f);
      const auto pos = static_cast<int32_t>(circuitTable().results[i]);
      const float v = pos >= 1 && pos <= kCompiledCircuitWords ? circuit().at(pos) : 0.0f;
      c.entry = {static_cast<float>(kMarkNamedRange), v < 0 ? factor_ * v : 0.0f, static_cast<float>(pos),
                 v < 0 ? 0.0f : factor_ * v};
      pendingVar_.push_back({&c, v, ft.at(f).unit, ft.factor(f), pos});
      j = f + 1;
      while (j <= count_ && (ft.kind(j) == common::kKindOptNumber || IsOptWord(j)))
        ++j;
      return true;
    }
    std::array<float, 4> range{};
    int32_t next = 0;
    const int32_t e = ReadRangeGroup(f, count_, factor_, range, next);
    if (e != 0) {
      error = {e == 176 ? 19 : e, f};
      return false;
    }
    if (!unitsFit(c, f, next - 1))
      return false;
    c.entry.assign(range.begin(), range.end());
    pendingVar_.push_back({&c, range[2], ft.at(f).unit, ft.factor(f), 0});
    j = next;
    return true;
  }

  // A named value taken by the parameter at field f: its suffix is checked once the file is read.
  void keepUse(const Candidate &c, int32_t entry, int32_t f) {
    const common::Quantity q = quantityOf(c);
    if (q != common::Quantity::kAny)
      uses_.push_back({entry, q, c.name + " of " + std::string(ElementKeyword(type_)), PlaceOfField(f), {}});
  }

  // Whether the numbers of fields from..to carry suffixes that the parameter's quantity takes; at
  // the first that does not, the miss is kept. A user model's parameters take any suffix.
  bool unitsFit(const Candidate &c, int32_t from, int32_t to) {
    const common::Quantity q = quantityOf(c);
    const common::FieldTable &ft = common::fieldTable();
    for (int32_t k = from; k <= to; ++k) {
      const int32_t kind = ft.kind(k);
      if (kind != common::kKindNumber && kind != common::kKindOptNumber && kind != common::kKindStatNumber)
        continue;
      if (!common::QuantityTakes(q, common::SuffixQuantity(ft.at(k).unit))) {
        miss_ = {k, c.name, q};
        return false;
      }
    }
    return true;
  }

  // What the parameter measures; a user model's parameters take any suffix.
  common::Quantity quantityOf(const Candidate &c) const {
    if (type_ > elementTypes().BuiltinCount)
      return common::Quantity::kAny;
    return ParamQuantity(ElementKeyword(type_), variant_, c.name, dlvl_);
  }

  bool VarTabFull() const {
    return varTab().count + static_cast<int32_t>(pendingVar_.size()) >= kMaxVariables;
  }

  bool finish(LineError &error) {
    if (type_ == kNpor) {
      for (Candidate &c : cands_) {
        if (common::KeyEq(c.name, "np") == common::kTrue && c.entry.size() >= 2 &&
            c.entry[1] > kNporMaxPorts) {
          error = {216, k_, true};
          return false;
        }
      }
    }
    bool others = false;
    for (Candidate &c : cands_) {
      const bool nameOrModel = c.kind == kModelMarker || common::KeyEq(c.name, "name") == common::kTrue;
      if (c.written) {
        others = others || !nameOrModel;
        continue;
      }
      const bool required = c.kind == 1 || c.kind == 3 || c.kind == 5 || c.kind == 7;
      if (model_ && !nameOrModel) {
        c.entry = {static_cast<float>(kMarkFromModel), -1.0f};
        continue;
      }
      if (required) {
        error = {kRdErrRequired, k_, false, c.name};
        return false;
      }
      switch (c.kind) {
      case 4:
        c.entry = {static_cast<float>(kMarkValue), 1.0f};
        break;
      case 6:
        c.entry = {static_cast<float>(refMarker()), c.def};
        break;
      case 8:
        c.entry = {static_cast<float>(kNameMarkerBase + type_),
                   common::KeyEq(c.name, "nois") == common::kTrue ? -1.0f : 0.0f};
        break;
      case kModelMarker:
        c.entry = {static_cast<float>(kModelMarker), 0.0f};
        break;
      default:
        c.entry = {static_cast<float>(kMarkValue), c.def};
        break;
      }
    }
    if (type_ == kNpor) {
      for (Candidate &c : cands_)
        if (c.kind == 5 || c.kind == 6)
          for (Candidate &np : cands_)
            if (common::KeyEq(np.name, "np") == common::kTrue && np.entry.size() >= 2 && !c.entry.empty())
              c.entry[0] = static_cast<float>(kNporMarkerBase) + np.entry[1];
    }
    const int32_t variantWord = cands_.empty() ? 0 : variant_;
    if (model_) {
      words_.push_back(static_cast<float>(kModelMarker));
      words_.push_back(static_cast<float>(others ? variantWord : -variantWord));
    } else {
      words_.push_back(static_cast<float>(variantWord));
    }
    for (Candidate &c : cands_) {
      const size_t at = words_.size();
      for (auto l = pendingLink_.begin(); l != pendingLink_.end(); ++l)
        if (l->first == &c)
          links_.push_back({at + 1, l->second});
      for (const PendingVar &p : pendingVar_)
        if (p.cand == &c)
          vars_.push_back({at + 2, p.value, p.unit, p.code, p.location});
      for (const auto &[record, cand] : pendingTol_)
        if (cand == &c)
          tols_.push_back({record, at + 1});
      words_.insert(words_.end(), c.entry.begin(), c.entry.end());
    }
    return true;
  }

  // A use of a name counts as a reference to it, as every lookup of a line's field does.
  static int32_t FindEntry(std::string_view name) {
    const int32_t i = CktIndex(name);
    if (i < 1)
      return -1;
    ++circuitTable().refCount[static_cast<size_t>(i - 1)];
    return i - 1;
  }

  // A new entry for the name that field k of the line gives.
  static int32_t AddEntry(std::string_view name, int32_t kind, int32_t k) {
    CircuitTable &t = circuitTable();
    if (t.count >= kMaxCircuits)
      return -1;
    const auto i = static_cast<size_t>(t.count++);
    common::putPadded(name, t.names[i]);
    t.kinds[i] = static_cast<float>(kind);
    t.results[i] = 0.0f;
    cktReader().namedAt.emplace_back(static_cast<int32_t>(i), PlaceOfField(k));
    return static_cast<int32_t>(i);
  }

  struct PendingVar {
    Candidate *cand;
    float value;
    std::array<char, 4> unit;
    float code;
    int32_t location;
  };

  int32_t type_;
  int32_t variant_;
  int32_t list_;
  int32_t k_;
  int32_t count_;
  float factor_;
  std::optional<int32_t> dlvl_; // the breakdown form written on the line, which k2d's unit follows
  int32_t firstParam_ = 0;
  int32_t noFitField_ = 0;
  bool undefinedRef_ = false;
  QuantityMiss miss_;
  int32_t nodes_ = 0;
  bool model_ = false;
  int32_t modelKey_ = 0;
  int32_t nameIndex_ = 0;
  std::string name_;
  std::vector<Candidate> cands_;
  int64_t lastGiven_ = -1; // the list index of the parameter the line gave last
  std::vector<float> words_;
  std::vector<std::pair<Candidate *, int32_t>> pendingLink_;
  std::vector<PendingVar> pendingVar_;
  std::vector<CktReader::NamedUse> uses_;
  std::vector<std::pair<int32_t, Candidate *>> pendingTol_;
  std::vector<Link> links_;
  std::vector<VarUse> vars_;
  std::vector<TolUse> tols_;
};

// What an attempt may change, so that a retry or a failed line gives it back.
struct Snapshot {
  int32_t nodeCount;
  int32_t upFill;
  int32_t vars;
  float tolRecords;
  int32_t circuits;

  static Snapshot Take() {
    return {cktReader().nodeCount, circuit().upFill, varTab().count, statOpt().at(41), circuitTable().count};
  }
  void restore() const {
    cktReader().nodeCount = nodeCount;
    CutChainsFrom(upFill);
    circuit().upFill = upFill;
    varTab().count = vars;
    statOpt().at(41) = tolRecords;
    CircuitTable &t = circuitTable();
    for (int32_t i = circuits; i < std::min(t.count, kMaxCircuits); ++i) {
      t.names[static_cast<size_t>(i)].fill(' ');
      t.kinds[static_cast<size_t>(i)] = 0.0f;
      t.results[static_cast<size_t>(i)] = 0.0f;
    }
    t.count = circuits;
  }

  // Uses of names not yet defined that an abandoned expression linked in are cut off again.
  static void CutChainsFrom(int32_t low) {
    CircuitTable &t = circuitTable();
    CompiledCircuit &c = circuit();
    for (int32_t i = 0; i < std::min(t.count, kMaxCircuits); ++i) {
      if (static_cast<int32_t>(t.kinds[static_cast<size_t>(i)]) != kCktPending)
        continue;
      float *link = &t.results[static_cast<size_t>(i)];
      for (int32_t step = 0; step < kMaxChainSteps; ++step) {
        const auto at = static_cast<int32_t>(*link);
        if (at == 0)
          break;
        if (at >= low || at < 1 || at > kCompiledCircuitWords) {
          *link = 0.0f;
          break;
        }
        link = &c.at(at);
      }
    }
  }
};

// Appends the use at `position` to the chain of circuit-table entry e.
void LinkUse(int32_t e, int32_t position) {
  CompiledCircuit &c = circuit();
  float &head = circuitTable().results[static_cast<size_t>(e)];
  c.at(position) = 0.0f;
  if (head == 0.0f) {
    head = static_cast<float>(position);
    return;
  }
  auto at = static_cast<int32_t>(head);
  for (int32_t step = 0; step < kMaxChainSteps && at >= 1 && at <= kCompiledCircuitWords; ++step) {
    const auto next = static_cast<int32_t>(c.at(at));
    if (next == 0) {
      c.at(at) = static_cast<float>(position);
      return;
    }
    at = next;
  }
}

// Stores the record of a successful attempt; false when the array has no room.
bool Store(const Attempt &a, int32_t &position, int32_t &pointer) {
  CompiledCircuit &c = circuit();
  const auto size = static_cast<int32_t>(a.words().size());
  if (ChkRoom(size + 1) != 0)
    return false;
  position = c.upFill;
  pointer = c.downFill;
  c.at(c.downFill) = static_cast<float>(position);
  --c.downFill;
  std::copy(a.words().begin(), a.words().end(), c.words.begin() + position - 1);
  c.upFill += size;
  MarkLine(10 * position + c.CircuitLevel);
  for (const Link &l : a.links())
    LinkUse(l.entry, position + static_cast<int32_t>(l.offset));
  VarTab &v = varTab();
  for (const VarUse &u : a.vars()) {
    if (v.count >= kMaxVariables)
      break;
    const auto slot = static_cast<size_t>(v.count++);
    v.location[slot] =
        static_cast<float>(u.location != 0 ? u.location : position + static_cast<int32_t>(u.offset));
    v.typeWord[slot] = 1.0f;
    v.current[slot] = u.value;
    v.start[slot] = u.value;
    v.unitWord[slot] = u.unit;
    v.unitCode[slot] = u.code;
  }
  for (const TolUse &t : a.tols())
    statOpt().at(t.record) = static_cast<float>(position + static_cast<int32_t>(t.offset));
  if (!a.name().empty())
    NameElement(a.name(), position);
  std::vector<CktReader::NamedUse> &uses = cktReader().namedUses;
  uses.insert(uses.end(), a.namedUses().begin(), a.namedUses().end());
  return true;
}

void Refuse(const LineError &e) {
  if (e.message) {
    ReportAtField(e.field, e.message->key, e.message->args, ErrAction::kCount);
    return;
  }
  if (e.code == -1) {
    const MessageArg arg = MessageArg::Text(common::fieldTable().text(e.field));
    ReportAtField(e.field, mk::kModelNameNumber, std::span(&arg, 1));
    return;
  }
  if (e.code == -2) {
    const MessageArg arg = MessageArg::Int(kMaxCircuits);
    ReportAtField(e.field, mk::kTooManyCircuits, std::span(&arg, 1));
    return;
  }
  if (e.code == kRdErrRequired && !e.param.empty()) {
    const MessageArg args[] = {MessageArg::Text(e.param),
                               MessageArg::Text(common::fieldTable().text(e.field))};
    ReportAtField(e.field, mk::kRdRequiredParam, args, ErrAction::kCount);
    return;
  }
  const bool stop = e.stop || e.code == 209 || e.code == 210 || e.code == 211 || e.code == 216 ||
                    e.code == 217 || e.code == 218;
  ReadErr(e.code, e.field, stop ? ErrAction::kStop : ErrAction::kCount);
}

// The names of the items of the file that an element taking items of `refKind` by name may name:
// those of that kind, and those not yet defined (a DATA block after the element defines them).
std::vector<std::string> ItemNames(int32_t refKind) {
  const CircuitTable &t = circuitTable();
  const std::vector<std::string> all = CircuitNames();
  std::vector<std::string> names;
  for (size_t i = 0; i < all.size(); ++i) {
    const auto kind = static_cast<int32_t>(t.kinds[i]);
    if (kind == refKind || kind == kCktPending)
      names.push_back(all[i]);
  }
  return names;
}

// The line fits none of the element's lists: names the field where it stopped fitting. A unit
// written apart from its number ("c=3 pf") says so; a bare word (no value after it) where the
// element takes an item of the file by its name (`refKind`, 0 where it takes none) that no item
// is named is said to be undefined, with the nearest item's name; a word that is no parameter of
// the element is named with the nearest one it takes; a number where a name is due keeps the
// reader's message.
void RefuseNoFit(int32_t keywordField, int32_t field, const std::vector<std::string> &paramNames,
                 int32_t refKind) {
  const common::FieldTable &ft = common::fieldTable();
  const std::string word(ft.text(field));
  if (!IsWordField(field)) {
    Refuse({122, field});
    return;
  }
  const common::NumResult unit = common::RdNum("1" + word);
  const bool afterNumber = field > keywordField + 1 && !IsWordField(field - 1);
  // A kind mark written on its number ("1t", "3db") was split from it by the reader: it stands
  // right after the number, not apart, and scales nothing.
  if (afterNumber && unit.status == common::kNumSpecial && ft.begin(field) == ft.end(field - 1) + 1) {
    const MessageArg arg = MessageArg::Text(word);
    ReportAtField(field, mk::kRdKindMark, std::span(&arg, 1), ErrAction::kCount);
    return;
  }
  if (afterNumber && (unit.status == common::kNumScaled || unit.status == common::kNumSpecial)) {
    const MessageArg arg = MessageArg::Text(word);
    ReportAtField(field, mk::kRdUnitApart, std::span(&arg, 1), ErrAction::kCount);
    return;
  }
  const std::vector<std::string_view> known(paramNames.begin(), paramNames.end());
  const std::string keyword(ft.text(keywordField));
  // SPICE's name of a parameter the element spells its own way ("cjo" is cj0 here) before the
  // nearest spelling.
  const std::string_view alias = SpiceAliasOf(ElementKeyword(FindElmType(keyword)), word);
  const bool aliasTaken = !alias.empty() && std::any_of(known.begin(), known.end(), [&](std::string_view k) {
    return common::KeyEq(k, alias) == common::kTrue;
  });
  const std::string nearest = aliasTaken ? std::string(alias) : common::NearestWord(word, known);
  // A bare word (no value after it) where the element takes an item by its name names an item.
  const bool bare = field >= ft.count || IsWordField(field + 1);
  if (refKind != 0 && bare) {
    const std::vector<std::string> items = ItemNames(refKind);
    const std::string item =
        common::NearestWord(word, std::vector<std::string_view>(items.begin(), items.end()));
    if (!item.empty() || nearest.empty()) {
      const MessageArg args[] = {MessageArg::Text(word), MessageArg::Text(keyword),
                                 MessageArg::Text(item.empty() ? word : item)};
      ReportAtField(field, item.empty() ? mk::kRdItemUndefined : mk::kRdItemUndefinedNear, args,
                    ErrAction::kCount);
      return;
    }
  }
  if (nearest.empty()) {
    const MessageArg args[] = {MessageArg::Text(word), MessageArg::Text(keyword)};
    ReportAtField(field, mk::kRdNotAParam, args, ErrAction::kCount);
    return;
  }
  const MessageArg args[] = {MessageArg::Text(word), MessageArg::Text(keyword), MessageArg::Text(nearest)};
  ReportAtField(field, mk::kRdNotAParamNear, args, ErrAction::kCount);
}

// A temperature of the element written without a suffix below 200 K: likely meant in Celsius. A
// device's tnom is told by the device's own check, in SPICE's terms.
void WarnTemperatureHabit(const Attempt &a, std::string_view keyword) {
  for (const auto &[name, field] : a.written())
    if (ParamQuantity(keyword, a.variant(), name) == common::Quantity::kTemperature &&
        common::KeyEq(name, "tnom") != common::kTrue)
      WarnCelsiusHabit(field + 1, name + "=" + std::string(common::fieldTable().text(field + 1)), name + "=");
}

// A name that an element or instance of this circuit already uses: refused at its field.
bool NameIsFree(const Attempt &a) {
  const int32_t first = NameUsedInBlock(a.name());
  if (first == 0)
    return true;
  int32_t field = 0;
  for (const auto &[name, at] : a.written())
    if (common::KeyEq(name, "name") == common::kTrue)
      field = at + 1;
  const MessageArg args[] = {MessageArg::Text(a.name()), MessageArg::Int(first)};
  ReportAtField(field, mk::kRdNameTwice, args, ErrAction::kCount);
  return false;
}

// The level of a MOSFET line: its lvl as a number, 1 when the line gives none and names no model
// (whose card may give one); 0 when it is not known here.
int32_t MosfetLevel(const Attempt &a) {
  bool model = false;
  for (const auto &[name, field] : a.written()) {
    const common::FieldTable &ft = common::fieldTable();
    if (common::KeyEq(name, "lvl") == common::kTrue)
      return ft.kind(field + 1) == common::kKindNumber
                 ? static_cast<int32_t>(std::lround(ft.value(field + 1)))
                 : 0;
    model = model || common::KeyEq(name, "mod") == common::kTrue;
  }
  return model ? 0 : 1;
}

// The parameters of a device line that the harmonic-balance device does not read, each said at
// its field with the parameter that does the same; a MOSFET's parameters of other levels than its
// own.
void TellUnread(int32_t type, const Attempt &a) {
  const std::string_view kw = ElementKeyword(type);
  const int32_t level = kw == "fet" && IsMosfetList(a.variant()) ? MosfetLevel(a) : 0;
  for (const auto &[name, field] : a.written()) {
    if (level >= 1 && level <= 3 && !MosfetLevelUses(level, name)) {
      const MessageArg args[] = {MessageArg::Text(common::fieldTable().text(field)), MessageArg::Int(level),
                                 MessageArg::Text(MosfetLevelsOf(name))};
      ReportAtPlace(PlaceOfField(field), mk::kDevParOtherLevel, args, common::kSevWarning);
      continue;
    }
    const std::optional<UnreadParam> u = UnreadInHarmonicBalance(kw, a.variant(), name);
    if (!u)
      continue;
    const MessageArg word = MessageArg::Text(common::fieldTable().text(field));
    const MessageArg keyword = MessageArg::Text(kw);
    if (u->instead.empty()) {
      const MessageArg args[] = {word, keyword};
      ReportAtPlace(PlaceOfField(field), mk::kDevParUnreadNone, args, common::kSevWarning);
    } else {
      const MessageArg args[] = {word, keyword, MessageArg::Text(u->instead)};
      ReportAtPlace(PlaceOfField(field), mk::kDevParUnread, args, common::kSevWarning);
    }
  }
}

bool RefusedList(int32_t type, int32_t n) {
  const std::string_view kw = ElementKeyword(type);
  for (const RefusedLists &r : kRefused)
    if (r.keyword == kw && n >= r.first && n <= r.last)
      return true;
  return false;
}

} // namespace

std::string_view ElementDescription(int32_t type) {
  const std::string_view kw = ElementKeyword(type);
  for (const Description &d : kDescriptions)
    if (d.keyword == kw)
      return d.text;
  return "This element";
}

int32_t NameElement(std::string_view name, int32_t position) {
  LineMarkMap &map = lineMarkMap();
  const int32_t line = PhysLineNumber(1);
  if (line < 1 || line > kSubCktWords)
    return 5;
  const std::string key = common::padded(name, 16);
  for (int32_t i = 0; i < line; ++i) {
    const auto &n = map.names[static_cast<size_t>(i)];
    if (common::KeyEq(std::string_view(n.data(), n.size()), key) == common::kTrue)
      return 10;
  }
  auto &slot = map.names[static_cast<size_t>(line - 1)];
  const bool blank = std::all_of(slot.begin(), slot.end(), [](char ch) { return ch == ' '; });
  if (map.words[static_cast<size_t>(line - 1)] / 10 != position || !blank)
    return 5;
  std::copy_n(key.begin(), 16, slot.begin());
  map.NoteWritten(line);
  return 0;
}

void RdElmLine(int32_t type, int32_t field, int32_t count) {
  const ElementTypeTable &t = elementTypes();
  CktState &s = cktState();
  // A registered user model reads like a built-in element with its registered list; a nonlinear
  // one is also a device, counted and kept like a dev line.
  if (type < 1 || type > t.TypeCount) {
    Refuse({211, field, true});
    return;
  }
  std::string udmName;
  const bool udmDevice = type > t.BuiltinCount && devicesSeam().userModelOfType(type, udmName);
  const auto ti = static_cast<size_t>(type);
  const std::string_view kw = ElementKeyword(type);
  if (!t.Available[ti]) {
    const MessageArg arg = MessageArg::Text(ElementDescription(type));
    ReportAtField(field, mk::kNotAvailable, std::span(&arg, 1));
    return;
  }
  if (udmDevice || In(kDevices, kw))
    ++s.deviceCount;
  if (In(kProbes, kw) && ++s.probeCount > kMaxProbes) {
    Refuse({210, field, true});
    return;
  }
  // The limit is the whole file's, not one block's: the message says so.
  if (++s.elementLines > kMaxElementLines) {
    const MessageArg arg = MessageArg::Int(kMaxElementLines);
    ReportAtField(field, mk::kRdTooManyElementLines, std::span(&arg, 1));
    return;
  }
  const bool nonlinearLoad = circuit().AnalysisKind == kAnalysisNonlinear;
  const bool nonlinearKept = udmDevice || In(kNonlinearKept, kw);
  const bool keep = (nonlinearLoad && nonlinearKept) || (circuit().ProbeMode != 0 && In(kProbeModeKept, kw));
  const float factor = nonlinearLoad && nonlinearKept ? kDeviceRangeFactor : kLinearRangeFactor;
  if (field >= count) {
    Refuse({8, field});
    return;
  }
  // The lists to try: every alternative in turn, the only one, or for bip the one its nodes name.
  const auto variants = static_cast<int32_t>(t.VariantNum[ti]);
  const auto firstList = static_cast<int32_t>(t.FirstVariant[ti]);
  int32_t from = 1;
  int32_t to = std::max(1, std::abs(variants));
  if (kw == "bip") {
    int32_t nodes = 0;
    while (field + 1 + nodes <= count && common::fieldTable().kind(field + 1 + nodes) == common::kKindNumber)
      ++nodes;
    from = to = nodes <= 3 ? 1 : (nodes == 4 ? 2 : 3);
  }
  const Snapshot before = Snapshot::Take();
  bool otherKind = false;
  // Where the line stopped fitting the list it fitted longest, and the names the lists take.
  int32_t noFitField = 0;
  std::vector<std::string> paramNames;
  int32_t undefinedRef = 0; // the kind of item a list took there by a name no item has
  QuantityMiss miss;        // a suffix of another quantity where the line stopped fitting
  for (int32_t n = from; n <= to; ++n) {
    const int32_t list = variants == 0 ? 0 : firstList + n - 1;
    Attempt a(type, variants == 0 ? 0 : n, list, field, count, factor);
    LineError error;
    bool noFit = false;
    bool other = false;
    if (a.run(error, noFit, other)) {
      int32_t position = 0;
      int32_t pointer = 0;
      if (!Store(a, position, pointer)) {
        before.restore();
        return;
      }
      if (RefusedList(type, n)) {
        Refuse({217, field, true});
        return;
      }
      if (!a.name().empty() && !NameIsFree(a))
        return;
      WarnTemperatureHabit(a, kw);
      if (nonlinearLoad && In(kDevices, kw))
        TellUnread(type, a);
      if (keep) {
        int32_t status = 0;
        nlckt_add_element(type, a.nameIndex(), pointer, a.nodeCount(), a.modelKey(), status);
        if (status != 0) {
          cktState().cursor = field;
          CktRdErr(status);
          s.errCount = 1;
        }
      }
      return;
    }
    otherKind = otherKind || other;
    // The names of the lists the line fitted longest: the ones whose parameters it was giving.
    if (a.noFitField() > noFitField) {
      paramNames.clear();
      miss = {};
      undefinedRef = 0;
    }
    noFitField = std::max(noFitField, a.noFitField());
    if (a.noFitField() == noFitField && a.undefinedReference() != 0)
      undefinedRef = a.undefinedReference();
    if (a.noFitField() == noFitField && miss.field == 0 && a.quantityMiss().field == noFitField)
      miss = a.quantityMiss();
    if (a.noFitField() == noFitField)
      for (std::string &name : a.paramNames())
        if (std::find(paramNames.begin(), paramNames.end(), name) == paramNames.end())
          paramNames.push_back(std::move(name));
    before.restore();
    if (!noFit) {
      Refuse(error);
      return;
    }
  }
  if (miss.field != 0 && miss.field == noFitField) {
    const std::string subject = miss.param + " of " + std::string(kw);
    if (const std::optional<ReaderMessage> m = UnitMiss(miss.field, miss.quantity, subject))
      ReportAtField(miss.field, m->key, m->args, ErrAction::kCount);
    return;
  }
  if (otherKind || noFitField == 0) {
    Refuse({otherKind ? 15 : 122, field});
    return;
  }
  RefuseNoFit(field, noFitField, paramNames, undefinedRef);
}

} // namespace qjeng
