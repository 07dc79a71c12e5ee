// The OUT block: per line an output record (kind, observed circuit, response, group delays and the
// port terminations) written upward, and the output list of their indices written downward.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msgkeys.h"
#include "common/reader/line_reader.h"
#include "common/text/nearest_word.h"
#include "common/text/text.h"
#include "engine/core/blocks/check_room.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/core/services/circuit_queries.h"
#include "engine/input/block_readers.h"
#include "engine/input/elements/nl_circuit_store.h"
#include "engine/input/field_quantities.h"
#include "engine/input/reader.h"
#include "engine/input/waiting_refs.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

constexpr int32_t kMaxExtraKinds = 9;
constexpr int32_t kMaxGroupDelays = 17;
constexpr int32_t kMaxTermPort = 9;
constexpr int32_t kAllGroupDelays = 17; // "gd": stored as the code of "gd21"
constexpr int32_t kGd21 = 5;

constexpr std::array<std::string_view, 3> kOutputKinds = {"pri", "plot", "graf"};
constexpr std::array<std::string_view, 12> kResponses = {"s",  "y",  "z",  "vg", "sk", "s2",
                                                         "s4", "s5", "s6", "!",  "!",  "sdb"};

constexpr int32_t kRefTermKind = 8; // circuit-table kind of a reference termination

// One port termination: kind, a, b.
struct PortTermination {
  int32_t kind = 0;
  float a = 0.0f;
  float b = 0.0f;
};

// Per-port state of a line.
struct PortState {
  int32_t count = 0; // terminations given
  PortTermination term;
  int32_t waitingEntry = -1; // circuit-table entry (0-based) a kind-12 termination waits for
};

struct LineState {
  int32_t circuits = 0;
  int32_t response = 0;
  int32_t responses = 0;
  std::vector<int32_t> extraKinds;
  std::vector<int32_t> groupDelays;
  int32_t perts = 0;
  int32_t ports = 0;
  std::array<PortState, kMaxTermPort + 1> port{};
};

const common::FieldTable &Fields() { return common::fieldTable(); }
bool IsWord(int32_t k) { return IsWordField(k); }
bool IsPlain(int32_t k) { return k >= 1 && k <= Fields().count && Fields().kind(k) == common::kKindNumber; }

int32_t OutputKind(std::string_view text) {
  for (size_t i = 0; i < kOutputKinds.size(); ++i)
    if (common::MatchNC(text, kOutputKinds[i]) == common::kTrue)
      return static_cast<int32_t>(i + 1);
  return 0;
}

int32_t Response(std::string_view text) {
  for (size_t i = 0; i < kResponses.size(); ++i)
    if (kResponses[i] != "!" && common::KeyEq(text, kResponses[i]) == common::kTrue)
      return static_cast<int32_t>(i + 1);
  return 0;
}

// "gd" 17, "gdij" with i, j in 1..4: 4 (i - 1) + j; else 0.
int32_t GroupDelayCode(std::string_view text) {
  if (common::KeyEq(text, "gd") == common::kTrue)
    return kAllGroupDelays;
  if (text.size() != 4 || common::KeyEq(text.substr(0, 2), "gd") != common::kTrue)
    return 0;
  const int32_t i = text[2] - '0';
  const int32_t j = text[3] - '0';
  return i >= 1 && i <= 4 && j >= 1 && j <= 4 ? 4 * (i - 1) + j : 0;
}

// "r"k or "z"k with k in 1..9: the port, else 0; `letter` receives the letter.
int32_t TermPort(std::string_view text, char &letter) {
  if (text.size() != 2)
    return 0;
  letter = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  const int32_t k = text[1] - '0';
  return (letter == 'r' || letter == 'z') && k >= 1 && k <= kMaxTermPort ? k : 0;
}

void Put(float w) {
  CompiledCircuit &c = circuit();
  c.at(c.upFill++) = w;
}

// A word at the high end; false when there is no room.
bool PutHigh(float w) {
  if (ChkRoom(1) != 0)
    return false;
  CompiledCircuit &c = circuit();
  c.at(c.downFill--) = w;
  return true;
}

// A message of its own key with the word of field k as argument, at the field; counted.
bool ReportWord(int32_t key, int32_t k) {
  const common::MessageArg arg = common::MessageArg::Text(Fields().text(k));
  ReportAtField(k, key, std::span(&arg, 1), ErrAction::kCount);
  return false;
}

