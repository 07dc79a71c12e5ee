// The vantorctl program on definition files: every line whose content the loader passes over,
// overrides or cannot pair is named at its line, on random files drawn from the command and
// placeholder tables with faults mixed in; the issue's own cases word for word; and a probe of an
// alias given twice, refused by the library.
#include "common/testing/run_command.h"
#include "common/testing/scratch_dir.h"
#include "vantor/instdef.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using common::reftest::ProgramRun;

std::string quoted(const std::string &s) { return "'" + s + "'"; }

class VantorctlCli : public ::testing::Test {
protected:
  void SetUp() override { dir_ = common::reftest::TestScratchDir("vantorctl"); }
  // vantorctl with args (and environment settings before it), in the test's folder.
  ProgramRun run(const std::string &args, const std::string &env = {}) {
    return common::reftest::RunProgramIn(dir_.string(), env + " " + VANTORCTL_PATH, args);
  }
  std::string write(const std::string &name, const std::string &text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
    return (dir_ / name).string();
  }
  fs::path dir_;
};

// The lines "FILE:LINE: Error: " names, in the order named.
std::set<int> namedLines(const std::string &err, const std::string &file) {
  std::set<int> lines;
  const std::string front = file + ":";
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(front) && line.find(": Error: ") != std::string::npos)
      lines.insert(std::stoi(line.substr(front.size())));
  return lines;
}

// ---- Random definition files, with a model of what a clean instrument lists ----

struct Command {
  int id = 0;
  std::string keyword;
  std::string text;
  std::vector<int> slots;
};

struct Expected {
  std::string kind;
  std::map<int, Command> commands;
};

enum Fault {
  kDuplicateName,
  kAliasTwice,
  kPartnerIsCommand,
  kThreeAliasesOneId,
  kRepeatedKeyword,
  kFourthPlaceholder,
  kUnknownPlaceholder,
  kPlusInText,
  kUnknownKeyword,
  kJunkBetweenSections,
  kNoEndAtEndOfFile,
  kFaultCount,
};

// How an instrument of a random file is written: with its end line or not, and its alias pair.
struct Shape {
  bool end = true;
  int aliasCount = 1;                    // aliases of the RD_ALIASES line
  int idCount = -1;                      // identification texts (-1: one per alias)
  std::vector<std::string> aliasNames{}; // aliases given, the rest are made up
};

// Where an instrument's lines went.
struct Lines {
  int name = 0;
  int aliases = 0;
  std::string nameText;
  std::vector<int> commands;
};

class DefinitionFile {
public:
  explicit DefinitionFile(std::mt19937 &rng) : rng_(rng) {
    // The catalogues: every command keyword of each kind but the alias pair, every placeholder name.
    for (const vantor::InstCmd *c = vantor::InstCmdTable; c->id >= 1; ++c)
      if (c->id != vantor::RD_ALIASES && c->id != vantor::RD_INST_ID) {
        auto &list = keywords_[c->kind];
        if (std::find(list.begin(), list.end(), c->keyword) == list.end())
          list.push_back(c->keyword);
      }
    for (const vantor::Placeholder *p = vantor::PlaceholderTable; p->slot > 0; ++p)
      placeholders_.push_back(p->name);
  }

