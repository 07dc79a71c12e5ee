// The reviz program: outputs of the example compared with hand-checked files and compiled,
// messages and exit codes of bad definitions, usage and unwritable places.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int exitCode = -1;
  std::string out;
  std::string err;
};

std::string readFile(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string quoted(const std::string &s) { return "'" + s + "'"; }

class RevizCli : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "reviz-cli-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  Outcome run(const std::string &args) {
    const fs::path errFile = dir_ / ".stderr";
    const std::string cmd = std::string(REVIZ_PATH) + " " + args + " 2>" + quoted(errFile.string());
    Outcome r;
    std::FILE *p = ::popen(cmd.c_str(), "r");
    if (p == nullptr)
      return r;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;)
      r.out.append(buffer, n);
    const int status = ::pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = readFile(errFile);
    fs::remove(errFile);
    return r;
  }
  static std::string example(const std::string &name) {
    return quoted(std::string(REVIZ_SOURCE_DIR) + "/examples/reviz/" + name);
  }
  std::size_t entries() const {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto &e : fs::recursive_directory_iterator(dir_))
      ++n;
    return n;
  }
  fs::path dir_;
};

TEST_F(RevizCli, ExampleMatchesTheCheckedOutputsAndCompiles) {
  const Outcome r = run("-d " + quoted(dir_.string()) + " " + example("fet.def") + " FET");
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "");
  const fs::path golden = fs::path(REVIZ_SOURCE_DIR) / "tools/reviz/testdata";
  EXPECT_EQ(readFile(dir_ / "FET.c"), readFile(golden / "FET.c"));
  EXPECT_EQ(readFile(dir_ / "incfile/FET.h"), readFile(golden / "FET.h"));
  EXPECT_EQ(readFile(dir_ / "incfile/FET.i"), readFile(golden / "FET.i"));

  std::ofstream(dir_ / "all.c") << readFile(fs::path(REVIZ_SOURCE_DIR) / "vantor/reviz/reviz_types.h")
                                << readFile(dir_ / "FET.c");
  const std::string cc = "cc -fsyntax-only -Wall -Werror -x c ";
  EXPECT_EQ(std::system((cc + quoted((dir_ / "all.c").string())).c_str()), 0);
  EXPECT_EQ(std::system((cc + quoted((dir_ / "incfile/FET.h").string())).c_str()), 0);
}

TEST_F(RevizCli, TableFileAndListing) {
  const Outcome r = run("-l -t " + quoted((dir_ / "tables.c").string()) + " -d " + quoted(dir_.string()) +
                        " " + example("fet.def") + " FET");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir_ / "tables.c"));
  EXPECT_FALSE(fs::exists(dir_ / "FET.c"));
  EXPECT_NE(
      r.out.find(
          "idss/ids\treal\tcurrent\tREQUIRED\t0.05\tVALUE\t[0, 1]\tnonlinear\t\"saturation current\"\n"),
      std::string::npos)
      << r.out;
}

