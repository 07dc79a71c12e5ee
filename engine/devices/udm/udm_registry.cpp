// The registry of user-defined models: the parsing of a table row, its registration as an element
// type and the registry's accessors for the circuit input, the linear walk and the user-model
// bridges.
#include "engine/devices/udm/udm_registry.h"

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msgkeys.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/input/elements/element_types.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

constexpr std::string_view kSource = "engine/devices/udm/udm_registry.cpp";
std::string Context(int line) { return common::msg_fmt_context("%s:%d", kSource, line); }

// The element table takes names as integers, one per character closed by 0: "ab" becomes 97, 98,
// 0.
std::vector<int32_t> NameInts(std::string_view text) {
  std::vector<int32_t> v(text.begin(), text.end());
  v.push_back(0);
  return v;
}

// "%lf" as the "C" locale reads it, whatever the host's locale is: the first characters that make
// a number; false when none do (or the number is not finite).
bool ReadDefault(const std::string &text, double &value) {
  // Created on the first call and kept for the life of the process; if creation fails, every
  // default value is refused.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  if (cLocale == static_cast<locale_t>(nullptr))
    return false;
  char *end = nullptr;
  const double v = strtod_l(text.c_str(), &end, cLocale);
  // Trailing characters are accepted, so "50ohm" reads as 50, while "1e999" overflows to infinity
  // and is refused. The caller's value is written only on success.
  if (end == text.c_str() || !std::isfinite(v))
    return false;
  value = v;
  return true;
}

// The result points into the registry's own storage, so it must not be held across a registration
// or a reset.
const UdmNode *NodeOfType(int32_t code) {
  for (const UdmNode &n : udmRegistry().nodes)
    if (n.typeCode == code)
      return &n;
  return nullptr;
}

// Linear and nonlinear models are numbered separately, each from 1, so the kind has to be tested
// along with the index.
const UdmNode *NodeOfNlIndex(int32_t i) {
  for (const UdmNode &n : udmRegistry().nodes)
    if (n.model.kind == kUdmNonlinear && n.nlinIndex == i)
      return &n;
  return nullptr;
}

// Names one after another, one integer per character, each ended by 0; total the integers.
void PutNames(const std::vector<std::string> &names, size_t count, int32_t &total, std::span<int32_t> text) {
  // Clearing first leaves zeros behind the last name: "ab", "bc" into eight integers gives 97 98 0
  // 98 99 0 0 0 with total 6. Characters that do not fit are dropped, and total counts what was
  // written, not what was needed.
  std::fill(text.begin(), text.end(), 0);
  size_t at = 0;
  for (size_t k = 0; k < count && k < names.size(); ++k) {
    for (char ch : names[k])
      if (at < text.size())
        text[at++] = static_cast<unsigned char>(ch);
    if (at < text.size())
      text[at++] = 0;
  }
  total = static_cast<int32_t>(at);
}

// The first n names of a nonlinear row: missing, of the wrong length or reserved fail the row;
// names beyond n are reported and ignored.
bool CheckNames(const std::vector<std::string> &names, size_t n, size_t length, int32_t keyFew,
                int32_t keyLength, int32_t keySurplus, bool ports) {
  for (size_t k = 0; k < n; ++k) {
    if (k >= names.size()) {
      common::msg_report_key(Context(__LINE__), common::kSevError, keyFew);
      return false;
    }
    const std::string &name = names[k];
    if (name.size() != length) {
      common::msg_report_key(Context(__LINE__), common::kSevError, keyLength, name);
      return false;
    }
    // The length test above guarantees a first character, since callers ask for lengths of 1 or 2.
    // The reserved letters are matched in either case and only for port names.
    const int up = std::toupper(static_cast<unsigned char>(name[0]));
    if (ports && (up == 'M' || up == 'P' || up == 'Q')) {
      common::msg_report_key(Context(__LINE__), common::kSevError, mk::kUdmPortNameReserved, name);
      return false;
    }
  }
  // Surplus names are reported with error severity, yet the row still passes.
  for (size_t k = n; k < names.size(); ++k)
    common::msg_report_key(Context(__LINE__), common::kSevError, keySurplus, names[k]);
  return true;
}

} // namespace

// One registry serves the whole process; as a function-local static it is built on the first call,
// whatever the order of static initialisation elsewhere.
UdmRegistry &udmRegistry() {
  static UdmRegistry registry;
  return registry;
}