  // Writes a file of `sections` kind sections with the faults given, each on instruments of its own.
  void Build(int sections, std::vector<Fault> faults) {
    add("* random definitions");
    std::vector<std::vector<Fault>> perSection(static_cast<std::size_t>(sections));
    bool noEnd = false;
    for (Fault f : faults) {
      if (f == kNoEndAtEndOfFile)
        noEnd = true;
      else
        perSection[pick(sections)].push_back(f);
    }
    for (int s = 0; s < sections; ++s) {
      const int kind = s == 0 ? 1 : 1 + pick(4);
      add(vantor::KindName(kind));
      if (s == 0)
        instrument(kind, "HP8510B");
      bool sectionEndLost = false;
      std::vector<Fault> &here = perSection[static_cast<std::size_t>(s)];
      // An instrument with an unknown keyword ends its section: it goes last.
      std::stable_partition(here.begin(), here.end(), [](Fault f) { return f != kUnknownKeyword; });
      for (Fault f : here) {
        if (sectionEndLost) // a second unknown keyword in one section: its lines are outside it
          break;
        if (f == kUnknownKeyword)
          sectionEndLost = true;
        if (f != kJunkBetweenSections)
          inject(kind, f);
      }
      for (int n = pick(3); n > 0 && !sectionEndLost; --n)
        instrument(kind, fresh("CLEAN"));
      const int end = add("end");
      if (sectionEndLost)
        mark(end);
      // Junk after the section: the "end" before it is named as what left it outside.
      for (Fault f : here)
        if (f == kJunkBetweenSections) {
          mark(add("junk between sections"));
          if (!sectionEndLost)
            mark(end);
        }
    }
    if (noEnd) {
      add(vantor::KindName(1));
      const Lines l = instrument(1, fresh("OPEN"), Shape{.end = false});
      mark(l.name);
      mark(l.aliases);
      forget(l);
    }
  }

  std::string Text() const {
    std::string t;
    for (const std::string &line : lines_)
      t += line + "\n";
    return t;
  }
  const std::set<int> &Must() const { return must_; }
  const std::set<int> &Allowed() const { return allowed_; }
  const std::map<std::string, Expected> &Instruments() const { return instruments_; }
  const std::map<std::string, std::string> &Aliases() const { return aliases_; }

private:
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  std::string fresh(const std::string &stem) { return stem + std::to_string(++serial_); }
  // Adds a logical line, sometimes as a line and a continuation line; returns its first line.
  int add(const std::string &text) {
    const int first = static_cast<int>(lines_.size()) + 1;
    const std::size_t tab = text.rfind('\t');
    if (pick(6) == 0 && tab != std::string::npos && tab > 0) {
      lines_.push_back(text.substr(0, tab));
      lines_.push_back("+" + text.substr(tab));
    } else {
      lines_.push_back(text);
    }
    if (pick(5) == 0)
      lines_.push_back(pick(2) == 0 ? "* a comment" : "");
    return first;
  }
  void mark(int line) {
    must_.insert(line);
    allowed_.insert(line);
  }
  // A command text with one conversion of its type per placeholder (a literal "%%" among them), so
  // that the instrument can send it.
  std::string commandText(const std::vector<int> &slots) {
    static const std::string chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789;:?,. =\t";
    static const char *const kConversions[] = {"", "%d", "%.3E", "%c"};
    std::string t;
    for (std::size_t k = 0; k <= slots.size(); ++k) {
      for (int n = pick(5); n > 0; --n)
        t += pick(20) == 0
                 ? "%%"
                 : std::string(1, chars[static_cast<std::size_t>(pick(static_cast<int>(chars.size())))]);
      if (k < slots.size())
        t += kConversions[vantor::PlaceholderTypeBySlot(slots[k])];
    }
    return t.empty() ? "X" : t;
  }
  Command command(const std::string &keyword) {
    Command c;
    c.keyword = keyword;
    c.id = vantor::CommandIdByKeyword(keyword);
    for (int n = pick(4); n > 0; --n) {
      const std::string name =
          placeholders_[static_cast<std::size_t>(pick(static_cast<int>(placeholders_.size())))];
      c.slots.push_back(vantor::PlaceholderSlotByName(name));
      slotNames_.push_back(name);
    }
    c.text = commandText(c.slots);
    return c;
  }
  std::string commandLine(const Command &c) {
    std::string line = c.keyword + (pick(4) == 0 ? "=" : "\t") + "\"" + c.text + "\"";
    for (std::size_t i = 0; i < c.slots.size(); ++i)
      line += "\t" + slotNames_[slotNames_.size() - c.slots.size() + i];
    return line;
  }
  // A clean instrument of the kind; with a shape, its alias pair or end may be other than clean.
  Lines instrument(int kind, const std::string &name, Shape shape = {}) {
    Lines l;
    l.nameText = name;
    l.name = add(name);
    Expected e{vantor::KindName(kind), {}};
    std::vector<std::string> pool = keywords_[kind];
    std::shuffle(pool.begin(), pool.end(), rng_);
    const int count = 1 + pick(std::min<int>(4, static_cast<int>(pool.size())));
    for (int i = 0; i < count; ++i) {
      slotNames_.clear();
      const Command c = command(pool[static_cast<std::size_t>(i)]);
      l.commands.push_back(add(commandLine(c)));
      e.commands[c.id] = c;
    }
    std::vector<std::string> aliases = shape.aliasNames;
    while (static_cast<int>(aliases.size()) < shape.aliasCount)
      aliases.push_back(fresh("a"));
    const int ids = shape.idCount < 0 ? static_cast<int>(aliases.size()) : shape.idCount;
    std::string aliasList, idList;
    for (const std::string &a : aliases)
      aliasList += a + ";";
    for (int i = 0; i < ids; ++i)
      idList += "ID" + name + "_" + std::to_string(i) + ";";
    l.aliases = add("RD_ALIASES\t\"" + aliasList + "\"");
    add("RD_INST_ID\t\"" + idList + "\"");
    for (int i = 0; i < static_cast<int>(aliases.size()) && i < ids; ++i)
      aliases_[aliases[static_cast<std::size_t>(i)]] = name + " [ID" + name + "_" + std::to_string(i) + "]";
    if (shape.end)
      add("end");
    instruments_[name] = e;
    return l;
  }
  void forget(const Lines &l) {
    instruments_.erase(l.nameText);
    for (auto it = aliases_.begin(); it != aliases_.end();)
      it = it->second.starts_with(l.nameText + " [") ? aliases_.erase(it) : std::next(it);
  }
  void inject(int kind, Fault f);

