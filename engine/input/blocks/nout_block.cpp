// The NOUT block: the port terminations of the nonlinear circuit and up to five output definitions,
// compiled into record 2300 (head downward, termination table and entries upward).
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "common/msgkeys.h"
#include "common/reader/line_reader.h"
#include "common/text/nearest_word.h"
#include "common/text/text.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/input/block_readers.h"
#include "engine/input/blocks/nl_block_support.h"
#include "engine/input/blocks/out_def.h"
#include "engine/input/elements/nl_circuit_store.h"
#include "engine/input/field_quantities.h"
#include "engine/input/reader.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

constexpr int32_t kRecordCode = 2300;
constexpr int32_t kMaxOutputs = 5;
constexpr float kLowest = 1e-15f;
constexpr float kHighest = 1e9f;
constexpr int32_t kMaxTermPorts = 1000;

const common::FieldTable &Fields() { return common::fieldTable(); }
bool IsPlain(int32_t k) { return k >= 1 && k <= Fields().count && Fields().kind(k) == common::kKindNumber; }

// Every error of this block stops the reading.
bool Stop(int32_t key, int32_t k) {
  FailKey(key, k);
  cktState().errCount = -1;
  return false;
}

struct NoutState {
  int32_t start = 0;
  int32_t table = 0;
  int32_t ports = 0;
  int32_t outputs = 0;
  std::vector<bool> given;
};

// A termination field at k ("r2", "y1"): its letter and port; false when the field is none.
bool TermField(int32_t k, char &letter, int32_t &port) {
  const std::string_view t = Fields().text(k);
  if (!IsWordField(k) || t.size() < 2 || !std::isdigit(static_cast<unsigned char>(t[1])))
    return false;
  letter = static_cast<char>(std::tolower(static_cast<unsigned char>(t[0])));
  if (letter != 'r' && letter != 'g' && letter != 'z' && letter != 'y')
    return false;
  int64_t p = 0;
  for (size_t i = 1; i < t.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(t[i])))
      return false; // a malformed number ends the section
    p = std::min<int64_t>(p * 10 + (t[i] - '0'), kMaxTermPorts + 1);
  }
  port = static_cast<int32_t>(p);
  return true;
}

// The termination at field k; moves k to its last number.
bool Termination(NoutState &st, int32_t &k, char letter, int32_t port) {
  if (port < 1 || port > st.ports) {
    const common::MessageArg args[] = {common::MessageArg::Int(port), common::MessageArg::Int(st.ports),
                                       common::MessageArg::Int(st.ports)};
    FailKeyArgs(mk::kNlPortBeyond, k, args);
    cktState().errCount = -1;
    return false;
  }
  if (st.given[static_cast<size_t>(port)])
    return Stop(mk::kNlTermTwice, k);
  st.given[static_cast<size_t>(port)] = true;
  if (!IsPlain(k + 1))
    return Stop(mk::kNlValueMissing, k + 1);
  const bool admittance = letter == 'g' || letter == 'y';
  const NumField field = TerminationField(letter, false);
  if (!CheckNumField(k + 1, field))
    return false;
  const float v = Fields().value(++k);
  if (v < kLowest || v > kHighest)
    return Stop(admittance ? mk::kNlBadAdmittance : mk::kNlBadImpedance, k);
  float second = 0.0f;
  if (letter == 'z' || letter == 'y') {
    if (!IsPlain(k + 1))
      return Stop(mk::kNlValueMissing, k + 1);
    if (!CheckNumField(k + 1, field))
      return false;
    second = Fields().value(++k);
  }
  CompiledCircuit &c = circuit();
  c.at(st.table + 2 * port - 1) = admittance ? -v : v;
  c.at(st.table + 2 * port) = admittance ? -second : second;
  return true;
}

