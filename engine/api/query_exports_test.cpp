// Tests of the circuit-table queries, the circuit lists and the query exports.
#include "engine/core/services/circuit_queries.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msg/message_capture.h"
#include "common/msg/message_files.h"
#include "common/msgkeys.h"
#include "common/reader/line_reader.h"
#include "common/text/text.h"
#include "engine/api/standins/not_available.h"
#include "engine/api/tune_glue.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/instrument_data.h"
#include "engine/core/options/control_options.h"
#include "engine/core/options/nl_options.h"
#include "engine/core/services/api_state.h"
#include "engine/core/services/circuit_bridges.h"
#include "engine/core/testing/switches.h"
#include "engine/datamgr/instrument/testing/fake_vna_link.h"
#include "engine/linear/responses/response_lists.h"
#include "qjeng.h"

namespace {

using namespace qjeng;

// Drives the exported C functions and the services behind them against global state that each test
// sets up by hand: the circuit table, the input line, the run options, the instrument link and the
// error words. The QueryExports fixture restores a known table, an instrument that is off and
// cleared options before each of its tests. NetlistKindScan works on small files in a directory of
// its own, and the tuning tests check the messages they catch with a MessageCapture. Because the
// state outlives a test, those that change it further often put it back at their end.
void SetCircuits(const std::vector<std::pair<std::string, float>> &rows) {
  CircuitTable &t = circuitTable();
  t = CircuitTable{};
  for (const auto &[name, kind] : rows) {
    common::putPadded(name, t.names[static_cast<size_t>(t.count)]);
    t.kinds[static_cast<size_t>(t.count)] = kind;
    ++t.count;
  }
}

void SplitLine(const std::string &text) {
  common::inputLine().setText(text);
  int32_t count = common::kRdResplit;
  common::RdLine(common::kLineBufferUnit, count);
}

TEST(CircuitQueries, FindsTheCircuitNamedOnTheInputLine) {
  SetCircuits({{"FILT", 202}, {"AMP", 202}, {"LOAD", 201}});
  // The input is in lower case and the table in upper case; the look-up still answers row 2,
  // counted from 1, and leaves the counter of FILT at 0.
  SplitLine("amp ; c");
  EXPECT_EQ(FndCkt(1, 1), 2);
  EXPECT_EQ(circuitTable().refCount[1], 1);
  EXPECT_EQ(FndCkt(1, 1), 2);
  EXPECT_EQ(circuitTable().refCount[1], 2);
  EXPECT_EQ(circuitTable().refCount[0], 0);

  SplitLine("NONE");
  EXPECT_EQ(FndCkt(1, 1), 0);

  // A text field of 65 to 99 characters is never a circuit name.
  SplitLine(std::string(70, 'A'));
  EXPECT_EQ(common::fieldTable().kind(1), 70);
  EXPECT_EQ(FndCkt(1, 1), -1);
  SplitLine(std::string(64, 'A'));
  EXPECT_EQ(FndCkt(1, 1), 0);
}

} // namespace