// Drops the nodes, counters, selection and call data together. Element types and device families
// are kept outside the registry and need their own resets.
void UdmResetRegistry() { udmRegistry() = UdmRegistry{}; }

// White space is removed even inside an item and empty items vanish, so " a b,,c" gives "ab" and
// "c"; an item's index therefore counts the non-empty items before it.
std::vector<std::string> SplitCommaList(std::string_view text) {
  std::vector<std::string> items;
  std::string item;
  for (char ch : text) {
    if (std::isspace(static_cast<unsigned char>(ch)))
      continue;
    if (ch != ',') {
      item += ch;
      continue;
    }
    if (!item.empty())
      items.push_back(std::move(item));
    // The string may just have been moved from, so it is cleared to a known state before it
    // collects the next item.
    item.clear();
  }
  if (!item.empty())
    items.push_back(std::move(item));
  return items;
}

bool UdmRowText(const char *text, std::string &out) {
  if (text == nullptr)
    return false;
  // Looking at no more than one character past the limit bounds the scan when the terminator is
  // absent, and still tells a text of exactly the limit, which is accepted, from a longer one.
  const size_t n = strnlen(text, kUdmTextLimit + 1);
  if (n > kUdmTextLimit)
    return false;
  out.assign(text, n);
  return true;
}

// Only fills the model; the registry is not touched. The model is meaningful only when the result
// is true, because some refusals return after part of it has been set. Of the refusals, only a bad
// default value goes through the report callback.
bool UdmParseRow(const ModelTableRow &row, std::string_view file, UdmModel &model, const UdmReport &report) {
  model = UdmModel{};
  std::string kind, name, params;
  if (!UdmRowText(row.kind, kind) || !UdmRowText(row.name, name) || !UdmRowText(row.parameters, params) ||
      row.function == nullptr)
    return false;
  model.name = name.substr(0, kUdmNameChars);
  model.function = row.function;
  // This is the terminal count N of the row; a nonlinear model has N - 1 ports in the device
  // sense, the figure UdmRegister and GetNLinUdmNV derive from it.
  model.ports = row.ports;
  if (kind == "Linear") {
    model.kind = kUdmLinear;
    model.substrate = row.substrate != 0 ? 1 : 0;
    model.noise = row.noise != 0 ? 1 : 0;
  } else if (kind == "Nonlinear") {
    model.kind = kUdmNonlinear;
    std::string ports, volts;
    if (!UdmRowText(row.portNames, ports) || !UdmRowText(row.voltNames, volts))
      return false;
    model.portNames = SplitCommaList(ports);
    model.voltNames = SplitCommaList(volts);
  } else {
    return false;
  }
  for (const std::string &item : SplitCommaList(params)) {
    // The split is at the first '=': "r=50" gives the name r and the default 50. Without '=' the
    // position is npos and the whole item becomes the name. "r=" leaves an empty text, which
    // ReadDefault refuses, and the row fails.
    const size_t eq = item.find('=');
    UdmParam p;
    p.name = item.substr(0, eq);
    if (p.name.size() > kUdmNameChars) {
      common::msg_report_key(Context(__LINE__), common::kSevWarning, mk::kUdmParNameCut, model.name, p.name);
      p.name.resize(kUdmNameChars);
    }
    if (eq != std::string::npos) {
      const std::string text = item.substr(eq + 1);
      if (!ReadDefault(text, p.value)) {
        if (report.error)
          report.error("Error(" + std::string(file) + "): Invalid default value " + text + ".");
        model = UdmModel{};
        return false;
      }
      p.hasDefault = 1;
    }
    model.params.push_back(std::move(p));
  }
  return true;
}

// Linear models and rows without terminals are copied unchecked. A nonlinear model with N
// terminals needs N one-character port names and N - 1 two-character voltage names, for instance
// "a,b,c" with "ab,bc" for N = 3.
bool UdmCopyModel(const UdmModel &from, UdmNode &node) {
  node.model = from;
  if (from.kind != kUdmNonlinear || from.ports < 1)
    return true;
  const auto n = static_cast<size_t>(from.ports);
  if (!CheckNames(from.portNames, n, 1, mk::kUdmPortNamesFew, mk::kUdmPortNameLength, mk::kUdmPortNameSurplus,
                  true))
    return false;
  // With a single terminal there is no controlling voltage, so the voltage names are not looked
  // at.
  if (n >= 2 && !CheckNames(from.voltNames, n - 1, 2, mk::kUdmVoltNamesFew, mk::kUdmVoltNameLength,
                            mk::kUdmVoltNameSurplus, false))
    return false;
  return true;
}