TEST_F(RevizCli, BadDefinitionsWriteNothing) {
  const Outcome r = run("-d " + quoted(dir_.string()) + " " + example("bad.def") + " BAD");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  const std::string bad = std::string(REVIZ_SOURCE_DIR) + "/examples/reviz/bad.def";
  EXPECT_NE(r.err.find(bad + ":2: Error: Invalid parameter type: reel\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(bad + ":4: Error: No string values in KEYLIST string list\n"), std::string::npos);
  EXPECT_NE(r.err.find(bad + ":2: Error: Invalid parameter unit: volts\n"), std::string::npos);
  EXPECT_NE(r.err.find(bad + ":5: Error: Extra field ignored: extra\n"), std::string::npos);
  EXPECT_NE(r.err.find(bad + ":7: Error: Parameters of this type take no range: boolean\n"),
            std::string::npos);
  EXPECT_EQ(entries(), 0u);

  std::ofstream(dir_ / "stop.def") << "lot\treal\tnone\tOPTIONAL\t1\tON\t(0, 1)\t\"x\"\nend\n";
  const Outcome stop = run("-d " + quoted(dir_.string()) + " " + quoted((dir_ / "stop.def").string()) + " M");
  EXPECT_EQ(stop.exitCode, 1);
  const std::string front = (dir_ / "stop.def").string() + ":1: Error: ";
  EXPECT_EQ(stop.err, front + "lot is a reserve keyword, please use another keyword\n" + front +
                          "lot real none OPTIONAL 1 ON (0, 1) \"x\"\n" + front + "^\n");
  EXPECT_EQ(entries(), 1u);
}

// A definition that contradicts itself is refused at its line, as the parser refuses a bad field:
// nothing is written.
TEST_F(RevizCli, SelfContradictingDefinitionsWriteNothing) {
  struct Case {
    std::string line;
    std::string message;
    std::string at; // the field under the caret
  };
  const Case cases[] = {
      {"c\treal\tcapacitance\tOPTIONAL\t-100pF\tON\t[0, INF)\t\"x\"",
       "The default value lies outside the range", "-100pF"},
      {"n\tinteger\tnone\tOPTIONAL\t0\tON\t(0, 64]\t\"x\"", "The default value lies outside the range", "0"},
      {"r\treal\tnone\tOPTIONAL\t1\tON\t[1, -2]\t\"x\"", "The range holds no value", "[1"},
      {"r\treal\tnone\tOPTIONAL\t1\tON\t(inf, INF)\t\"x\"", "The range holds no value", "(inf"},
      {"r\treal\tnone\tOPTIONAL\t1\tON\t[1, 1)\t\"x\"", "The range holds no value", "[1"},
      {"b\tboolean\tnone\tOPTIONAL\t-65536\tOFF\t\"x\"", "A boolean default must be 0 or 1", "-65536"},
      {"h\thnum\tnone\tOPTIONAL\t3e9\tOFF\t\"x\"", "The default value is too large for an integer", "3e9"},
      {"i\tinteger\tnone\tOPTIONAL\t2.5\tON\t[0, 9]\t\"x\"", "An integer default must be a whole number: 2.5",
       "2.5"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    std::ofstream(dir_ / "self.def") << c.line << "\nend\n";
    const Outcome r = run("-d " + quoted(dir_.string()) + " " + quoted((dir_ / "self.def").string()) + " M");
    EXPECT_EQ(r.exitCode, 1);
    const std::string front = (dir_ / "self.def").string() + ":1: Error: ";
    std::string echo = c.line;
    std::replace(echo.begin(), echo.end(), '\t', ' ');
    EXPECT_EQ(r.err, front + c.message + "\n" + front + echo + "\n" + front +
                         std::string(c.line.find(c.at), ' ') + "^\nreviz: 1 error; nothing written\n");
    EXPECT_EQ(entries(), 1u);
  }
  // Two parameters keyed vds: the second is refused at its line.
  std::ofstream(dir_ / "self.def") << "vds\treal\tnone\tOPTIONAL\t1\tON\t(0, 1]\t\"x\"\n"
                                   << "vds\treal\tnone\tOPTIONAL\t1\tON\t(0, 1]\t\"y\"\nend\n";
  const Outcome twice =
      run("-d " + quoted(dir_.string()) + " " + quoted((dir_ / "self.def").string()) + " M");
  EXPECT_EQ(twice.exitCode, 1);
  EXPECT_NE(twice.err.find(":2: Error: The keyword is given to the parameter of line 1 already: vds\n"),
            std::string::npos)
      << twice.err;
  EXPECT_EQ(entries(), 1u);
  // Its bounds met exactly, a default within a closed range is taken.
  std::ofstream(dir_ / "self.def") << "r\treal\tnone\tOPTIONAL\t-2\tON\t[-2, -2]\t\"x\"\n"
                                   << "b\tboolean\tnone\tOPTIONAL\t1\tOFF\t\"x\"\nend\n";
  const Outcome r = run("-d " + quoted(dir_.string()) + " " + quoted((dir_ / "self.def").string()) + " M");
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

// 2,000 bad lines: ten messages of the kind, then one line saying how many more there were.
TEST_F(RevizCli, ManyBadLinesAreCountedNotPrinted) {
  const auto bad = [](int i) {
    return "x" + std::to_string(i) + "\treel\tnone\tOPTIONAL\t1\tON\t(0, 1]\t\"x\"";
  };
  {
    std::ofstream def(dir_ / "many.def");
    for (int i = 1; i <= 2000; ++i)
      def << bad(i) << "\n";
    def << "end\n";
  }
  const Outcome r = run("-d " + quoted(dir_.string()) + " " + quoted((dir_ / "many.def").string()) + " M");
  EXPECT_EQ(r.exitCode, 1);
  std::string want;
  for (int i = 1; i <= 10; ++i) {
    const std::string front = (dir_ / "many.def").string() + ":" + std::to_string(i) + ": Error: ";
    std::string echo = bad(i);
    std::replace(echo.begin(), echo.end(), '\t', ' ');
    want += front + "Invalid parameter type: reel\n" + front + echo + "\n" + front +
            std::string(echo.find("reel"), ' ') + "^\n";
  }
  want += "Not shown: 1990 more of the message 'Invalid parameter type: reel'\n"
          "reviz: 2000 errors; nothing written\n";
  EXPECT_EQ(r.err, want);
  EXPECT_EQ(entries(), 1u);
}

// Each refusal of a definition the tables cannot hold, at its line and field, through the program:
// a complex or matrix parameter, a realsp parameter without its range, a field after the
// description, and definitions that end without "end".
TEST_F(RevizCli, RefusalsNameTheirLineAndField) {
  struct Case {
    std::string line;
    std::string message;
    std::string at; // the field under the caret ("": the end of the line)
  };
  const Case cases[] = {
      {"z\tcomplex\tnone\tOPTIONAL\t1\tON\t\"z\"",
       "Parameters of this type cannot be written to the tables: complex", "complex"},
      {"m\tmatrix\tnone\tOPTIONAL\t1\tON\t\"m\"",
       "Parameters of this type cannot be written to the tables: matrix", "matrix"},
      {"s\trealsp\tnone\tOPTIONAL\t1\tON\t\"s\"", "Require range spec for REALSP parameters", "\"s\""},
      {"s\trealsp\tnone\tOPTIONAL\t1\tON", "Require range spec for REALSP parameters", ""},
      {"r\treal\tnone\tOPTIONAL\t1\tON\t\"r\"", "Require range spec for REAL,INTEGER and METAL parameters",
       "\"r\""},
      {"x\treal\tnone\tOPTIONAL\t1\tON\t(0, 2]\t\"x\"\tmore", "Extra field ignored: more", "more"},
  };
  const std::string good = "g\treal\tnone\tOPTIONAL\t1\tON\t(0, 2]\t\"g\"";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    std::ofstream(dir_ / "refused.def") << "* line 1 is a comment\n" << good << "\n" << c.line << "\nend\n";
    const Outcome r =
        run("-d " + quoted(dir_.string()) + " " + quoted((dir_ / "refused.def").string()) + " M");
    EXPECT_EQ(r.exitCode, 1);
    const std::string front = (dir_ / "refused.def").string() + ":3: Error: ";
    std::string echo = c.line;
    std::replace(echo.begin(), echo.end(), '\t', ' ');
    const std::size_t column = c.at.empty() ? c.line.size() : c.line.find(c.at);
    EXPECT_EQ(r.err, front + c.message + "\n" + front + echo + "\n" + front + std::string(column, ' ') +
                         "^\nreviz: 1 error; nothing written\n");
    EXPECT_EQ(entries(), 1u) << "nothing written";
  }
  std::ofstream(dir_ / "refused.def") << good << "\n* no end\n";
  const Outcome r = run("-d " + quoted(dir_.string()) + " " + quoted((dir_ / "refused.def").string()) + " M");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, (dir_ / "refused.def").string() +
                       ":2: Error: Unexpected EOF while parsing parameters: no line \"end\" closes them\n"
                       "reviz: 1 error; nothing written\n");
}

// Every real reaches the tables with the digits that read back to the same double: 1,050 random
// defaults and range bounds over 600 decades (written with 17 digits), integer parameters with
// bounds up to +-2147483647 (written as integers), in the structs, the range initialisers and the
// default table; the generated source compiles; and the listing read back gives the same tables.
TEST_F(RevizCli, RealsReachTheTablesWithAllTheirDigits) {
  std::mt19937_64 rng(185);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  std::uniform_int_distribution<int> exponent(-300, 300);
  const auto real = [&] {
    const double v = mantissa(rng) * std::pow(10.0, exponent(rng));
    return (rng() & 1) != 0 ? -v : v;
  };
  std::uniform_int_distribution<int> anyInt(std::numeric_limits<int>::min() + 1,
                                            std::numeric_limits<int>::max());
  const char *const realTypes[] = {"real", "realsp", "metal"};
  std::vector<std::array<double, 3>> records; // default, lower, upper
  std::vector<bool> integral;
  std::ostringstream def;
  def.precision(17);
  for (int i = 0; i < 350; ++i) {
    std::array<double, 3> v{};
    const bool isInt = i % 7 == 3;
    if (isInt) {
      v = {static_cast<double>(anyInt(rng)), static_cast<double>(anyInt(rng)),
           static_cast<double>(anyInt(rng))};
      if (i % 14 == 3) {
        v[1] = -2147483647.0;
        v[2] = 2147483647.0;
      }
    } else {
      v = {real(), real(), real()};
      if (i == 0)
        v = {std::numeric_limits<double>::max(), std::numeric_limits<double>::min(), -0.1};
    }
    std::sort(v.begin(), v.end());
    std::swap(v[0], v[1]); // default, lower, upper
    records.push_back(v);
    integral.push_back(isInt);
    def << "p" << i << "\t" << (isInt ? "integer" : realTypes[i % 3]) << "\tnone\tOPTIONAL\t" << v[0]
        << "\tON\t[" << v[1] << ", " << v[2] << "]\t\"p\"\n";
  }
  def << "end\n";
  std::ofstream(dir_ / "reals.def") << def.str();
  const Outcome r =
      run("-l -d " + quoted(dir_.string()) + " " + quoted((dir_ / "reals.def").string()) + " M");
  ASSERT_EQ(r.exitCode, 0) << r.err;

  // Read back: the range initialisers, each struct's default and the default table.
  const std::string tables = readFile(dir_ / "M.c");
  const std::regex range(R"(struct RangeSpec RangeM_(\d+) = \{0, 0, 0, 0, (\S+), 0, (\S+)\};)");
  const std::regex structDefault(R"(&RangeM_(\d+), (\S+)\n\};)");
  std::size_t ranges = 0, defaults = 0, compared = 0;
  for (auto m = std::sregex_iterator(tables.begin(), tables.end(), range); m != std::sregex_iterator(); ++m) {
    const std::size_t i = std::stoul((*m)[1]);
    ASSERT_LT(i, records.size());
    EXPECT_EQ(std::strtod((*m)[2].str().c_str(), nullptr), records[i][1]) << (*m)[0];
    EXPECT_EQ(std::strtod((*m)[3].str().c_str(), nullptr), records[i][2]) << (*m)[0];
    if (integral[i]) {
      EXPECT_EQ((*m)[2].str(), std::to_string(static_cast<long long>(records[i][1])));
      EXPECT_EQ((*m)[3].str(), std::to_string(static_cast<long long>(records[i][2])));
    }
    ++ranges;
  }
  for (auto m = std::sregex_iterator(tables.begin(), tables.end(), structDefault);
       m != std::sregex_iterator(); ++m) {
    const std::size_t i = std::stoul((*m)[1]);
    EXPECT_EQ(std::strtod((*m)[2].str().c_str(), nullptr), records[i][0]) << (*m)[0];
    ++defaults;
  }
  const std::size_t table = tables.find("double pParamDefaultM[] = {\n");
  ASSERT_NE(table, std::string::npos);
  std::istringstream values(tables.substr(table + 28, tables.find("};", table) - table - 28));
  for (std::string value; std::getline(values >> std::ws, value, ',');) {
    ASSERT_LT(compared, records.size());
    EXPECT_EQ(std::strtod(value.c_str(), nullptr), records[compared][0]) << value;
    ++compared;
  }
  EXPECT_EQ(ranges, records.size());
  EXPECT_EQ(defaults, records.size());
  EXPECT_EQ(compared, records.size());

  std::ofstream(dir_ / "all.c") << readFile(fs::path(REVIZ_SOURCE_DIR) / "vantor/reviz/reviz_types.h")
                                << tables;
  EXPECT_EQ(std::system(("cc -fsyntax-only -Wall -Werror -x c " + quoted((dir_ / "all.c").string())).c_str()),
            0);

  // The listing is the definitions again: read back, it gives the same tables.
  std::ofstream(dir_ / "listed.def") << r.out << "end\n";
  fs::create_directories(dir_ / "again");
  const Outcome again =
      run("-d " + quoted((dir_ / "again").string()) + " " + quoted((dir_ / "listed.def").string()) + " M");
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(readFile(dir_ / "again" / "M.c"), tables);
}

TEST_F(RevizCli, UsageAndMissingFiles) {
  for (const std::string args :
       {"", "only.def", "-x a.def M", "a.def 9M", "a.def M-1", "a.def \"\"", "a b c", "-d"}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(run(args).exitCode, 2);
  }
  const Outcome missing = run(quoted((dir_ / "none.def").string()) + " M");
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("none.def"), std::string::npos);
}

TEST_F(RevizCli, UnwritablePlacesLeaveNoPartialOutput) {
  std::ofstream(dir_ / "plain") << "x";
  Outcome r = run("-d " + quoted((dir_ / "plain").string()) + " " + example("fet.def") + " FET");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("Could not open file: "), std::string::npos);
  r = run("-d " + quoted(dir_.string()) + " -t " + quoted((dir_ / "no/such/dir/t.c").string()) + " " +
          example("fet.def") + " FET");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("Could not open file: "), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / "incfile"));
  EXPECT_EQ(entries(), 1u);
}

TEST_F(RevizCli, AnOutputDirectoryThatIsALinkIsRefused) {
  // o3/incfile points at another directory: nothing may be written through it.
  const fs::path elsewhere = dir_ / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(dir_ / "o3");
  fs::create_directory_symlink(elsewhere, dir_ / "o3" / "incfile");
  Outcome r = run("-d " + quoted((dir_ / "o3").string()) + " " + example("fet.def") + " FET");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("Output directory is a symbolic link: " + (dir_ / "o3" / "incfile").string()),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(fs::is_empty(elsewhere));
  EXPECT_FALSE(fs::exists(dir_ / "o3" / "FET.c")) << "all or nothing";
  // The directory the user names may itself be a link: the outputs go where it points.
  fs::remove(dir_ / "o3" / "incfile");
  fs::create_directory_symlink(elsewhere, dir_ / "named");
  r = run("-d " + quoted((dir_ / "named").string()) + " " + example("fet.def") + " FET");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::exists(elsewhere / "incfile" / "FET.h"));
}

} // namespace