// The output definition at field k; moves k to its last field.
bool Output(NoutState &st, int32_t &k, const AnalysisType &type) {
  const OutDef d = RdOutDef(k, st.ports, type);
  if (d.status == kOutDefPort && d.portForm) {
    // Say what the output takes rather than that a port lies outside the circuit.
    FailKeyText(d.twoPort ? mk::kNlOutputPortPair : mk::kNlOutputPort, k, std::string(d.word));
    cktState().errCount = -1;
    return false;
  }
  if (d.status == kOutDefPort) {
    // The port beyond the circuit's, with its port count.
    const int32_t port = d.ports[0] >= 1 && d.ports[0] <= st.ports ? d.ports[1] : d.ports[0];
    const common::MessageArg args[] = {common::MessageArg::Int(port), common::MessageArg::Int(st.ports),
                                       common::MessageArg::Int(st.ports)};
    FailKeyArgs(mk::kNlPortBeyond, k, args);
    cktState().errCount = -1;
    return false;
  }
  if (d.status == kOutDefKeyword) {
    // A misspelt output is named with the output it is near.
    const std::string_view field = Fields().text(k);
    const std::string word(field.substr(0, field.find('<')));
    std::string letters; // the keyword before its port digits and harmonic list
    for (char ch : word) {
      if (!std::isalpha(static_cast<unsigned char>(ch)))
        break;
      letters.push_back(ch);
    }
    const std::vector<std::string_view> known = OutputKeywords();
    if (const std::string near = common::NearestWord(letters, known); !letters.empty() && !near.empty()) {
      const common::MessageArg args[] = {common::MessageArg::Text(word), common::MessageArg::Text(near)};
      FailKeyArgs(mk::kNlOutputNear, k, args);
      cktState().errCount = -1;
      return false;
    }
  }
  if (d.status != kOutDefOk)
    return Stop(OutDefStatusKey(d.status), k);
  if (++st.outputs > kMaxOutputs)
    return Stop(mk::kNlTooManyOutputs, k);
  int32_t kind = d.kind;
  if (k + 1 <= Fields().count && IsWordField(k + 1) && FieldIs(k + 1, "db")) {
    ++kind;
    ++k;
  }
  if (!HasRoom(d.twoPort ? 10 : 6))
    return Stop(mk::kNlRecordFull, k);
  CompiledCircuit &c = circuit();
  c.at(c.downFill--) = static_cast<float>(c.upFill);
  PutLow(static_cast<float>(kind));
  PutLow(static_cast<float>(d.ports[0]));
  for (size_t i = 0; i < 3; ++i)
    PutLow(static_cast<float>(d.h[i]));
  if (d.twoPort) {
    PutLow(static_cast<float>(d.ports[1]));
    for (size_t i = 3; i < 6; ++i)
      PutLow(static_cast<float>(d.h[i]));
  }
  return true;
}

void Finish(const NoutState &st) {
  CompiledCircuit &c = circuit();
  c.at(st.start - 1) = static_cast<float>(st.outputs);
  if (!HasRoom(1)) {
    Stop(mk::kNlRecordFull, 1);
    return;
  }
  c.at(c.downFill--) = 0.0f;
}

} // namespace

void RdNout() {
  const BlockOpening opening = OpenNlBlock(kRecordCode, true);
  if (opening == BlockOpening::Skip)
    return;
  CompiledCircuit &c = circuit();
  const bool probe = c.ProbeMode != 0;
  if (opening == BlockOpening::Twice) {
    FailKeyText(mk::kNlBlockGivenTwice, 1, "NOUT");
    cktState().errCount = -1;
    return;
  }
  NoutState st;
  if (!HasRoom(3) || !EnterHigh(kRecordCode, st.start)) {
    Stop(mk::kNlRecordFull, 1);
    return;
  }
  c.at(st.start - 1) = 0.0f;
  nlckt_port_count(st.ports);
  if (st.ports <= 0) {
    Stop(mk::kNlNoPorts, 1);
    return;
  }
  if (st.ports > kMaxTermPorts || !HasRoom(2 * st.ports + 2)) {
    Stop(mk::kNlRecordFull, 1);
    return;
  }
  st.table = c.upFill;
  c.at(c.downFill--) = static_cast<float>(st.table);
  PutLow(static_cast<float>(st.ports));
  for (int32_t p = 1; p <= st.ports; ++p) {
    PutLow(50.0f);
    PutLow(0.0f);
  }
  st.given.assign(static_cast<size_t>(st.ports) + 1, false);
  bool outputs = false;
  AnalysisType type;
  for (;;) {
    int32_t count = 0;
    NxtCktLn(common::kLineBufferUnit, count);
    if (count < 0) {
      Stop(mk::kNlNoEnd, 0);
      return;
    }
    if (count == 0)
      continue;
    for (int32_t k = 1; k <= Fields().count; ++k) {
      cktState().cursor = k;
      char letter = ' ';
      int32_t port = 0;
      if (!outputs && TermField(k, letter, port)) {
        if (!Termination(st, k, letter, port))
          return;
        continue;
      }
      if (!outputs) {
        outputs = true;
        if (probe) {
          Finish(st);
          return;
        }
        if (!HasAnalysisType()) {
          Stop(mk::kNoFrequencies, k);
          return;
        }
        type = ReadAnalysisType();
      }
      if (k == 1 && IsWordField(1) && FieldIs(1, "end")) {
        Finish(st);
        return;
      }
      if (!Output(st, k, type))
        return;
    }
  }
}

} // namespace qjeng
