// The feature scan: the linear marker comment, continuation lines, the CTRL section, the model
// and element words, and files that cannot be read.
#include "engine/input/feature_scan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace qjeng {
namespace {

namespace fs = std::filesystem;

int32_t ScanText(const std::string &text, int32_t *status = nullptr) {
  const fs::path p = fs::temp_directory_path() / ("feature_scan_" + std::to_string(::getpid()) + ".ckt");
  std::ofstream(p) << text;
  int32_t found = -5;
  int32_t st = -5;
  ScanCktFeatures(p.string(), found, st);
  fs::remove(p);
  if (status != nullptr)
    *status = st;
  return found;
}

TEST(FeatureScan, FilesAndSections) {
  struct Case {
    std::string text;
    int32_t found;
  };
  const Case cases[] = {
      {"* ANATYPE: LINEAR\nFET 1 2 3 VTO=-1\n", 0},
      {"* a model\nFET 1 2 3 VT0=-1\n", 0},
      {"FET 1 2 3 VT0=1\n\n+ VTO=-1\n", 1},
      {"CTRL\nSHOWDC\nEND\n", 1},
      {"SHOWDC\n", 0},
      {"CTRL\nEND\nSHOWDC 1\n", 0},
      {"CTRL ; control\nITER = 5\nEND\n", 1},
      {"CTRL\nMAXITER = 5\nANADER = 1\nEND\n", 0},
      {"DCANALYSIS 1\n", 1},
      {"*DCANALYSIS 1\n", 0},
      {"res 1 2 r={5}\n", 1},
      {"FET 1 2 3 ; VTO in a comment\n", 0},
      {std::string("FET 1 2 3 ") + std::string(200, 'x') + " LAMBDA=0.1\n", 1}, // past column 120
  };
  for (const Case &c : cases) {
    int32_t status = -1;
    EXPECT_EQ(ScanText(c.text, &status), c.found) << c.text;
    EXPECT_EQ(status, 0);
  }
  int32_t found = -1;
  int32_t status = -1;
  ScanCktFeatures("/nonexistent/none.ckt", found, status);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(status, 1);
  ScanCktFeatures(fs::temp_directory_path().string(), found, status);
  EXPECT_EQ(status, 1);
}

TEST(FeatureScan, LinesOfEachKind) {
  struct Case {
    std::string line;
    bool control;
    bool found;
  };
  const Case cases[] = {
      {"MUI 1 2 3 4 NC=2", false, true},
      {"MUI 1 2 3 4 K=2", false, false},
      {"BIP 1 2 3 MODEL=NPN", false, true},
      {"BIP 1 2 3 TJ=300", false, false},
      {".MODEL q1 BIP FC=1", false, true},
      {"MODEL q1 NPN 1 TEMP=2", false, true},
      {"MODEL q1 NPN 1 TJ=2", false, false},
      {"DIOD 1 2 MODEL = NDIO", false, true},
      {"DIOD 1 2 CTO=1", false, true},
      {".MODEL d1 D RO=1", false, true},
      {"DIOD 1 2 R0=1", false, false},
      {"FET 1 2 3 MODEL=CURT", false, true},
      {"FET 1 2 3 KAPPA=1", false, true},
      {"FET 1 2 3 KAPA=1", false, false},
      {"LD 1 2 GAMMA=1", false, true},
      {"IPRB 1 2 R=1", false, true},
      {"VPRB 1 2", false, false},
      {"ANA = 1", true, true},
      {"ANADER = 1", true, false},
      {"DCANA 1", true, true},
      {"ITERATIONS 5", true, true},
      {"ANA = 1", false, false},
      {"FET 1 2 3 " + std::string(600, 'a') + std::string(" ") + std::string(600 * 2, ' ') + " VTO=1", false,
       true},
  };
  for (const Case &c : cases) {
    int32_t found = 0;
    ScanCktLine(c.line, c.control, found);
    EXPECT_EQ(found, c.found ? -1 : 0) << c.line;
  }
  // More tokens than any fixed table would hold.
  std::string many = "FET";
  for (int i = 0; i < 800; ++i)
    many += " x=1";
  many += " VTO=2";
  int32_t found = 0;
  ScanCktLine(many, false, found);
  EXPECT_EQ(found, -1);
}

} // namespace
} // namespace qjeng