namespace {

using namespace qjeng;

// Gives each test a two-port, a one-port and a circuit of kind 8, the three kinds that the lists
// and port counts tell apart.
class QueryExports : public ::testing::Test {
protected:
  void SetUp() override {
    SetCircuits({{"AMP", 202}, {"LOAD", 201}, {"TERM", 8}});
    // The link starts switched off, so a test sees the instrument only after it has written an
    // enabled configuration itself.
    link_.Write("VNAEnabled=0\n");
    // Ports and frequencies from an earlier test's instrument would otherwise still answer for
    // "vna".
    vnaBuffers() = VNABuffers{};
    apiState().vnaSelected = 0;
    // Drops option values that an earlier test applied, so the expected defaults hold in any test
    // order.
    ctrlClearValues();
  }
  qjeng::testing::FakeVnaLink link_;
};

TEST_F(QueryExports, ListsAndPortCounts) {
  // Kinds 201 and 202 are port circuits and stay in table order; TERM, of kind 8, appears only in
  // its own list.
  EXPECT_EQ(PortCktList().text, "AMP LOAD");
  EXPECT_EQ(PortCktList().count, 2);
  EXPECT_EQ(OnePortList().text, "LOAD");
  EXPECT_EQ(Kind8List().text, "TERM");
  EXPECT_EQ(Kind8List().count, 1);
  std::array<char, 260> name{};
  cGetPortCktName(name.data());
  EXPECT_STREQ(name.data(), "LOAD");

  // Letter case and trailing blanks do not matter, as "amp  " shows. A circuit that is in the
  // table but has no ports, TERM, gets the same -1 as the unknown XYZ.
  const std::pair<const char *, int> cases[] = {{"AMP", 2},  {"LOAD", 1},  {"TERM", -1},
                                                {"XYZ", -1}, {"amp  ", 2}, {"AMP", 2}};
  for (const auto &[circuit, ports] : cases)
    EXPECT_EQ(GetNumOfPorts(circuit), ports) << circuit;
  EXPECT_EQ(GetNumOfPorts(nullptr), -1);
  // The instrument answers for "vna" in any letter case; before any look-up it has no ports.
  EXPECT_EQ(GetNumOfPorts("VNA"), 0);

  // The index is the row in the whole table, counted from 1. TERM does have a row, but the port
  // circuit look-up refuses it because of its kind.
  EXPECT_EQ(cGetCktIndex("load"), 2);
  EXPECT_EQ(cGetPortCktIndex("TERM"), -1);
  // A termination may be a circuit of kind 8 or a one-port; the two-port AMP is refused with -1,
  // not 0.
  EXPECT_EQ(cIsRefTermCkt("TERM"), 1);
  EXPECT_EQ(cIsRefTermCkt("LOAD"), 1);
  EXPECT_EQ(cIsRefTermCkt("AMP"), -1);

  int32_t count = -5;
  std::array<char, 1024> list{};
  cGetOneportList(&count, list.data());
  EXPECT_EQ(count, 1);
  EXPECT_STREQ(list.data(), "LOAD");
  cGetKind8List(&count, list.data());
  EXPECT_STREQ(list.data(), "TERM");

  int hostCount = 0;
  cgetcktlist(&hostCount, list.data());
  EXPECT_EQ(hostCount, 2);
  EXPECT_STREQ(list.data(), "AMP LOAD");
  // With a null list the count must not be written either, so its old value of 7 stays.
  int untouched = 7;
  cgetcktlist(&untouched, nullptr);
  EXPECT_EQ(untouched, 7);
}

TEST_F(QueryExports, LongListsEndAtANameBoundaryAndKeepRoomForTheInstrument) {
  // Twenty names of 64 characters with blanks between them need 1,299 characters, more than the
  // buffer holds. With four kept back for the instrument, 15 whole names fit: 15 * 65 - 1 = 974
  // characters, and a sixteenth would need 1,039.
  std::vector<std::pair<std::string, float>> rows;
  for (int i = 0; i < 20; ++i)
    rows.push_back({std::string(63, static_cast<char>('A' + i)) + "Z", 202});
  SetCircuits(rows);
  link_.Write("VNAEnabled=1\nVNAPorts=2\nVNALib=" FAKE_VNA_LIBRARY "\n");
  // The 16 extra bytes past the host's buffer size keep their '#' unless the export writes too
  // far.
  std::vector<char> list(1024 + 16, '#');
  int count = 0;
  cgetcktlist(&count, list.data());
  const std::string text(list.data());
  EXPECT_LE(text.size(), 1023u);
  EXPECT_EQ(list[1024], '#') << "nothing written past 1,024 bytes";
  ASSERT_TRUE(text.ends_with(" VNA"));
  // Every delivered name is whole: 64 characters between blanks.
  const std::string names = text.substr(0, text.size() - 4);
  int whole = 0;
  // A step is one name and its blank. A text of whole names is one short of a multiple of 65, so
  // the loop ends after the last name, and a name that was cut would give a piece shorter than 64.
  for (size_t p = 0; p <= names.size(); p += 65) {
    EXPECT_EQ(names.substr(p, 64).size(), 64u);
    ++whole;
  }
  // The instrument counts as one entry of the list besides the circuits.
  EXPECT_EQ(count, whole + 1);
  EXPECT_EQ(GetNumOfPorts("vna"), 2);
}

TEST_F(QueryExports, HarmonicVectorTexts) {
  // A label before the bracket needs a vector of zeros with at most a single 1; a harmonic of 2 or
  // -1 leaves the bracket bare.
  const std::pair<std::vector<int32_t>, const char *> cases[] = {
      {{1, 0}, "f1 <H1+H0>"}, {{0, 0}, "DC <H0+H0>"}, {{1, -1}, "<H1-H1>"},     {{0, 0, 1}, "f3 <H0+H0+H1>"},
      {{0, 1}, "f2 <H0+H1>"}, {{1}, "f1 <H1>"},       {{2, 0, 0}, "<H2+H0+H0>"}};
  for (const auto &[vector, text] : cases) {
    // Sets what GetSourceHarmNo will deliver, so the source number 1 in the call below has no
    // circuit behind it.
    doubles::SetHarmonicVector(vector);
    EXPECT_STREQ(GetHarmNoString(1), text);
  }
  // The vector is global to the test program, so it is emptied for the tests that follow.
  doubles::SetHarmonicVector({});
}

TEST_F(QueryExports, OptionDefaultsAndHandOver) {
  NonlinearEngineOptions o{};
  GetDefaultNonlinearEngineOptions(&o);
  EXPECT_EQ(o.dcinit, 1);
  EXPECT_EQ(o.prevsol, 0);
  EXPECT_EQ(o.hreset, 1);
  EXPECT_FLOAT_EQ(o.hbtol, 1e-6f);
  EXPECT_EQ(o.maxiter, 400);
  EXPECT_FLOAT_EQ(o.cfnewt, 1.0f);
  EXPECT_EQ(o.verbose, 0);
  EXPECT_EQ(o.itqmin, 0);
  EXPECT_FLOAT_EQ(o.qnmax, 1000.0f);
  EXPECT_FLOAT_EQ(o.oscfstep, 0.02f);
  EXPECT_EQ(o.fswpnum, -1);
  // The whole table answers, the pivot settings and the step limit included.
  EXPECT_EQ(ctrlGetValue(3062), 100.0);
  EXPECT_EQ(ctrlGetValue(3063), 0.001);
  EXPECT_EQ(ctrlGetValue(kOptMaxNStep), 1001.0);
  EXPECT_EQ(ctrlGetValue(4711), 0.0);

  // Starting from the defaults and changing three fields shows both halves of the hand-over: the
  // three come back changed and hreset keeps its 1.
  NonlinearEngineOptions in = o;
  in.dcinit = 0; // off
  in.maxiter = 77;
  in.qnmax = 12.5f;
  ApplyNlOptions(&in);
  NonlinearEngineOptions back{};
  GetDefaultNonlinearEngineOptions(&back);
  EXPECT_EQ(back.dcinit, 0);
  EXPECT_EQ(back.maxiter, 77);
  EXPECT_FLOAT_EQ(back.qnmax, 12.5f);
  EXPECT_EQ(back.hreset, 1);
  ctrlClearValues();
  // A null record must be ignored without a crash.
  GetDefaultNonlinearEngineOptions(nullptr);
}

TEST_F(QueryExports, HistogramStampAndInstrumentFlag) {
  HistogramData h;
  // A pattern other than zero goes in first, so the zeros found afterwards can only come from the
  // export.
  std::memset(&h, 0x5a, sizeof h);
  EXPECT_EQ(GetHistogramData(3, &h), 0);
  const std::vector<unsigned char> zero(sizeof h, 0);
  // Comparing the raw bytes works, padding included, because the export clears the record as one
  // block of memory.
  EXPECT_EQ(std::memcmp(&h, zero.data(), sizeof h), 0);
  EXPECT_EQ(GetHistogramData(1, nullptr), 0);

  const auto now = static_cast<int64_t>(std::time(nullptr));
  const int32_t stamp = GetEngStamp();
  // The stamp is inverted back to seconds before the comparison. Two seconds are allowed because
  // the clock can tick between the two readings.
  EXPECT_NEAR(static_cast<double>(static_cast<uint32_t>(~stamp)), static_cast<double>(now), 2.0);

  // The instrument is still switched off here, so the request for 1 is answered with 0 and the
  // number of points keeps coming from the circuit.
  EXPECT_EQ(SetVNASelectedFlag(1), 0);
  EXPECT_EQ(GetNFreq(), NFreq());
  link_.Write("VNAEnabled=1\nVNAPorts=2\nVNALib=" FAKE_VNA_LIBRARY "\n");
  EXPECT_EQ(SetVNASelectedFlag(1), 1);
  EXPECT_EQ(GetNFreq(), 5); // the fake instrument's points
  std::array<float, 3> f{};
  // The array has room for three but only two are asked for, so a third value written by mistake
  // would show.
  int count = 2;
  GetFreqList(&count, f.data());
  EXPECT_EQ(f[1], 2e9f);
  EXPECT_EQ(f[2], 0.0f) << "only the count asked for";
  SetVNASelectedFlag(0);
}

// Writes netlists into a directory named after the process, so test programs running at the same
// time do not remove each other's files.
class NetlistKindScan : public ::testing::Test {
protected:
  std::string Write(const std::string &name, const std::string &text) {
    const std::filesystem::path p = dir_ / name;
    // Binary mode keeps the "\r\n" of a case as written. The unnamed stream closes at the end of
    // the statement, so the file is complete before it is scanned.
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("netkind_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(NetlistKindScan, VerdictsOfTheBlocksAndTheAnalysisType) {
  // The verdict is 1 for linear, 0 for nonlinear and -4 when no BLK block is found. NOUT, BIAS or
  // a HARM inside FREQ makes it 0, while a HARM after the END of FREQ does not count. An ANATYPE
  // comment decides without any blocks.
  const std::pair<std::string, int> cases[] = {
      {"BLK\nres 1 2 r=50\nEND\nFREQ\nstep 1e9 2e9 1e9\nEND\n", 1},
      {"BLK\nEND\nFREQ\nEND\nNOUT\nEND\n", 0},
      {"FREQ\nstep 1 2 1\nEND\n", -4},
      {"BLK\nEND\nFREQ\n1e9\nEND\nHARM 3\n", 1},
      {"* ANATYPE: NONLINEAR\n", 0},
      {"*   anatype:  linear  \nNBLK\n", 1},
      {"BLK;x\nFREQ\nEND\n", 1},
      {"BLK\nFREQ\nHARM 5\nEND\n", 0},
      {"blk\r\nfreq\r\nend\r\n", 1},
      {"BLK\n" + std::string(6000, 'x') + "\nFREQ\nEND\n", 1},
      {"BIAS 1\nBLK\nFREQ\nEND\n", 0},
      {"+BLK\nFREQ\nEND\n", -4},
  };
  int i = 0;
  for (const auto &[text, verdict] : cases)
    EXPECT_EQ(nLinearNetlist(Write("c" + std::to_string(i++) + ".ckt", text).c_str()), verdict) << text;
  // A file that cannot be found gives -1, while a path that exists but is a directory gives -2.
  EXPECT_EQ(nLinearNetlist((dir_ / "missing.ckt").c_str()), -1);
  EXPECT_EQ(nLinearNetlist(dir_.c_str()), -2);
  EXPECT_EQ(nLinearNetlist(nullptr), -1);
}

} // namespace

namespace {

using namespace qjeng;

// One buffer can serve for all five texts because no call here is expected to write to them; the
// '#' and the 9s show whether anything was written.
TEST(TuningGlue, TextsAreCheckedAndBuffersKeptUnlessTunable) {
  std::array<char, 65> keyword{};
  keyword.fill('#');
  std::array<int, 2> begin{9, 9};
  std::array<int, 2> end{9, 9};
  int line = 3;
  int column = 5;
  // Not tunable: the column pairs are written, the texts are not.
  EXPECT_EQ(IsTuneable("r=50", &line, &column, begin.data(), end.data(), keyword.data(), keyword.data(),
                       keyword.data(), keyword.data(), keyword.data()),
            0);
  EXPECT_EQ(begin, (std::array<int, 2>{0, 0}));
  EXPECT_EQ(end, (std::array<int, 2>{0, 0}));
  EXPECT_EQ(keyword[0], '#');

  const std::string tooLong(128, 'x');
  begin = {9, 9};
  common::MessageCapture capture;
  EXPECT_EQ(IsTuneable(tooLong.c_str(), &line, &column, begin.data(), end.data(), keyword.data(),
                       keyword.data(), keyword.data(), keyword.data(), keyword.data()),
            0);
  EXPECT_EQ(begin, (std::array<int, 2>{9, 9})) << "nothing written";
  // Ten characters from inside the message text are enough to recognise it, without its first
  // three or whatever follows.
  const std::string lead = common::errmsg_text(common::msgkey::kTextTooLong).substr(3, 10);
  EXPECT_TRUE(capture.contains(lead)) << capture.texts();
  EXPECT_EQ(
      IsTuneable(nullptr, &line, &column, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);

  capture.clear();
  // The limit lies between these two lengths: 64 characters are refused with a message, as a name
  // or as a value, and 63 are passed on.
  const std::string name63(63, 'n');
  const std::string name64(64, 'n');
  EXPECT_EQ(TuneDefineParam(&line, name64.c_str(), "1"), -1);
  EXPECT_TRUE(capture.contains(lead));
  capture.clear();
  EXPECT_EQ(TuneDefineParam(&line, "w", name64.c_str()), -1);
  EXPECT_TRUE(capture.contains(lead));
  capture.clear();
  // A name of 63 characters is taken whole: it reaches the tuning service, which finds no record
  // on the line (nothing is loaded).
  EXPECT_EQ(TuneDefineParam(&line, name63.c_str(), "1"), 10);
  EXPECT_FALSE(capture.contains(lead)) << capture.texts();
  EXPECT_EQ(TuneDefineParam(nullptr, "w", "1"), -1);
}

TEST(TuningGlue, TuneRunUsesTheCompiledCircuitWhenItIsCurrent) {
  common::MessageCapture capture;
  // State 2 means that the compiled circuit is current, so the run goes straight to the analysis;
  // state 0 further down makes it load the input first. Both runs end with -1, so the captured
  // names show which way was taken.
  circuit().circuitState = 2;
  EXPECT_EQ(TuneRun(), -1) << "the analysis is not built yet";
  EXPECT_FALSE(capture.contains(kInputName)) << "no load: " << capture.texts();
  EXPECT_TRUE(capture.contains(kLinearName));
  EXPECT_EQ(circuit().runMode, 2);
  capture.clear();
  circuit().circuitState = 0;
  EXPECT_EQ(TuneRun(), -1);
  EXPECT_TRUE(capture.contains(kInputName)) << capture.texts();
  // The failed runs leave their status in the global error words, which would otherwise reach the
  // next test.
  common::errorWords() = common::ErrorWords{};
}

} // namespace
