// qjeng as a host: "responses" lists what a user may ask for, and "trace" evaluates what the list
// offers. Every S-parameter of the linear examples that `trace --polar` prints equals what lindump,
// which reads the analysis inside the engine, prints for it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The program with the arguments, run in the directory: its standard output.
std::string RunTool(const std::string &program, const std::string &args, const fs::path &dir) {
  const std::string cmd = "cd '" + dir.string() + "' && '" + program + "' " + args + " 2>/dev/null";
  std::string out;
  FILE *p = ::popen(cmd.c_str(), "r");
  if (p == nullptr)
    return out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
    out.append(buf, n);
  ::pclose(p);
  return out;
}

struct Polar {
  double mag = 0.0;
  double deg = 0.0;
};
// lindump's S-parameters: circuit (lower case) -> "Sij" -> one value per frequency.
using Table = std::map<std::string, std::map<std::string, std::vector<Polar>>>;

Table ReadLindump(const std::string &out) {
  Table t;
  std::istringstream in(out);
  std::string circuit;
  int ports = 0;
  for (std::string line; std::getline(in, line);) {
    std::istringstream f(line);
    if (line.rfind("sparams ", 0) == 0) {
      std::string word;
      f >> word >> circuit >> ports;
      for (char &c : circuit)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      continue;
    }
    if (line.empty() || line[0] == '#' || circuit.empty())
      continue;
    double freq = 0.0;
    f >> freq;
    for (int i = 1; i <= ports; ++i)
      for (int j = 1; j <= ports; ++j) {
        Polar v;
        f >> v.mag >> v.deg;
        t[circuit]["S" + std::to_string(i) + std::to_string(j)].push_back(v);
      }
  }
  return t;
}

// The points of a polar trace: magnitude and angle in degrees per frequency.
std::vector<Polar> ReadTrace(const std::string &out) {
  std::vector<Polar> points;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    std::istringstream f(line);
    double x = 0.0;
    Polar v;
    if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0])) || !(f >> x >> v.mag >> v.deg))
      continue;
    points.push_back(v);
  }
  return points;
}

class QjengResponses : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qjeng_responses_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    for (const char *name : {"tpad.ckt", "rc_lowpass.ckt", "quarter_wave.ckt"})
      fs::copy_file(fs::path(EXAMPLES) / name, dir_ / name);
    fs::copy(fs::path(EXAMPLES) / "data", dir_ / "data", fs::copy_options::recursive);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(QjengResponses, ListsThePadsDomainCircuitsAndNames) {
  const std::string out = RunTool(QJENG_HOST, "responses tpad.ckt", dir_);
  EXPECT_NE(out.find("domains: Frequency\n"), std::string::npos) << out;
  EXPECT_NE(out.find("circuits: tpad amp\n"), std::string::npos) << out;
  EXPECT_NE(out.find("refterms:"), std::string::npos) << out;
  EXPECT_NE(out.find("responses tpad Frequency: S11 S12 S21 S22 Y11"), std::string::npos) << out;
  const std::string one = RunTool(QJENG_HOST, "responses tpad.ckt tpad --max-port 1", dir_);
  EXPECT_NE(one.find("responses tpad Frequency: S11 Y11 Z11 FMIN"), std::string::npos) << one;
  EXPECT_EQ(one.find("responses amp"), std::string::npos) << one;
  EXPECT_NE(one.find(" YOUT DATA\n"), std::string::npos) << one;
}

// --term sets the termination of the requests that follow: the matched pad between 75 ohm ports
// sees Zin = 10 + 120 || 85 ohms, so S11 = (Zin - 75) / (Zin + 75).
TEST_F(QjengResponses, TermSetsTheDefaultTermination) {
  const double zin = 10.0 + 120.0 * 85.0 / 205.0;
  const std::string out = RunTool(QJENG_HOST, "trace --term 75,0 --first tpad.ckt freq 'S11;ckt=tpad'", dir_);
  double re = NAN;
  double im = NAN;
  double radius = NAN;
  const size_t at = out.find("first:");
  ASSERT_NE(at, std::string::npos) << out;
  ASSERT_EQ(std::sscanf(out.substr(at).c_str(), "first: %lf %lf %lf", &re, &im, &radius), 3) << out;
  EXPECT_NEAR(re, (zin - 75.0) / (zin + 75.0), 1e-6);
  EXPECT_NEAR(im, 0.0, 1e-9);
  EXPECT_EQ(RunTool(QJENG_HOST, "trace --term 75,x tpad.ckt freq S11", dir_).find("first:"),
            std::string::npos);
}

