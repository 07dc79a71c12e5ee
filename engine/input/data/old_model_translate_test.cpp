// The old-model translator: the whole rename table, the CTRL section, the analysis line, repeats,
// comments and continuation lines, the backup and the failures that leave the file untouched.
#include "engine/input/data/old_model_translate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/input/feature_scan.h"

namespace qjeng {
namespace {

namespace fs = std::filesystem;

std::string Line(std::string_view line, bool control = false) {
  ModelKind kind = ModelKind::None;
  bool write = true;
  return OldModelLine(line, control, kind, write);
}

std::string Read(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(OldModelTranslate, RenameTable) {
  struct Case {
    std::string_view kind;
    std::string_view old;
    std::string_view now; // empty: removed with its "=" and value
  };
  const Case cases[] = {
      {"BIP", "TEMP", "TJ"},     {"BIP", "FC", "FCC"},     {"BIP", "IBMIN", "IBMN"},
      {"BIP", "IBMAX", "IBMX"},  {"BIP", "NPLOT", "NPLT"}, {"BIP", "ANA", ""},
      {"DIOD", "CDO", "CD0"},    {"DIOD", "RO", "R0"},     {"DIOD", "ALPHA", "ALFA"},
      {"DIOD", "GAMMA", "GAMA"}, {"DIOD", "ANA", ""},      {"FET", "VTO", "VT0"},
      {"FET", "LAMBDA", "LAMB"}, {"FET", "ALPHA", "ALFA"}, {"FET", "AO", "A0"},
      {"FET", "GAMMA", "GAMA"},  {"FET", "VDSO", "VDS0"},  {"FET", "CGSO", "CGS0"},
      {"FET", "FCGS", "MGS"},    {"FET", "CGDO", "CGD0"},  {"FET", "FCGD", "MGD"},
      {"FET", "ISGS", "IS"},     {"FET", "NGS", "N"},      {"FET", "RFGS", "RF"},
      {"FET", "RAGS", "R1"},     {"FET", "ISGD", "IB0"},   {"FET", "NGD", "NR"},
      {"FET", "VBGD", "VBD"},    {"FET", "TEMP", "TJ"},    {"FET", "VGMIN", "VGMN"},
      {"FET", "VGMAX", "VGMX"},  {"FET", "VDMIN", "VDMN"}, {"FET", "VDMAX", "VDMX"},
      {"FET", "NPLOT", "NPLT"},  {"FET", "VPO", "VP0"},    {"FET", "IGO", "IG0"},
      {"FET", "IBO", "IB0"},     {"FET", "R1O", "R10"},    {"FET", "C1O", "C10"},
      {"FET", "CFO", "CF0"},     {"FET", "DELTA", "DELT"}, {"FET", "LEVEL", "LVL"},
      {"FET", "CGBO", "CGB0"},   {"FET", "UO", "U0"},      {"FET", "UCRIT", "UCRT"},
      {"FET", "THETA", "THET"},  {"FET", "KAPPA", "KAPA"}, {"FET", "VBSO", "VBS0"},
      {"FET", "VBGS", ""},       {"FET", "GMGS", ""},      {"FET", "RFGD", ""},
      {"FET", "RAGD", ""},       {"FET", "GMGD", ""},      {"FET", "ANA", ""},
  };
  for (const Case &c : cases) {
    const std::string line = std::string(c.kind) + " 1 2 " + std::string(c.old) + " = 1.5 K = 2";
    const std::string want = c.now.empty()
                                 ? std::string(c.kind) + " 1 2 K = 2"
                                 : std::string(c.kind) + " 1 2 " + std::string(c.now) + " = 1.5 K = 2";
    EXPECT_EQ(Line(line), want) << line;
  }
  // Model names of FET lines go with their "MODEL =".
  EXPECT_EQ(Line("FET 1 2 3 MODEL = CURT VTO = 1"), "FET 1 2 3 VT0 = 1");
  EXPECT_EQ(Line("FET 1 2 3 MODEL = NMOS 2 K = 1"), "FET 1 2 3 K = 1");
}

TEST(OldModelTranslate, Lines) {
  struct Case {
    std::string_view line;
    bool control;
    std::string_view want;
  };
  const Case cases[] = {
      {"FET 1 2 3 VTO = -1.5 LAMBDA = 0.02", false, "FET 1 2 3 VT0 = -1.5 LAMB = 0.02"},
      {"ITER = 5", true, "MAXITER = 5"},
      {"ITER = x", true, "ITER = x"},
      {"ANA = 1", true, "ANADER = 1"},
      {"DCANA 2", true, "DCINIT 2"},
      {"DCANALYSIS 1 2", false, "*DCANALYSIS 1 2"},
      {"  DCANALYSIS 1", false, " *DCANALYSIS 1"},
      {"BIP 1 2 3 MODEL = NPN NPN BF = 100", false, "BIP 1 2 3 NPN BF = 100"},
      {"BIP 1 2 3 MODEL = X", false, "BIP 1 2 3 MODEL = X"},
      {"DIOD 1 2 CHIP CHIP IS = 1", false, "DIOD 1 2 CHIP IS = 1"},
      {".MODEL d1 D RO=2", false, ".MODEL d1 D R0 = 2"},
      {"LD 1 2 GAMMA=1", false, "LD 1 2 GAMA = 1"},
      {"IPRB 1 2 R=1 X=2", false, "IPRB 1 2 X = 2"},
      {"MUI 1 2 3 4 NC=2 K=1", false, "MUI 1 2 3 4 K = 1"},
      {"FET 1 2 3 VTO=1 ; the pinch-off", false, "FET 1 2 3 VT0 = 1 ; the pinch-off"},
      {"res 1 2   r=50", false, "res 1 2   r=50"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Line(c.line, c.control), c.want) << c.line;

  // A "+" line continues the kind of the line before it.
  ModelKind kind = ModelKind::None;
  bool write = true;
  OldModelLine("FET 1 2 3", false, kind, write);
  EXPECT_EQ(OldModelLine("+ VTO=-1", false, kind, write), "+ VT0 = -1");
}

class TranslateFile : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("old_model_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "a.b");
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(TranslateFile, BackupKeepsTheOriginalAndIsNeverReplaced) {
  const fs::path file = dir_ / "a.b" / "x.mdl";
  const std::string original = "* model\r\nCTRL\nSVTOL 1\nITER = 5\nEND\nFET 1 2 3 VTO = 1\n";
  std::ofstream(file, std::ios::binary) << original;
  int32_t status = -1;
  OldModelTranslate(file.string(), status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(OldModelBackupName(file.string()), (dir_ / "a.b" / "x.qj6").string());
  EXPECT_EQ(Read(dir_ / "a.b" / "x.qj6"), original);
  EXPECT_EQ(Read(file), "* model\nCTRL\nMAXITER = 5\nEND\nFET 1 2 3 VT0 = 1\n");
  int32_t found = -1;
  ScanCktFeatures(file.string(), found, status);
  EXPECT_EQ(found, 0);

  // A second translation leaves both files as they are.
  const std::string once = Read(file);
  OldModelTranslate(file.string(), status);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(Read(file), once);
  EXPECT_EQ(Read(dir_ / "a.b" / "x.qj6"), original);
}

TEST_F(TranslateFile, NamesAndFailures) {
  EXPECT_EQ(OldModelBackupName("model"), "model.qj6");
  EXPECT_EQ(OldModelBackupName("../x"), "../x.qj6");
  EXPECT_EQ(OldModelBackupName("a.b/x.mdl"), "a.b/x.qj6");
  int32_t status = -1;
  OldModelTranslate((dir_ / "missing").string(), status);
  EXPECT_EQ(status, 1);
  OldModelTranslate((dir_ / "a.b").string(), status);
  EXPECT_EQ(status, 1);
}

} // namespace
} // namespace qjeng