  std::mt19937 &rng_;
  std::map<int, std::vector<std::string>> keywords_;
  std::vector<std::string> placeholders_;
  std::vector<std::string> slotNames_;
  std::vector<std::string> lines_;
  std::set<int> must_, allowed_;
  std::map<std::string, Expected> instruments_;
  std::map<std::string, std::string> aliases_;
  int serial_ = 0;
};

void DefinitionFile::inject(int kind, Fault f) {
  switch (f) {
  case kDuplicateName: {
    // The later definition replaces the earlier; the earlier one's aliases now reach the later.
    const std::string name = fresh("TWICE");
    const Lines first = instrument(kind, name);
    forget(first);
    const Lines second = instrument(kind, name);
    mark(second.name);
    mark(first.aliases);
    break;
  }
  case kAliasTwice: {
    const std::string alias = fresh("shared");
    instrument(kind, fresh("CLAIM"), Shape{.aliasCount = 2, .aliasNames = {alias}});
    const Lines second = instrument(kind, fresh("CLAIM"), Shape{.aliasCount = 2, .aliasNames = {alias}});
    mark(second.aliases);
    aliases_.erase(alias);
    break;
  }
  case kPartnerIsCommand: {
    // RD_ALIASES followed by a command line: that line is read as the identification list.
    const std::string name = fresh("PARTNER");
    Lines l;
    l.nameText = name;
    l.name = add(name);
    l.aliases = add("RD_ALIASES\t\"" + fresh("p") + ";\"");
    allowed_.insert(l.aliases);
    slotNames_.clear();
    const std::vector<std::string> &pool = keywords_[kind];
    mark(add(commandLine(command(pool[static_cast<std::size_t>(pick(static_cast<int>(pool.size())))]))));
    add("end");
    break;
  }
  case kThreeAliasesOneId: {
    const Lines l = instrument(kind, fresh("THREE"), Shape{.aliasCount = 3, .idCount = 1});
    mark(l.aliases);
    break;
  }
  case kRepeatedKeyword:
  case kFourthPlaceholder:
  case kUnknownPlaceholder:
  case kPlusInText: {
    // A clean instrument, then one more command line with the fault; the model follows the
    // loader's reading of it.
    const std::string name = fresh("CMD");
    instrument(kind, name, Shape{.end = false});
    Expected &e = instruments_[name];
    const std::vector<std::string> &pool = keywords_[kind];
    std::string keyword = pool[static_cast<std::size_t>(pick(static_cast<int>(pool.size())))];
    if (f == kRepeatedKeyword)
      keyword = e.commands.begin()->second.keyword;
    slotNames_.clear();
    Command c = command(keyword);
    std::string line = c.keyword + "\t\"" + c.text + "\"";
    if (f == kPlusInText) {
      line = c.keyword + "\t\"" + c.text + "%+.3e\"";
      c.text += "%.3e";
      c.slots.clear();
    } else if (f == kFourthPlaceholder) {
      c.slots = {1, 2, 3};
      line += "\tCALSET\tCH\tF\tV";
    } else if (f == kUnknownPlaceholder) {
      c.slots = {3};
      line += "\tCH\tFOO\tF";
    } else {
      for (std::size_t i = 0; i < c.slots.size(); ++i)
        line += "\t" + slotNames_[i];
    }
    mark(add(line));
    e.commands[c.id] = c;
    add("end");
    break;
  }
  case kUnknownKeyword: {
    // The section ends at the keyword and the instrument is dropped: its alias resolves to nothing,
    // and the lines up to the next kind line stand outside any section.
    const std::string name = fresh("BROKEN");
    const Lines l = instrument(kind, name, Shape{.end = false});
    forget(l);
    mark(l.aliases);
    mark(add("BOGUS\t\"x\""));
    mark(add("end"));
    break;
  }
  case kJunkBetweenSections:
  case kNoEndAtEndOfFile:
  case kFaultCount:
    break;
  }
}

