// The console interpreter of the line program: the "Kez > " prompt, its commands, keyword
// lines applied to the console's design, and the help pages.
#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "kez/lineprog/lineprog_internal.h"

namespace kez {

namespace {

using namespace detail;

// What ConCmd returns, with 0 for a line that is no command. The help functions use only 0, back
// to the prompt, and kCodeEnd, leave the console.
constexpr int kCodeHelp = 1, kCodeClr = 2, kCodeShow = 3, kCodeAna = 4, kCodeSyn = 5, kCodeEnd = 6;

// Holds views, not copies, so the characters have to outlive the entry; the pages here are built
// from literals.
struct Entry {
  std::string_view word;
  std::string_view text;
};

// The word column is four characters wide, and Pad would cut a longer word.
std::string entryLine(std::string_view word, std::string_view text) {
  return "     " + Pad(word, 4) + "  " + std::string(text);
}

// Starts each line with a line break and ends without one, so pages and further lines can be
// joined by plain concatenation.
std::string page(std::string_view heading, std::initializer_list<Entry> entries) {
  std::string t = "\n" + std::string(heading);
  for (const Entry &e : entries)
    t += "\n" + entryLine(e.word, e.text);
  return t;
}

void show(const std::string &text) { WriteMessage(kToScreenAndLog, text); }

// Asks the question and reads its answer, echoing it to the log (at the end of the input, the
// question's quit answer).
void ask(ConsoleQ question, std::string &line) {
  // The question's table entry supplies both the prompt text and the answer that stands for the
  // end of the input, so the callers' loops see an ordinary word there and need no separate test.
  const common::Question &q = kConsoleQuestions[question];
  WriteMessage(kToScreenAndLog, std::string(q.text) + sessionCommon().promptMarker);
  ReadConsoleLine(q, {}, line);
  // An empty answer is logged as a line break, so the log still shows that one was given.
  WriteMessage(kToLog, line.empty() ? std::string("\n") : line);
}

// True when a "continue" answer asks to leave the help ("kez", "kezc" or "cmd").
bool leavesHelp(const std::string &answer, bool &toCmd) {
  // RdLine overwrites the shared split line, so the command being served is saved here and put
  // back before returning. Assigning it back keeps references to splitLine() valid.
  SplitLine saved = splitLine();
  int n = RdLine(answer);
  bool leave = false;
  if (n >= 1) {
    const std::string &w = splitLine().at(1).text;
    // Written only when the answer has a field; callers start toCmd as false, so a blank answer
    // means neither leave nor quit.
    toCmd = KeyEq(w, "cmd");
    leave = KeyEq(w, "kez") || KeyEq(w, "kezc") || toCmd;
  }
  splitLine() = saved;
  return leave;
}

// Returns an empty string for a word that is no medium, which topicPage takes as the sign to try
// the other topics.
std::string mediaPage(std::string_view topic) {
  const std::initializer_list<Entry> boxed{{"H", "Substrate thickness"},
                                           {"HU", "Distance above substrate to top wall"},
                                           {"HL", "Distance below substrate to bottom wall"},
                                           {"A", "Width of enclosure"}};
  // The page of a line in a box: its own keywords, then the box's (a grounded line has no HL).
  auto boxedPage = [&](std::string_view heading, std::initializer_list<Entry> own, bool withHL) {
    std::string p = page(heading, own);
    for (const Entry &e : boxed)
      if (withHL || e.word != "HL")
        p += "\n" + entryLine(e.word, e.text);
    return p;
  };
  // The three fin lines take the same keywords, so only the heading changes.
  auto fin = [](std::string_view heading) {
    return page(heading, {{"W", "Slot width"},
                          {"H", "Substrate thickness"},
                          {"HU", "Distance above substrate to top wall"},
                          {"HL", "Distance below substrate to bottom wall"},
                          {"B1", "Width of enclosure"}});
  };
  std::string_view t = topic;
  if (KeyEq(t, "ms"))
    return page(" Microstrip keywords:", {{"W1", "Width of Conductor 1 (ACPL ONLY)"},
                                          {"W2", "Width of Conductor 2 (ACPL ONLY)"},
                                          {"W", "Conductor width (single or symetric CPL)"},
                                          {"S", "Spacing between conductors (CPL ,ACPL only)"},
                                          {"H", "Substrate thickness"},
                                          {"HU", "Cover height above substrate"}});
  if (KeyEq(t, "sl"))
    return page(" Stripline keywords:", {{"W", "Conductor width"},
                                         {"S", "Spacing between conductors (CPL and BCL)"},
                                         {"WC", "Conductor offset (OCL only)"},
                                         {"B", "Groundplane spacing"}});
  if (KeyEq(t, "ss"))
    return boxedPage(" Suspended-substrate stipline keywords:",
                     {{"W", "Conductor width"}, {"S", "Spacing between conductors (CPL only)"}}, true);
  if (KeyEq(t, "slot"))
    return boxedPage(" Slotline keywords:", {{"G", "Slot width"}}, true);
  if (KeyEq(t, "cpw") || KeyEq(t, "gcpw")) {
    // The grounded line has no lower wall, so its page leaves out HL, just as the calculation
    // takes HL as 0 for that medium.
    const bool grounded = KeyEq(t, "gcpw");
    return boxedPage(
        grounded ? " Grounded coplanar waveguide keywords:" : " Coplanar waveguide keywords:",
        {{"W", "Width of center conductor"}, {"G", "Spacing between center conductor and coplanargrounds"}},
        !grounded);
  }
  if (KeyEq(t, "isf"))
    return fin(" Insulated fin line keywords:");
  if (KeyEq(t, "unf"))
    return fin(" Unilateral fin line keywords:");
  if (KeyEq(t, "bif"))
    return fin(" Bilateral fin line keywords:");
  if (KeyEq(t, "cab"))
    return page(" Coaxial Cable keywords: ", {{"D  ", "Inner diameter"},
                                              {"DO ", "Outer diameter"},
                                              {"Er ", "Dielectric Constant"},
                                              {"Rb ", "Bulk Resistance"}});
  if (KeyEq(t, "twin"))
    return page("Twin Lead keywords: ", {{"D", "Diameter of line 1 "},
                                         {"S", "Diameter of line 1 "},
                                         {"Er", "Dielectric Constant "},
                                         {"Rb", "Bulk Resistance"}});
  if (KeyEq(t, "osl"))
    return page("Offset Strip line keywords: ", {{"W", "Conductor width"},
                                                 {"BL", "Spacing between strip and groundplane"},
                                                 {"B", "Groundplane spacing"}});
  return {};
}

std::string substratePage() {
  // The inner page has an empty heading and so begins with two line breaks; substr(1) drops one of
  // them, otherwise a blank line would follow "Microstrip only:".
  return page(" Substrate keywords:", {{"ER", "Relative dielectric constant"},
                                       {"TAND", "Loss tangent"},
                                       {"RGH", "Rms surface roughness factor"}}) +
         "\n Microstrip only:" +
         page("", {{"MSAT", "Saturation magnetization (4*PI*MS) (gauss)"},
                   {"MREM", "Remanent magnetization (4*PI*MR) (gauss)"},
                   {"TANM", "Magnetic loss tangent"}})
             .substr(1);
}

std::string metalPage() {
  std::string codes = "       ";
  // Each code takes two characters and a blank, so the 23 codes fill 69 columns after the indent
  // and stay on one line.
  for (int k = 1; k <= 23; ++k)
    codes += Pad(MetalWordOf(k), 2) + " ";
  return "\n Metallization:"
         "\n     Form: METn code thickness"
         "\n       n=1,2,3 and 'code' is one of the following:\n" +
         codes +
         "\n       RC => rolled copper in ounces of copper (1oz.=1.35Mil)"
         "\n       Example: MET1 CR 0.324UM MET2 PD 0.5UM MET3 AU 7.2UM"
         "\n                MET1 RC 1 MET2 AU 5000A"
         "\n       Keywords for changing thickness:"
         "\n       'T' and 'T1' for 'MET1', 'T2' for 'MET2' and 'T3' for 'MET3'";
}

// The topic words in the closing lines have to match those that mediaPage and topicPage recognise;
// a new topic needs an entry in both places.
std::string codesPage() {
  return "\n Examples: "
         "\n          Kez > KEZ MS H=25MIL ER=9.8 Z0=50"
         "\n          Kez > SYN"
         "\n          Kez > IN GHZ"
         "\n          Kez > CPL W=0.236 S=0.021"
         "\n          Kez > SL B=0.5 ER=2.55 MET1=CU 1.7MIL F=1.2"
         "\n          Kez > ANA"
         "\n Note that global unit \"IN\" is overridden by \"MIL\" for metal thickness"
         "\n"
         "\n Notes:"
         "\n 1. Any '=' can be replaced by a comma or one or more spaces"
         "\n 2. There is no required order of inputs"
         "\n 3. You will be asked for any required inputs not supplied at Kez >"
         "\n 4. Database can be updated by you at Kez > , and is automatically"
         "\n    updated after each analysis (ANA) and synthesis (SYN)"
         "\n Codes for additional help:"
         "\n     MS SL SS SLOT CPW GCPW ISF UNF BIF CAB TWIN OSL"
         "\n     MET   SUB   HC => KEZ >";
}

// The page of a topic word; empty when the word names no topic.
std::string topicPage(std::string_view word) {
  // Media are tried first, so a word that were both a medium and a metal code would show the
  // medium's page.
  if (std::string p = mediaPage(word); !p.empty())
    return p;
  // A metal's own code, such as "cu", opens the metallization page as well as the word "met".
  if (KeyEq(word, "met") || MetalCodeOf(word) > 0)
    return metalPage();
  if (KeyEq(word, "sub"))
    return substratePage();
  if (KeyEq(word, "hc"))
    return codesPage();
  return {};
}

// Shows the page the answer names (field 1, else field 2); false when it names none.
bool topicOf(const std::string &answer, bool &toCmd) {
  // Saved for the same reason as in leavesHelp: the lookup splits the answer into the shared line.
  SplitLine saved = splitLine();
  int n = RdLine(answer);
  std::string pageText;
  // Taken from the first field whether or not a page is found; topicLoop looks at it only when
  // none was.
  toCmd = n >= 1 && KeyEq(splitLine().at(1).text, "cmd");
  if (n >= 1)
    pageText = topicPage(splitLine().at(1).text);
  // The second field lets a whole command line serve as an answer: in "help ms" the first field
  // names no page and "ms" does.
  if (pageText.empty() && n >= 2)
    pageText = topicPage(splitLine().at(2).text);
  splitLine() = saved;
  if (pageText.empty())
    return false;
  show(pageText);
  return true;
}

// The topic prompt loop; returns the help's end code.
int topicLoop(std::string answer, bool askFirst) {
  bool toCmd = false;
  while (true) {
    if (askFirst) {
      ask(ConsoleQ::kHelpCode, answer);
      // A blank answer ends the help and returns to the prompt.
      std::string_view a = answer;
      if (a.find_first_not_of(" \t") == std::string_view::npos)
        return 0;
    }
    // From the second turn on the topic is asked for, even when the first one came with the
    // command.
    askFirst = true;
    // A word without a page ends the help without a message. This is also how "c", the answer at
    // the end of the input, gets out of the loop; only "cmd" yields kCodeEnd and closes the
    // console too.
    if (!topicOf(answer, toCmd))
      return toCmd ? kCodeEnd : 0;
  }
}

} // namespace

namespace detail {

// Looks at the first field of the shared split line, so n has to be the count from the RdLine call
// that filled it.
int ConCmd(int n) {
  const SplitLine &s = splitLine();
  if (n < 1)
    return 0;
  std::string_view w = s.at(1).text;
  if (MatchNC(w, "help"))
    return kCodeHelp;
  if (MatchNC(w, "clr"))
    return kCodeClr;
  // help and clr are matched above whatever follows them; the commands below are refused on a line
  // of three or more fields.
  if (n >= 3)
    return 0;
  if (MatchNC(w, "syn"))
    return kCodeSyn;
  if (MatchNC(w, "ana"))
    return kCodeAna;
  if (MatchNC(w, "show"))
    return kCodeShow;
  // All four words leave the console; "quit" is also what the prompt yields at the end of the
  // input.
  for (std::string_view end : {"cmd", "end", "exit", "quit"})
    if (MatchNC(w, end))
      return kCodeEnd;
  return 0;
}

// Has to run while the shared line still holds the help command, because the number of its fields
// decides between a direct topic lookup and the full tour of pages.
int ConHelp() {
  const SplitLine &s = splitLine();
  if (s.count() >= 2) {
    // "help ms": the topic lookup at once, on the whole line (its first or second field).
    return topicLoop(s.line, false);
  }
  show(page(" Commands:", {{"help", "Help"},
                           {"clr", "Clear and reset the database"},
                           {"show", "Show or display the database"},
                           {"ana", "Analysis"},
                           {"syn", "Synthesis"},
                           {"cmd", "Return to CMD >"}}));
  show(page(" Unit codes:", {{"m", "Meters"},
                             {"cm", "Centimeters"},
                             {"mm", "Millimeters"},
                             {"um", "Micrometers"},
                             {"a", "Angstroms"},
                             {"in", "Inches"},
                             {"mil", "Mils"},
                             {"uin", "Microinches"},
                             {"hz", "Hertz"},
                             {"khz", "Kilohertz"},
                             {"mhz", "Megahertz"},
                             {"ghz", "Gigahertz"}}));
  std::string answer;
  bool toCmd = false;
  ask(ConsoleQ::kContinue, answer);
  // At the end of the input the answer is "kez", which leaves the help with 0; the prompt then
  // reads "quit" and the console ends.
  if (leavesHelp(answer, toCmd))
    return toCmd ? kCodeEnd : 0;
  show(page(" Conductor configurations:", {{"acpl", "Asymmetric-coupled microstrip"},
                                           {"cpl", "Edge-coupled lines"},
                                           {"bcl", "Broadside-coupled lines (stripline only)"},
                                           {"ocl", "Offset-coupled lines (stripline only)"}}));
  show(page(" Impedance Keywords:", {{"z0", "Characteristic impedance of single line"},
                                     {"ze", "Even-mode impedance of coupled lines"},
                                     {"zo", "Odd-mode  impedance of coupled lines"},
                                     {"k", " Coupling factor in dB"}}));
  show(page(" Media codes:", {{"ms", "Microstrip"},
                              {"sl", "Stripline"},
                              {"ss", "Suspended-substrate stripline"},
                              {"slot", "Slot line"},
                              {"cpw", "Coplanar waveguide"},
                              {"gcpw", "Grounded coplanar waveguide"},
                              {"isf", "Insulated fin line"},
                              {"unf", "Unilateral fin line"},
                              {"bif", "Bilateral fin line"}}));
  ask(ConsoleQ::kContinue, answer);
  if (leavesHelp(answer, toCmd))
    return toCmd ? kCodeEnd : 0;
  // The last page lists the topic codes, and the loop that follows starts by asking for one.
  show(codesPage());
  return topicLoop({}, true);
}

// Whether a console line is a keyword line rather than a command.
bool isKeywordLine(const std::string &line) {
  const SplitLine &s = splitLine();
  std::string_view t = line;
  std::size_t b = t.find_first_not_of(" \t");
  std::size_t e = t.find_last_not_of(" \t");
  std::string_view inner = b == std::string_view::npos ? std::string_view() : t.substr(b, e - b + 1);
  bool spaced = inner.find_first_of(" \t=") != std::string_view::npos;
  // The unit word "cm" is settled here, before ConCmd can compare the line with "cmd".
  if (s.count() >= 1 && KeyEq(s.at(1).text, "cm"))
    return true;
  // clr stays a command even with words after it, in step with ConCmd, which matches it before
  // looking at the number of fields.
  return spaced && !(s.count() >= 1 && KeyEq(s.at(1).text, "clr"));
}

// One design lives in rec for the whole session: keyword lines change it step by step, clr resets
// it, and show, ana and syn work on its present state.
void ConLoop() {
  DesignRecord rec;
  // Used both at the start and by clr, so a cleared design equals that of a fresh console.
  auto reset = [&rec]() {
    rec.freq = {0, 0, 0};
    int32_t err = 0;
    DesDefaults(rec.header, rec.params, err);
  };
  // The split line is static and may still hold fields from earlier use.
  splitLine().fields.clear();
  reset();
  std::string line;
  while (true) {
    int n = 0;
    // Blank and comment lines count no fields and just bring the prompt back. The end of the input
    // reads as "quit", which has one field, so this loop cannot spin there.
    do {
      ask(ConsoleQ::kKezPrompt, line); // at the end of the input: "quit"
      n = RdLine(line);
    } while (n < 1);
    // Tested before isKeywordLine, since "help ms" contains a blank and would otherwise be applied
    // as keywords.
    if (KeyEq(splitLine().at(1).text, "help")) {
      if (ConHelp() == kCodeEnd)
        return;
      continue;
    }
    // Code 0 leads to the default branch in two ways: for a line with the form of keywords, and
    // for a single word that ConCmd does not know, such as a unit.
    int code = isKeywordLine(line) ? 0 : ConCmd(n);
    switch (code) {
    case kCodeHelp:
      if (ConHelp() == kCodeEnd)
        return;
      break;
    case kCodeClr:
      reset();
      break;
    case kCodeShow:
      ShowDesign(rec);
      break;
    case kCodeAna:
    case kCodeSyn:
      // Slots that this run does not fill then hold kNoResult instead of a value from the run
      // before.
      resultBlock().values.fill(kNoResult);
      // The design is recorded before the dispatch, which is handed the header and parameters of
      // rec itself.
      designCommon().record = rec;
      LinDispatch(rec.freq, rec.header, rec.params, code == kCodeAna ? kAnalysis : kSynthesis);
      break;
    case kCodeEnd:
      return;
    default: {
      // Marks are indexed by the field number from 1, like the fields themselves; those of the
      // line start as true, and slot 0 stays false.
      ConsumedMarks marks{};
      for (int i = 1; i <= n && i <= kMaxFields; ++i)
        marks[static_cast<std::size_t>(i)] = true;
      // One flag for each of the three passes over the line: unit words, line keywords and metal
      // keywords.
      bool cu = false, cl = false, cm = false;
      LineFault fault;
      UnitWords(n, rec.header, cu, fault, marks);
      LineKeys(n, rec.header, rec.params, rec.freq, cl, fault, marks);
      // Skipped after a fault, so the fault already found is the one that gets reported.
      if (!fault.failed())
        MetSubKeys(n, cm, fault, marks);
      // A line is refused for a fault, and also when none of the three passes recognised anything
      // in it, which is how a mistyped command ends up here.
      if (fault.failed() || !(cu || cl || cm)) {
        std::string_view l = line;
        // Only the message loses its trailing blanks; line itself is not changed.
        while (!l.empty() && l.back() == ' ')
          l.remove_suffix(1);
        ReportRefusedLine(l, fault);
      }
      break;
    }
    }
  }
}

} // namespace detail

// Wraps the prompt loop in its own command level and leaves the outcome in consoleState, where
// c[0] is settled after the loop ends.
void ConMain() {
  auto &c = designCommon().consoleState;
  c[1] = 0;
  c[2] = 0;
  common::errorWords().status = 0;
  common::errorWords().detail = 0;
  if (c[0] == 2)
    c[0] = 1;
  // The console runs as command level 10 of the stack.
  common::CommandLevel &level = common::commandStack().current;
  // level refers to the stack's current entry, so this clears it in place and nothing of the
  // previous command remains beside the two fields set next.
  level = common::CommandLevel{};
  level.code = 10;
  level.arg1 = 1;
  common::PutNxt();
  common::PopNxt();
  ConLoop();
  common::PopNxt();
  // Looks at the entry that is current after the pop, so this test has to follow PopNxt.
  if (common::commandStack().current.code == 0)
    c[0] = 0;
  // c[2] was cleared on entry, so a non-zero value was set during the session. Tested last, it
  // overrides the 0 that may just have been stored.
  if (c[2] != 0)
    c[0] = 1;
}

} // namespace kez
