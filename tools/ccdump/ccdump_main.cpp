// ccdump: loads a circuit file as the run drivers do and prints what the reader made of it: the
// messages, the header words, the block directory, the circuit table, the records of each circuit
// block, the line marks and the verdict.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/linebuf/line_buffer.h"
#include "common/msg/message_list.h"
#include "common/msg/messages.h"
#include "common/text/text.h"
#include "engine/api/seams/input.h"
#include "engine/input/element_types.h"
#include "engine/input/named_values.h"
#include "engine/input/reader.h"

namespace {

using namespace qjeng;

constexpr std::uintmax_t kMaxFileBytes = 16u << 20;
constexpr int32_t kMaxPrintedRecords = 5000;

void PrintMessages(const MessageList *list) {
  for (int32_t i = 0; i < list->count; ++i) {
    const MessageRecord *r = list->records[i];
    std::printf("%s: %s\n", std::string(common::msg_severity_word(r->severity)).c_str(),
                r->text ? r->text : "");
  }
}

// Reads the file into the line buffer; false with a line on stderr when it cannot be read.
bool FillBuffer(const std::string &path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec) || std::filesystem::file_size(path, ec) > kMaxFileBytes) {
    std::fprintf(stderr, "ccdump: %s is not a readable circuit file\n", path.c_str());
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "ccdump: cannot open %s\n", path.c_str());
    return false;
  }
  common::BufClr();
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    common::BufPut(line);
  }
  common::BufGo(1);
  return true;
}

int32_t Word(int32_t pos) {
  if (pos < 1 || pos > kCompiledCircuitWords)
    return 0;
  return static_cast<int32_t>(std::lround(circuit().at(pos)));
}

std::string Num(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
  return buf;
}

void PrintHeader() {
  const CompiledCircuit &c = circuit();
  const std::pair<const char *, int32_t> words[] = {
      {"AnalysisKind", c.AnalysisKind},
      {"LoadState", c.circuitState},
      {"LowFill", c.upFill},
      {"HighFill", c.downFill},
      {"DirSegmentBase", c.DirSegmentBase},
      {"DirWordsUsed", c.DirWordsUsed},
      {"GroupDelayPairs", c.GroupDelayPairs},
      {"ProbeElementsSeen", c.ProbeElementsSeen},
      {"ProbeMode", c.ProbeMode},
      {"CircuitBlockCount", c.CircuitBlockCount},
      {"NPortDefCount", c.NPortDefCount},
      {"LastNPortLine", c.LastNPortLine},
      {"ReadIncomplete", c.ReadIncomplete},
      {"ElabRequest", c.ElabRequest},
  };
  for (const auto &[name, value] : words)
    std::printf("%s %d\n", name, value);
  std::printf("GroupDelayPert %s\n", Num(c.GroupDelayPert).c_str());
}

// The directory pairs in chain order.
std::vector<std::pair<int32_t, int32_t>> DirectoryPairs() {
  std::vector<std::pair<int32_t, int32_t>> pairs;
  int32_t base = 0;
  for (int32_t seg = 0; seg <= kCompiledCircuitWords / kDirSegmentWords; ++seg) {
    int32_t next = 0;
    for (int32_t w = 1; w < kDirSegmentWords && next == 0; w += 2) {
      const int32_t code = Word(base + w);
      if (code == 0) {
        next = Word(base + w + 1);
        if (next < 1 || next >= kCompiledCircuitWords)
          return pairs;
      } else {
        pairs.emplace_back(code, Word(base + w + 1));
      }
    }
    if (next == 0)
      return pairs;
    base = next - 1;
  }
  return pairs;
}

std::string NodePairs(int32_t first, int32_t ports) {
  std::string s;
  for (int32_t p = 0; p < ports; ++p)
    s += " (" + std::to_string(Word(first + 4 * p)) + "," + std::to_string(Word(first + 4 * p + 2)) + ")";
  return s;
}

void PrintRecord(int32_t pos) {
  const int32_t code = Word(pos);
  if (code > 200 && code <= 200 + 23) {
    const int32_t n = code - 200;
    const int32_t t = pos + 1 + 4 * n;
    std::printf("  nport %d ports %d:%s flag %d nodes %d\n", pos, n, NodePairs(pos + 1, n).c_str(), Word(t),
                Word(t + 2));
  } else if (code > 224 && code <= 224 + 23) {
    const int32_t n = code - 224;
    const int32_t t = pos + 1 + 4 * n;
    std::printf("  instance %d type %d:%s orientation %s start %d\n", pos, code,
                NodePairs(pos + 1, n).c_str(), Num(circuit().at(t)).c_str(), Word(t + 2));
  } else if (code == 999) {
    std::printf("  pending %d\n", pos);
  } else {
    std::printf("  record %d code %d\n", pos, code);
  }
}

void PrintBlocks(const std::vector<std::pair<int32_t, int32_t>> &pairs) {
  for (const auto &[code, start] : pairs) {
    if (code != kBlkCircuit)
      continue;
    std::printf("block %d nodes %d\n", start, Word(start - 1));
    for (int32_t p = start - 2, n = 0; p > 0 && n < kMaxPrintedRecords; --p, ++n) {
      const int32_t rec = Word(p);
      if (rec == 0)
        break;
      PrintRecord(rec);
    }
  }
}

