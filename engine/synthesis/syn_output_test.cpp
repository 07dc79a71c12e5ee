// The listing and the circuit-file writer of the synthesis: the blocks of standalone, input and
// output networks, the lengths of line elements, the parasitic comments and source block, the copy
// of the loaded circuit, the file question and the refusal of malformed networks.
#include "engine/synthesis/syn_output.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/files/file_block.h"
#include "common/fmt/edit_format.h"
#include "common/linebuf/line_buffer.h"
#include "common/msgkeys.h"
#include "common/text/text.h"
#include "engine/synthesis/syn_store.h"
#include "engine/synthesis/testing/dialogue_fixture.h"

namespace qjeng {
namespace {

namespace fs = std::filesystem;
namespace mk = common::msgkey;

class SynOutputTest : public testing::DialogueFixture {
protected:
  void SetUp() override {
    DialogueFixture::SetUp();
    dir_ = fs::path(::testing::TempDir()) / "syn_output";
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    SynRequest &r = synNet().request;
    r.F1 = 1.0f;
    r.F2 = 2.0f;
  }

  static void Save(const std::vector<SavedEntry> &entries) {
    SavedNetwork &s = synNet().saved;
    s = SavedNetwork{};
    std::copy(entries.begin(), entries.end(), s.entries.begin());
  }

  static void Key(std::string_view key) {
    std::array<char, 4> &k = synNet().request.ParasiticKey;
    k.fill(' ');
    std::copy(key.begin(), key.end(), k.begin());
  }

  std::string Path(const char *name) const { return (dir_ / name).string(); }

  // The records of a written file without their outer blanks.
  static std::vector<std::string> Records(const std::string &path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) {
      const size_t first = l.find_first_not_of(' ');
      lines.push_back(first == std::string::npos ? "" : std::string(common::trimmedRight(l.substr(first))));
    }
    return lines;
  }

  // Writes the saved network with SAVCKT into a fresh file and returns its records.
  std::vector<std::string> Written(std::string_view name, int32_t served, int32_t inputs, int32_t outputs) {
    SynCircuitFile file;
    const std::string path = Path("net.ckt");
    fs::remove(path);
    EXPECT_TRUE(file.Open(path));
    SAVCKT(file, served, name, inputs, outputs);
    file.Close();
    return Records(path);
  }

  fs::path dir_;
};

const std::vector<SavedEntry> kNetwork = {{kCodeRS, 50.0f, 0.0f},
                                          {kCodeCS, 1.2f, 0.0f},
                                          {kCodeLP, 3.3f, 0.0f},
                                          {kCodeOP, 60.0f, 300.0f},
                                          {kCodeRL, 75.0f, 0.0f}};

TEST_F(SynOutputTest, StandaloneNetworkIsACompleteCircuit) {
  Save(kNetwork);
  SynCircuitFile file;
  const std::string path = Path("a.ckt");
  ASSERT_TRUE(file.Open(path));
  EXPECT_EQ(common::cnstblk().circuitFileOpen, -1);
  SAVCKT(file, 0, "", 0, 0); // the standalone form closes the file
  EXPECT_FALSE(file.isOpen());
  EXPECT_EQ(common::cnstblk().circuitFileOpen, 0);
  const std::vector<std::string> want = {"BLK",
                                         "CAP   1   2 C=   1.2000PF",
                                         "IND   2   0 L=   3.3000NH",
                                         "ost   2   0  Z=  60.0000OH  E=   18.3007  F=      2.0000GHZ",
                                         "a: 2POR 1   2",
                                         "END",
                                         "FREQ",
                                         "STEP     1.00GHZ       2.00GHZ   0.100GHZ",
                                         "END",
                                         "OUT",
                                         "PRI a    R1=  50.000 R2=  75.000  S",
                                         "END"};
  EXPECT_EQ(Records(path), want);
  // Element lines are records as WrtUnit writes them: a blank, then 78 columns.
  std::ifstream in(path);
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first.size(), 79u);
}

