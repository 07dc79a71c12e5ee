// libvantor.so loaded the way its callers load it: exactly six exports, settings from the
// registry stand-in, and register/cycle/disable sequences against the simulated bus, whose
// transcript the library appends to a log file.
#include "common/numeric/constants.h"
#include "vantor.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr double kTau = 0.25e-9;

struct Exports {
  int (*RegisterNwa)(const char *, int);
  GetVNANopProc GetVNANop;
  GetVNADataProc GetVNAData;
  int (*SetStartCycle)(int);
  int (*DisableNwa)();
  int (*SetFrequency)(int, int, int, int, int);
};

std::string nwaText(const std::string &name, const std::string &alias, const std::string &transfer) {
  std::string t = name +
                  "\nRD_ID\t\"OUTPIDEN;\"\nSET_FREQ_FLAG\t\"SET\"\nSET_CHAN\t\"CHAN%d;\"\tCH\n"
                  "RD_START_FREQ\t\"STAR;OUTPACTI;\"\nRD_STOP_FREQ\t\"STOP;OUTPACTI;\"\n"
                  "RD_NOP\t\"POIN;OUTPACTI;\"\nRD_SPAR_STREAM\t\"" +
                  transfer + "\"\n";
  if (transfer == "BYTE")
    t += "RD_S11_SPAR\t\"S11;OUTPDATA;\"\nRD_S12_SPAR\t\"S12;OUTPDATA;\"\nRD_S21_SPAR\t\"S21;OUTPDATA;\"\n"
         "RD_S22_SPAR\t\"S22;OUTPDATA;\"\n";
  else
    t += "SET_SENSE1\t\"S11;\"\nSET_SENSE2\t\"S21;\"\nSET_SENSE3\t\"S12;\"\nSET_SENSE4\t\"S22;\"\n"
         "RD_FORMAT\t\"FORM4;\"\nRD_S11_SPAR\t\"OUTPFORM;\"\n";
  return t + "RD_ALIASES\t\"" + alias + "\"\nRD_INST_ID\t\"8510;\"\nend\n";
}

