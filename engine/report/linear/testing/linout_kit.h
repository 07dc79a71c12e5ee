// Test kit of the linear output: setters for the working matrix, the current request, the
// frequency list, the stored results and the point words, and a screen sink that keeps the lines.
#pragma once

#include <algorithm>
#include <complex>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "common/files/file_block.h"
#include "common/linalg/two_port_work.h"
#include "common/msg/error_report.h"
#include "common/msg/text_output.h"
#include "common/reader/line_reader.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/report/linear/linear_output.h"

namespace qjeng::kit {

// Where the kit puts the frequency list and the stored results.
inline constexpr int32_t kFreqPos = 1000;
inline constexpr int32_t kResultPos = 2000;

// The lines written to the screen, one entry per line.
struct Screen {
  std::vector<std::string> lines;
  std::string open; // a line still being written
  Screen() {
    common::SetScreenSink([this](bool noNewLine, std::string_view text) {
      open += std::string(text);
      if (!noNewLine) {
        lines.push_back(open);
        open.clear();
      }
    });
  }
  ~Screen() { common::SetScreenSink({}); }
  std::string all() const {
    std::string s;
    for (const auto &l : lines)
      s += l + "\n";
    return s;
  }
  bool has(std::string_view part) const { return all().find(part) != std::string::npos; }
};

inline void reset() {
  ResetCompiledCircuit();
  outReq() = OutReq{};
  linPoint() = LinPoint{};
  twoPortWork() = common::TwoPortWork{};
  common::errorWords() = common::ErrorWords{};
  common::commandStack() = common::CommandStack{};
  common::cnstblk().printFlag = 0;
  circuit().GroupDelayPairs = 0;
  circuit().upFill = kFirstFreeWord;
}

inline void freqs(std::initializer_list<float> list) {
  CompiledCircuit &cc = circuit();
  cc.freqListPos = kFreqPos;
  cc.nFreq = static_cast<int32_t>(list.size());
  int32_t k = kFreqPos;
  for (float f : list)
    cc.at(k++) = f;
}

// The working matrix, row by row.
inline void work(int32_t n, std::initializer_list<std::complex<float>> values) {
  common::TwoPortWork &w = twoPortWork();
  w.N = n;
  size_t i = 0;
  for (auto v : values)
    w.m[i++] = v;
}

// The current request with fixed terminations.
inline void request(int32_t code, int32_t n, std::initializer_list<std::complex<float>> terms,
                    int32_t form = 0) {
  OutReq &r = outReq();
  r.code = code;
  r.n = n;
  r.display = kDispScreen;
  size_t i = 0;
  for (auto t : terms)
    r.term[i++] = t;
  r.form = form;
  r.resultLoc = kResultPos;
  twoPortWork().z = r.term;
}

// A stored result block at kResultPos: form word, then the values row by row.
inline void stored(int32_t form, std::initializer_list<std::complex<float>> values) {
  CompiledCircuit &cc = circuit();
  cc.at(kResultPos) = static_cast<float>(form);
  int32_t k = kResultPos + 1;
  for (auto v : values) {
    cc.at(k++) = v.real();
    cc.at(k++) = v.imag();
  }
}

inline void point(int32_t counter, float frequency, int32_t toggle = 1) {
  linPoint().counter = counter;
  linPoint().frequency = frequency;
  linPoint().toggle = toggle;
}

// The group-delay record at the upward fill position: m codes.
inline void gdRecord(int32_t mode, std::initializer_list<int32_t> codes) {
  CompiledCircuit &cc = circuit();
  cc.GroupDelayPairs = mode;
  const int32_t p = cc.upFill;
  cc.at(p) = static_cast<float>(codes.size());
  int32_t i = 1;
  for (int32_t c : codes) {
    cc.at(p + 2 * i - 1) = static_cast<float>(c);
    cc.at(p + 2 * i) = 0.0f;
    ++i;
  }
}

// Console answers, one per line; afterwards the end of the input.
struct Answers {
  std::vector<std::string> lines;
  size_t next = 0;
  explicit Answers(std::vector<std::string> l) : lines(std::move(l)) {
    int32_t reset = 0;
    common::RdLine(common::kRdResetUnit, reset);
    common::SetConsoleReader([this](std::string &line) {
      if (next >= lines.size())
        return false;
      line = lines[next++];
      return true;
    });
  }
  ~Answers() { common::SetConsoleReader({}); }
};

// A port circuit in the circuit table (entry i from 1) with its result block at the location.
inline void portCircuit(int32_t i, const char *name, int32_t n, int32_t location) {
  CircuitTable &t = circuitTable();
  t.count = std::max(t.count, i);
  auto &nm = t.names[static_cast<size_t>(i - 1)];
  nm.fill(' ');
  for (size_t k = 0; name[k] != 0 && k < nm.size(); ++k)
    nm[k] = name[k];
  t.kinds[static_cast<size_t>(i - 1)] = static_cast<float>(kCktPortsFirst - 1 + n);
  t.results[static_cast<size_t>(i - 1)] = static_cast<float>(location);
}

// Lines of the screen and answers read, as strings, for the tests of the dialogue.
inline std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ')
    s.pop_back();
  return s;
}

inline int32_t status() { return common::errorWords().status; }
inline int32_t detail() { return common::errorWords().detail; }

} // namespace qjeng::kit