// The names of the circuits with ports (kinds 201..223).
std::vector<std::string> CircuitsWithPorts() {
  const CircuitTable &t = circuitTable();
  std::vector<std::string> names;
  for (int32_t i = 0; i < std::min(t.count, kMaxCircuits); ++i) {
    const auto kind = static_cast<int32_t>(t.kinds[static_cast<size_t>(i)]);
    if (kind > 200 && kind <= kCktPortsLast) {
      const auto &n = t.names[static_cast<size_t>(i)];
      names.emplace_back(common::trimmedRight(std::string_view(n.data(), n.size())));
    }
  }
  return names;
}

// A word of an output line that is neither a circuit nor a response nor a termination: named with
// the nearest circuit or response when it is a likely typing mistake, else with what the line takes.
bool RefuseWord(int32_t k) {
  const std::string word(Fields().text(k));
  const std::vector<std::string> circuits = CircuitsWithPorts();
  std::vector<std::string_view> known(circuits.begin(), circuits.end());
  for (std::string_view r : kResponses)
    if (r != "!")
      known.push_back(r);
  const std::string nearest = common::NearestWord(word, known);
  if (!nearest.empty()) {
    const common::MessageArg args[] = {common::MessageArg::Text(word), common::MessageArg::Text(nearest)};
    ReportAtField(k, mk::kRdWordNear, args, ErrAction::kCount);
    return false;
  }
  std::string list;
  for (size_t i = 0; i < circuits.size(); ++i)
    list += (i == 0 ? "" : ", ") + circuits[i];
  const common::MessageArg args[] = {common::MessageArg::Text(word),
                                     common::MessageArg::Text(list.empty() ? "none yet" : list)};
  ReportAtField(k, mk::kOutWordUnknown, args, ErrAction::kCount);
  return false;
}

// The coded error at field k, counted; the rest of the line is skipped.
bool Fail(int32_t code, int32_t k) {
  ReadErr(code, k, ErrAction::kCount);
  return false;
}

// The port count of the circuit-table entry (0-based) of kind 201..223.
int32_t PortCount(int32_t entry, int32_t kind) {
  if (circuit().ProbeMode != 0) {
    int32_t nonlinear = 0;
    int32_t ports = 0;
    std::array<int32_t, kMaxPorts * 2> nodes{};
    if (nlckt_find_ports(entry + 1, nonlinear, ports, nodes) >= 0)
      return ports;
  }
  return kind - 200;
}

// "z"k: the termination from the next field(s); moves k past them.
bool ImpedanceTerm(int32_t &k, PortState &p) {
  const CircuitTable &t = circuitTable();
  if (IsPlain(k + 1)) {
    if (!CheckNumField(k + 1, NumField::kOutTermZ, ErrAction::kCount))
      return false;
    const float r = Fields().value(++k);
    if (r == 0.0f)
      return Fail(57, k);
    p.term = {2, r, 0.0f};
    if (IsPlain(k + 1)) {
      if (!CheckNumField(k + 1, NumField::kOutTermX, ErrAction::kCount))
        return false;
      p.term.b = Fields().value(++k);
    }
    return true;
  }
  if (!IsWord(k + 1))
    return Fail(53, k + 1);
  const int32_t found = FndCkt(k + 1, k + 1);
  ++k;
  if (found <= 0)
    return Fail(53, k);
  const auto entry = static_cast<size_t>(found - 1);
  const auto kind = static_cast<int32_t>(t.kinds[entry]);
  if (kind == kCktPending) {
    p.term = {12, 0.0f, 0.0f};
    p.waitingEntry = found - 1;
  } else if (kind == kRefTermKind) {
    p.term = {12, t.results[entry], 0.0f};
  } else if (kind == kCktPortsFirst) {
    p.term = {14, 0.0f, t.results[entry]};
  } else {
    return Fail(23, k);
  }
  return true;
}