class VantorExports : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    std::string pattern = (fs::temp_directory_path() / "vantor-exports-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    fs::create_directories(dir_ / "home");
    fs::create_directories(dir_ / "defs");
    write("registry.ini",
          "[Software\\Korvane\\Orvane QE\\8.5\\Directories]\nHome Dir=" + (dir_ / "home").string() + "\n");
    write("sim.ini", "[device 16]\nkind = nwa\nid = HP8510B\ndut = through 0.25e-9\n"
                     "[device 17]\nkind = nwa\nid = HP8510B\ndut = through 0.25e-9\n"
                     "[device 18]\nkind = nwa\nid = HP8510B\ntimeout_on = S21\n"
                     "[device 19]\nkind = nwa\nid = HP8510B\ndut = pad 6\npoints = 201\n"
                     "[device 20]\nkind = nwa\nid = HP8510B\npoints = 1\n"
                     "[device 21]\nkind = nwa\nid = HP8510C\ndut = through 0.25e-9\n");
    ::setenv("ORVANE_REGISTRY", (dir_ / "registry.ini").c_str(), 1);
    ::setenv("VANTOR_GPIB", ("sim:" + (dir_ / "sim.ini").string()).c_str(), 1);
    ::setenv("VANTOR_GPIB_LOG", (dir_ / "bus.log").c_str(), 1);
    setDataFile((dir_ / "defs").string());
    writeDefinitions("");
    lib_ = ::dlopen(VANTOR_LIB, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib_, nullptr) << ::dlerror();
    x_.RegisterNwa = reinterpret_cast<int (*)(const char *, int)>(::dlsym(lib_, "RegisterNwa"));
    x_.GetVNANop = reinterpret_cast<GetVNANopProc>(::dlsym(lib_, "GetVNANop"));
    x_.GetVNAData = reinterpret_cast<GetVNADataProc>(::dlsym(lib_, "GetVNAData"));
    x_.SetStartCycle = reinterpret_cast<int (*)(int)>(::dlsym(lib_, "SetStartCycle"));
    x_.DisableNwa = reinterpret_cast<int (*)()>(::dlsym(lib_, "DisableNwa"));
    x_.SetFrequency = reinterpret_cast<int (*)(int, int, int, int, int)>(::dlsym(lib_, "SetFrequency"));
  }
  static void TearDownTestSuite() {
    if (lib_ != nullptr && x_.DisableNwa != nullptr)
      x_.DisableNwa();
    if (lib_ != nullptr)
      ::dlclose(lib_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  void SetUp() override {
    ASSERT_NE(x_.DisableNwa, nullptr);
    x_.DisableNwa();
    setDataFile((dir_ / "defs").string());
    writeDefinitions("");
  }

  static void write(const std::string &name, const std::string &text) {
    std::ofstream out(dir_ / name, std::ios::trunc);
    out << text;
  }
  static void setDataFile(const std::string &value) {
    write("home/ORVT85.INI", "[VNASettings]\nDataFile=" + value + "\n");
  }
  static void writeDefinitions(const std::string &extra) {
    write("defs/vantor.dat", "NWA\n" + nwaText("HP8510B", "nwa;", "BYTE") +
                                 nwaText("HP8510C", "stream;", "STREAM") + extra + "end\n");
  }
  // The transcript lines written since the last call.
  static std::vector<std::string> newLines() {
    std::ifstream in(dir_ / "bus.log");
    std::vector<std::string> lines;
    std::size_t n = 0;
    for (std::string line; std::getline(in, line); ++n)
      if (n >= seen_)
        lines.push_back(line);
    seen_ = n;
    return lines;
  }
  static int count(const std::vector<std::string> &lines, const std::string &part) {
    int c = 0;
    for (const auto &l : lines)
      c += l.find(part) != std::string::npos ? 1 : 0;
    return c;
  }
  struct Arrays {
    std::vector<float> f, re, im;
    Arrays(int points, int ports)
        : f(static_cast<std::size_t>(points), -7.0f),
          re(static_cast<std::size_t>(points * ports * ports), -7.0f), im(re) {}
  };
  int data(int points, int ports, Arrays &a) {
    return x_.GetVNAData(points, ports, a.f.data(), a.re.data(), a.im.data());
  }

  static inline fs::path dir_;
  static inline void *lib_ = nullptr;
  static inline Exports x_{};
  static inline std::size_t seen_ = 0;
};

TEST_F(VantorExports, ExportsExactlyTheSix) {
  const std::string cmd = std::string("nm -D --defined-only --format=just-symbols ") + VANTOR_LIB;
  std::FILE *pipe = ::popen(cmd.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> exported;
  for (char symbol[512]; std::fgets(symbol, sizeof symbol, pipe) != nullptr;)
    exported.insert(std::string(symbol, std::strcspn(symbol, "\n")));
  ::pclose(pipe);
  EXPECT_EQ(exported, (std::set<std::string>{"RegisterNwa", "GetVNANop", "GetVNAData", "SetStartCycle",
                                             "DisableNwa", "SetFrequency"}));
}

TEST_F(VantorExports, CallsInAnyOrder) {
  Arrays a(5, 2);
  EXPECT_EQ(x_.DisableNwa(), 1);
  EXPECT_EQ(x_.DisableNwa(), 1);
  EXPECT_EQ(x_.GetVNANop(), -1);
  EXPECT_EQ(data(5, 2, a), -1);
  EXPECT_EQ(x_.SetStartCycle(7), 1);
  EXPECT_EQ(x_.SetFrequency(1, 2, 3, 4, 5), 0);
  EXPECT_EQ(x_.RegisterNwa(nullptr, 16), 0);
  EXPECT_EQ(x_.RegisterNwa("", 16), 0);
  EXPECT_EQ(x_.RegisterNwa("nwa", 31), 0);
  EXPECT_EQ(x_.RegisterNwa("nwa", -1), 0);
  EXPECT_EQ(x_.RegisterNwa("nwa", 16), 1);
  EXPECT_EQ(x_.GetVNANop(), 5);
  EXPECT_EQ(x_.GetVNAData(5, 2, nullptr, a.re.data(), a.im.data()), -1);
  EXPECT_EQ(x_.GetVNAData(5, 2, a.f.data(), nullptr, a.im.data()), -1);
  EXPECT_EQ(data(0, 1, a), -1);
  EXPECT_EQ(data(5, 3, a), -1);
  EXPECT_EQ(data(5, 0, a), -1);
  EXPECT_EQ(a.f[0], -7.0f);
  EXPECT_EQ(x_.DisableNwa(), 1);
  EXPECT_EQ(x_.GetVNANop(), -1);
  EXPECT_EQ(data(5, 2, a), -1);
}

TEST_F(VantorExports, EmptyDataFileIsTriedAgain) {
  setDataFile("");
  EXPECT_EQ(x_.RegisterNwa("nwa", 16), 0);
  setDataFile(std::string(260, 'd'));
  EXPECT_EQ(x_.RegisterNwa("nwa", 16), 0) << "a DataFile over 259 characters counts as absent";
  setDataFile((dir_ / "defs").string());
  EXPECT_EQ(x_.RegisterNwa("nwa", 16), 1);
}

// The definition file is VANTOR.DAT, else the one file whose name differs from it in letter case
// alone: with two such files (and no VANTOR.DAT) neither is read, whatever the folder's order, and
// the notice names both.
TEST_F(VantorExports, ADefinitionFileFoundWithoutRegardToCaseIsTheOnlyOne) {
  const std::string defs = (dir_ / "defs" / "vantor.dat").string();
  fs::copy_file(defs, dir_ / "defs" / "VAntOr.dAt");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(x_.RegisterNwa("nwa", 16), 0);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("vantor: " + (dir_ / "defs").string() +
                      "/VANTOR.DAT is not there, and the names VAntOr.dAt and vantor.dat differ from it only "
                      "in letter case: none of them is read"),
            std::string::npos)
      << said;
  // The exact name is taken before either.
  x_.DisableNwa();
  fs::copy_file(defs, dir_ / "defs" / "VANTOR.DAT");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(x_.RegisterNwa("nwa", 16), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  x_.DisableNwa();
  fs::remove(dir_ / "defs" / "VAntOr.dAt");
  fs::remove(dir_ / "defs" / "VANTOR.DAT");
}

TEST_F(VantorExports, ReRegistering) {
  ASSERT_EQ(x_.RegisterNwa("nwa", 16), 1);
  newLines();
  EXPECT_EQ(x_.RegisterNwa("NWA", 16), 1);
  EXPECT_TRUE(newLines().empty());
  EXPECT_EQ(x_.RegisterNwa("nwa", 17), 1);
  const auto lines = newLines();
  ASSERT_GE(lines.size(), 3u);
  const std::string old = lines[0].substr(0, lines[0].find(' '));
  EXPECT_EQ(lines[0], old + " ibloc");
  EXPECT_EQ(lines[1], old + " ibonl 0");
  EXPECT_NE(lines[2].find("ibdev 17"), std::string::npos);
  // Definitions are read again after DisableNwa.
  x_.DisableNwa();
  writeDefinitions("HP8510B\nRD_ID\t\"OUTPIDEN;\"\nRD_ALIASES\t\"later;\"\nRD_INST_ID\t\"8510;\"\nend\n");
  EXPECT_EQ(x_.RegisterNwa("later", 16), 1);
}

TEST_F(VantorExports, OneMeasurementPerCycle) {
  ASSERT_EQ(x_.RegisterNwa("nwa", 16), 1);
  EXPECT_EQ(x_.SetStartCycle(1), 1);
  newLines();
  Arrays first(5, 2), second(5, 2);
  EXPECT_EQ(data(5, 2, first), 0);
  auto lines = newLines();
  EXPECT_EQ(count(lines, "OUTPDATA"), 4);
  EXPECT_EQ(count(lines, "ibrd"), 2 + 20);
  EXPECT_EQ(data(5, 2, second), 0);
  lines = newLines();
  EXPECT_EQ(count(lines, "OUTPDATA"), 0);
  EXPECT_EQ(count(lines, "CHAN1;"), 1);
  EXPECT_EQ(count(lines, "STAR;OUTPACTI;"), 1);
  EXPECT_EQ(count(lines, "STOP;OUTPACTI;"), 1);
  EXPECT_EQ(first.f, second.f);
  EXPECT_EQ(first.re, second.re);
  EXPECT_EQ(first.im, second.im);
  // A call with fewer points than the cached sweep writes nothing.
  Arrays fewer(4, 2);
  EXPECT_EQ(data(4, 2, fewer), -1);
  EXPECT_EQ(fewer.f[0], -7.0f);
  Arrays onePort(5, 1);
  EXPECT_EQ(data(5, 1, onePort), -1);
  EXPECT_EQ(onePort.re[0], -7.0f);
  // Too many points for a sweep record.
  Arrays big(402, 1);
  EXPECT_EQ(x_.SetStartCycle(1), 1);
  EXPECT_EQ(data(402, 1, big), -1);
  EXPECT_EQ(big.f[0], -7.0f);
}

TEST_F(VantorExports, CycleModeZeroReusesTheCache) {
  ASSERT_EQ(x_.RegisterNwa("nwa", 16), 1);
  EXPECT_EQ(x_.SetStartCycle(0), 1);
  newLines();
  Arrays a(5, 1), b(5, 1);
  EXPECT_EQ(data(5, 1, a), 0);
  EXPECT_EQ(count(newLines(), "OUTPDATA"), 1);
  EXPECT_EQ(data(5, 1, b), 0);
  EXPECT_EQ(count(newLines(), "OUTPDATA"), 0);
  EXPECT_EQ(a.re, b.re);
  EXPECT_EQ(x_.SetStartCycle(1), 1);
  EXPECT_EQ(data(5, 1, b), 0);
  EXPECT_EQ(count(newLines(), "OUTPDATA"), 1);
}

TEST_F(VantorExports, TwoHundredOnePointsOfTwoPorts) {
  ASSERT_EQ(x_.RegisterNwa("nwa", 19), 1);
  EXPECT_EQ(x_.GetVNANop(), 201);
  Arrays a(201, 2);
  ASSERT_EQ(data(201, 2, a), 0);
  EXPECT_EQ(a.re[0], 0.0f);
  EXPECT_NEAR(a.re[402], 0.501187f, 1e-6);
  EXPECT_NEAR(a.re[803], 0.0f, 1e-7);
  EXPECT_FLOAT_EQ(a.f[200], 2e9f);
}

TEST_F(VantorExports, OnePointLiesAtTheStart) {
  ASSERT_EQ(x_.RegisterNwa("nwa", 20), 1);
  Arrays a(1, 1);
  ASSERT_EQ(data(1, 1, a), 0);
  EXPECT_EQ(a.f[0], 1e9f);
}

TEST_F(VantorExports, FailedMeasurementIsRetried) {
  ASSERT_EQ(x_.RegisterNwa("nwa", 18), 1);
  Arrays a(5, 2);
  newLines();
  EXPECT_EQ(data(5, 2, a), -1);
  EXPECT_EQ(count(newLines(), "S11;OUTPDATA;"), 1);
  EXPECT_EQ(data(5, 2, a), -1);
  EXPECT_EQ(count(newLines(), "S11;OUTPDATA;"), 1) << "no cache: the next call measures again";
}

TEST_F(VantorExports, ClosedFormInBothTransfers) {
  Arrays byteForm(5, 2), streamForm(5, 2);
  ASSERT_EQ(x_.RegisterNwa("nwa", 16), 1);
  ASSERT_EQ(data(5, 2, byteForm), 0);
  ASSERT_EQ(x_.RegisterNwa("stream", 21), 1);
  ASSERT_EQ(data(5, 2, streamForm), 0);
  for (std::size_t i = 0; i < 5; ++i) {
    const double f = 1e9 + static_cast<double>(i) * 0.25e9;
    const std::complex<double> t = std::exp(std::complex<double>(0, -2 * common::kPi * f * kTau));
    for (std::size_t block = 0; block < 4; ++block) {
      const bool transmission = block == 1 || block == 2;
      const std::size_t k = block * 5 + i;
      EXPECT_NEAR(byteForm.re[k], transmission ? t.real() : 0.0, 1e-6);
      EXPECT_NEAR(byteForm.im[k], transmission ? t.imag() : 0.0, 1e-6);
    }
  }
  EXPECT_EQ(byteForm.re, streamForm.re);
  EXPECT_EQ(byteForm.im, streamForm.im);
  EXPECT_EQ(byteForm.f, streamForm.f);
}

} // namespace
