// Tests of the write-back of optimised values into the circuit text and the circuit file.
#include "engine/input/loader/upd_ckt.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/files/file_block.h"
#include "common/linebuf/line_buffer.h"
#include "common/msg/error_report.h"
#include "common/msg/message_capture.h"
#include "common/msg/message_files.h"
#include "common/msgkeys.h"
#include "common/reader/unit_suffixes.h"
#include "common/text/text.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/services/api_state.h"
#include "engine/core/services/run_names.h"

namespace {

namespace fs = std::filesystem;
using namespace qjeng;

std::string ReadFile(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// What the host's circuit-saved slot was told, and the file's text at that moment.
struct SavedNotice {
  int calls = 0;
  std::string name;
  std::string text;
};
SavedNotice gSaved;

// C linkage for the host callbacks; static keeps them to this file.
extern "C" {
static void RecordSaved(const char *name) {
  ++gSaved.calls;
  gSaved.name = name;
  gSaved.text = ReadFile(name);
}
}

class UpdateCircuit : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("updckt_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    gSaved = SavedNotice{};
    apiState().callbacks = EngineCallbacks{};
    apiState().callbacks.cktSaved = RecordSaved;
    circuit().AnalysisKind = kAnalysisLinear;
    circuit().nVars = 0;
    circuitTable() = CircuitTable{};
    common::errorWords() = common::ErrorWords{};
  }
  void TearDown() override {
    apiState().callbacks = EngineCallbacks{};
    fs::remove_all(dir_);
  }

  // The circuit text in the line buffer and on disk, and the optimised values of the variables.
  void Load(const std::vector<std::string> &lines, const std::vector<float> &values,
            const std::string &eol = "\n") {
    common::BufClr();
    std::string text;
    for (const std::string &l : lines) {
      common::BufPut(l);
      text += l + eol;
    }
    original_ = text;
    std::ofstream(dir_ / "opt.ckt", std::ios::binary) << text;
    common::FileBlk &fb = common::fileBlk();
    fb.directory = dir_.string() + "/";
    fb.workName = "opt.ckt";
    common::SetWrkExt("SET");
    common::SetWrkExt("var"); // a run may have renamed the work file meanwhile
    circuit().nVars = static_cast<int32_t>(values.size());
    for (size_t v = 0; v < values.size(); ++v) {
      const int32_t pos = 1000 + static_cast<int32_t>(v);
      varLocations().location[v] = static_cast<float>(pos);
      circuit().at(pos) = values[v];
    }
  }

  std::vector<std::string> FileLines() {
    std::vector<std::string> out;
    std::istringstream in(ReadFile(dir_ / "opt.ckt"));
    for (std::string l; std::getline(in, l);)
      out.push_back(l);
    return out;
  }

  fs::path dir_;
  std::string original_;
};

TEST_F(UpdateCircuit, MarkedValuesAreRewrittenInTheirUnits) {
  Load({"* optimised values", "BLK", "ind 1 2 l=?1nH 2nH 5nH?  ; the coil", "res 2 0 r=?10?", "; a note",
        "cap 2 3", "+ c=?0.5pF?", "  temp=?25cel?", "END"},
       {2.5e-9f, 12.3456789f, 0.72e-12f, 300.15f});
  UpdCkt();
  const std::vector<std::string> want{"* optimised values",
                                      "BLK",
                                      "ind 1 2 l=?1nH 2.5nH 5nH?  ; the coil",
                                      "res 2 0 r=?12.346?",
                                      "; a note",
                                      "cap 2 3",
                                      "+ c=?.72pF?",
                                      "  temp=?27cel?",
                                      "END"};
  EXPECT_EQ(FileLines(), want);
  EXPECT_EQ(gSaved.calls, 1);
  EXPECT_EQ(gSaved.name, (dir_ / "opt.ckt").string()) << "the circuit file's own name, not the work file's";
  EXPECT_EQ(gSaved.text, ReadFile(dir_ / "opt.ckt")) << "the file is rewritten before the host is told";
}

// A run export makes the circuit's directory current: a circuit named by a relative path in a
// subdirectory ("runs/opt.ckt") is rewritten in place, not in runs/runs/.
TEST_F(UpdateCircuit, ARelativeCircuitPathIsRewrittenInPlace) {
  fs::create_directories(dir_ / "runs");
  const fs::path before = fs::current_path();
  Load({"BLK", "res 1 0 r=?10?", "END"}, {20.0f});
  fs::rename(dir_ / "opt.ckt", dir_ / "runs" / "opt.ckt");
  common::fileBlk().directory = "runs/";
  ASSERT_TRUE(ChangeDirectory((dir_ / "runs").string()));
  UpdCkt();
  fs::current_path(before);
  EXPECT_FALSE(fs::exists(dir_ / "runs" / "runs")) << "the directory is not named twice";
  EXPECT_EQ(ReadFile(dir_ / "runs" / "opt.ckt"), "BLK\nres 1 0 r=?20?\nEND\n");
  EXPECT_EQ(gSaved.name, "opt.ckt");
}

// Names beside the circuit: an absolute run directory is put in front, a relative one is not.
TEST(BesideCircuit, OnlyAnAbsoluteDirectoryIsPutInFront) {
  common::FileBlk &fb = common::fileBlk();
  const std::string kept = fb.directory;
  fb.directory = "/data/runs/";
  EXPECT_EQ(BesideCircuit("x.ckt"), "/data/runs/x.ckt");
  EXPECT_EQ(BesideCircuit("/other/x.ckt"), "/other/x.ckt");
  fb.directory = "runs/";
  EXPECT_EQ(BesideCircuit("x.ckt"), "x.ckt");
  fb.directory = "C:\\runs\\";
  EXPECT_EQ(BesideCircuit("x.ckt"), "C:/runs/x.ckt");
  fb.directory.clear();
  EXPECT_EQ(BesideCircuit("data/amp.s2p"), "data/amp.s2p");
  fb.directory = kept;
}

TEST_F(UpdateCircuit, RewrittenFieldsReadBackAsTheOptimisedValues) {
  const std::vector<float> values{1.23456789e-9f, 47.1234f,  3.3e-6f,    0.0123456f,
                                  0.00123456f,    123456.7f, -0.0456789f};
  Load({"ind 1 2 l=?1.5nH?", "res 1 0 r=?50?", "cap 1 0 c=?1uF?", "tlin 1 2 z=50 e=?0.01?", "x 1 0 a=?1?",
        "x 1 0 b=?1?", "x 1 0 c=?1?"},
       values);
  UpdCkt();
  const std::vector<std::string> lines = FileLines();
  ASSERT_EQ(lines.size(), values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    const std::string &l = lines[i];
    const size_t b = l.find('?') + 1;
    const common::NumResult r = common::RdNum(l.substr(b, l.rfind('?') - b));
    ASSERT_NE(r.status, common::kNumNone) << l;
    EXPECT_NEAR(r.value / values[i], 1.0, 5e-5) << l;
  }
}

TEST_F(UpdateCircuit, LongLinesStayWholeAndNonlinearBlocksKeepTheirValues) {
  const std::string pad(360, 'x');
  const std::string longLine = "res 1 2 r=?50? name=" + pad + " note=end";
  ASSERT_GT(longLine.size(), 380u);
  Load({longLine, "nvar", "v1 ?1?", "end", "res 3 4 r=?7?"}, {75.0f, 8.0f});
  circuit().AnalysisKind = kAnalysisNonlinear;
  UpdCkt();
  const std::vector<std::string> lines = FileLines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "res 1 2 r=?75? name=" + pad + " note=end");
  EXPECT_EQ(lines[2], "v1 ?1?");
  EXPECT_EQ(lines[4], "res 3 4 r=?8?");
}