// The code words of a compiled expression from its 0 word: texts for code words, numbers else.
std::string ExprWords(int32_t p) {
  static constexpr std::string_view kCodes[] = {"$$$$", "$", "f", "#", "+",  "-",  "*",  "/",  "^",
                                                "**",   ",", ">", "<", ">=", "<=", "==", "!=", ")"};
  std::string out = Num(circuit().at(p)) + " " + Num(circuit().at(p + 1));
  for (int32_t q = p + 2; q <= kCompiledCircuitWords && q < p + 2 + kMaxPrintedRecords; ++q) {
    const float w = circuit().at(q);
    std::string_view code;
    for (std::string_view c : kCodes)
      if (IsCodeWord(w, c))
        code = c;
    if (code.empty()) {
      out += " " + Num(w);
      continue;
    }
    out += " \"" + std::string(code) + "\"";
    if (code == ")")
      break;
    if (code == "$" || code == "$$$$" || code == "#")
      out += " " + Num(circuit().at(++q));
  }
  return out;
}

void PrintCircuitTable() {
  const CircuitTable &t = circuitTable();
  for (int32_t i = 0; i < std::min(t.count, kMaxCircuits); ++i) {
    const auto &n = t.names[static_cast<size_t>(i)];
    const std::string name(common::trimmedRight(std::string_view(n.data(), n.size())));
    const auto kind = static_cast<int32_t>(t.kinds[static_cast<size_t>(i)]);
    const auto start = static_cast<int32_t>(t.results[static_cast<size_t>(i)]);
    std::printf("circuit %d %s kind %d start %d\n", i + 1, name.c_str(), kind, start);
    if (start < 1 || start + 3 > kCompiledCircuitWords)
      continue;
    const CompiledCircuit &c = circuit();
    if (kind == kCktValue)
      std::printf("  value %s\n", Num(c.at(start)).c_str());
    else if (kind == kCktVariable)
      std::printf("  range %s %s %s %s\n", Num(c.at(start)).c_str(), Num(c.at(start + 1)).c_str(),
                  Num(c.at(start + 2)).c_str(), Num(c.at(start + 3)).c_str());
    else if (kind == kCktEquation)
      std::printf("  code %s\n", ExprWords(start).c_str());
  }
}

std::string Trimmed(const std::array<char, 8> &k) {
  return std::string(common::trimmedRight(std::string_view(k.data(), k.size())));
}

// Every element type and its lists, to be read against the table of the design.
void PrintTypes() {
  const ElementTypeTable &t = elementTypes();
  std::printf("types %d variants %d parameters %d builtin %d\n", t.TypeCount, t.VariantCount, t.ParamCount,
              t.BuiltinCount);
  for (int32_t type = 1; type <= t.TypeCount; ++type) {
    const auto i = static_cast<size_t>(type);
    std::printf("type %d %s nodes %s-%s ref %s variants %s first %s%s\n", type, Trimmed(t.Keyword[i]).c_str(),
                Num(t.MinNodes[i]).c_str(), Num(t.MaxNodes[i]).c_str(), Num(t.RefKind[i]).c_str(),
                Num(t.VariantNum[i]).c_str(), Num(t.FirstVariant[i]).c_str(),
                t.Available[i] ? "" : " unavailable");
    const auto n = static_cast<int32_t>(std::abs(t.VariantNum[i]));
    for (int32_t v = 0; v < n; ++v) {
      const auto vi = static_cast<size_t>(t.FirstVariant[i]) + static_cast<size_t>(v);
      if (vi > static_cast<size_t>(kMaxVariants))
        break;
      std::string list;
      const auto first = static_cast<int32_t>(t.VarFirstPar[vi]);
      for (int32_t p = first; p < first + static_cast<int32_t>(t.VarParCount[vi]) && p <= kMaxParams; ++p) {
        const auto pi = static_cast<size_t>(p);
        list += " " + Trimmed(t.ParName[pi]) + ":" + Num(t.ParKind[pi]);
        if (t.ParDefault[pi] != 0.0f)
          list += ":" + Num(t.ParDefault[pi]);
      }
      std::printf("  variant %zu:%s\n", vi, list.c_str());
    }
  }
}

void PrintLineMarks() {
  const LineMarkMap &m = lineMarkMap();
  std::printf("lines %d\n", m.count);
  for (int32_t i = 0; i < std::min(m.count, kSubCktWords); ++i)
    if (m.words[static_cast<size_t>(i)] != 0)
      std::printf("mark %d %d\n", i + 1, m.words[static_cast<size_t>(i)]);
}

int Usage() {
  std::fputs("usage: ccdump [--nonlinear] FILE\n       ccdump --types\n", stderr);
  return 2;
}

} // namespace

int main(int argc, char **argv) {
  bool nonlinear = false;
  bool types = false;
  std::string path;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--nonlinear")
      nonlinear = true;
    else if (a == "--types")
      types = true;
    else if (!a.empty() && a[0] == '-')
      return Usage();
    else if (path.empty())
      path = a;
    else
      return Usage();
  }
  if (types && path.empty()) {
    PrintTypes();
    return 0;
  }
  if (path.empty())
    return Usage();
  common::msg_add_client(&PrintMessages);
  if (!FillBuffer(path))
    return 1;
  bool ok = false;
  try {
    ok = nonlinear ? LoadNlCkt() : LoadLinCkt();
  } catch (const common::EngineAbort &) {
    ok = false;
  }
  common::msg_flush();
  common::FlushHeldMsgs();
  PrintHeader();
  const auto pairs = DirectoryPairs();
  for (const auto &[code, start] : pairs)
    std::printf("dir %d %d\n", code, start);
  PrintCircuitTable();
  PrintBlocks(pairs);
  for (const std::string &call : cktReader().calls)
    std::printf("call %s\n", call.c_str());
  PrintLineMarks();
  std::printf("verdict: %s\n", ok ? "loaded" : "failed");
  return ok ? 0 : 1;
}
