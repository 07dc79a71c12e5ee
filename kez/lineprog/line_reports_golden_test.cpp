// Golden reports of the line calculators of every medium: each
// deck of examples/kez/ runs through the command entry and its transcript (report text, result
// lines and messages, as the console front end prints them) must equal the committed
// <deck>.golden beside it. KEZ_UPDATE_GOLDEN=1 rewrites the golden files instead.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "kez/lineprog/calc_test_session.h"

namespace kez {
namespace {

std::filesystem::path examplesDir() {
  const char *root = std::getenv("ORV_SOURCE_DIR");
  return std::filesystem::path(root != nullptr ? root : ".") / "examples" / "kez";
}

std::string readFile(const std::filesystem::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class LineReportGolden : public ::testing::TestWithParam<std::string_view> {};

TEST_P(LineReportGolden, TranscriptMatches) {
  const std::filesystem::path deck = examplesDir() / (std::string(GetParam()) + ".txt");
  const std::filesystem::path golden = examplesDir() / (std::string(GetParam()) + ".golden");
  std::ifstream in(deck);
  ASSERT_TRUE(in) << deck;
  calctest::CalcSession session;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    session.feed(line);
  }
  const char *update = std::getenv("KEZ_UPDATE_GOLDEN");
  if (update != nullptr && std::string_view(update) == "1") {
    std::ofstream out(golden, std::ios::binary | std::ios::trunc);
    out << session.transcript();
    GTEST_SKIP() << "rewrote " << golden;
  }
  ASSERT_TRUE(std::filesystem::exists(golden)) << golden;
  EXPECT_EQ(session.transcript(), readFile(golden)) << deck;
}

INSTANTIATE_TEST_SUITE_P(
    Decks, LineReportGolden,
    ::testing::Values("microstrip_ana", "microstrip_sweep", "microstrip_magnetic_latched",
                      "microstrip_magnetic_demag", "microstrip_cpl", "microstrip_acpl", "microstrip_syn",
                      "microstrip_cpl_syn", "stripline_ana", "stripline_osl", "stripline_edge",
                      "stripline_bcl", "stripline_ocl", "stripline_syn", "stripline_osl_syn",
                      "stripline_edge_syn", "stripline_bcl_syn", "stripline_ocl_syn", "coax_ana", "coax_syn",
                      "twin_ana", "twin_syn", "ss_ana", "ss_syn", "ss_cpl", "ss_cpl_syn", "slot_ana",
                      "slot_syn", "cpw_ana", "cpw_syn", "gcpw_ana", "gcpw_syn", "isf_ana", "isf_syn",
                      "unf_ana", "unf_syn", "bif_ana", "bif_syn"),
    [](const ::testing::TestParamInfo<std::string_view> &info) { return std::string(info.param); });

} // namespace
} // namespace kez