TEST_F(SynOutputTest, InputNetworkIsWrittenFromItsLoadEnd) {
  Save({{kCodeRS, 50.0f, 0.0f}, {kCodeCS, 1.2f, 0.0f}, {kCodeLS, 2.0f, 0.0f}, {kCodeRL, 75.0f, 0.0f}});
  Key("cs");
  synNet().request.ParasiticFinalValue = 0.5f;
  const std::vector<std::string> want = {"BLK",
                                         "IND   1   2 L=   2.0000NH",
                                         "CAP   2   3 C=   1.2000PF",
                                         "*  RS =   50.000",
                                         "*  CAP  SE   C =   0.50000 pF(PARASITIC)",
                                         "*  RL =   75.000",
                                         "imN1:  2POR 1   3",
                                         "END"};
  EXPECT_EQ(Written("im", 1, 1, 0), want);
  // An output network goes from entry 1; a two-digit count takes one blank less.
  const std::vector<std::string> out = Written("om", 10, 0, 10);
  ASSERT_EQ(out.size(), 8u);
  EXPECT_EQ(out[1], "CAP   1   2 C=   1.2000PF");
  EXPECT_EQ(out[6], "omN10: 2POR 1   3");
  // Counts past 99 keep every digit.
  EXPECT_EQ(Written("om", 100, 0, 100)[6], "omN100: 2POR 1   3");
}

TEST_F(SynOutputTest, LineLengthsAtTheUpperEdgeOrAtF1WhenItIsInfinite) {
  Save({{kCodeRS, 50.0f, 0.0f},
        {kCodeUE, 50.0f, 1000.0f},
        {kCodeOS, 40.0f, 500.0f},
        {kCodeSP, 70.0f, 250.0f},
        {kCodeTRF, 1.5f, 0.0f},
        {kCodeRL, 75.0f, 0.0f}});
  // 0.0305011 degrees per GHz and mil: a mil (25.4 µm) against a wavelength of c / 1 GHz.
  const double degPerGhzMil = 360.0 * 25.4e-6 / (299792458.0 / 1e9);
  for (float f2 : {2.0f, 1000.0f}) {
    synNet().request.F2 = f2;
    const double f = f2 >= 900.0f ? 1.0 : 2.0;
    const std::vector<std::string> lines = Written("om", 1, 0, 1);
    ASSERT_GE(lines.size(), 5u);
    const std::vector<std::pair<double, std::string>> elements = {
        {1000.0, lines[1]}, {500.0, lines[2]}, {250.0, lines[3]}};
    for (const auto &[mils, line] : elements) {
      const size_t at = line.find("E=");
      ASSERT_NE(at, std::string::npos) << line;
      EXPECT_NEAR(std::stod(line.substr(at + 2)), f * mils * degPerGhzMil, 1e-4) << line;
      EXPECT_NE(line.find(common::formatRecord("('F=',f12.4,'GHZ')", {f})), std::string::npos) << line;
    }
    EXPECT_EQ(lines[1].substr(0, 13), "kez   1   2  ");
    EXPECT_EQ(lines[2].substr(0, 13), "ost   2   3  ");
    EXPECT_EQ(lines[3].substr(0, 13), "sst   3   0  ");
    EXPECT_EQ(lines[4], "trf   3   4  N=   1.5000");
  }
}

