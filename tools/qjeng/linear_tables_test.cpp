// The S, SDB, Y and Z tables `qjeng linear` prints for an OUT block, for circuits of one to four
// ports: every entry of the matrix is headed and printed, and each equals the direct nodal solution
// of the network (its admittance matrix inverted, the ports' part of the impedance matrix taken).
#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/numeric/constants.h"
#include "common/testing/run_command.h"
#include "common/testing/scratch_dir.h"

namespace {

using common::reftest::RunCommand;
namespace fs = std::filesystem;
using Cd = std::complex<double>;
using Matrix = std::vector<std::vector<Cd>>;

using common::kPi;
constexpr double kZ0 = 50.0;
constexpr size_t kFieldWidth = 12; // of each printed field, the frequency's too

Matrix Inverse(Matrix a) {
  const size_t n = a.size();
  Matrix inv(n, std::vector<Cd>(n));
  for (size_t i = 0; i < n; ++i)
    inv[i][i] = 1.0;
  for (size_t c = 0; c < n; ++c) {
    size_t p = c;
    for (size_t r = c + 1; r < n; ++r)
      if (std::abs(a[r][c]) > std::abs(a[p][c]))
        p = r;
    std::swap(a[c], a[p]);
    std::swap(inv[c], inv[p]);
    const Cd d = a[c][c];
    for (size_t k = 0; k < n; ++k) {
      a[c][k] /= d;
      inv[c][k] /= d;
    }
    for (size_t r = 0; r < n; ++r)
      if (r != c) {
        const Cd f = a[r][c];
        for (size_t k = 0; k < n; ++k) {
          a[r][k] -= f * a[c][k];
          inv[r][k] -= f * inv[c][k];
        }
      }
  }
  return inv;
}

// The ladder of the circuit file at f hertz: 100 ohms from node 1 to ground, 10, 20 and 30 ohms
// between nodes 1-2, 2-3, 3-4, 40 ohms from node 4 to ground, 1 pF from node 2 to ground and
// 2 nH from node 3 to node 1.
Matrix NodalZ(double f) {
  Matrix y(4, std::vector<Cd>(4));
  const auto branch = [&y](size_t a, size_t b, Cd g) { // nodes from 1, 0 the ground
    if (a > 0)
      y[a - 1][a - 1] += g;
    if (b > 0)
      y[b - 1][b - 1] += g;
    if (a > 0 && b > 0) {
      y[a - 1][b - 1] -= g;
      y[b - 1][a - 1] -= g;
    }
  };
  const double w = 2.0 * kPi * f;
  branch(1, 0, 1.0 / 100.0);
  branch(1, 2, 1.0 / 10.0);
  branch(2, 3, 1.0 / 20.0);
  branch(3, 4, 1.0 / 30.0);
  branch(4, 0, 1.0 / 40.0);
  branch(2, 0, Cd(0.0, w * 1e-12));
  branch(3, 1, 1.0 / Cd(0.0, w * 2e-9));
  return Inverse(y);
}

// The matrices of a circuit whose ports are the given nodes.
struct Expected {
  Matrix s, y, z;
};
Expected Of(const std::vector<size_t> &nodes, double f) {
  const Matrix full = NodalZ(f);
  const size_t n = nodes.size();
  Expected e;
  e.z.assign(n, std::vector<Cd>(n));
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j)
      e.z[i][j] = full[nodes[i] - 1][nodes[j] - 1];
  e.y = Inverse(e.z);
  Matrix plus = e.z;
  for (size_t i = 0; i < n; ++i)
    plus[i][i] += kZ0;
  const Matrix q = Inverse(plus); // S = (Z - Z0)(Z + Z0)^-1 = I - 2 Z0 (Z + Z0)^-1
  e.s.assign(n, std::vector<Cd>(n));
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j)
      e.s[i][j] = (i == j ? 1.0 : 0.0) - 2.0 * kZ0 * q[i][j];
  return e;
}

// One printed table: its column heads ("S11 MAG", ...) and, per frequency, the values.
struct Table {
  std::vector<std::string> heads;
  std::vector<double> freqs;
  std::vector<std::vector<double>> rows;
};

bool Numeric(const std::string &line) {
  std::istringstream in(line);
  double v = 0.0;
  return static_cast<bool>(in >> v);
}

