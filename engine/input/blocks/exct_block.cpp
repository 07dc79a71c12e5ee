// The EXCT block: per line an excitation record of a port circuit (source and termination of each
// port), appended at the low end without a directory entry.
#include <array>
#include <cctype>
#include <cmath>
#include <string>

#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msgkeys.h"
#include "common/reader/line_reader.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/services/circuit_queries.h"
#include "engine/input/block_readers.h"
#include "engine/input/blocks/nl_block_support.h"
#include "engine/input/elements/nl_circuit_store.h"
#include "engine/input/reader.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

// The reader's port arrays and keyword table hold four ports.
constexpr int32_t kMaxExctPorts = 4;
constexpr int32_t kWaitingCode = 712;

struct Port {
  int32_t excitation = 0; // 0 none, 1 marked by "p", 2 current source, 3 voltage source
  std::array<float, 2> source{};
  int32_t termination = 0; // 0 none, 2 admittance, 3 impedance, or a circuit-reference code
  std::array<float, 2> term{};
};

const common::FieldTable &Fields() { return common::fieldTable(); }
bool IsPlain(int32_t k) { return k >= 1 && k <= Fields().count && Fields().kind(k) == common::kKindNumber; }

// A chain link outside the array: reported, and the reading stops.
void ReportLookupOutsideStop(int32_t position) {
  common::msg_report_key_plain(common::kSevError, mk::kLookupOutside, std::string("position"), position);
  cktReader().keys.push_back(mk::kLookupOutside);
  cktState().errCount = -1;
}

bool Stop(int32_t code, int32_t k) {
  ReadErr(code, k, ErrAction::kStop);
  return false;
}

// The circuit named at field k as a termination: its reference code and values; false after the
// error.
bool Reference(int32_t k, Port &p) {
  const int32_t n = FndCkt(k, k);
  if (n <= 0)
    return Stop(53, k);
  const CircuitTable &t = circuitTable();
  const CompiledCircuit &c = circuit();
  const auto i = static_cast<size_t>(n - 1);
  const auto kind = static_cast<int32_t>(t.kinds[i]);
  const auto position = static_cast<int32_t>(t.results[i]);
  int32_t code = 0;
  if (kind != 0) {
    code = kind == 14 ? 22 : kind + 4;
    p.term = {t.results[i], static_cast<float>(n)};
  } else if (position == 0) {
    code = kWaitingCode;
    p.term = {0.0f, -static_cast<float>(n)};
  } else {
    int32_t link = position;
    for (int32_t step = 0; step < kCompiledCircuitWords; ++step) {
      if (link < 2 || link > kCompiledCircuitWords) {
        ReportLookupOutsideStop(link);
        return false;
      }
      if (c.at(link) == 0.0f)
        break;
      link = static_cast<int32_t>(c.at(link));
    }
    code = static_cast<int32_t>(c.at(link - 1));
    p.term = {static_cast<float>(link), -static_cast<float>(n)};
  }
  if (code != 7 && code != 12 && code != 22 && code != kWaitingCode)
    return Stop(156, k);
  p.termination = code;
  return true;
}

// The keyword at field k and its values; moves k past them.
bool Keyword(int32_t &k, int32_t ports, std::array<Port, kMaxExctPorts + 1> &port) {
  const std::string_view text = Fields().text(k);
  if (!IsWordField(k) || text.size() != 2)
    return Stop(118, k);
  const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  const int32_t n = text[1] - '0';
  const std::string_view letters = "ejzyrgp";
  if (n < 1 || n > ports || letters.find(letter) == std::string_view::npos) {
    const common::MessageArg arg = common::MessageArg::Text(text);
    ReportAtField(k, mk::kUnknownBlockWord, std::span(&arg, 1), ErrAction::kStop);
    return false;
  }
  Port &p = port[static_cast<size_t>(n)];
  if (letter == 'p') {
    if (p.excitation != 0 || p.termination != 0)
      return Stop(96, k);
    ++k;
    if (k > Fields().count || !IsWordField(k) || !(FieldIs(k, "sho") || FieldIs(k, "open")))
      return Stop(156, k);
    p.excitation = 1;
    p.termination = FieldIs(k, "sho") ? 3 : 2;
    p.term = {0.0f, 0.0f};
    return true;
  }
  if (k == Fields().count)
    return Stop(156, k);
  const bool source = letter == 'e' || letter == 'j';
  if (source ? p.excitation != 0 : p.termination != 0)
    return Stop(96, k);
  ++k;
  if (IsPlain(k)) {
    std::array<float, 2> v{Fields().value(k), 0.0f};
    const bool pair = letter == 'e' || letter == 'j' || letter == 'z' || letter == 'y';
    if (pair && IsPlain(k + 1))
      v[1] = Fields().value(++k);
    else if (letter == 'z' || letter == 'y')
      return Stop(156, k);
    if (source) {
      p.excitation = letter == 'j' ? 2 : 3;
      p.source = v;
    } else {
      p.termination = letter == 'z' || letter == 'r' ? 3 : 2;
      p.term = v;
    }
    return true;
  }
  if (letter == 'r' || letter == 'g')
    return Stop(156, k);
  if (source)
    return FndCkt(k, k) > 0 ? Stop(165, k) : Stop(53, k);
  return Reference(k, p);
}