// Status stays -1 through every early return and becomes 0 only at the end, after the element
// type, its parameters, the registry node and, for a nonlinear model, the device family are in
// place.
void UdmRegister(const UdmModel &model, int32_t &status) {
  status = -1;
  UdmRegistry &r = udmRegistry();
  if (r.nodes.empty())
    r.linCount = r.nlinCount = 0;
  UdmNode node;
  if (!UdmCopyModel(model, node))
    return;
  const bool nonlinear = model.kind == kUdmNonlinear;
  // A reference, so the increment below and a later undo act on the same counter. Incrementing
  // before storing makes the first index 1.
  int32_t &counter = nonlinear ? r.nlinCount : r.linCount;
  (nonlinear ? node.nlinIndex : node.linIndex) = ++counter;
  r.loaded = 1;
  // The element table's own refusals leave it as it was; the registry entry is undone here.
  const auto undo = [&] { --counter; };
  const std::vector<int32_t> name = NameInts(model.name);
  const bool withSubstrate = !nonlinear && model.substrate != 0;
  int32_t code = 0;
  int32_t st = 0;
  AddElmType(name, code, nonlinear ? 1 : 0, withSubstrate ? 1 : 0, model.ports, st);
  if (st != 0)
    return undo();
  int32_t first = 0;
  const auto count = static_cast<int32_t>(model.params.size());
  // The substrate takes one parameter slot beyond the model's own: three parameters with a
  // substrate reserve four. This count must match the AddElmPar calls below.
  SetElmParIdx(nonlinear ? 1 : 0, count + (withSubstrate ? 1 : 0), first, st);
  if (st != 0)
    return undo();
  int32_t next = first;
  if (nonlinear)
    AddStdPars(next);
  for (int32_t i = 0; i < count; ++i) {
    const UdmParam &p = model.params[static_cast<size_t>(i)];
    AddElmPar(i, name, next, NameInts(p.name), p.hasDefault, p.value, st);
    if (st != 0)
      return undo();
  }
  if (withSubstrate) {
    // The substrate entry comes after the model's own parameters and carries -1 in place of a
    // parameter position, with no default.
    AddElmPar(-1, name, next, NameInts("NULL"), 0, 0.0, st);
    if (st != 0)
      return undo();
  }
  node.typeCode = code;
  const int32_t nlinIndex = node.nlinIndex;
  // The node was local until here, so a refusal above leaves nothing in the list to remove and
  // lookups cannot find a half-registered model. Its index is copied beforehand because the node
  // is moved away.
  r.nodes.push_back(std::move(node));
  // A nonlinear model is also a device family (the first two of them): P = N - 1 ports, its
  // element code and its controlling-voltage names.
  if (nonlinear) {
    // A model with three terminals becomes a family with two ports.
    SetUserFamily(nlinIndex, model.ports - 1, code);
    SetUdmFamVolts(nlinIndex);
  }
  status = 0;
}

// --- accessors

bool GetUdmByType(int32_t type, std::string &name) {
  // Linear models count as not found here, and the caller's name is left as it was.
  const UdmNode *n = NodeOfType(type);
  if (n == nullptr || n->model.kind != kUdmNonlinear)
    return false;
  name = n->model.name;
  return true;
}

void UdmLinInfo(int32_t code, int32_t &isLinear, int32_t &terminals, int32_t &substrate, int32_t &noise) {
  // An unknown code yields four zeros, so isLinear of 0 alone does not prove that the model is
  // nonlinear.
  isLinear = terminals = substrate = noise = 0;
  const UdmNode *n = NodeOfType(code);
  if (n == nullptr)
    return;
  isLinear = n->model.kind == kUdmLinear ? 1 : 0;
  terminals = n->model.ports;
  substrate = n->model.substrate;
  noise = n->model.noise;
}

