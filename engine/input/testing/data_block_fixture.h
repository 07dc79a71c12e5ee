// Test helper of the DATA block reader: circuit-table entries of items and circuits, with the
// records that name an item planted in the compiled circuit, and the block read from lines.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "common/linebuf/line_buffer.h"
#include "common/msg/message_capture.h"
#include "common/reader/line_reader.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/circuit_layout.h"
#include "engine/input/block_readers.h"
#include "engine/input/elements/named_values.h"
#include "engine/input/reader.h"
#include "engine/input/testing/load_fixture.h"

namespace qjeng::testing {

inline constexpr int32_t kRecordStart = 1000;

// A circuit-table entry: a data item named by records whose (code word, link word) pairs are
// planted at `links`, each with the data-form code; or a circuit of `kind`.
struct ItemEntry {
  ItemEntry(std::string n, std::vector<int32_t> c = {}, int32_t k = 0, float r = 0.0f, int32_t p = 0)
      : name(std::move(n)), codes(std::move(c)), kind(k), results(r), portsOfRecords(p) {}
  std::string name;
  std::vector<int32_t> codes; // one per naming record
  int32_t kind = 0;
  float results = 0.0f;
  int32_t portsOfRecords = 0; // the state element's port word before each link: ports + 248
};

struct Read {
  std::vector<int32_t> keys;
  std::string texts;
  int32_t errors = 0;
  std::vector<int32_t> links; // link words of the first entry's records
};

// Reads the lines and an "end" line as the DATA block over what the compiled circuit holds.
inline Read RunBlock(const std::vector<std::string> &body) {
  std::vector<std::string> lines = body;
  lines.emplace_back("end");
  common::MessageCapture capture;
  SetLineRange(lines);
  cktReader().keys.clear();
  cktState().errCount = 0;
  RdDatBlk();
  Read r;
  r.keys = cktReader().keys;
  r.texts = capture.texts();
  r.errors = cktState().errCount;
  return r;
}

inline Read ReadData(const std::vector<ItemEntry> &entries, const std::vector<std::string> &body,
                     const std::vector<float> &freqs = {}) {
  CompiledCircuit &c = circuit();
  std::fill(c.words.begin(), c.words.begin() + kRecordStart, 0.0f);
  c.upFill = kRecordStart;
  // The analysis frequencies just below the record.
  c.nFreq = static_cast<int32_t>(freqs.size());
  c.freqListPos = 60;
  for (size_t k = 0; k < freqs.size(); ++k)
    c.at(60 + static_cast<int32_t>(k)) = freqs[k];
  CircuitTable &t = circuitTable();
  t = CircuitTable{};
  Read r;
  int32_t at = 100;
  for (const ItemEntry &e : entries) {
    const auto i = static_cast<size_t>(t.count++);
    std::fill(t.names[i].begin(), t.names[i].end(), ' ');
    std::copy(e.name.begin(), e.name.end(), t.names[i].begin());
    t.kinds[i] = static_cast<float>(e.kind);
    t.results[i] = e.results;
    int32_t previous = 0;
    for (int32_t code : e.codes) {
      c.at(at + 1 - kStatePortWordBack) = static_cast<float>(e.portsOfRecords + kStateRecordBase);
      c.at(at) = static_cast<float>(code);
      c.at(at + 1) = 0.0f;
      if (previous == 0)
        t.results[i] = static_cast<float>(at + 1);
      else
        c.at(previous) = static_cast<float>(at + 1);
      previous = at + 1;
      if (i == 0)
        r.links.push_back(at + 1);
      at += 10;
    }
  }
  ResetValueReaders();
  const Read block = RunBlock(body);
  r.keys = block.keys;
  r.texts = block.texts;
  r.errors = block.errors;
  return r;
}

inline std::vector<float> Record(int32_t words) {
  return {circuit().words.begin() + kRecordStart - 1, circuit().words.begin() + kRecordStart - 1 + words};
}

inline void ExpectRecord(const std::vector<float> &want, const std::string &what) {
  const std::vector<float> got = Record(static_cast<int32_t>(want.size()));
  for (size_t i = 0; i < want.size(); ++i)
    EXPECT_NEAR(got[i], want[i], std::fabs(want[i]) * 1e-6 + 1e-12) << what << " word " << i;
}

} // namespace qjeng::testing