TEST_F(SynOutputTest, ParasiticCommentsAndTheSourceBlock) {
  SynRequest &r = synNet().request;
  r.ParasiticFinalValue = 12.5f;
  r.ParasiticFinalAngle = 30.0f;
  r.ParasiticRS = 25.0f;
  const struct {
    const char *key;
    const char *comment;
    const char *element;
    const char *resistor;
  } cases[] = {
      {"os", "* ost  SE   Z =   12.50000Ohms   E =  30.00000    F =    2.00000 GHz(PARASITIC)",
       "ost   1   2  Z=  12.5000OH  E=   30.0000  F=      2.0000GHZ", "RES   2   0 R=  25.000"},
      {"ss", "* sst  SE   Z =   12.50000Ohms   E =  30.00000    F =    2.00000 GHz(PARASITIC)",
       "sst   1   2  Z=  12.5000OH  E=   30.0000  F=      2.0000GHZ", "RES   2   0 R=  25.000"},
      {"op", "* ost  PA   Z =   12.50000Ohms   E =  30.00000   F =    2.00000 GHz(PARASITIC)",
       "ost   1   0  Z=  12.5000OH  E=   30.0000  F=      2.0000GHZ", "RES   1   0 R=  25.000"},
      {"sp", "* sst  PA   Z =   12.50000Ohms   E =  30.00000   F =    2.00000 GHz(PARASITIC)",
       "sst   1   0  Z=  12.5000OH  E=   30.0000  F=      2.0000GHZ", "RES   1   0 R=  25.000"},
      {"cs", "*  CAP  SE   C =  12.50000 pF(PARASITIC)", "CAP   1   2 C=  12.5000PF",
       "RES   2   0 R=  25.000"},
      {"ls", "*  IND  SE   L =  12.50000 nH(PARASITIC)", "IND   1   2 L=  12.5000NH",
       "RES   2   0 R=  25.000"},
      {"cp", "*  CAP  PA   C =  12.50000 pF(PARASITIC)", "CAP   1   0 C=  12.5000PF",
       "RES   1   0 R=  25.000"},
      {"lp", "*  IND  PA   L =  12.50000 nH(PARASITIC)", "IND   1   0 L=  12.5000NH",
       "RES   1   0 R=  25.000"},
  };
  Save(kNetwork);
  for (const auto &c : cases) {
    Key(c.key);
    const std::vector<std::string> om = Written("om", 1, 0, 1);
    ASSERT_EQ(om.size(), 9u) << c.key;
    // A record keeps 78 columns after its blank, so the stub comments lose their last one.
    EXPECT_EQ(om[5], std::string(c.comment).substr(0, 78)) << c.key;
    // The standalone network with a parasitic: the source block and its output request.
    const std::vector<std::string> a = Written("", 0, 0, 0);
    const std::vector<std::string> tail(a.end() - 9, a.end());
    const std::vector<std::string> want = {
        "BLK", c.element, c.resistor, "SOURCE: 1POR 1   0", "END", "OUT", "PRI a    Z1=SOURCE R2=  75.000  S",
        "END"};
    EXPECT_EQ(std::vector<std::string>(tail.begin() + 1, tail.end()), want) << c.key;
  }
}

TEST_F(SynOutputTest, MalformedNetworksWriteNothing) {
  // A code of no list (7, 8, beyond 14), a list without RL, an input network without RS.
  const std::vector<std::vector<SavedEntry>> bad = {
      {{kCodeRS, 50.0f, 0.0f}, {kCodeDUE, 50.0f, 0.0f}, {kCodeRL, 50.0f, 0.0f}},
      {{kCodeRS, 50.0f, 0.0f}, {kCodeDOP, 50.0f, 0.0f}, {kCodeRL, 50.0f, 0.0f}},
      {{kCodeRS, 50.0f, 0.0f}, {15, 50.0f, 0.0f}, {kCodeRL, 50.0f, 0.0f}},
      std::vector<SavedEntry>(kSavedEntries, {kCodeCS, 1.0f, 0.0f}),
  };
  const int32_t keys[] = {mk::kSynElementCode, mk::kSynElementCode, mk::kSynElementCode, mk::kSynIndexRange};
  for (size_t i = 0; i < bad.size(); ++i)
    for (const char *name : {"im", "om", ""}) {
      messages_.clear();
      Save(bad[i]);
      const std::string path = Path("bad.ckt");
      { std::ofstream(path) << "kept\n"; }
      SynCircuitFile file;
      ASSERT_TRUE(file.Open(path));
      SAVCKT(file, 0, name, 1, 1);
      EXPECT_FALSE(file.isOpen()); // the standalone form still closes
      EXPECT_EQ(Records(path), std::vector<std::string>{"kept"}) << i << " " << name;
      EXPECT_TRUE(Reported(keys[i])) << i << " " << name;
    }
  messages_.clear();
  Save({{kCodeCS, 1.0f, 0.0f}, {kCodeRL, 50.0f, 0.0f}});
  EXPECT_TRUE(Written("im", 1, 1, 0).empty());
  EXPECT_TRUE(Reported(mk::kSynIndexRange));
  // Nothing saved: nothing written, nothing reported.
  messages_.clear();
  Save({});
  EXPECT_TRUE(Written("om", 1, 0, 1).empty());
  EXPECT_TRUE(messages_.records().empty());
}