void GetNumNLinUdm(int32_t &count) { count = udmRegistry().nodes.empty() ? 0 : udmRegistry().nlinCount; }
int32_t GetUdmLoaded() { return udmRegistry().loaded; }
void SetUdmLoaded(int32_t flag) { udmRegistry().loaded = flag; }

int32_t GetNLinUdmNV(int32_t i) {
  const UdmNode *n = NodeOfNlIndex(i);
  return n == nullptr ? 0 : n->model.ports - 1;
}

int32_t GetNLinUdmType(int32_t i) {
  const UdmNode *n = NodeOfNlIndex(i);
  return n == nullptr ? 0 : n->typeCode;
}

void GetUdmVoltNames(int32_t i, std::span<int32_t> names) {
  const UdmNode *n = NodeOfNlIndex(i);
  int32_t total = 0;
  if (n == nullptr) {
    std::fill(names.begin(), names.end(), 0);
    return;
  }
  // The clamp keeps a negative count from turning into a huge size_t. The total is not passed on;
  // the caller gets only the zero-filled names.
  PutNames(n->model.voltNames, static_cast<size_t>(std::max(0, n->model.ports - 1)), total, names);
}

void GetUdmPortNames(int32_t code, int32_t &total, std::span<int32_t> text) {
  const UdmNode *n = NodeOfType(code);
  // For an unknown code only the first integer is cleared and total keeps the caller's value.
  if (n == nullptr) {
    if (!text.empty())
      text[0] = 0;
    return;
  }
  PutNames(n->model.portNames, static_cast<size_t>(std::max(0, n->model.ports)), total, text);
}

// Selection comes first in a model call, since SetUdmParams and GetUdmNParams work on the current
// model; UdmEndCall closes it. An index is stored rather than a pointer, so growth of the node
// list does not invalidate it.
void SelectUdm(int32_t code, int32_t &status) {
  UdmRegistry &r = udmRegistry();
  for (size_t k = 0; k < r.nodes.size(); ++k) {
    if (r.nodes[k].typeCode == code) {
      r.current = static_cast<int32_t>(k);
      status = 0;
      return;
    }
  }
  status = common::msgkey::kUdmNotRegistered;
}

void SetUdmParams(std::span<const double> values, int32_t &status) {
  UdmRegistry &r = udmRegistry();
  const UdmModel *m = UdmCurModel();
  if (m == nullptr) {
    status = common::msgkey::kUdmNoneCurrent;
    return;
  }
  // The block takes the model's parameter count whatever the caller supplies: values 1, 2 for
  // three parameters give 1, 2, 0, and extra values are ignored. Registered defaults are not
  // filled in here, and status is written only on failure.
  r.params.assign(m->params.size(), 0.0);
  std::copy_n(values.begin(), std::min(values.size(), r.params.size()), r.params.begin());
}

void GetUdmNParams(int32_t &count, int32_t &status) {
  const UdmModel *m = UdmCurModel();
  if (m == nullptr) {
    status = common::msgkey::kUdmNoneCurrent;
    return;
  }
  count = static_cast<int32_t>(m->params.size());
}

const UdmModel *UdmCurModel() {
  const UdmRegistry &r = udmRegistry();
  // The range test covers the -1 that UdmEndCall leaves, so no model is current between calls.
  if (r.current < 0 || static_cast<size_t>(r.current) >= r.nodes.size())
    return nullptr;
  return &r.nodes[static_cast<size_t>(r.current)].model;
}

// Returns the terminal count as registered, not reduced by one for a nonlinear model.
int32_t UdmCurNPorts() {
  const UdmModel *m = UdmCurModel();
  return m == nullptr ? 0 : m->ports;
}

// Clears the selection and the data of one call; the registered models stay.
void UdmEndCall() {
  UdmRegistry &r = udmRegistry();
  r.current = -1;
  r.params.clear();
  r.substrate.clear();
  r.metal.clear();
}

int32_t UdmKindOfName(std::string_view name) {
  // Folds only A to Z, so the comparison does not depend on the host's locale.
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (const UdmNode &n : udmRegistry().nodes) {
    const std::string &s = n.model.name;
    // The sizes must agree first, because std::equal reads as many characters from name as the
    // registered name has.
    if (s.size() == name.size() &&
        std::equal(s.begin(), s.end(), name.begin(), [&](char a, char b) { return lower(a) == lower(b); }))
      return n.model.kind;
  }
  return -1;
}

} // namespace qjeng