// The fields after the output kind; false when the line ends in an error.
bool ReadFields(LineState &s) {
  const int32_t count = Fields().count;
  CircuitTable &t = circuitTable();
  CompiledCircuit &c = circuit();
  for (int32_t k = 2; k <= count; ++k) {
    cktState().cursor = k;
    if (!IsWord(k))
      return Fail(47, k);
    const std::string_view text = Fields().text(k);
    char letter = ' ';
    if (const int32_t found = FndCkt(k, k); found > 0) {
      if (++s.circuits > 1)
        return Fail(48, k);
      const auto entry = static_cast<size_t>(found - 1);
      const auto kind = static_cast<int32_t>(t.kinds[entry]);
      if (kind <= 200 || kind > kCktPortsLast)
        return Fail(49, k);
      if (ChkRoom(1) != 0)
        return false;
      Put(t.results[entry]);
      s.ports = PortCount(found - 1, kind);
    } else if (const int32_t kind = OutputKind(text); kind > 0) {
      if (static_cast<int32_t>(s.extraKinds.size()) >= kMaxExtraKinds) {
        return ReportWord(mk::kOutListFull, k);
      }
      s.extraKinds.push_back(kind);
    } else if (const int32_t r = Response(text); r > 0) {
      if (++s.responses > 1)
        return Fail(51, k);
      s.response = r;
    } else if (const int32_t port = TermPort(text, letter); port > 0) {
      PortState &p = s.port[static_cast<size_t>(port)];
      if (++p.count > 1)
        return Fail(52, k);
      if (letter == 'z') {
        if (!ImpedanceTerm(k, p))
          return false;
      } else {
        if (!IsPlain(k + 1))
          return Fail(26, k);
        if (!CheckNumField(k + 1, NumField::kOutTermR, ErrAction::kCount))
          return false;
        p.term = {1, Fields().value(++k), 0.0f};
      }
    } else if (const int32_t gd = GroupDelayCode(text); gd > 0) {
      if (static_cast<int32_t>(s.groupDelays.size()) >= kMaxGroupDelays) {
        return ReportWord(mk::kOutListFull, k);
      }
      s.groupDelays.push_back(gd == kAllGroupDelays ? kGd21 : gd);
      c.GroupDelayPairs = c.GroupDelayPairs == -1 ? -1 : 1;
    } else if (common::KeyEq(text, "pert") == common::kTrue) {
      if (++s.perts > 1) {
        ReadErr(161, k, ErrAction::kCount);
        if (k < count)
          ++k;
        continue;
      }
      if (k == count || c.GroupDelayPairs == 0 || !IsPlain(k + 1)) {
        ReadErr(162, k, ErrAction::kCount);
        if (k < count)
          ++k;
        continue;
      }
      if (!CheckNumField(k + 1, NumField::kOutPert, ErrAction::kCount))
        return false;
      c.GroupDelayPert = Fields().value(++k);
      if (c.GroupDelayPert < 0.0f)
        c.GroupDelayPairs = -1;
    } else {
      return RefuseWord(k);
    }
  }
  return true;
}

// Steps 4 to 8 of a line: the rest of the record, the terminations, the shared per-frequency
// blocks and the records of the extra output kinds. The number of records written, 0 on error.
int32_t Finish(LineState &s, int32_t first) {
  CompiledCircuit &c = circuit();
  if (s.circuits != 1) {
    Fail(54, Fields().count);
    return 0;
  }
  if (s.response == 0 && s.groupDelays.empty()) {
    Fail(55, Fields().count);
    return 0;
  }
  const auto g = static_cast<int32_t>(s.groupDelays.size());
  if (ChkRoom(g + 3) != 0)
    return 0;
  Put(static_cast<float>(s.response));
  Put(static_cast<float>(g));
  for (int32_t code : s.groupDelays)
    Put(static_cast<float>(code));
  Put(static_cast<float>(s.ports));
  if (g > 0 && s.response != 1 && s.response != 4 && s.response != 5) {
    Fail(125, Fields().count);
    return 0;
  }
  const int32_t termStart = c.upFill;
  const int32_t ports = std::clamp(s.ports, 0, kMaxPorts);
  for (int32_t p = 1; p <= ports; ++p) {
    if (ChkRoom(3) != 0)
      return 0;
    const int32_t at = c.upFill;
    const PortState *own = p <= kMaxTermPort ? &s.port[static_cast<size_t>(p)] : nullptr;
    if (own != nullptr && own->count > 0) {
      Put(static_cast<float>(own->term.kind));
      Put(own->term.a);
      Put(own->term.b);
      if (own->waitingEntry >= 0 && !AppendWaiting(own->waitingEntry, at + 1))
        return 0;
    } else if (p == 1) {
      Put(1.0f);
      Put(50.0f);
      Put(0.0f);
    } else {
      const int32_t prev = at - 3;
      const auto kind = static_cast<int32_t>(c.at(prev));
      if (kind == 12 && c.at(prev + 1) == 0.0f) {
        // The previous port waits for its circuit: the new a-word joins the same chain after it.
        Put(12.0f);
        Put(0.0f);
        Put(0.0f);
        c.at(prev + 1) = static_cast<float>(at + 1);
      } else {
        Put(c.at(prev));
        Put(c.at(prev + 1));
        Put(c.at(prev + 2));
      }
    }
  }
  for (int32_t k = ports + 1; k <= kMaxTermPort; ++k)
    if (s.port[static_cast<size_t>(k)].count > 0) {
      Fail(k == 1 ? 56 : 45, Fields().count);
      return 0;
    }
  for (int32_t p = 1; p <= ports; ++p) {
    const int32_t at = termStart + 3 * (p - 1);
    if (static_cast<int32_t>(c.at(at)) != 14)
      continue;
    int32_t shared = 0;
    for (int32_t q = 1; q < p && shared == 0; ++q) {
      const int32_t other = termStart + 3 * (q - 1);
      if (static_cast<int32_t>(c.at(other)) == 14 && c.at(other + 2) == c.at(at + 2))
        shared = static_cast<int32_t>(c.at(other + 1));
    }
    if (shared == 0) {
      const int32_t words = 3 * c.nFreq;
      if (ChkRoom(words) != 0)
        return 0;
      shared = c.upFill;
      std::fill_n(c.words.begin() + (c.upFill - 1), words, 0.0f);
      c.upFill += words;
    }
    c.at(at + 1) = static_cast<float>(shared);
  }
  int32_t records = 1;
  const int32_t copied = 4 + g + 3 * ports; // words 2 .. 5 + G + 3P
  for (int32_t kind : s.extraKinds) {
    if (ChkRoom(1) != 0)
      return 0;
    const int32_t at = c.upFill;
    Put(static_cast<float>(kind));
    if (!PutHigh(static_cast<float>(at)) || ChkRoom(copied) != 0)
      return 0;
    for (int32_t w = 1; w <= copied; ++w)
      Put(c.at(first + w));
    ++records;
  }
  return records;
}