std::map<std::string, Table> Tables(const std::string &out) {
  std::map<std::string, Table> tables;
  std::istringstream in(out);
  Table *t = nullptr;
  bool inRows = false;
  for (std::string line; std::getline(in, line);) {
    const size_t c = line.find(" CIRCUIT: ");
    if (c != std::string::npos) {
      std::istringstream f(line.substr(c));
      std::string w, circuit, r, response;
      f >> w >> circuit >> r >> response;
      t = &tables[circuit + " " + response];
      inRows = false;
      continue;
    }
    if (t == nullptr || line.find_first_not_of(' ') == std::string::npos || line.rfind("result:", 0) == 0) {
      t = nullptr;
      continue;
    }
    std::istringstream f(line);
    if (!Numeric(line)) {
      for (std::string a, b; f >> a;)
        if (a != "FREQ" && a != "GHz" && f >> b)
          t->heads.push_back(a + " " + b);
      continue;
    }
    // A line starting at column 0 with a frequency opens a point; an indented one continues it.
    const bool opens = line.find_first_not_of(' ') < kFieldWidth;
    if (!inRows || opens) {
      double freq = 0.0;
      f >> freq;
      t->freqs.push_back(freq);
      t->rows.emplace_back();
      inRows = true;
    }
    for (double v = 0.0; f >> v;)
      t->rows.back().push_back(v);
  }
  return tables;
}

// Every head of an n-port's table of `name` in row order, with its expected value.
TEST(LinearTables, EveryEntryOfOneToFourPortsIsPrinted) {
  const fs::path dir = common::reftest::TestScratchDir("linear_tables");
  struct Circuit {
    const char *name;
    std::vector<size_t> nodes;
  };
  const std::vector<Circuit> circuits = {
      {"f1", {1}}, {"f2", {1, 4}}, {"f3", {1, 2, 3}}, {"f4", {1, 2, 3, 4}}};
  std::ofstream file(dir / "ladder.ckt");
  file << "blk\nres 1 0 r=100\nres 1 2 r=10\nres 2 3 r=20\nres 3 4 r=30\nres 4 0 r=40\ncap 2 0 c=1pf\n"
       << "ind 3 1 l=2nh\n";
  for (const Circuit &c : circuits) {
    file << c.name << ": " << c.nodes.size() << "por";
    for (size_t n : c.nodes)
      file << " " << n;
    file << "\n";
  }
  file << "end\nfreq\n1ghz\n3ghz\nend\nout\n";
  for (const Circuit &c : circuits)
    for (const char *r : {"s", "sdb", "y", "z"})
      file << "pri " << c.name << " " << r << "\n";
  file << "end\n";
  file.close();
  int status = 0;
  const std::string out = RunCommand(
      std::string(QJENG_HOST) + " linear '" + (dir / "ladder.ckt").string() + "' </dev/null 2>&1", status);
  ASSERT_EQ(status, 0) << out;
  const std::map<std::string, Table> tables = Tables(out);

  struct Form {
    const char *response, *letter, *first, *second;
  };
  const Form forms[] = {
      {"S", "S", "MAG", "ANG"}, {"SDB", "S", "DB", "ANG"}, {"Y", "Y", "RE", "IM"}, {"Z", "Z", "RE", "IM"}};
  for (const Circuit &c : circuits)
    for (const Form &form : forms) {
      const std::string key = std::string(c.name) + " " + form.response;
      SCOPED_TRACE(key);
      const auto it = tables.find(key);
      ASSERT_NE(it, tables.end()) << out;
      const Table &t = it->second;
      const size_t n = c.nodes.size();
      std::vector<std::string> heads;
      for (size_t i = 1; i <= n; ++i)
        for (size_t j = 1; j <= n; ++j) {
          const std::string label = form.letter + std::to_string(i) + std::to_string(j);
          heads.push_back(label + " " + form.first);
          heads.push_back(label + " " + form.second);
        }
      ASSERT_EQ(t.heads, heads) << out;
      ASSERT_EQ(t.freqs, (std::vector<double>{1.0, 3.0})) << out;
      for (size_t k = 0; k < t.freqs.size(); ++k) {
        ASSERT_EQ(t.rows[k].size(), 2 * n * n) << out;
        const Expected e = Of(c.nodes, t.freqs[k] * 1e9);
        const Matrix &m = form.letter[0] == 'S' ? e.s : form.letter[0] == 'Y' ? e.y : e.z;
        for (size_t i = 0; i < n; ++i)
          for (size_t j = 0; j < n; ++j) {
            const Cd want = m[i][j];
            const double a = t.rows[k][2 * (i * n + j)], b = t.rows[k][2 * (i * n + j) + 1];
            const std::string at = heads[2 * (i * n + j)] + " at " + std::to_string(t.freqs[k]) + " GHz";
            if (form.first == std::string("RE")) {
              EXPECT_NEAR(a, want.real(), 1e-4 * std::abs(want) + 1e-9) << at;
              EXPECT_NEAR(b, want.imag(), 1e-4 * std::abs(want) + 1e-9) << at;
              continue;
            }
            const double mag = form.first == std::string("DB") ? std::pow(10.0, a / 20.0) : a;
            EXPECT_NEAR(mag, std::abs(want), 1e-4 * std::abs(want)) << at;
            EXPECT_NEAR(std::remainder(b - std::arg(want) * 180.0 / kPi, 360.0), 0.0, 0.01) << at;
          }
      }
    }
}

} // namespace
