// Loading the instrument-definition file: sections, commands, aliases and the fixed tables.
#include "vantor/instdef.h"

#include "vantor/test_files.h"

#include <gtest/gtest.h>

namespace vantor {
namespace {

class InstDef : public ::testing::Test {
protected:
  void TearDown() override { FreeInstrumentDefinitions(); }

  int load(std::string_view text) {
    FreeInstrumentDefinitions();
    return LoadInstrumentDefinitions(dir_.write("VANTOR.DAT", text).c_str());
  }
  static const CInstDefEntry *instrument(const std::string &name) {
    const auto &map = instrumentStore().instruments;
    const auto it = map.find(name);
    return it == map.end() ? nullptr : it->second.get();
  }
  static std::size_t aliasCount() { return instrumentStore().aliases.size(); }

  testing::TempDir dir_;
};

const char *const kNwa = "NWA\nHP8510B\nRD_ID\t\"OUTPIDEN;\"\nSET_CHAN\t\"CHAN%d;\"\tCH\n"
                         "RD_ALIASES\t\"nwa1;vna;\"\nRD_INST_ID\t\"8510B;8510;\"\nend\nend\n";

TEST_F(InstDef, WellFormedSectionsLoad) {
  const std::string text =
      std::string(kNwa) + "POWER_SUPPLY\nE3631A\nSET_V\t\"VSET %d,%.3f;\"\tCH\tV\nend\nend\n";
  EXPECT_EQ(load(text), 0);
  const CInstDefEntry *nwa = instrument("HP8510B");
  ASSERT_NE(nwa, nullptr);
  EXPECT_EQ(nwa->kind, 1);
  ASSERT_EQ(nwa->commands.size(), 2u);
  const CInstCommand &chan = *nwa->commands.at(SET_CHAN);
  EXPECT_EQ(chan.text, "CHAN%d;");
  ASSERT_EQ(chan.slotCount, 1);
  EXPECT_EQ(chan.slots[0], 2);
  const CInstDefEntry *supply = instrument("E3631A");
  ASSERT_NE(supply, nullptr);
  EXPECT_EQ(supply->kind, 2);
  const CInstCommand &setV = *supply->commands.at(SET_V);
  ASSERT_EQ(setV.slotCount, 2);
  EXPECT_EQ(setV.slots[1], 3);

  const auto resolved = ResolveAlias("vna");
  ASSERT_TRUE(resolved.has_value());
  EXPECT_EQ(resolved->entry, nwa);
  EXPECT_EQ(resolved->idText, "8510");
  EXPECT_FALSE(ResolveAlias("VNA").has_value());
  EXPECT_FALSE(ResolveAlias("nobody").has_value());
}

TEST_F(InstDef, FirstSectionMustDefineTheAnalyser) {
  EXPECT_EQ(load("POWER_SUPPLY\nE3631A\nSET_V\t\"V\"\nend\nend\n" + std::string(kNwa)), -1);
  EXPECT_NE(instrument("E3631A"), nullptr);
  EXPECT_EQ(instrument("HP8510B"), nullptr);
  // The name is matched exactly.
  EXPECT_EQ(load("NWA\nhp8510b\nRD_ID\t\"x\"\nend\nend\n"), -1);
}

// The loader passes over what is no section, and a section's line it cannot take, in silence; a
// checking tool gets each such line with its place (comment and continued lines counted).
TEST_F(InstDef, LinesPassedOverAreNotedAtTheirLine) {
  const std::string text = "* defs\njunk before\n" + std::string(kNwa) +
                           "\nPOWER_SUPPLY\nE3631A\nSET_V\t\"V\"\n" +
                           "BOGUS\t\"x\"\nend\nafter\n+ continued\n";
  FreeInstrumentDefinitions();
  std::vector<DefinitionNote> notes;
  EXPECT_EQ(LoadInstrumentDefinitions(dir_.write("VANTOR.DAT", text).c_str(), &notes), 0);
  ASSERT_EQ(notes.size(), 4u);
  EXPECT_EQ(notes[0].kind, DefinitionNote::kOutsideSection);
  EXPECT_EQ(notes[0].line, 2);
  EXPECT_EQ(notes[0].text, "junk before");
  EXPECT_EQ(notes[1].kind, DefinitionNote::kUnknownKeyword);
  EXPECT_EQ(notes[1].line, 15);
  EXPECT_EQ(notes[1].instrument, "E3631A");
  EXPECT_EQ(instrument("E3631A"), nullptr) << "the instrument of the broken section is dropped";
  EXPECT_EQ(notes[2].line, 16); // the "end" after the section ended
  EXPECT_EQ(notes[3].line, 17);
  EXPECT_EQ(notes[3].text, "after continued");
  notes.clear();
  FreeInstrumentDefinitions();
  EXPECT_EQ(LoadInstrumentDefinitions(dir_.write("VANTOR.DAT", kNwa).c_str(), &notes), 0);
  EXPECT_TRUE(notes.empty());
}

TEST_F(InstDef, MissingOrEmptyFilesLoadNothing) {
  FreeInstrumentDefinitions();
  EXPECT_EQ(LoadInstrumentDefinitions((dir_.path() / "none").c_str()), 0);
  EXPECT_EQ(LoadInstrumentDefinitions(dir_.path().c_str()), 0);
  EXPECT_EQ(LoadInstrumentDefinitions(nullptr), 0);
  EXPECT_EQ(load(""), 0);
  EXPECT_EQ(load("just text\nmore\n"), 0);
  EXPECT_TRUE(instrumentStore().instruments.empty());
}

TEST_F(InstDef, SectionEndsAtUnknownKeyword) {
  // Keyword and text separated by a space: one unknown field ends the section.
  EXPECT_EQ(load("NWA\nHP8510B\nRD_ID\t\"x\"\nend\nOTHER\nRD_ID \"x\"\nend\nend\n"), 0);
  EXPECT_NE(instrument("HP8510B"), nullptr);
  EXPECT_EQ(instrument("OTHER"), nullptr);
  // Keywords longer than the table's cells match nothing.
  EXPECT_EQ(load("NWA\nHP8510B\nRD_ID\t\"x\"\nend\nX\nRD_START_FREQ_TOO_LONG\t\"s\"\nend\nend\n"), 0);
  EXPECT_EQ(instrument("X"), nullptr);
}

TEST_F(InstDef, CommandLimitDropsTheInstrument) {
  std::string text = std::string(kNwa) + "NWA\nBIG\n";
  for (int i = 0; i < 47; ++i)
    text += "RD_ID\t\"x\"\n";
  EXPECT_EQ(load(text + "end\nend\n"), 0);
  EXPECT_NE(instrument("BIG"), nullptr);
  EXPECT_EQ(load(text + "RD_ID\t\"x\"\nend\nAFTER\nRD_ID\t\"y\"\nend\nend\n"), 0);
  EXPECT_EQ(instrument("BIG"), nullptr);
  EXPECT_EQ(instrument("AFTER"), nullptr);
  EXPECT_NE(instrument("HP8510B"), nullptr);
  // Alias lines do not count.
  std::string multimeter = std::string(kNwa) + "MULTIMETER\nDMM\n";
  for (int i = 0; i < 7; ++i)
    multimeter += "RD_V\t\"V\"\n";
  multimeter += "RD_ALIASES\t\"d;\"\nRD_INST_ID\t\"i;\"\nend\nend\n";
  EXPECT_EQ(load(multimeter), 0);
  EXPECT_NE(instrument("DMM"), nullptr);
}

TEST_F(InstDef, Placeholders) {
  EXPECT_EQ(load("NWA\nHP8510B\nSET_CHAN\t\"C%d\"\tCH\tXYZ\tF\nSET_NOP\t\"P\"\tch\tP\tV\tI\nend\nend\n"), 0);
  const CInstDefEntry *nwa = instrument("HP8510B");
  ASSERT_NE(nwa, nullptr);
  const CInstCommand &chan = *nwa->commands.at(SET_CHAN);
  ASSERT_EQ(chan.slotCount, 1);
  EXPECT_EQ(chan.slots[0], 3);
  const CInstCommand &nop = *nwa->commands.at(SET_NOP);
  ASSERT_EQ(nop.slotCount, 3);
  EXPECT_EQ(nop.slots[2], 3);
}

TEST_F(InstDef, AliasPairs) {
  EXPECT_EQ(load("NWA\nHP8510B\nRD_ALIASES\t\"a;b;c\"\nRD_INST_ID\t\"id1;id2;\"\nend\nend\n"), 0);
  EXPECT_EQ(aliasCount(), 2u);
  EXPECT_EQ(ResolveAlias("b")->idText, "id2");
  EXPECT_FALSE(ResolveAlias("c").has_value());
  // An explicitly empty identification item is kept.
  EXPECT_EQ(load("NWA\nHP8510B\nRD_ALIASES\t\"a;\"\nRD_INST_ID\t\";\"\nend\nend\n"), 0);
  ASSERT_TRUE(ResolveAlias("a").has_value());
  EXPECT_EQ(ResolveAlias("a")->idText, "");
  // Without a partner line no alias of the list is stored.
  EXPECT_EQ(load("NWA\nHP8510B\nRD_ID\t\"x\"\nend\nX\nRD_ALIASES\t\"a;b;\""), 0);
  EXPECT_EQ(aliasCount(), 0u);
  // An alias of an instrument that was never closed resolves to nothing.
  EXPECT_EQ(load("NWA\nHP8510B\nend\nX\nRD_ALIASES\t\"gone;\"\nRD_INST_ID\t\"i;\"\nBAD\n"), 0);
  EXPECT_FALSE(ResolveAlias("gone").has_value());
}

TEST_F(InstDef, RepeatedNamesReplace) {
  EXPECT_EQ(load("NWA\nHP8510B\nRD_ID\t\"first\"\nRD_ID\t\"second\"\nend\nHP8510B\nSET_CHAN\t\"c\"\nend\n"
                 "end\n"),
            0);
  const CInstDefEntry *nwa = instrument("HP8510B");
  ASSERT_NE(nwa, nullptr);
  EXPECT_EQ(nwa->commands.size(), 1u);
  EXPECT_EQ(nwa->commands.count(RD_ID), 0u);
  EXPECT_EQ(load("NWA\nHP8510B\nRD_ID\t\"first\"\nRD_ID\t\"second\"\nend\nend\n"), 0);
  EXPECT_EQ(instrument("HP8510B")->commands.at(RD_ID)->text, "second");
}

// The loader keeps its reading (the later claim, the later definition); each override is noted at
// the later line with the earlier one, and an alias given twice resolves to nothing.
TEST_F(InstDef, OverridesAreNotedAndAnAliasGivenTwiceIsRefused) {
  FreeInstrumentDefinitions();
  std::vector<DefinitionNote> notes;
  const std::string text = std::string(kNwa) + "NWA\nX\nRD_ID\t\"a\"\nRD_ALIASES\t\"vna;x1;\"\n"
                                               "RD_INST_ID\t\"i;j;\"\nend\nHP8510B\nRD_ID\t\"b\"\nend\nend\n";
  EXPECT_EQ(LoadInstrumentDefinitions(dir_.write("VANTOR.DAT", text).c_str(), &notes), 0);
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[0].kind, DefinitionNote::kAliasAdrift); // nwa1 now reaches the later HP8510B
  EXPECT_EQ(notes[0].line, 5);
  EXPECT_EQ(notes[0].definitionLine, 2);
  EXPECT_EQ(notes[0].otherLine, 15);
  EXPECT_EQ(notes[1].kind, DefinitionNote::kAliasAgain);
  EXPECT_EQ(notes[1].line, 12);
  EXPECT_EQ(notes[1].otherLine, 5);
  EXPECT_EQ(notes[1].detail, "vna");
  EXPECT_EQ(notes[2].kind, DefinitionNote::kInstrumentAgain);
  EXPECT_EQ(notes[2].line, 15);
  EXPECT_EQ(notes[2].otherLine, 2);
  EXPECT_EQ(instrument("HP8510B")->commands.at(RD_ID)->text, "b");
  ASSERT_NE(FindAliasPair("vna"), nullptr);
  EXPECT_EQ(FindAliasPair("vna")->definitionName, "X");
  EXPECT_EQ(FindAliasPair("vna")->earlierLine, 5);
  EXPECT_FALSE(ResolveAlias("vna").has_value());
  EXPECT_TRUE(ResolveAlias("x1").has_value());
  EXPECT_TRUE(ResolveAlias("nwa1").has_value());
}

TEST_F(InstDef, CrLfFilesLoadAsWritten) {
  std::string crlf;
  for (char c : std::string(kNwa)) {
    if (c == '\n')
      crlf += '\r';
    crlf += c;
  }
  EXPECT_EQ(load(crlf), 0);
  EXPECT_NE(instrument("HP8510B"), nullptr);
  EXPECT_EQ(ResolveAlias("nwa1")->idText, "8510B");
}

TEST_F(InstDef, FreeAndReloadGiveTheSameContent) {
  EXPECT_EQ(load(kNwa), 0);
  FreeInstrumentDefinitions();
  EXPECT_TRUE(instrumentStore().instruments.empty());
  EXPECT_TRUE(instrumentStore().aliases.empty());
  EXPECT_EQ(load(kNwa), 0);
  EXPECT_EQ(instrument("HP8510B")->commands.size(), 2u);
  EXPECT_EQ(aliasCount(), 2u);
}

TEST(InstTables, Lookups) {
  EXPECT_EQ(CommandIdByKeyword("rd_id"), 1);
  EXPECT_EQ(CommandIdByKeyword("RD_I"), 301);
  EXPECT_EQ(CommandIdByKeyword("RD_V"), 300);
  EXPECT_EQ(CommandIdByKeyword("set_sense3"), 140);
  EXPECT_EQ(CommandIdByKeyword("NOPE"), -1);
  EXPECT_EQ(CommandIdByKeyword(""), -1);
  for (int unused : {107, 111, 118, 119})
    EXPECT_EQ(CommandKeyword(unused), nullptr);
  EXPECT_EQ(KindSectionLimit(1), 47);
  EXPECT_EQ(KindSectionLimit(2), 11);
  EXPECT_EQ(KindSectionLimit(3), 7);
  EXPECT_EQ(KindSectionLimit(4), 6);
  EXPECT_EQ(KindSectionLimit(5), -1);
  EXPECT_EQ(KindByName("power_meter"), 4);
  EXPECT_EQ(KindByName("END"), -1);
  EXPECT_EQ(PlaceholderSlotByName("ch"), 2);
  EXPECT_EQ(PlaceholderTypeBySlot(2), kSlotInteger);
  EXPECT_EQ(PlaceholderTypeBySlot(3), kSlotReal);
  EXPECT_EQ(PlaceholderTypeBySlot(4), kSlotText);
  EXPECT_EQ(PlaceholderTypeBySlot(5), -1);
  EXPECT_EQ(SetSlotInteger(2, 7), 0);
  int i = 0;
  EXPECT_EQ(GetSlotInteger(2, i), 0);
  EXPECT_EQ(i, 7);
  EXPECT_EQ(SetSlotInteger(3, 1), -1);
  EXPECT_EQ(SetSlotReal(9, 1.0), -1);
  std::string text;
  EXPECT_EQ(SetSlotText(4, "A"), 0);
  EXPECT_EQ(GetSlotText(4, text), 0);
  EXPECT_EQ(text, "A");
}

TEST(InstDefExample, ExampleFileLoads) {
  const char *src = std::getenv("ORV_SOURCE_DIR");
  ASSERT_NE(src, nullptr);
  FreeInstrumentDefinitions();
  EXPECT_EQ(LoadInstrumentDefinitions((std::string(src) + "/examples/vantor/VANTOR.DAT").c_str()), 0);
  for (const char *alias : {"nwa1", "vna", "nwa2", "psu1", "dmm1", "pm1"})
    EXPECT_TRUE(ResolveAlias(alias).has_value()) << alias;
  FreeInstrumentDefinitions();
}

} // namespace
} // namespace vantor
