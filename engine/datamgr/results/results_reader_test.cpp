#include "engine/datamgr/results/results_reader.h"

#include <gtest/gtest.h>

#include <complex>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "engine/core/blocks/instrument_data.h"
#include "engine/core/results/results_record.h"
#include "engine/datamgr/results/results_access.h"

namespace qjeng::dm {
namespace {

namespace fs = std::filesystem;
using cplx = std::complex<double>;

// The writer's fixtures (written by engine/report/testdata/gen_results_files.py).
fs::path DataDir() {
  const char *root = std::getenv("ORV_SOURCE_DIR");
  return fs::path(root != nullptr ? root : ".") / "engine/report/testdata";
}
const fs::path kData = DataDir();

struct Load {
  int32_t status = 0; // 0 when every point was read to the end of the file
  int32_t points = 0;
};

Load LoadFile(const fs::path &out) {
  std::string base = out.string();
  base.resize(base.size() - 4);
  setResultsBase(base);
  Load l;
  if ((l.status = resultsOpen()) != 0)
    return l;
  for (auto step : {readResultsHead, allocDescTables, readDescription, allocPointTables})
    if ((l.status = step()) != 0) {
      resultsClose();
      return l;
    }
  for (;;) {
    const int32_t s = readResultsPoint();
    if (s == kResultsEnd) {
      l.status = 0;
      break;
    }
    if (s != 0) {
      l.status = s;
      break;
    }
    ++l.points;
  }
  resultsClose();
  return l;
}

std::vector<char> Bytes(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

fs::path Scratch(const std::string &name, const std::vector<char> &bytes) {
  const fs::path dir = fs::path(::testing::TempDir()) / "results_reader";
  fs::create_directories(dir);
  const fs::path p = dir / name;
  // A new file each time: truncating one that was just written waits on the disk.
  fs::remove(p);
  std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return p;
}

template <class V> V At(const MatrixPtr &m, int32_t i, int32_t j = -1) {
  return j < 0 ? *static_cast<V *>(matrixAt(m.get(), i)) : *static_cast<V *>(matrixAt(m.get(), i, j));
}

TEST(ResultsReader, ReadsTheWritersOneToneFile) {
  const Load l = LoadFile(kData / "OneTone.out");
  ASSERT_EQ(l.status, 0);
  EXPECT_EQ(l.points, 2);
  const ResultsTables &t = resultsTables();
  EXPECT_EQ(t.year, 1999);
  EXPECT_DOUBLE_EQ(t.version, 8.5);
  EXPECT_EQ(t.count(CountItem::outputCount), 2);
  EXPECT_EQ(t.count(CountItem::lineCount), 3);
  EXPECT_EQ(t.circuitName, "amp");
  EXPECT_EQ(t.subCircuitNames, (std::vector<std::string>{"amp", "D1"}));
  EXPECT_EQ(t.waveNames, (std::vector<std::string>{"D1 V1", "P1"}));
  for (int32_t l = 1; l <= 3; ++l) {
    EXPECT_EQ(resLineHarmonic(0, l), l);
    EXPECT_EQ(resLineHarmonic(1, l), 0);
    EXPECT_DOUBLE_EQ(resLineFrequency(l), 1e9 * l);
  }
  // The last point: iteration 4, its outputs, the marked spectra of the groups.
  EXPECT_EQ(t.pointNumber, 4);
  EXPECT_DOUBLE_EQ(t.pointValue, 1e-9);
  EXPECT_DOUBLE_EQ(resOutputValue(1), 1e-9);
  EXPECT_DOUBLE_EQ(resOutputValue(2), -3.0);
  EXPECT_EQ(resOutputWord(1, 0), 1);
  EXPECT_EQ(resOutputWord(1, 5), 2);
  EXPECT_DOUBLE_EQ(resGroupADc(1), 0.71);
  EXPECT_EQ(resGroupAValue(1, 2), cplx(2.71, 0.2));
  EXPECT_EQ(resGroupBValue(1, 0), cplx(0.7, 0.0));
  EXPECT_EQ(resStateValue(1, 3), cplx(3.7, 0.3));
  EXPECT_EQ(resGroupBValue(2, 1), cplx(1.01, 0.1)); // the port's state
  EXPECT_EQ(resPairComplex(0), cplx(1.0, 0.0));
  EXPECT_DOUBLE_EQ(resPairReal(0), 1.0 / 400.0);
  EXPECT_EQ(resWaveComplex(1), cplx(50.0, 0.0));
  EXPECT_EQ(resVersionWord(1), 0);
  // Without port data nothing answers by circuit name.
  EXPECT_EQ(origPortCount("amp"), 0);
  EXPECT_EQ(origPortCount(nullptr), 1);
}

TEST(ResultsReader, ReadsPortMatricesAndPackedNoise) {
  const Load l = LoadFile(kData / "LinSsNoise.out");
  ASSERT_EQ(l.status, 0);
  EXPECT_EQ(l.points, 2);
  const ResultsTables &t = resultsTables();
  EXPECT_EQ(t.portCircuitNames, (std::vector<std::string>{"amp", "match"}));
  EXPECT_EQ(t.itemNames.at(0), "VB");
  EXPECT_EQ(resCircuitWord(kPcOrigPorts, 0), 2);
  EXPECT_EQ(resCircuitWord(kPcMatrixPorts, 1), 2);
  EXPECT_EQ(resPortNodeWord2(1, 1), 5);
  // Record k of a matrix fills its second index k.
  EXPECT_EQ(At<cplx>(t.portMatrices[0], 0, 0), cplx(1, 2));
  EXPECT_EQ(At<cplx>(t.portMatrices[0], 1, 0), cplx(5, 6));
  EXPECT_EQ(At<cplx>(t.portMatrices[0], 0, 1), cplx(3, 4));
  EXPECT_EQ(At<cplx>(t.noiseMatrices[0], 1, 1), cplx(0.3, 0));
  EXPECT_EQ(At<cplx>(t.deviceMatrices[0], 0, 0), cplx(0.02, 0.001));
  EXPECT_EQ(At<cplx>(t.deviceNoiseMatrices[0], 0, 0), cplx(1e-20, 0));
  // The second circuit's noise comes packed: real below the diagonal, Hermitian when read.
  EXPECT_EQ(resPortResultWord(1), 77);
  EXPECT_EQ(At<cplx>(t.portMatrices[1], 1, 0), cplx(0, 1));
  EXPECT_EQ(At<cplx>(t.portMatrices[1], 0, 1), cplx(0, -1));
  EXPECT_EQ(At<cplx>(t.noiseMatrices[1], 0, 0), cplx(0.1, 0));
  EXPECT_EQ(At<cplx>(t.noiseMatrices[1], 1, 0), cplx(0.3, 0));
  EXPECT_EQ(At<cplx>(t.noiseMatrices[1], 0, 1), cplx(0.3, 0));
  // Noise powers of output 2: linear 1, oscillator 2, device 3, total 4.
  EXPECT_DOUBLE_EQ(At<double>(t.noisePowers[0], 1), 1.0);
  EXPECT_DOUBLE_EQ(At<double>(t.noiseDevices, 1, 0), 3.0);
  EXPECT_DOUBLE_EQ(At<double>(t.noisePowers[2], 1), 4.0);
  // With port data the one line frequency stands for every line.
  EXPECT_DOUBLE_EQ(resLineFrequency(3), 1e9);
}

TEST(ResultsReader, OriginalPortCountsByName) {
  ASSERT_EQ(LoadFile(kData / "LinSsNoise.out").status, 0);
  const struct {
    const char *name;
    int expected;
  } cases[] = {{"AMP", 2},   {"X1.AMP_2", 2},   {"X1.AMP", 2}, {"amp_2", 2},
               {"match", 2}, {"X1.nothing", 0}, {"X1.", 0},    {nullptr, 1}};
  for (const auto &c : cases)
    EXPECT_EQ(origPortCount(c.name), c.expected) << (c.name ? c.name : "null");
  EXPECT_EQ(maximumHarmNo(), 3);
  std::array<int32_t, 3> h{9, 9, 9};
  GetLineHarmNo(h, 2);
  EXPECT_EQ(h[0], 2);
  EXPECT_EQ(h[1], 9); // one tone: one entry
  GetLineHarmNo(h, 0);
  EXPECT_EQ(h[0], 0);
  GetLineHarmNo(h, 4);
  EXPECT_EQ(h[0], 0);
  GetSourceHarmNo(h, 1); // source 1 sits on line 1
  EXPECT_EQ(h[0], 1);
  EXPECT_EQ(resLineOfHarmonics(3, 0, 0), 3);
  EXPECT_EQ(resLineOfHarmonics(4, 0, 0), -1);
}

// Every cut of the files is refused or read in full: never a crash, never a point too many.
TEST(ResultsReader, TruncatedFilesAreRefusedOrReadInFull) {
  for (const char *name : {"OneTone.out", "LinSsNoise.out"}) {
    const std::vector<char> whole = Bytes(kData / name);
    for (size_t cut = 0; cut < whole.size(); ++cut) {
      const fs::path p = Scratch("cut.out", std::vector<char>(whole.begin(), whole.begin() + cut));
      const Load l = LoadFile(p);
      EXPECT_LE(l.points, 2) << name << " cut at " << cut;
      if (l.status == 0) {
        EXPECT_LT(l.points, 2) << name << " cut at " << cut;
      }
    }
  }
}

// Each count set to -1, 0 and 2^30: refused, or read without a table beyond the file's size.
TEST(ResultsReader, DamagedCountsAreRefused) {
  const std::vector<char> whole = Bytes(kData / "LinSsNoise.out");
  // The counts record is the second: after the header's 4 + 16 + 4 bytes (year, version, point count) and its
  // own length word.
  const size_t countsAt = 4 + 16 + 4 + 4;
  for (int32_t p = 1; p <= kCountItems; ++p) {
    if (p == 38)
      continue;
    const size_t at = countsAt + static_cast<size_t>(p - 1) * 4 + (p > 38 ? 4 : 0);
    for (int32_t v : {-1, 0, 1 << 30}) {
      std::vector<char> bytes = whole;
      std::memcpy(bytes.data() + at, &v, sizeof v);
      const Load l = LoadFile(Scratch("counts.out", bytes));
      EXPECT_LE(l.points, 2) << "count " << p << " = " << v;
      if (v == 1 << 30 && p != 18 && p != 19 && !(p >= 27 && p <= 38)) {
        EXPECT_NE(l.status, 0) << "count " << p;
      }
      if (v == -1 && (p <= 17 || (p >= 20 && p <= 26) || p >= 39)) {
        EXPECT_EQ(l.status, -1) << "count " << p;
      }
    }
  }
}

// Files of older forms, written here record by record.
struct FileWriter {
  std::vector<char> bytes;
  void record(const RecordBuilder &r) {
    const auto n = static_cast<int32_t>(r.size());
    const char *len = reinterpret_cast<const char *>(&n);
    bytes.insert(bytes.end(), len, len + 4);
    const auto *d = reinterpret_cast<const char *>(r.bytes().data());
    bytes.insert(bytes.end(), d, d + r.size());
    bytes.insert(bytes.end(), len, len + 4);
  }
};

// One output, no lines, one port: the smallest description and one point.
std::vector<char> SmallFile(bool header, int32_t year, double version) {
  FileWriter f;
  RecordBuilder r;
  if (header) {
    r.putI4(year);
    r.putR8(version);
    f.record(r);
  }
  r.clear();
  for (int32_t p = 1; p <= (header ? kCountItems : kOldCountItems); ++p) {
    if (p == 38)
      r.putR8(0.0);
    else
      r.putI4(p == 1 || p == 5 ? 1 : 0);
  }
  f.record(r);
  const auto one = [&](auto put) {
    r.clear();
    put(r);
    f.record(r);
  };
  one([](RecordBuilder &b) {
    b.putI4(1);
    b.putI4(2);
  });                                           // S14 physical ports
  one([](RecordBuilder &b) { b.putI4(-1); });   // S14 kinds
  one([](RecordBuilder &b) { b.putR8(50.0); }); // S17
  one([](RecordBuilder &b) { b.putI4(0); });    // S18
  one([](RecordBuilder &) {});
  one([](RecordBuilder &b) { b.putI4(0); }); // S19
  one([](RecordBuilder &) {});
  one([](RecordBuilder &b) { b.putCh80("old"); }); // S21
  one([](RecordBuilder &b) { b.putCh80("P1"); });  // S22
  one([](RecordBuilder &b) {
    b.putI4(7);
    b.putR8(2.5);
  });                                           // P1
  one([](RecordBuilder &b) { b.putI4(0); });    // P2
  one([](RecordBuilder &b) { b.putR8(-1.5); }); // P3
  one([](RecordBuilder &b) { b.putR8(0.25); }); // P5, P6
  one([](RecordBuilder &b) { b.putR8(0.5); });  // P7, P8
  return f.bytes;
}

TEST(ResultsReader, OlderFormsFollowTheirGates) {
  // Without a header: the counts come first, positions 36 on take their defaults.
  Load l = LoadFile(Scratch("old.out", SmallFile(false, 0, 0.0)));
  ASSERT_EQ(l.status, 0);
  EXPECT_EQ(l.points, 1);
  const ResultsTables &t = resultsTables();
  EXPECT_EQ(t.count(CountItem::reservedInt1), 1);
  EXPECT_EQ(t.count(CountItem::vectorLength2), 1);
  EXPECT_DOUBLE_EQ(t.real38, 1.0);
  EXPECT_EQ(t.circuitName, "old");
  EXPECT_DOUBLE_EQ(resOutputValue(1), -1.5);
  EXPECT_DOUBLE_EQ(resGroupADc(1), 0.25);
  // A 1997 file of version 8.5 passes no gate: no name lists, no version words, no terminations.
  l = LoadFile(Scratch("y1997.out", SmallFile(true, 1997, 8.5)));
  ASSERT_EQ(l.status, 0);
  EXPECT_EQ(l.points, 1);
  EXPECT_EQ(resVersionWord(1), 0);
  EXPECT_EQ(resWaveComplex(1), cplx(50.0, 0.0));
}

// The older forms written by testdata/gen_old_results.py: one output, one port, one point each.
TEST(ResultsReader, ReadsTheOlderFormsOfTheFixtureScript) {
  const fs::path dir = fs::path(kData).parent_path().parent_path() / "datamgr/results/testdata";
  for (const char *name : {"nohdr", "v70", "v75", "y1997_v85"}) {
    const Load l = LoadFile(dir / (std::string(name) + ".out"));
    ASSERT_EQ(l.status, 0) << name;
    EXPECT_EQ(l.points, 1) << name;
    const ResultsTables &t = resultsTables();
    EXPECT_EQ(t.circuitName, name);
    EXPECT_EQ(t.pointNumber, 7) << name;
    EXPECT_DOUBLE_EQ(t.pointValue, 2.5) << name;
    EXPECT_DOUBLE_EQ(resOutputValue(1), -1.5) << name;
    EXPECT_DOUBLE_EQ(resGroupADc(1), 0.25) << name;
    EXPECT_DOUBLE_EQ(resGroupBDc(1), 0.5) << name;
    EXPECT_EQ(resWaveComplex(1), cplx(50.0, 0.0)) << name;
    EXPECT_EQ(resVersionWord(1), 0) << name;
    const std::string n = name;
    if (n == "nohdr") {
      EXPECT_EQ(t.count(CountItem::reservedInt2), 1);
      EXPECT_DOUBLE_EQ(t.real38, 1.0);
    } else if (n == "v70") { // column c, entry k of the old tables: base + c + k/10
      EXPECT_DOUBLE_EQ(At<double>(t.oldSweep[0], 2, 1), 11.2);
      EXPECT_DOUBLE_EQ(At<double>(t.oldSweep[1], 0, 0), 20.0);
      EXPECT_DOUBLE_EQ(At<double>(t.oldSweep[2], 1, 1), 31.1);
    } else if (n == "v75") {
      EXPECT_EQ(t.sweepRows, 2);
      EXPECT_DOUBLE_EQ(At<double>(t.sweepVectors[1], 2), 6.0);
      EXPECT_DOUBLE_EQ(At<double>(t.sweepRowValues, 1), 0.2);
      EXPECT_EQ(At<int32_t>(t.sweepRowWords, 1), 2);
      EXPECT_DOUBLE_EQ(At<double>(t.sweepTable[0], 1, 0), 8.0);
      EXPECT_DOUBLE_EQ(At<double>(t.sweepTable[1], 0, 0), 9.0);
    }
  }
}

// Two tones, outputs of kinds 3 and 5, a pick list, noise powers and a packed 3-port noise matrix; its
// second point ends before its port records, where a file may end.
TEST(ResultsReader, ReadsTheRichFixture) {
  const fs::path dir = fs::path(kData).parent_path().parent_path() / "datamgr/results/testdata";
  const Load l = LoadFile(dir / "rich.out");
  ASSERT_EQ(l.status, 0);
  EXPECT_EQ(l.points, 1) << "the end of the file before a point's port records ends the points";
  const ResultsTables &t = resultsTables();
  // Kinds 3 and 5 read three values, output 1 one.
  EXPECT_DOUBLE_EQ(resOutputValue(1), -1.0);
  EXPECT_DOUBLE_EQ(At<double>(t.outputValues[2], 1), 0.7);
  EXPECT_DOUBLE_EQ(At<double>(t.outputValues[1], 2), 0.9);
  // The pick list (3, 1): the first value at position 3, the second at 1, position 2 untouched.
  EXPECT_DOUBLE_EQ(resPickedValue(3), 11.0);
  EXPECT_DOUBLE_EQ(resPickedValue(1), 12.0);
  EXPECT_DOUBLE_EQ(resPickedValue(2), 0.0);
  EXPECT_EQ(resPickEntry(1), 3);
  // Two tones: lines by their indices give their line-map entries.
  EXPECT_EQ(resLineOfHarmonics(2, -1, 0), 7);
  EXPECT_EQ(resLineOfHarmonics(0, 1, 0), 6);
  EXPECT_EQ(resLineOfHarmonics(1, 1, 0), -1);
  EXPECT_EQ(maximumHarmNo(), 2);
  std::array<int32_t, 3> h{9, 9, 9};
  GetLineHarmNo(h, 3);
  EXPECT_EQ(h, (std::array<int32_t, 3>{2, -1, 9}));
  EXPECT_EQ(resGroupBValue(3, 2), cplx(5, 2)); // quantity 6 of the file, line 2
  EXPECT_DOUBLE_EQ(At<double>(t.noisePowers[2], 2), 2.3);
  // The port records of point 1: the stored matrix and its packed Hermitian noise.
  EXPECT_EQ(resPortResultWord(0), 77);
  EXPECT_EQ(At<cplx>(t.portMatrices[0], 2, 1), cplx(2, 1));
  for (auto [r, c, v] :
       {std::tuple{0, 0, 1.0}, {2, 2, 3.0}, {1, 0, 0.4}, {0, 1, 0.4}, {2, 0, 0.5}, {2, 1, 0.6}, {1, 2, 0.6}})
    EXPECT_EQ(At<cplx>(t.noiseMatrices[0], r, c), cplx(v, 0.0)) << r << "," << c;
  // Names: the analysed circuit is its last port circuit; the instrument answers "vna".
  EXPECT_EQ(origPortCount("rich"), 3);
  EXPECT_EQ(origPortCount("X1.AMP"), 3);
  vnaBuffers().ports = 2;
  EXPECT_EQ(origPortCount("VNA"), 2);
  vnaBuffers().ports = 0;
}

TEST(ResultsReader, MissingFileAndNoName) {
  setResultsBase("");
  EXPECT_EQ(resultsOpen(), -1);
  setResultsBase((fs::path(::testing::TempDir()) / "no_such_results").string());
  EXPECT_NE(resultsOpen(), 0);
  setResultsBase(::testing::TempDir()); // a folder, not a file
  EXPECT_NE(resultsOpen(), 0);
}

} // namespace
} // namespace qjeng::dm