TEST_F(UpdateCircuit, NamedValuesOfVariablesAndLineEndsArePreserved) {
  Load({"WID: 10mil", "OTHER: 3", "", "res 1 2 r=?5?"}, {0.000508f, 9.0f}, "\r\n");
  CircuitTable &t = circuitTable();
  t.count = 2;
  common::putPadded("WID", t.names[0]);
  t.kinds[0] = 1;
  t.results[0] = 1000; // the word of the first variable
  common::putPadded("OTHER", t.names[1]);
  t.kinds[1] = 1;
  t.results[1] = 1500;
  ::chmod((dir_ / "opt.ckt").c_str(), 0640);
  UpdCkt();
  const std::string text = ReadFile(dir_ / "opt.ckt");
  EXPECT_EQ(text, "WID: 20mil\r\nOTHER: 3\r\n\r\nres 1 2 r=?508.e-6?\r\n");
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "opt.ckt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(UpdateCircuit, AFailedWriteLeavesTheFileAndTellsNobody) {
  Load({"res 1 2 r=?5?"}, {6.0f});
  // The circuit file is a link: the writer refuses it, and what it points to stays as it was.
  fs::rename(dir_ / "opt.ckt", dir_ / "real.ckt");
  fs::create_symlink(dir_ / "real.ckt", dir_ / "opt.ckt");
  common::MessageCapture capture;
  UpdCkt();
  EXPECT_EQ(ReadFile(dir_ / "real.ckt"), original_);
  EXPECT_EQ(gSaved.calls, 0);
  // The message names the file and says why it was not written.
  EXPECT_TRUE(capture.contains((dir_ / "opt.ckt").string() +
                               " could not be written (refusing to write through a "
                               "symbolic link"))
      << capture.texts();
}

TEST_F(UpdateCircuit, AReadOnlyDirectoryIsAFailedWrite) {
  if (::geteuid() == 0)
    GTEST_SKIP() << "permissions do not bind the superuser";
  Load({"res 1 2 r=?5?"}, {6.0f});
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  common::MessageCapture capture;
  UpdCkt();
  fs::permissions(dir_, fs::perms::owner_all);
  EXPECT_EQ(ReadFile(dir_ / "opt.ckt"), original_);
  EXPECT_EQ(gSaved.calls, 0);
}

} // namespace