// The listing of `defs`: each instrument's lines, and each alias's target.
void parseListing(const std::string &out, std::map<std::string, std::string> &blocks,
                  std::map<std::string, std::string> &aliases) {
  std::istringstream in(out);
  std::string current;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("loaded: "))
      continue;
    if (line.starts_with("  ")) {
      blocks[current] += line + "\n";
    } else if (const std::size_t arrow = line.find(" -> "); arrow != std::string::npos) {
      aliases[line.substr(0, arrow)] = line.substr(arrow + 4);
    } else {
      std::istringstream head(line);
      std::string kind, name;
      head >> kind >> name;
      current = name;
      blocks[current] = line + "\n";
    }
  }
}

std::string expectedBlock(const std::string &name, const Expected &e) {
  std::string block = e.kind + " " + name + " " + std::to_string(e.commands.size()) + "\n";
  for (const auto &[id, c] : e.commands) {
    block +=
        "  " + std::string(vantor::CommandKeyword(id)) + " " + std::to_string(id) + " \"" + c.text + "\"";
    for (int slot : c.slots)
      block += " " + std::to_string(slot);
    block += "\n";
  }
  return block;
}

// 60 random files, a third clean, the others with one to five faults each: every line the
// faults touch is named at its line, no other line is, and every other instrument and alias is
// listed exactly as written.
TEST_F(VantorctlCli, RandomFilesNameEveryLoss) {
  std::mt19937 rng(191);
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<Fault> faults;
    if (round % 3 != 0)
      for (int n = 1 + static_cast<int>(rng() % 5); n > 0; --n)
        faults.push_back(static_cast<Fault>(rng() % kFaultCount));
    DefinitionFile def(rng);
    def.Build(1 + static_cast<int>(rng() % 3), faults);
    const std::string file = write("VANTOR.DAT", def.Text());
    const ProgramRun r = run("defs " + quoted(file));
    SCOPED_TRACE(def.Text() + r.err);
    EXPECT_EQ(r.exit, faults.empty() ? 0 : 1);
    const std::set<int> named = namedLines(r.err, file);
    for (int line : def.Must())
      EXPECT_TRUE(named.contains(line)) << "line " << line << " is not named";
    for (int line : named)
      EXPECT_TRUE(def.Allowed().contains(line)) << "line " << line << " is named but loses nothing";
    EXPECT_EQ(r.err.find("Not shown"), std::string::npos);

    std::map<std::string, std::string> blocks, aliases;
    parseListing(r.out, blocks, aliases);
    for (const auto &[name, e] : def.Instruments())
      EXPECT_EQ(blocks[name], expectedBlock(name, e));
    for (const auto &[alias, target] : def.Aliases())
      EXPECT_EQ(aliases[alias], target) << alias;
    if (HasFailure())
      break;
  }
}