// A value goes into a fixed field only when the field shows it: finite, not wider than the field,
// and not rounded to 0 where the reader needs a value above 0 (L=0.0000NH, a step of 0.000GHZ and a
// field of asterisks are all refused by the reader).
TEST_F(SynOutputTest, ValuesThatDoNotFitTheirFieldsWriteNothing) {
  const struct {
    double value;
    int32_t width, decimals;
    bool positive, fits;
  } cases[] = {
      {6.715, 9, 4, true, true},   {9999.9999, 9, 4, true, true},  {10000.0, 9, 4, true, false},
      {0.00005, 9, 4, true, true}, {0.00004, 9, 4, true, false},   {0.0, 9, 2, false, true},
      {0.0, 8, 3, true, false},    {-99999.99, 9, 2, false, true}, {-999999.99, 9, 2, false, false},
      {1e11, 9, 2, true, false},   {HUGE_VAL, 12, 4, true, false}, {std::nan(""), 8, 3, false, false},
  };
  for (const auto &c : cases) {
    SynCircuitFile file;
    ASSERT_TRUE(file.Open(Path("fits.ckt")));
    EXPECT_EQ(file.Fits("v", c.value, c.width, c.decimals, c.positive), c.fits)
        << c.value << " in F" << c.width << "." << c.decimals;
  }
  // A standalone lowpass whose inductance rounds to 0 and whose band the STEP line cannot hold:
  // no file, the old one stays, and the first misfit is named.
  messages_.clear();
  synNet().request.F1 = 1.0f;
  synNet().request.F2 = 1e11f;
  Save({{kCodeRS, 50.0f, 0.0f}, {kCodeLS, 1e-6f, 0.0f}, {kCodeCP, 2.0f, 0.0f}, {kCodeRL, 50.0f, 0.0f}});
  const std::string path = Path("misfit.ckt");
  { std::ofstream(path) << "kept\n"; }
  SynCircuitFile file;
  ASSERT_TRUE(file.Open(path));
  SAVCKT(file, 0, "", 0, 0);
  EXPECT_EQ(Records(path), std::vector<std::string>{"kept"});
  EXPECT_TRUE(Reported(mk::kSynValueMisfit));
}

TEST_F(SynOutputTest, CopyKeepsLinesWholeAndRewritesRequests) {
  const std::string longLine = "* " + std::string(118, 'x');
  std::vector<std::string> text = {"blk",    "res 1 2 r=50",         "",
                                   longLine, "IMN 2 3 1 50 1e-12 0", "omn 3 0 11 50 1e-12"};
  for (int32_t k = 0; k < 99; ++k)
    text.push_back("omn 4 5 11 50 1e-12");
  text.push_back("end");
  common::BufClr();
  for (const std::string &l : text)
    common::BufPut(l);
  common::BufGo(
      static_cast<int32_t>(text.size())); // the copy starts at the first line wherever the buffer stands
  SynCircuitFile file;
  const std::string path = Path("copy.ckt");
  ASSERT_TRUE(file.Open(path));
  CopyCircuitText(file);
  EXPECT_FALSE(file.isOpen());
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);)
    lines.push_back(l);
  ASSERT_EQ(lines.size(), text.size() - 1); // the empty line is skipped
  EXPECT_EQ(lines[0], "blk");
  EXPECT_EQ(lines[2], longLine);
  EXPECT_EQ(lines[3], "  IMN1    2   3");
  EXPECT_EQ(lines[4], "  omn1    3   0");
  EXPECT_EQ(lines[5], "  omn2    4   5");
  EXPECT_EQ(lines[103], "  omn100    4   5");
  EXPECT_EQ(lines.back(), "end");
}

