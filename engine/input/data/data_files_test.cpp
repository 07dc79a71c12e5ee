/*
 * Checks how data blocks of a circuit take network and noise data from files, covering section
 * lookup, file faults, translation of foreign formats, the default public file and time-domain
 * samples. A test writes a small file, hands ReadData an element, the block's lines and the
 * frequency list, then inspects the returned keys, message texts and error count. The numbers
 * themselves are read from the shared circuit(), starting at kRecordStart, so record checks belong
 * to the latest ReadData call and must come before the next one. With three frequencies a two-port
 * record is 4 head words, 3 x 9 data words and one closing word.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "common/files/file_block.h"
#include "common/msgkeys.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/input/data/data_block.h"
#include "engine/input/reader.h"
#include "engine/input/testing/data_block_fixture.h"
#include "engine/input/testing/import_fixture.h"

namespace qjeng {
namespace {

namespace mk = common::msgkey;
using testing::ItemEntry;
using testing::kRecordStart;
using testing::Read;
using testing::ReadData;
using testing::WriteFile;

using testing::KeyOf;

// The record offsets in the tests rest on these three points: a data part is 3 x 9 = 27 words, so
// changing the list moves every closing word and noise offset.
const std::vector<float> kFreqs = {1e9f, 2e9f, 3e9f};
constexpr int32_t kTwoPort = 39;

// The head line gives name, first and last frequency, point count, reference resistance and type,
// then comes one title line. Blocks ask for it as amp in lower case, so names must match without
// regard to case.
const char *kSection = "AMP 1e9 3e9 3 50 1\n"
                       "measured amplifier\n"
                       "1e9 0.5 10 0.9 -90 0.9 -90 0.5 20\n"
                       "2e9 0.4 10 0.8 -90 0.8 -90 0.4 20\n"
                       "3e9 0.3 10 0.7 -90 0.7 -90 0.3 20\n";

// Copies the words out of circuit(), so that one read's record can still be compared after the
// next read has replaced it.
std::vector<float> RecordWords(int32_t n) {
  std::vector<float> w;
  for (int32_t i = 0; i < n; ++i)
    w.push_back(circuit().at(kRecordStart + i));
  return w;
}

TEST(DataFiles, SectionOfAFileGivesTheInlineRecord) {
  // The wanted section lies between two others, so the read must both skip OTHER and stop at the
  // NEXT head.
  const std::string path =
      WriteFile("amp.s2p", std::string("OTHER 1e9 1e9 1 50 1\ntitle\n1e9 1 2 3 4 5 6 7 8\n") + kSection +
                               "NEXT 1 2 1 50 1\n");
  Read r = ReadData({{"amp", {kTwoPort}}}, {"amp: file=" + path}, kFreqs);
  ASSERT_TRUE(r.keys.empty()) << r.texts;
  // 4 head words + 27 data words + 1 closing word = 32, so the closing word has index 31. It is 0
  // here because no noise data follows.
  const std::vector<float> fromFile = RecordWords(4 + 27 + 1);
  EXPECT_EQ(fromFile[0], 1.0f);
  EXPECT_EQ(fromFile[1], 50.0f);
  EXPECT_NEAR(fromFile[4 + 1], 0.5f, 1e-5);
  EXPECT_EQ(fromFile[31], 0.0f);

  // The same points typed in the block must give identical words, compared exactly and not within
  // a tolerance.
  r = ReadData({{"amp", {kTwoPort}}},
               {"amp s", "1e9 0.5 10 0.9 -90 0.9 -90 0.5 20", "2e9 0.4 10 0.8 -90 0.8 -90 0.4 20",
                "3e9 0.3 10 0.7 -90 0.7 -90 0.3 20"},
               kFreqs);
  ASSERT_TRUE(r.keys.empty()) << r.texts;
  EXPECT_EQ(RecordWords(32), fromFile);

  // The section word given, and "save".
  r = ReadData({{"amp", {kTwoPort}}}, {"amp save file " + path + " amp"}, kFreqs);
  ASSERT_TRUE(r.keys.empty()) << r.texts;
  EXPECT_EQ(circuit().at(kRecordStart + 2), 1.0f);
}

TEST(DataFiles, FaultsOfFilesAndSections) {
  const std::string dir = testing::TestDir();
  const std::string amp = WriteFile("amp2.s2p", kSection);
  const std::string ten = WriteFile("ten.dat", "TEN 1e9 3e9 10 50 1\ntitle\n1e9 1 2 3 4 5 6 7 8\n"
                                               "2e9 1 2 3 4 5 6 7 8\nB 1 2 1 50 1\n");
  // Same shortage, but the file ends before another head appears, which calls for a different
  // message.
  const std::string end = WriteFile("end.dat", "END 1e9 3e9 10 50 1\ntitle\n1e9 1 2 3 4 5 6 7 8\n");
  const std::string twice = WriteFile("twice.dat", "TWICE 1e9 3e9 2 50 1\ntitle\n1e9 1 2 3 4 5 6 7 8\n"
                                                   "1e9 1 2 3 4 5 6 7 8\n");
  const std::string mixed = WriteFile("mixed.dat", "AMP 1e9 3e9 1 50 1\n! comment\n1e9 1 2 3 4 5 6 7 8\n");
  const std::string typed = WriteFile("typed.dat", "TYPED 1e9 3e9 1 50 q\ntitle\n1e9 1 2 3 4 5 6 7 8\n");
  struct Case {
    std::string header;
    std::string text; // part of the message texts
    int32_t key;      // a reader error's key, or 0
    // Compared exactly. The two sections with too few points expect 0 even though a message is
    // issued, the other faults -1.
    int32_t errors;
  };
  const std::vector<Case> cases = {
      {"amp file=" + amp, "", KeyOf(70), -1},
      {"amp: file=" + dir + "/absent.s2p",
       "absent.s2p cannot be read: No such file or directory (looked for " + dir, mk::kRdDataFileMissing, -1},
      {"amp file " + amp + " other", "other is not in the data file", 0, -1},
      {"amp: file=" + ten, "end at its line 5", 0, 0},
      {"amp: file=" + end, "run to the end of the file", 0, 0},
      {"amp: file=" + twice, "gives the frequency 1e+09 twice", 0, -1},
      {"amp: file=" + mixed, "mixes", 0, -1},
      {"amp: file=" + typed, "unknown type word q", 0, -1},
      {"amp file " + amp + " amp file " + amp, "", KeyOf(67), -1},
      {"amp amp file " + amp + " b", "", KeyOf(66), -1},
  };
  for (const Case &c : cases) {
    const Read r = ReadData({{"amp", {kTwoPort}}}, {c.header}, kFreqs);
    if (c.key != 0) {
      // Stops the test when no key came back, since the next line indexes the first one.
      ASSERT_FALSE(r.keys.empty()) << c.header << "\n" << r.texts;
      EXPECT_EQ(r.keys[0], c.key) << c.header << "\n" << r.texts;
    }
    EXPECT_NE(r.texts.find(c.text), std::string::npos) << c.header << "\n" << r.texts;
    EXPECT_EQ(r.errors, c.errors) << c.header << "\n" << r.texts;
  }
}

TEST(DataFiles, ForeignFilesAreTranslatedFirst) {
  // Taken before both reads and compared at the end, so neither a successful nor a failed
  // translation may change the count.
  const int before = testing::CountTranslations();
  const std::string s2p = WriteFile("amp.s2p.txt", "# GHZ S MA R 50\n1 0.5 10 0.9 -90 0.9 -90 0.5 20\n"
                                                   "2 0.4 10 0.8 -90 0.8 -90 0.4 20\n"
                                                   "3 0.3 10 0.7 -90 0.7 -90 0.3 20\n");
  Read r = ReadData({{"amp", {kTwoPort}}}, {"amp file " + s2p + " amp"}, kFreqs);
  ASSERT_TRUE(r.keys.empty()) << r.texts;
  // Second block, first magnitude: 4 + 9 + 1 = 14. The value 0.4 stands on the file's line for 2,
  // so the GHZ unit must have been applied for it to land at 2e9.
  EXPECT_NEAR(circuit().at(kRecordStart + 4 + 9 + 1), 0.4f, 1e-5);
  const std::string citi = WriteFile("bad.cti", "CITIFILE A\nCITIFILE B\n");
  r = ReadData({{"amp", {kTwoPort}}}, {"amp file " + citi + " bad"}, kFreqs);
  EXPECT_NE(r.texts.find("could not be translated"), std::string::npos) << r.texts;
  EXPECT_EQ(r.errors, -1);
  EXPECT_EQ(testing::CountTranslations(), before);
}

TEST(DataFiles, NoiseSectionsOfDataFiles) {
  const std::string path =
      WriteFile("noise.dat", "NZ 1e9 3e9 2 50 rn\ntitle\n1e9 3 0.5 90 0.4\n3e9 3 0.5 90 0.4\n");
  Read r = ReadData({{"nz", {13}}}, {"nz file " + path}, kFreqs);
  ASSERT_TRUE(r.keys.empty()) << r.texts;
  // The reference is bound once and used after the later reads too, which works because they
  // refill the same circuit object.
  const CompiledCircuit &c = circuit();
  EXPECT_EQ(c.at(kRecordStart), 1.0f);
  EXPECT_EQ(c.at(kRecordStart + 1), 50.0f);
  for (int k = 0; k < 3; ++k) {
    // A noise-only record has 2 head words, so the blocks start at offsets 2, 11 and 20. The file
    // has no point at 2e9; since its two points are equal, the middle block must show the same
    // values, with 3 dB becoming 10^0.3 = 1.99526.
    const int32_t block = kRecordStart + 2 + 9 * k;
    EXPECT_EQ(c.at(block), 5.0f) << k;
    EXPECT_NEAR(c.at(block + 5), 1.99527f, 1e-4) << k; // the linear figure
    EXPECT_NEAR(c.at(block + 8), 20.0f, 1e-3) << k;    // rn = 50 x 0.4
  }
  EXPECT_EQ(c.at(kRecordStart + 2 + 27), 0.0f);

  // Noise data under the section word right after an N-port section extend its record.
  const std::string both =
      WriteFile("both.dat", std::string(kSection) + "AMP 1e9 3e9 2 50 rn\nnoise\n"
                                                    "1e9 3 0.5 90 0.4\n3e9 3 0.5 90 0.4\n");
  r = ReadData({{"amp", {kTwoPort}}}, {"amp file " + both + " amp"}, kFreqs);
  ASSERT_TRUE(r.keys.empty()) << r.texts;
  // Offset 31 is the word that is 0 in a record without noise; here it becomes 1 and the noise
  // part starts there.
  const int32_t noise = kRecordStart + 4 + 27;
  EXPECT_EQ(c.at(noise), 1.0f);
  EXPECT_EQ(c.at(noise + 2), 5.0f);
  EXPECT_NEAR(c.at(noise + 2 + 8), 20.0f, 1e-3);
  EXPECT_EQ(c.at(noise + 2 + 27), 0.0f);
  // The closing 0 sits at noise + 29, so the fill mark stands one word past it.
  EXPECT_EQ(c.upFill, noise + 2 + 28);

  // The same noise data after a "noi" line of the file.
  const std::string noi =
      WriteFile("noi.dat", std::string(kSection) + "noi rn 50\n"
                                                   "1e9 3 0.5 90 0.4\n3e9 3 0.5 90 0.4\n");
  r = ReadData({{"amp", {kTwoPort}}}, {"amp file " + noi + " amp"}, kFreqs);
  ASSERT_TRUE(r.keys.empty()) << r.texts;
  EXPECT_EQ(c.at(noise), 1.0f);
  EXPECT_NEAR(c.at(noise + 2 + 8), 20.0f, 1e-3);
  EXPECT_EQ(c.upFill, noise + 2 + 28);

  // Without a section word the block's own name is looked up. The file holds only NZ, so nx finds
  // nothing, and this case expects an error count of 1.
  r = ReadData({{"nx", {13}}}, {"nx file " + path}, kFreqs);
  EXPECT_NE(r.texts.find("nx is not in the data file"), std::string::npos) << r.texts;
  EXPECT_EQ(r.errors, 1);
}

// Other sections are passed over by their point counts (their titles are never taken as head
// lines, their comment lines are not counted), noise sections by their numeric lines; a section
// whose count runs past the end of the file leaves the one looked for unfound.
TEST(DataFiles, OtherSectionsArePassedOverByTheirCounts) {
  // The points here are all 9, so a read that strayed into OTHER would not give the 0.5 expected
  // from the AMP section.
  const std::string before = "OTHER 1e9 2e9 2 50 1\n"
                             "AMP is named in this title\n"
                             "* , a comment among the points\n"
                             "1e9 9 9 9 9 9 9 9 9\n"
                             "2e9 9 9 9 9 9 9 9 9\n"
                             "noi rn\n"
                             "1e9 1 0.5 10 0.3\n"
                             "2e9 1 0.5 10 0.3\n";
  std::string path = WriteFile("amp.s2p", before + kSection);
  Read r = ReadData({{"amp", {kTwoPort}}}, {"amp: file=" + path}, kFreqs);
  ASSERT_TRUE(r.keys.empty()) << r.texts;
  EXPECT_NEAR(circuit().at(kRecordStart + 4 + 1), 0.5f, 1e-5);

  // Nine points are announced but only the five lines of kSection follow the title, so the AMP
  // head is swallowed as part of OTHER.
  path = WriteFile("amp.s2p", std::string("OTHER 1e9 2e9 9 50 1\ntitle\n") + kSection);
  r = ReadData({{"amp", {kTwoPort}}}, {"amp: file=" + path}, kFreqs);
  EXPECT_NE(r.texts.find("section amp is not"), std::string::npos) << r.texts;
  EXPECT_EQ(r.errors, -1);
}

// "pub" reads the default data file of the port count from the run's directory: a text file as
// any data file, a binary one is the public data library (not read here), none stops with 71.
TEST(DataFiles, PubReadsTheDefaultDataFile) {
  // A reference into the shared file block, so assigning to it redirects the reader itself. The
  // checks below are EXPECT and not ASSERT, because an early return would skip the restore at the
  // end and leave later tests with this directory.
  std::string &directory = common::fileBlk().directory;
  const std::string saved = directory;
  directory = testing::TestDir() + "/defaults/";
  std::filesystem::create_directories(directory);
  // A file left by an earlier run would hide the case where none exists.
  std::filesystem::remove(directory + "public.dat");
  Read r = ReadData({{"amp", {kTwoPort}}}, {"amp file pub amp"}, kFreqs);
  EXPECT_EQ(r.keys, std::vector<int32_t>{KeyOf(71)}) << r.texts;

  // The temporary stream closes at the end of the statement, so the contents are on disk before
  // ReadData opens the file.
  std::ofstream(directory + "public.dat", std::ios::binary) << kSection;
  r = ReadData({{"amp", {kTwoPort}}}, {"amp file pub amp"}, kFreqs);
  EXPECT_TRUE(r.keys.empty()) << r.texts;
  EXPECT_NEAR(circuit().at(kRecordStart + 4 + 1), 0.5f, 1e-5);

  std::ofstream(directory + "public.dat", std::ios::binary) << std::string("AMP\xc8\x01", 5);
  r = ReadData({{"amp", {kTwoPort}}}, {"amp file pub amp"}, kFreqs);
  EXPECT_NE(r.texts.find("Public data library"), std::string::npos) << r.texts;
  EXPECT_EQ(r.errors, -1);
  directory = saved;
}

// A time-domain section (kind 4, an impulse of area 1) gives S21 of magnitude 1; a head line whose
// sample count is below 32 is counted (2015) and the samples are read all the same.
TEST(DataFiles, TimeDomainSectionsBecomeFrequencyData) {
  std::string samples = "title\n";
  for (int i = 0; i < 32; ++i) {
    char line[64];
    // Samples are 1e-10 s apart and only the first is nonzero, so the area is 1e10 x 1e-10 = 1 and
    // the spectrum is flat.
    std::snprintf(line, sizeof line, "%g %g\n", i * 1e-10, i == 0 ? 1e10 : 0.0);
    samples += line;
  }
  // Both heads are followed by the same 32 samples; only the announced count differs, so the data
  // checks must pass for either one.
  for (const auto &[head, errors] :
       std::vector<std::pair<std::string, int32_t>>{{"AMP 32 0 32 50 4\n", 0}, {"AMP 8 0 32 50 4\n", 1}}) {
    const std::string path = WriteFile("amp.s2p", head + samples);
    const Read r = ReadData({{"amp", {kTwoPort}}}, {"amp: file=" + path}, kFreqs);
    EXPECT_EQ(r.errors, errors) << head << r.texts;
    EXPECT_EQ(circuit().at(kRecordStart), 1.0f);
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(circuit().at(kRecordStart + 4 + 9 * k + 3), 1.0f, 1e-3) << head << k;
  }
}

} // namespace
} // namespace qjeng