// The cases of the issue, each named with both lines where two meet, in the loader's words.
TEST_F(VantorctlCli, EachLossIsNamedWithWhatWasLost) {
  const std::string nwa =
      "NWA\nHP8510B\nRD_ID\t\"OUTPIDEN;\"\nRD_ALIASES\t\"nwa1;\"\nRD_INST_ID\t\"8510B;\"\nend\n";
  struct Case {
    std::string text;
    int line;
    std::string message;
  };
  const Case cases[] = {
      {nwa + "HP8510B\nRD_NOP\t\"POIN;\"\nend\nend\n", 7,
       "HP8510B is defined again: this definition replaces the one of line 2, whose 1 command is lost"},
      {nwa + "HP8510C\nRD_ID\t\"ID;\"\nRD_ALIASES\t\"nwa1;\"\nRD_INST_ID\t\"8510C;\"\nend\nend\n", 9,
       "The alias nwa1 is given again (line 4 gives it to HP8510B): the instrument link refuses to register "
       "under it"},
      {nwa + "X1\nRD_ALIASES\t\"a1;\"\nRD_NOP\t\"POIN;OUTPACTI;\"\nend\nend\n", 9,
       "This line is taken as the identification list of the RD_ALIASES line 8, though it begins with RD_NOP "
       "and not RD_INST_ID: it is read as no command"},
      {nwa + "X1\nRD_ALIASES\t\"a1;a2;a3;\"\nRD_INST_ID\t\"i1;\"\nend\nend\n", 8,
       "The aliases a2, a3 have no identification text on line 9: not stored"},
      {nwa + "X1\nRD_ALIASES\t\"a1;a2\"\nRD_INST_ID\t\"i1;i2;\"\nend\nend\n", 8,
       "Text after the last \";\" is no item of the list and is ignored: a2"},
      {nwa + "X1\nRD_ALIASES\t\"a1;\"\nRD_INST_ID\t\"i1;i2;\"\nend\nend\n", 9,
       "The identification text i2 has no alias on line 8: ignored"},
      {nwa + "X1\nRD_ID\t\"A\"\nRD_ALIASES\t\"gone;\"\nRD_INST_ID\t\"i;\"\n", 7,
       "X1 has no line \"end\" before the end of the file and is dropped"},
      {nwa + "X1\nRD_ID\t\"A\"\nRD_ALIASES\t\"gone;\"\nRD_INST_ID\t\"i;\"\n", 9,
       "The alias gone names X1, which is dropped: it resolves to nothing"},
      {nwa + "X1\nRD_ID\t\"A\"\nRD_ALIASES\t\"gone;\"", 9,
       "RD_ALIASES ends the file: its aliases have no identification list and are not stored"},
      {nwa + "X1\nRD_ID\t\"A\"\nRD_ID\t\"B\"\nend\nend\n", 9,
       "RD_ID is given again for X1: this line replaces line 8, whose text \"A\" is lost"},
      {nwa + "X1\nSET_CHAN\t\"C%d\"\tCH\tP\tCALSET\tF\nend\nend\n", 8,
       "A command line takes at most 3 placeholders: the fields after them are ignored: F"},
      {nwa + "X1\nRD_S11_CALSET\t\"CALS%d;\"\tFOO\nend\nend\n", 8,
       "FOO is no placeholder (CALSET, F, CH, P, V, I, OPC, CHA): it is not taken"},
      {nwa + "X1\nSET_CHAN\t\"C%d\"\tCH\tFOO\nend\nend\n", 8,
       "FOO is no placeholder (CALSET, F, CH, P, V, I, OPC, CHA): it is not taken, nor the placeholders "
       "before "
       "it on this line"},
      {nwa + "X1\nSET_START_FREQ\t\"STAR %+.2e;\"\tF\nend\nend\n", 8,
       "This line loses its \"+\" character (\"+\" never reaches a field) and is read as shown"},
      {nwa + "POWER_SUPPLY\nE1\nSET_V\t\"V\"\nend\nend\n", 7,
       "POWER_SUPPLY names a kind but is read as an instrument of the NWA section: that section has no "
       "second "
       "\"end\""},
      // An "end" too early, or with a field after it; a keyword or a line where they do not belong; a
      // text that cannot take its placeholders.
      {nwa + "X1\nRD_ID\t\"A\"\nend\nRD_NOP\t\"P\"\nend\nend\n", 9,
       "This \"end\" closes X1 after 1 command: the command keyword RD_NOP of line 10 is read as the name of "
       "a new instrument, which takes the lines after it"},
      {nwa + "X1\nRD_ID\t\"A\"\nend\t\"SCAL;OUTPACTI;\"\nend\n", 9,
       "\"end\" takes no field: the rest of the line is not read: SCAL;OUTPACTI;"},
      {nwa + "end\nNWA\nRD_ID\t\"A\"\nend\nend\n", 9,
       "RD_ID is a command keyword, where the name of an instrument belongs: it is read as one"},
      {nwa + "end\nX1\nRD_ID\t\"A\"\nend\nend\n", 7,
       "This \"end\" closes the NWA section, and the line after it names no kind: it stands outside any "
       "section"},
      {nwa + "X1\nSET_NOP\t\"POIN %.3nan;\"\tP\nend\nend\n", 8,
       "The text of SET_NOP cannot be sent (conversion \"%.3n\" is not allowed): X1 refuses the command each "
       "time it is used"},
      {nwa + "X1\nSET_NOP\t\"POIN %.3E;\"\tP\nend\nend\n", 8,
       "The text of SET_NOP cannot be sent (conversion \"%.3E\" does not fit its placeholder): X1 refuses "
       "the "
       "command each time it is used"},
      {"POWER_SUPPLY\nE1\nSET_V\t\"V\"\nend\nend\n" + nwa + "end\n", 6,
       "The first section defines no HP8510B: loading stops, and this line and the rest of the file are not "
       "read"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    const std::string file = write("VANTOR.DAT", c.text);
    const ProgramRun r = run("defs " + quoted(file));
    EXPECT_EQ(r.exit, 1);
    EXPECT_NE(r.err.find(file + ":" + std::to_string(c.line) + ": Error: " + c.message + "\n"),
              std::string::npos)
        << r.err;
  }
}

// A stray "end" anywhere in the example definitions, alone or with the field of the line it stands
// for: defs names its line (or the "end" beside it, which reads the same) and exits 1.
TEST_F(VantorctlCli, AStrayEndIsNamedWhereverItStands) {
  std::ifstream in(EXAMPLE_DEFS);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  ASSERT_GT(lines.size(), 20u);
  std::mt19937 rng(110);
  for (int round = 0; round < 16; ++round) {
    const std::size_t at = 3 + rng() % (lines.size() - 2); // after the comment lines, up to the end
    const std::string stray = round % 4 == 3 ? "end\t\"SCAL;OUTPACTI;\"" : "end";
    std::vector<std::string> changed = lines;
    changed.insert(changed.begin() + static_cast<long>(at), stray);
    std::string text;
    for (const std::string &line : changed)
      text += line + "\n";
    const std::string file = write("VANTOR.DAT", text);
    const ProgramRun r = run("defs " + quoted(file));
    const int line = static_cast<int>(at) + 1;
    SCOPED_TRACE("\"" + stray + "\" at line " + std::to_string(line) + "\n" + r.err);
    EXPECT_EQ(r.exit, 1);
    const std::set<int> named = namedLines(r.err, file);
    const auto isEnd = [&](int l) {
      return l >= 1 && l <= static_cast<int>(changed.size()) && changed[l - 1] == "end";
    };
    EXPECT_TRUE(named.contains(line) || (stray == "end" && ((isEnd(line - 1) && named.contains(line - 1)) ||
                                                            (isEnd(line + 1) && named.contains(line + 1)))));
  }
}

// An alias given twice names no instrument: a probe through the library is refused, and the library
// names the line that gave it again; the alias given once registers.
TEST_F(VantorctlCli, ProbeOfAnAliasGivenTwiceIsRefused) {
  fs::create_directories(dir_ / "home");
  fs::create_directories(dir_ / "defs");
  write("registry.ini",
        "[Software\\Korvane\\Orvane QE\\8.5\\Directories]\nHome Dir=" + (dir_ / "home").string() + "\n");
  write("home/orvt85.ini", "[VNASettings]\nDataFile=" + (dir_ / "defs").string() + "\n");
  write("sim.ini", "[device 16]\nkind = nwa\nid = 8510B\n[device 17]\nkind = nwa\nid = 8510C\n");
  const std::string analyser =
      "RD_ID\t\"OUTPIDEN;\"\nSET_FREQ_FLAG\t\"SET\"\nSET_CHAN\t\"CHAN%d;\"\tCH\n"
      "RD_START_FREQ\t\"STAR;OUTPACTI;\"\nRD_STOP_FREQ\t\"STOP;OUTPACTI;\"\n"
      "RD_NOP\t\"POIN;OUTPACTI;\"\nRD_SPAR_STREAM\t\"BYTE\"\nRD_S11_SPAR\t\"S11;OUTPDATA;\"\n";
  // Lines 1 and 2, the analyser's 8 lines, the alias pair at 11 and 12, end; then 14, 8 lines, 23, 24.
  const std::string defs =
      write("defs/VANTOR.DAT", "NWA\nHP8510B\n" + analyser +
                                   "RD_ALIASES\t\"nwa1;vna;\"\nRD_INST_ID\t\"8510B;8510B;\"\nend\n"
                                   "HP8510C\n" +
                                   analyser + "RD_ALIASES\t\"nwa1;\"\nRD_INST_ID\t\"8510C;\"\nend\nend\n");
  const std::string env = "ORVANE_REGISTRY=" + quoted((dir_ / "registry.ini").string()) +
                          " VANTOR_GPIB=" + quoted("sim:" + (dir_ / "sim.ini").string());
  ProgramRun r = run("probe nwa1 16", env);
  EXPECT_EQ(r.exit, 1);
  EXPECT_NE(r.out.find("register: 0\n"), std::string::npos) << r.out;
  EXPECT_NE(
      r.err.find("vantor: " + defs +
                 ":23: The alias nwa1 is given again (line 11 gives it to HP8510B): the instrument link "
                 "refuses to register under it\n"),
      std::string::npos)
      << r.err;
  EXPECT_NE(
      r.err.find("vantor: nwa1: the alias is given more than once in the definition file (lines 11 and 23): "
                 "it is refused\n"),
      std::string::npos)
      << r.err;
  // At the other address the later claim's analyser answers: still refused.
  EXPECT_NE(run("probe nwa1 17", env).out.find("register: 0\n"), std::string::npos);
  r = run("probe vna 16", env);
  EXPECT_NE(r.out.find("register: 1\n"), std::string::npos) << r.out << r.err;
}

} // namespace