// A line of the block in a nonlinear file, where the block has no effect: its words are checked
// as a linear file's are, so that a circuit that does not exist is named at its field; false after
// the error.
bool CheckNonlinearLine() {
  if (!IsWord(1) || OutputKind(Fields().text(1)) == 0)
    return Fail(46, 1);
  char letter = ' ';
  for (int32_t k = 2; k <= Fields().count; ++k) {
    if (!IsWord(k))
      continue;
    const std::string_view text = Fields().text(k);
    const bool known = FndCkt(k, k) > 0 || OutputKind(text) > 0 || Response(text) > 0 ||
                       TermPort(text, letter) > 0 || GroupDelayCode(text) > 0 ||
                       common::KeyEq(text, "pert") == common::kTrue;
    if (!known)
      return RefuseWord(k);
  }
  return true;
}

} // namespace

void RdOut() {
  CompiledCircuit &c = circuit();
  if (c.AnalysisKind == kAnalysisNonlinear) {
    for (int32_t count = NxtBlockLine(); count != 0 && !FieldIs(1, "end"); count = NxtBlockLine())
      if (!CheckNonlinearLine())
        return;
    return;
  }
  if (NewDirEnt() != 0)
    return;
  const int32_t h0 = c.downFill;
  c.at(c.DirSegmentBase + c.DirWordsUsed) = static_cast<float>(kBlkOut);
  ++c.DirWordsUsed;
  c.at(c.DirSegmentBase + c.DirWordsUsed) = static_cast<float>(h0);
  if (!PutHigh(static_cast<float>(kBlkOut)))
    return;
  linCtl().OutListStart = h0 - 1;
  int32_t records = 0;
  bool refused = false; // the last line was refused with a message of its own
  for (;;) {
    const int32_t count = NxtBlockLine();
    if (count == 0)
      return;
    if (FieldIs(1, "end")) {
      if (!PutHigh(0.0f))
        return;
      // A last line refused at its own field was said already: the block's end is no second error.
      if (records == 0 && !refused)
        ReadErr(109, 1, ErrAction::kCount);
      return;
    }
    records = 0;
    refused = false;
    LineState s;
    const int32_t first = c.upFill;
    if (!PutHigh(static_cast<float>(first)))
      return;
    const int32_t kind = IsWord(1) ? OutputKind(Fields().text(1)) : 0;
    if (kind == 0) {
      Fail(46, 1);
      refused = true;
      continue;
    }
    if (ChkRoom(1) != 0)
      return;
    Put(static_cast<float>(kind));
    if (ReadFields(s))
      records = Finish(s, first);
    refused = records == 0;
    if (cktState().errCount < 0)
      return;
  }
}

} // namespace qjeng
