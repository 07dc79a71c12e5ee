// Small results files for the loader's and the checks' tests, written record by record from a
// description of what they hold (every gate of the current version open).
#pragma once

#include <algorithm>
#include <array>
#include <complex>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/results/results_format.h"
#include "engine/core/results/results_record.h"

namespace qjeng::dm::testing {

struct FixtureCircuit {
  std::string name;
  int32_t origPorts = 2, matrixPorts = 2, devices = 0, items = 0;
  int32_t resultWord = 1; // the stored matrix's kind
  // The node pairs of its ports one after the other (all 1 when empty), and per device of the
  // circuit its five terminal words (none written when empty).
  std::vector<int32_t> pairs{};
  std::vector<std::array<int32_t, 5>> terminals{};
  // The node pairs of its items one after the other (0 where short).
  std::vector<int32_t> itemPairs{};
};

using Phasors = std::vector<std::complex<double>>; // DC (its real part), then one per line

struct FixturePoint {
  FixturePoint(int32_t n = 1, std::vector<double> values = {}) : number(n), swept(std::move(values)) {}
  int32_t number = 1;
  std::vector<double> swept; // one value per swept variable
  // The values the point holds (zeros where a list is short).
  int32_t pointWord = -1;                           // -1: the line count
  std::vector<Phasors> a, b;                        // group A and B, per waveform quantity
  std::vector<double> picked;                       // per port (those of the pick list are written)
  Phasors pairComplex;                              // per source pair
  std::vector<double> pairReal;                     // per source pair
  std::vector<Phasors> matrices;                    // per port circuit, n x n, first index fastest
  std::vector<Phasors> noise;                       // per port circuit, the same shape (zeros when short)
  std::vector<Phasors> deviceMatrices, deviceNoise; // per device, m x m, first index fastest
};

struct Fixture {
  int32_t tones = 1;
  std::vector<std::array<int32_t, 3>> lines{{1, 0, 0}, {2, 0, 0}}; // harmonic index per tone
  std::vector<std::array<int32_t, 10>> outputs; // outputs 2 on: six words, then output words 1..4
  std::vector<std::array<int32_t, 2>> sources;  // (port, line)
  std::vector<int32_t> picks;                   // DC source ports
  int32_t ports = 1, origPorts = 1;
  std::vector<int32_t> kinds2;      // kind table 2 (ports entries; zeros when short)
  std::vector<int32_t> devices;     // families
  std::vector<int32_t> devicePorts; // the size of each device's matrices (2 where short)
  std::vector<std::array<int32_t, 5>> sweepVars;
  std::vector<int32_t> table4, stateTable;
  std::vector<std::string> waveNames{"P1"}; // the names of table 4's positions, then the ports'
  int32_t nodes = 0;                        // element sources
  int32_t oscFlag = 0, noiseFlag = 0, ssMixerFlag = 0, stabilityFlag = 0;
  std::string circuitName = "amp";
  bool portData = false;
  std::vector<FixtureCircuit> circuits;
  std::vector<FixturePoint> points{{1, {}}};
  Phasors terminations; // S27 per port; 50 ohms where short
  size_t cutBytes = 0;  // bytes cut from the end of the file
};

class FixtureFile {
public:
  void record(const RecordBuilder &r) {
    const auto n = static_cast<int32_t>(r.size());
    const char *len = reinterpret_cast<const char *>(&n);
    bytes_.insert(bytes_.end(), len, len + 4);
    const auto *d = reinterpret_cast<const char *>(r.bytes().data());
    bytes_.insert(bytes_.end(), d, d + r.size());
    bytes_.insert(bytes_.end(), len, len + 4);
  }
  template <class F> void one(F put) {
    RecordBuilder r;
    put(r);
    record(r);
  }
  void ints(const std::vector<int32_t> &v) {
    one([&](RecordBuilder &r) {
      for (int32_t x : v)
        r.putI4(x);
    });
  }
  std::vector<char> &bytes() { return bytes_; }

private:
  std::vector<char> bytes_;
};

inline std::vector<char> FixtureBytes(const Fixture &f) {
  FixtureFile o;
  const auto H = static_cast<int32_t>(f.lines.size());
  const int32_t outputs = static_cast<int32_t>(f.outputs.size()) + 1;
  const int32_t waves = static_cast<int32_t>(f.waveNames.size());
  const int32_t count4 = waves - f.ports;
  const auto sweeps = static_cast<int32_t>(f.sweepVars.size());
  const auto devices = static_cast<int32_t>(f.devices.size());
  const auto pairs = static_cast<int32_t>(f.sources.size());
  const auto picks = static_cast<int32_t>(f.picks.size());
  const auto states = static_cast<int32_t>(f.stateTable.size());
  std::vector<int32_t> devicePorts = f.devicePorts;
  devicePorts.resize(static_cast<size_t>(devices), 2);
  int32_t maxNodes = 0;
  for (const FixtureCircuit &c : f.circuits)
    maxNodes = std::max(maxNodes, 2 * c.origPorts);
  o.one([](RecordBuilder &r) {
    r.putI4(kResultsYear);
    r.putR8(kResultsVersion);
  });
  std::array<int32_t, kCountItems + 1> c{};
  const auto set = [&](CountItem item, int32_t v) { c[static_cast<size_t>(item)] = v; };
  set(CountItem::outputCount, outputs);
  set(CountItem::lineCount, H);
  set(CountItem::stateCount, count4);
  set(CountItem::portCount, f.ports);
  set(CountItem::circuitPortCount, f.origPorts);
  set(CountItem::devicePortCount, states);
  set(CountItem::sourceEntryCount, pairs);
  set(CountItem::dcSourcePortCount, picks);
  set(CountItem::sweepCount, sweeps);
  int32_t loops = 0; // the sweep dimensions: the largest dimension word
  for (const auto &v : f.sweepVars)
    loops = std::max(loops, v[4]);
  set(CountItem::sweepLoopCount, loops);
  set(CountItem::deviceCount, devices);
  set(CountItem::planType, 10 * f.tones);
  set(CountItem::circuitCount, static_cast<int32_t>(f.circuits.size()));
  set(CountItem::elementSourceCount, f.nodes);
  set(CountItem::maxPortNodes, maxNodes);
  set(CountItem::oscFlag, f.oscFlag);
  set(CountItem::noiseFlag, f.noiseFlag);
  set(CountItem::ssMixerFlag, f.ssMixerFlag);
  set(CountItem::linSsFlag, f.portData ? 1 : 0);
  set(CountItem::stabilityFlag, f.stabilityFlag);
  o.one([&](RecordBuilder &r) {
    for (int32_t p = 1; p <= kCountItems; ++p)
      if (p == 38)
        r.putR8(0.0);
      else
        r.putI4(c[static_cast<size_t>(p)]);
  });
  o.ints({0, 0});                   // S5: no user-model name lists
  for (const auto &row : f.outputs) // S9
    o.ints(std::vector<int32_t>(row.begin(), row.end()));
  const auto lines = [&] {
    if (H > 0)
      o.one([&](RecordBuilder &r) {
        for (int32_t l = 0; l < H; ++l) {
          for (int32_t t = 0; t < 3; ++t)
            r.putI4(f.lines[static_cast<size_t>(l)][static_cast<size_t>(t)]);
          r.putR8(1e9 * (l + 1));
        }
      });
    else if (f.portData)
      o.one([](RecordBuilder &r) { r.putR8(1e9); });
  };
  lines();       // S10
  if (pairs > 0) // S11
    o.one([&](RecordBuilder &r) {
      for (const auto &s : f.sources) {
        r.putI4(s[0]);
        r.putI4(s[1]);
      }
    });
  if (picks > 0) // S13
    o.ints(f.picks);
  if (f.ports > 0) { // S14
    o.ints(std::vector<int32_t>(static_cast<size_t>(f.ports), 1));
    std::vector<int32_t> k2 = f.kinds2;
    k2.resize(static_cast<size_t>(f.ports), 0);
    o.ints(k2);
  }
  if (devices > 0) // S15
    o.ints(f.devices);
  for (size_t w = 0; sweeps > 0 && w < 5; ++w) { // S16
    std::vector<int32_t> words;
    for (const auto &v : f.sweepVars)
      words.push_back(v[w]);
    o.ints(words);
  }
  if (f.ports > 0) // S17
    o.one([&](RecordBuilder &r) {
      for (int32_t i = 0; i < f.ports; ++i)
        r.putR8(50.0);
    });
  for (const std::vector<int32_t> *list : {&f.table4, &f.stateTable}) { // S18, S19
    o.ints({static_cast<int32_t>(list->size())});
    o.ints(*list);
  }
  o.one([&](RecordBuilder &r) { r.putCh80(f.circuitName); }); // S21
  for (const std::string &n : f.waveNames)                    // S22
    o.one([&](RecordBuilder &r) { r.putCh80(n); });
  if (f.portData) { // S24
    o.one([](RecordBuilder &r) { r.putR8(290.0); });
    if (devices > 0)
      o.ints(devicePorts);
    for (const FixtureCircuit &k : f.circuits) {
      o.one([&](RecordBuilder &r) { r.putCh80(k.name); });
      o.ints({0, k.origPorts, k.matrixPorts});
      if (k.origPorts > 0) {
        std::vector<int32_t> pairs = k.pairs, split;
        pairs.resize(static_cast<size_t>(2 * k.origPorts), 1);
        for (size_t second = 0; second < 2; ++second)
          for (size_t i = second; i < pairs.size(); i += 2)
            split.push_back(pairs[i]);
        o.ints(pairs);
        o.ints(split);
      }
      o.ints({k.devices, 0, k.items});
      for (int32_t j = 0; j < k.devices; ++j)
        if (static_cast<size_t>(j) < k.terminals.size()) {
          o.ints({5});
          const auto &words = k.terminals[static_cast<size_t>(j)];
          o.ints(std::vector<int32_t>(words.begin(), words.end()));
        } else {
          o.ints({0});
        }
      std::vector<int32_t> items = k.itemPairs;
      items.resize(static_cast<size_t>(2 * k.items), 0);
      for (size_t j = 0; j < items.size(); j += 2)
        o.ints({items[j], items[j + 1]});
    }
  }
  o.ints({0, 0, 0}); // S26
  if (f.ports > 0)   // S27
    o.one([&](RecordBuilder &r) {
      for (int32_t i = 0; i < f.ports; ++i)
        r.putC16(static_cast<size_t>(i) < f.terminations.size() ? f.terminations[static_cast<size_t>(i)]
                                                                : std::complex<double>(50.0, 0.0));
    });
  for (const FixturePoint &p : f.points) {
    o.one([&](RecordBuilder &r) { // P1
      r.putI4(p.number);
      r.putR8(0.0);
      for (int32_t v = 0; v < sweeps; ++v)
        r.putR8(static_cast<size_t>(v) < p.swept.size() ? p.swept[static_cast<size_t>(v)] : 0.0);
    });
    o.one([&](RecordBuilder &r) { // P2
      r.putI4(p.pointWord < 0 ? H : p.pointWord);
      for (int32_t l = 1; l <= H; ++l)
        r.putI4(l);
    });
    for (int32_t k = 0; k < outputs; ++k) { // P3
      const int32_t kind = k == 0 ? 0 : f.outputs[static_cast<size_t>(k - 1)][0];
      o.one([&](RecordBuilder &r) {
        for (int v = 0; v < (kind == 3 || kind == 5 ? 3 : 1); ++v)
          r.putR8(0.0);
      });
    }
    lines(); // P4
    const auto valueOf = [](const auto &list, size_t i, size_t k) {
      return i < list.size() && k < list[i].size() ? list[i][k] : std::complex<double>();
    };
    const auto item = [](const auto &list, size_t i) {
      return i < list.size() ? list[i] : typename std::decay_t<decltype(list)>::value_type{};
    };
    for (int32_t q = 0; q < 2 * waves + states; ++q) // P5..P9
      o.one([&](RecordBuilder &r) {
        const std::vector<Phasors> *group = q < waves ? &p.a : q < 2 * waves ? &p.b : nullptr;
        const auto w = static_cast<size_t>(q < waves ? q : q - waves);
        r.putR8(group != nullptr ? valueOf(*group, w, 0).real() : 0.0);
        for (int32_t l = 0; l < H; ++l)
          r.putC16(group != nullptr ? valueOf(*group, w, static_cast<size_t>(l) + 1)
                                    : std::complex<double>());
      });
    if (picks > 0) // P11
      o.one([&](RecordBuilder &r) {
        for (int32_t e : f.picks)
          r.putR8(item(p.picked, static_cast<size_t>(e - 1)));
      });
    if (pairs > 0) { // P12
      o.one([&](RecordBuilder &r) {
        for (int32_t i = 0; i < pairs; ++i)
          r.putC16(item(p.pairComplex, static_cast<size_t>(i)));
      });
      o.one([&](RecordBuilder &r) {
        for (int32_t i = 0; i < pairs; ++i)
          r.putR8(item(p.pairReal, static_cast<size_t>(i)));
      });
    }
    if (f.noiseFlag != 0) { // P14
      const int32_t values = 1 + outputs * (3 + devices);
      for (int32_t i = 0; i < values; ++i)
        o.one([](RecordBuilder &r) { r.putR8(0.0); });
    }
    if (f.portData && p.number > 0) // P15
      for (size_t ci = 0; ci < f.circuits.size(); ++ci) {
        const FixtureCircuit &k = f.circuits[ci];
        o.ints({k.resultWord, 1});
        for (int pass = 0; pass < (f.noiseFlag != 0 ? 2 : 1); ++pass)
          for (int32_t col = 0; col < k.matrixPorts; ++col)
            o.one([&](RecordBuilder &r) {
              for (int32_t row = 0; row < k.matrixPorts; ++row)
                r.putC16(valueOf(pass == 0 ? p.matrices : p.noise, ci,
                                 static_cast<size_t>(row + col * k.matrixPorts)));
            });
        for (int32_t j = 0; j < devices; ++j) {
          const int32_t m = devicePorts[static_cast<size_t>(j)];
          for (int pass = 0; pass < (f.noiseFlag != 0 ? 2 : 1); ++pass)
            for (int32_t col = 0; col < m; ++col)
              o.one([&](RecordBuilder &r) {
                for (int32_t row = 0; row < m; ++row)
                  r.putC16(valueOf(pass == 0 ? p.deviceMatrices : p.deviceNoise, static_cast<size_t>(j),
                                   static_cast<size_t>(row + col * m)));
              });
        }
      }
  }
  std::vector<char> bytes = o.bytes();
  bytes.resize(bytes.size() - std::min(f.cutBytes, bytes.size()));
  return bytes;
}

// Writes the fixture as <dir>/<name>.out (a new file each time) and answers its path.
inline std::filesystem::path WriteFixture(const std::filesystem::path &dir, const std::string &name,
                                          const Fixture &f) {
  std::filesystem::create_directories(dir);
  const std::filesystem::path p = dir / (name + ".out");
  std::filesystem::remove(p);
  const std::vector<char> bytes = FixtureBytes(f);
  std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return p;
}

} // namespace qjeng::dm::testing