bool Line() {
  const int32_t found = IsWordField(1) ? FndCkt(1, 1) : 0;
  const CircuitTable &t = circuitTable();
  if (found <= 0 || t.excitationMark[static_cast<size_t>(found - 1)] == 0)
    return Stop(517, 1);
  const auto entry = static_cast<size_t>(found - 1);
  int32_t ports = static_cast<int32_t>(t.kinds[entry]) - 200;
  if (circuit().ProbeMode != 0) {
    int32_t nonlinear = 0;
    std::array<int32_t, 2 * kMaxPorts> nodes{};
    int32_t n = 0;
    if (nlckt_find_ports(found, nonlinear, n, nodes) >= 0)
      ports = n;
  }
  // The port arrays hold four ports: a larger circuit is refused rather than overrun.
  if (ports > kMaxExctPorts)
    return Stop(210, 1);
  if (ports < 1)
    return Stop(517, 1);
  std::array<Port, kMaxExctPorts + 1> port{};
  for (int32_t k = 2; k <= Fields().count; ++k) {
    cktState().cursor = k;
    if (!Keyword(k, ports, port))
      return false;
  }
  if (!HasRoom(6 * ports + 1))
    return Stop(516, Fields().count);
  bool sourced = false;
  for (int32_t k = 1; k <= ports; ++k)
    sourced = sourced || port[static_cast<size_t>(k)].excitation >= 2;
  if (!sourced) {
    Port &p1 = port[1];
    if (p1.excitation == 1)
      return Stop(518, 1);
    p1.excitation = p1.termination == 2 ? 2 : 3;
    p1.source = {1.0f, 0.0f};
  }
  for (int32_t k = 1; k <= ports; ++k) {
    Port &p = port[static_cast<size_t>(k)];
    if (p.termination != 0)
      continue;
    if (k == 1) {
      p.termination = 3;
      p.term = {50.0f, 0.0f};
    } else {
      p.termination = port[static_cast<size_t>(k - 1)].termination;
      p.term = port[static_cast<size_t>(k - 1)].term;
    }
  }
  for (int32_t k = 1; k <= ports; ++k) {
    const Port &p = port[static_cast<size_t>(k)];
    const bool intoShort = p.excitation == 2 && p.termination == 3;
    const bool intoOpen = p.excitation == 3 && p.termination == 2;
    if ((intoShort || intoOpen) && std::hypot(p.term[0], p.term[1]) == 0.0f)
      return Stop(519, 1);
  }
  CompiledCircuit &c = circuit();
  PutLow(static_cast<float>(ports));
  for (int32_t k = 1; k <= ports; ++k) {
    const Port &p = port[static_cast<size_t>(k)];
    PutLow(static_cast<float>(p.excitation));
    PutLow(p.source[0]);
    PutLow(p.source[1]);
    PutLow(static_cast<float>(p.termination));
    const int32_t valueWord = c.upFill;
    if (p.termination > 3 && p.term[1] <= 0.0f) {
      const auto n = static_cast<int32_t>(-p.term[1]);
      PutLow(0.0f);
      PutLow(static_cast<float>(n));
      const auto link = static_cast<int32_t>(p.term[0]);
      if (link >= 1)
        c.at(link) = static_cast<float>(valueWord);
      else if (n >= 1 && n <= kMaxCircuits)
        circuitTable().results[static_cast<size_t>(n - 1)] = static_cast<float>(valueWord);
    } else {
      PutLow(p.term[0]);
      PutLow(p.term[1]);
    }
  }
  return true;
}

} // namespace

void RdExct() {
  // A nonlinear run takes no excitations: there the block has no effect, but the circuit each of
  // its lines names must exist all the same.
  const bool nonlinear = circuit().AnalysisKind == kAnalysisNonlinear;
  for (;;) {
    const int32_t count = NxtBlockLine();
    if (count == 0)
      return;
    if (IsWordField(1) && FieldIs(1, "end"))
      return;
    if (nonlinear) {
      if (IsWordField(1) && FndCkt(1, 1) > 0)
        continue;
      FailKeyText(mk::kRefNoCircuit, 1, std::string(Fields().text(1)));
      return;
    }
    if (!Line())
      return;
  }
}

} // namespace qjeng
