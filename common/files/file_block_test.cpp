// Tests of the work-file extension rule and the shared file blocks.
#include "common/files/file_block.h"

#include <gtest/gtest.h>

namespace common {
namespace {

TEST(FileBlock, SetWrkExtRoundTrips) {
  struct Case {
    std::string_view circuit, withOut;
  };
  const Case cases[] = {
      {"amp.ckt", "amp.out"},         {"amp", "amp.out"},
      {"a.b.ckt", "a.b.out"},         {"amp.circ", "amp.out"},
      {"dir.x/amp", "dir.x/amp.out"}, {".hidden", ".hidden.out"},
  };
  for (const Case &c : cases) {
    fileBlk().workName = std::string(c.circuit);
    SetWrkExt("SET");
    EXPECT_EQ(fileBlk().workName, c.circuit);
    SetWrkExt("out");
    EXPECT_EQ(fileBlk().workName, c.withOut) << c.circuit;
    SetWrkExt("dsp");
    SetWrkExt("ORG");
    EXPECT_EQ(fileBlk().workName, c.circuit) << "ORG restores what SET saw";
  }
}

TEST(FileBlock, SetWrkExtCodesAndLimits) {
  fileBlk().workName = "EX10";
  SetWrkExt("var");
  EXPECT_EQ(fileBlk().workName, "EX10.var");
  SetWrkExt("oldish"); // only the first three characters count
  EXPECT_EQ(fileBlk().workName, "EX10.old");

  // A 258-character name never grows past 260, keeps its new extension and comes back whole.
  std::string longName(255, 'n');
  longName += ".ckt";
  ASSERT_EQ(longName.size(), 259u);
  fileBlk().workName = longName;
  SetWrkExt("SET");
  SetWrkExt("out");
  EXPECT_EQ(fileBlk().workName.size(), 259u);
  std::string longer(258, 'n');
  fileBlk().workName = longer;
  SetWrkExt("SET");
  SetWrkExt("out");
  EXPECT_LE(fileBlk().workName.size(), FileBlk::kMaxPathText);
  EXPECT_EQ(fileBlk().workName.substr(fileBlk().workName.size() - 4), ".out");
  SetWrkExt("ORG");
  EXPECT_EQ(fileBlk().workName, longer);

  EXPECT_EQ(WrkBaseName("a.b.ckt"), "a.b");
  EXPECT_EQ(WrkBaseName("  amp  "), "amp");
  fileBlk().workName = "EX10.DAT";
}

TEST(FileBlock, DefaultsAndLibMode) {
  EXPECT_EQ(IsLibMode(), 1);
  SetLibMode(0);
  EXPECT_EQ(IsLibMode(), 0);
  SetLibMode(1);
  EXPECT_EQ(cnstblk().auditUnit, 8);
  EXPECT_EQ(cnstblk().protocolFlag, 0);
  EXPECT_NEAR(cnstblk().degPerRad * cnstblk().radPerDeg, 1.0, 1e-15);
  EXPECT_NEAR(cnstblk().dbFactor * cnstblk().dbFactorInv, 1.0, 1e-15);
  EXPECT_EQ(fileBlk().noResultsFile, 0);
}

} // namespace
} // namespace common