TEST_F(SynOutputTest, ListingOfTheSavedNetwork) {
  Save({{kCodeRS, 50.0f, 0.0f}, {kCodeCS, 1.2f, 0.0f}, {kCodeRL, 75.0f, 0.0f}});
  PRICKT();
  const std::vector<std::string> want = {"",
                                         "Line length(s), if any, in air.",
                                         "Network Description:",
                                         "  Element                  Value",
                                         "        rs         50.0 Ohms",
                                         "  1     cs                  1.2000 pF",
                                         "        rl         75.0 Ohms"};
  std::vector<std::string> got;
  for (const ScreenLine &l : screen_)
    got.push_back(l.text);
  EXPECT_EQ(got, want);

  screen_.clear();
  Save({{kCodeRS, 50.0f, 0.0f}, {kCodeTRF, 1.5f, 2.0f}, {kCodeUE, 40.0f, 120.0f}, {kCodeDUE, 1.0f, 0.0f}});
  PRICKT();
  ASSERT_EQ(screen_.size(), 7u);
  EXPECT_EQ(screen_[5].text, "  1     trf        1.5             2.0 MILS");
  EXPECT_EQ(screen_[6].text, "  2     ue        40.0 Ohms      120.0 MILS");
  EXPECT_TRUE(Reported(mk::kSynElementCode));

  // Nothing saved: nothing shown. No RL within the 25 entries: 247.
  screen_.clear();
  Save({});
  PRICKT();
  EXPECT_TRUE(screen_.empty());
  messages_.clear();
  std::vector<SavedEntry> noLoad(kSavedEntries, {kCodeCS, 1.0f, 0.0f});
  noLoad[0] = {kCodeRS, 50.0f, 0.0f};
  Save(noLoad);
  PRICKT();
  EXPECT_TRUE(Reported(mk::kSynIndexRange));
}

TEST_F(SynOutputTest, FileQuestion) {
  for (const char *quit : {"q", "Quit", "QU"}) {
    SynCircuitFile file;
    Answer({"", quit});
    AskCircuitFile(file);
    EXPECT_FALSE(file.isOpen()) << quit;
  }
  EXPECT_EQ(Questions().back(), " Filename for circuit file/Q to Quit:");
  // A directory, a link and a file that cannot be written are reported and not opened.
  fs::create_directories(dir_ / "sub");
  fs::create_symlink(dir_ / "target.ckt", dir_ / "link.ckt");
  { std::ofstream(Path("ro.ckt")) << "x\n"; }
  fs::permissions(Path("ro.ckt"), fs::perms::owner_read, fs::perm_options::replace);
  const bool root = ::geteuid() == 0; // root writes through any permission
  // A name that reaches the last column the engine takes of a console line may have been cut.
  const std::string longName = "/tmp/" + std::string(80, 'n') + ".ckt";
  for (std::string name : {Path("sub"), Path("link.ckt"), Path("ro.ckt"), Path("none/x.ckt"), longName}) {
    if (root && name == Path("ro.ckt"))
      continue;
    messages_.clear();
    SynCircuitFile file;
    Answer({name});
    AskCircuitFile(file);
    EXPECT_FALSE(file.isOpen()) << name;
    EXPECT_TRUE(Reported(mk::kSynFileOpen)) << name;
  }
  SynCircuitFile file;
  Answer({Path("new.ckt")});
  AskCircuitFile(file);
  EXPECT_TRUE(file.isOpen());
  // Nothing written: the file is not created.
  file.Close();
  EXPECT_FALSE(fs::exists(Path("new.ckt")));
}

} // namespace
} // namespace qjeng