// The lists of a one-tone diode result written by the results writer: no sweep, so the network
// function; the diode offers its input characteristic alone.
TEST_F(QjengResponses, ListsOfNonlinearResults) {
  const fs::path results = fs::path(SOURCE_DIR) / "engine/report/testdata/OneTone.out";
  fs::copy_file(results, dir_ / "OneTone.out");
  const std::string out = RunTool(QJENG_HOST, "responses --results OneTone.out", dir_);
  EXPECT_NE(out.find("domains: Time Spectral Network Function\n"), std::string::npos) << out;
  EXPECT_NE(out.find("running variables: 0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("devices: D1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("characteristics D1: Input\n"), std::string::npos) << out;
  // The port, the diode's junction voltage and current, its one state; DATA last.
  EXPECT_NE(out.find("time responses: V1 Vac(D1) I1 Ia(D1) PO1 POac(D1) A1 B1 SV1(D1) DATA\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("spectrum responses: V1 "), std::string::npos) << out;

  // A node's spectrum on two waveforms: --ports 1 leaves the second port's names out.
  fs::copy_file(fs::path(SOURCE_DIR) / "engine/datamgr/results/testdata/amp_spectrum.out",
                dir_ / "amp_spectrum.out");
  const std::string one = RunTool(QJENG_HOST, "responses --results amp_spectrum.out --ports 1", dir_);
  EXPECT_NE(one.find("time responses: V1 V(out) I1 I(out) PO1 A1 B1 DATA\n"), std::string::npos) << one;
}

// The sweep responses of a swept source at port 1 on H1 up to harmonic order 1, the sweep
// specification of each domain (the swept powers 1, 2 and 4 mW), and the options' refusals.
TEST_F(QjengResponses, SweepListsOfNonlinearResults) {
  fs::copy_file(fs::path(SOURCE_DIR) / "engine/datamgr/results/testdata/amp_sweep.out",
                dir_ / "amp_sweep.out");
  const std::string out =
      RunTool(QJENG_HOST, "responses --results amp_sweep.out --harmonics 1 --circuit amp", dir_);
  EXPECT_NE(out.find("sweep responses: TG21<H1,H1> VG(21<H1,H1>) PA21<H1,H1> RL1<H1> GC11<H1,H1> GC21<H1,H1> "
                     "SP1<H0> SP1<H1> "),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(" B2<H0> B2<H1> DATA\n"), std::string::npos) << out;
  EXPECT_NE(
      out.find("sweep spec Sweep names: P1<H1>\nsweep spec Sweep first values: ALL 0.001 0.002 0.004\n"),
      std::string::npos)
      << out;
  const std::string dc =
      RunTool(QJENG_HOST, "responses --results amp_sweep.out --harmonics 0 --ports 1", dir_);
  EXPECT_NE(dc.find("sweep responses: SP1<H0> EF1<H0> FO<H0> PO1<H0> V1<H0> I1<H0> A1<H0> B1<H0> DATA\n"),
            std::string::npos)
      << dc;
  for (const char *bad : {"--harmonics x", "--circuit", "--max-port 2"})
    EXPECT_EQ(
        RunTool(QJENG_HOST, std::string("responses --results amp_sweep.out ") + bad, dir_).find("domains:"),
        std::string::npos)
        << bad;
}

// A one-tone diode rectifier run by trace --nonlinear: the results its run left beside the circuit
// hold the diode voltage of the closed-form truth on lines 0 to 5, both as the diode's own voltage
// and as the voltage of the port across it, and their lists name the port.
TEST_F(QjengResponses, NonlinearTraceReadsTheResultsOfItsRun) {
  fs::copy_file(fs::path(EXAMPLES) / "hb" / "diode_rect.ckt", dir_ / "diode_rect.ckt");
  for (const char *expr : {"'Vac(D1)'", "V1"}) {
    const std::string out =
        RunTool(QJENG_HOST,
                std::string("--opt hbtol=1e-10 trace --nonlinear 5 diode_rect.ckt spectrum ") + expr, dir_);
    ASSERT_NE(out.find("result: 10\n"), std::string::npos) << out;
    std::vector<std::pair<double, double>> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
      double f = 0.0, re = 0.0, im = 0.0;
      if (std::sscanf(line.c_str(), "%lf %lf %lf", &f, &re, &im) == 3)
        lines.emplace_back(re, im);
    }
    ASSERT_EQ(lines.size(), 16u) << out;
    std::ifstream truth(fs::path(SOURCE_DIR) / "tools/hbdump/testdata/hb_truth.csv");
    int compared = 0;
    for (std::string row; std::getline(truth, row);) {
      int k = 0;
      double re = 0.0, im = 0.0;
      if (std::sscanf(row.c_str(), "diode_rect,v,%d,%lf,%lf", &k, &re, &im) != 3 || k > 15)
        continue;
      EXPECT_NEAR(lines[static_cast<size_t>(k)].first, re, 1e-4) << expr << " " << k;
      EXPECT_NEAR(lines[static_cast<size_t>(k)].second, im, 1e-4) << expr << " " << k;
      ++compared;
    }
    EXPECT_GE(compared, 6) << expr;
  }
  const std::string lists = RunTool(QJENG_HOST, "responses --results diode_rect.ckt", dir_);
  EXPECT_NE(lists.find("time responses: V1 "), std::string::npos) << lists;
  EXPECT_NE(lists.find("spectrum responses: V1 "), std::string::npos) << lists;
  EXPECT_NE(lists.find("construction D1 Input: quantity \"Vac(D1)\" parameter \"Ia(D1)\""), std::string::npos)
      << lists;
  EXPECT_EQ(RunTool(QJENG_HOST, "trace --nonlinear x diode_rect.ckt spectrum V1", dir_).find("result:"),
            std::string::npos);
}

// A figure that is zero prints as 0, never as "-0" (a figure below zero): behind a series capacitor
// port 2 carries no direct current, so its power at 0 Hz, -(V I), is exactly zero in the traces of
// the spectrum and in every output that resdump reads from the results file.
TEST_F(QjengResponses, AZeroFigurePrintsWithoutASign) {
  std::ofstream(dir_ / "blocked.ckt")
      << "blk\n  res 1 2 r=50\n  diod 2 0 name=d1 is=1e-14 n=1\n"
         "  cap 2 3 c=10pf\n  lp: 2por 1 3\nend\nfreq\n  harm 3\n  1ghz\nend\n"
         "nexc\n  p1 <h1> 0 dbm\nend\nnout\n  po2<h0>\n  po2<h1>\nend\n";
  for (const char *response : {"PO2", "I2"}) {
    const std::string out =
        RunTool(QJENG_HOST, std::string("trace --nonlinear 5 blocked.ckt spectrum ") + response, dir_);
    ASSERT_NE(out.find("result: 10\n"), std::string::npos) << out;
    const size_t dc = out.find("\n0 ");
    ASSERT_NE(dc, std::string::npos) << out;
    const std::string line = out.substr(dc + 1, out.find('\n', dc + 1) - dc - 1);
    EXPECT_TRUE(line == "0 0" || line == "0 0 0") << response << ": " << line;
  }
  const std::string dump = RunTool(RESDUMP, "blocked.out", dir_);
  ASSERT_NE(dump.find("  output 1 "), std::string::npos) << dump;
  EXPECT_EQ(dump.find(" -0\n"), std::string::npos) << dump;
  EXPECT_EQ(dump.find(" -0 "), std::string::npos) << dump;
}

// After a noise run of the common-emitter stage (its drive swept over two points), the noise powers
// that the sweep list offers are marked as not computed, and each of them, alone and inside an
// expression, traces as the undefined value 4e+36 at every point (never 0 W), with the one warning
// that the engine does not compute noise powers and exit status 0. The noise figure beside them
// keeps its number.
TEST_F(QjengResponses, NoisePowersAreNeverFigures) {
  std::ifstream in(fs::path(EXAMPLES) / "hb" / "ce_amp_noise.ckt");
  std::stringstream text;
  text << in.rdbuf();
  std::string circuit = text.str();
  const std::string drive = "P1 <H1+H0> -20 DBM";
  ASSERT_NE(circuit.find(drive), std::string::npos);
  circuit.replace(circuit.find(drive), drive.size(), "P1 <H1+H0> STEP -30 -20 10 DBM");
  std::ofstream(dir_ / "ce.ckt") << circuit;
  ASSERT_NE(RunTool(QJENG_HOST, "nonlinear ce.ckt 6", dir_).find("result: 10"), std::string::npos);

  const std::string lists = RunTool(QJENG_HOST, "responses --results ce.out", dir_);
  const auto line = [&lists](const std::string &label) {
    const size_t at = lists.find(label + ":");
    return at == std::string::npos ? std::string() : lists.substr(at, lists.find('\n', at) - at);
  };
  const std::string sweep = line("sweep responses"), marked = line("not computed");
  ASSERT_FALSE(marked.empty()) << lists;
  EXPECT_NE(marked.find("(this engine does not compute noise powers: trace gives 4e+36)"), std::string::npos);
  // The marked names: every sweep response of a noise-power key, and nothing else.
  std::vector<std::string> names;
  std::istringstream words(sweep.substr(sweep.find(':') + 1));
  for (std::string w; words >> w;)
    for (const char *key : {"NPWR", "NPLIN", "NPSRC", "NPDEV", "NPKT"})
      if (w.rfind(key, 0) == 0)
        names.push_back(w);
  ASSERT_EQ(names.size(), 5u) << sweep;
  for (const std::string &name : names)
    EXPECT_NE(marked.find(" " + name), std::string::npos) << name << "\n" << marked;

  std::vector<std::string> exprs = names;
  exprs.push_back("DB(" + names.front() + ")");
  exprs.push_back(names.back() + "*2+1");
  for (const std::string &expr : exprs) {
    SCOPED_TRACE(expr);
    const std::string cmd = "cd '" + dir_.string() + "' && '" + QJENG_HOST +
                            "' trace --results ce.out 'P1<H1+H0>' '" + expr + "' 2>&1; echo \"exit $?\"";
    std::string out;
    if (FILE *p = ::popen(cmd.c_str(), "r")) {
      char buf[4096];
      for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
      ::pclose(p);
    }
    EXPECT_NE(out.find("exit 0"), std::string::npos) << out;
    int points = 0, warnings = 0;
    std::istringstream lines(out);
    for (std::string l; std::getline(lines, l);) {
      double x = 0.0, y = 0.0;
      if (std::sscanf(l.c_str(), "%lf %lf", &x, &y) == 2 && l.rfind("trace", 0) != 0) {
        EXPECT_EQ(y, 4e36) << l;
        ++points;
      }
      if (l.find("Warning: ") == 0 &&
          l.find("this engine does not compute noise powers") != std::string::npos)
        ++warnings;
    }
    EXPECT_EQ(points, 2) << out;
    EXPECT_EQ(warnings, 1) << out;
  }
  const size_t at = sweep.find(" NF21<");
  ASSERT_NE(at, std::string::npos) << sweep;
  const std::string nfName = sweep.substr(at + 1, sweep.find(' ', at + 1) - at - 1);
  const std::string nf = RunTool(QJENG_HOST, "trace --results ce.out 'P1<H1+H0>' '" + nfName + "'", dir_);
  int figures = 0;
  std::istringstream nfLines(nf);
  for (std::string l; std::getline(nfLines, l);) {
    double x = 0.0, y = 0.0;
    if (std::sscanf(l.c_str(), "%lf %lf", &x, &y) == 2 && l.rfind("trace", 0) != 0 && y > 0.0 && y < 100.0)
      ++figures;
  }
  EXPECT_EQ(figures, 2) << nf;
}

// Magnitudes to 1e-5 beyond lindump's six printed decimals, angles (where the magnitude is above
// 1e-6) to 1e-5 beyond its two.
TEST_F(QjengResponses, PolarTracesEqualLindump) {
  int compared = 0;
  for (const char *file : {"tpad.ckt", "rc_lowpass.ckt", "quarter_wave.ckt"}) {
    const Table table = ReadLindump(RunTool(LINDUMP, file, dir_));
    ASSERT_FALSE(table.empty()) << file;
    for (const auto &[circuit, params] : table)
      for (const char *s : {"S11", "S12", "S21", "S22"}) {
        SCOPED_TRACE(std::string(file) + " " + circuit + " " + s);
        const auto it = params.find(s);
        ASSERT_NE(it, params.end());
        const std::vector<Polar> trace = ReadTrace(
            RunTool(QJENG_HOST,
                    "trace --polar " + std::string(file) + " freq '" + s + ";ckt=" + circuit + "'", dir_));
        ASSERT_EQ(trace.size(), it->second.size());
        for (size_t k = 0; k < trace.size(); ++k) {
          EXPECT_NEAR(trace[k].mag, it->second[k].mag, 5e-7 + 1e-5);
          if (trace[k].mag > 1e-6) {
            const double d = std::remainder(trace[k].deg - it->second[k].deg, 360.0);
            EXPECT_NEAR(d, 0.0, 5e-3 + 1e-5);
          }
          ++compared;
        }
      }
  }
  EXPECT_GT(compared, 40);
}

// The noise figure of 60 ohms in series between 50-ohm ports at the ambient 298 K, referred to the
// linear road's 298 K: F = 1 + 60/50 = 2.2 (3.4242 dB), at every frequency. NF and DB(NF) through
// trace, with the default termination or a given one, equal the s6 table's NF and the closed form.
TEST_F(QjengResponses, NoiseFigureTracesEqualTheS6Table) {
  std::ofstream(dir_ / "ser.ckt") << "blk\nres 1 2 r=60\nser: 2por 1 2\nend\nfreq\nstep 1ghz 3ghz 1ghz\nend\n"
                                     "out\npri ser s6\nend\n";
  const double F = 2.2, nfDb = 10.0 * std::log10(F);
  // The s6 table: frequency, FMIN, NF, RN, the optimum source.
  std::vector<double> table;
  std::istringstream in(RunTool(QJENG_HOST, "linear ser.ckt", dir_));
  for (std::string line; std::getline(in, line);) {
    std::istringstream f(line);
    double ghz = 0.0, fmin = 0.0, nf = 0.0, rn = 0.0, mag = 0.0, deg = 0.0;
    if (f >> ghz >> fmin >> nf >> rn >> mag >> deg)
      table.push_back(nf);
  }
  ASSERT_EQ(table.size(), 3u);
  for (double nf : table)
    EXPECT_NEAR(nf, nfDb, 5e-5);
  const struct {
    const char *args;
    bool db;
  } runs[] = {{"trace ser.ckt freq 'NF;ckt=ser'", false},
              {"trace ser.ckt freq 'DB(NF;ckt=ser)'", true},
              {"trace ser.ckt freq 'DB(NF;ckt=ser;z1=50)'", true},
              {"trace --term 50 ser.ckt freq 'DB(NF;ckt=ser)'", true}};
  for (const auto &r : runs) {
    SCOPED_TRACE(r.args);
    const std::string out = RunTool(QJENG_HOST, r.args, dir_);
    EXPECT_NE(out.find("points 3"), std::string::npos) << out;
    std::vector<double> values;
    std::istringstream t(out);
    for (std::string line; std::getline(t, line);) {
      std::istringstream f(line);
      double x = 0.0, y = 0.0;
      if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0])) && (f >> x >> y))
        values.push_back(y);
    }
    ASSERT_EQ(values.size(), table.size()) << out;
    for (size_t k = 0; k < values.size(); ++k) {
      EXPECT_NEAR(values[k], r.db ? table[k] : std::pow(10.0, table[k] / 10.0), 1e-4);
      EXPECT_NEAR(values[k], r.db ? nfDb : F, 1e-6);
    }
  }
}

} // namespace
