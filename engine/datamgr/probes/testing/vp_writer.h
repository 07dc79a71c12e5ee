// A writer of probe files for the tests, laid out as the readers read them: header, frequency
// list, circuit table, circuit records, then the circuit blocks.
#pragma once

#include <algorithm>
#include <complex>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/safe_file.h"

namespace qjeng::testing {

struct VpBlockData {
  int32_t ports = 0;
  std::vector<int32_t> nodes;                                    // K stored nodes
  std::vector<std::vector<std::vector<std::complex<double>>>> t; // [k][f][port]
  std::vector<int32_t> kinds;                                    // per frequency
  std::vector<std::vector<std::complex<double>>> matrices;       // per frequency, row by row
};

struct VpRecordData {
  int32_t parent = -1, definitionId = 0, subtreeFirst = 0;
  std::string shortName, pathName; // copied into their fields; a full field has no NUL
  int32_t tableIndex = 0, ownIndex = 0;
  std::vector<int32_t> portNodes; // first, second node per port
  int32_t portCount = -1;         // -1: from portNodes
};

struct VpImageData {
  uint8_t version = 1;
  std::vector<double> frequencies;
  std::vector<VpBlockData> blocks;
  std::vector<VpRecordData> records;
};

class VpBytes {
public:
  void i32(int32_t v) {
    char b[4];
    std::memcpy(b, &v, 4);
    s.append(b, 4);
  }
  void f64(double v) {
    char b[8];
    std::memcpy(b, &v, 8);
    s.append(b, 8);
  }
  void cplx(std::complex<double> v) {
    f64(v.real());
    f64(v.imag());
  }
  void field(const std::string &text, size_t width) {
    std::string f(width, '\0');
    std::copy_n(text.begin(), std::min(width, text.size()), f.begin());
    s += f;
  }
  std::string s;
};

inline void PutAt(std::string &image, size_t at, int32_t v) { std::memcpy(image.data() + at, &v, 4); }

// The file's bytes.
inline std::string BuildVp(const VpImageData &d) {
  VpBytes b;
  b.s.assign(100, '\0');
  b.s[0] = static_cast<char>(d.version);
  const auto slot = [&](int index, int8_t key, int32_t offset) {
    b.s[8 + 8 * index] = static_cast<char>(key);
    PutAt(b.s, 12 + 8 * index, offset);
  };
  const auto nf = static_cast<int32_t>(d.frequencies.size());
  slot(0, 1, static_cast<int32_t>(b.s.size()));
  for (double f : d.frequencies)
    b.f64(f);
  const auto tableAt = b.s.size();
  slot(1, 2, static_cast<int32_t>(tableAt));
  b.i32(static_cast<int32_t>(d.blocks.size()));
  b.i32(nf);
  b.i32(0);
  b.i32(0);
  for (size_t i = 0; i < d.blocks.size(); ++i) {
    b.i32(d.blocks[i].ports);
    b.i32(static_cast<int32_t>(d.blocks[i].nodes.size()));
    b.i32(0); // block offset, filled below
  }
  slot(2, 3, static_cast<int32_t>(b.s.size()));
  b.i32(static_cast<int32_t>(d.records.size()));
  for (const VpRecordData &r : d.records) {
    b.i32(r.parent);
    b.i32(r.definitionId);
    b.i32(r.subtreeFirst);
    b.field(r.shortName, 9);
    b.field(r.pathName, 12);
    b.i32(r.tableIndex);
    b.i32(r.ownIndex);
    b.i32(r.portCount >= 0 ? r.portCount : static_cast<int32_t>(r.portNodes.size() / 2));
    for (int32_t n : r.portNodes)
      b.i32(n);
  }
  for (size_t i = 0; i < d.blocks.size(); ++i) {
    const VpBlockData &blk = d.blocks[i];
    PutAt(b.s, tableAt + 16 + 12 * i + 8, static_cast<int32_t>(b.s.size()));
    for (int32_t n : blk.nodes)
      b.i32(n);
    for (const auto &perNode : blk.t)
      for (const auto &perFreq : perNode)
        for (std::complex<double> v : perFreq)
          b.cplx(v);
    for (int32_t f = 0; f < nf; ++f) {
      b.i32(blk.kinds[static_cast<size_t>(f)]);
      for (std::complex<double> v : blk.matrices[static_cast<size_t>(f)])
        b.cplx(v);
    }
  }
  PutAt(b.s, 4, static_cast<int32_t>(b.s.size()));
  return b.s;
}

inline bool WriteVp(const std::string &path, const std::string &bytes) {
  return platform::WriteFileAtomically(path, bytes);
}

} // namespace qjeng::testing
