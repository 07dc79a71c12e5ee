// Help pages of the line editor: one page per command, the overview with the abbreviations, and
// the help on file names.
#include <array>
#include <string_view>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/tune/ckt_edit.h"
#include "engine/tune/ckt_edit_detail.h"

namespace qjeng::edit {

namespace {

// The index ties a page to the number CommandOfWord gives for a word. The text is a view of a
// string literal, so pages own nothing and can be shown at any time.
struct HelpPage {
  int32_t index;
  std::string_view text; // lines separated by line feeds
};

// Pages are found by a scan over the index, so their order here is free, but an index must occur
// once: ShowHelpPage does not stop at the first match and would print both pages. The array size
// is written out. One page too many does not compile, while one too few leaves a last element with
// index 0 and an empty text, so change the 23 together with the list.
constexpr std::array<HelpPage, 23> kHelpPages{{
    {kEdAdd, " EDIT COMMAND: ADD\n  ADD text      add the text as a new line after the current line\n"
             "  ADD           add the lines typed next; a line beginning with / ends them\n"
             "  A/xx/yy/n     put yy after the first n occurrences of xx\n"
             " In tuning mode lines cannot be added."},
    {kEdBot, " EDIT COMMAND: BOTTOM\n  BOT           move to the last line and print it"},
    {kEdCha,
     " EDIT COMMAND: CHANGE\n  C/xx/yy/n     change xx to yy in the first n occurrences from the current\n"
     "                line on; n may be * for all, and is 1 when left out\n"
     " The delimiter may be / ? \" or '. A line that becomes empty is deleted."},
    {kEdDow,
     " EDIT COMMAND: DOWN\n  DOW n         move n lines down (* to the last line) and print the line"},
    {kEdEnd,
     " SYSTEM COMMAND: END\n  END           leave the editor; you are asked whether to save the text"},
    {kEdFin,
     " EDIT COMMAND: FIND\n  F/xx/n        find the n-th occurrence of xx from the current line on and\n"
     "                print its line; the closing delimiter may be left out"},
    {kEdGet, " SYSTEM COMMAND: GET\n  GET           copy the scratch text after the current line\n"
             "  GET name      copy the file after the current line\n"
             "  GET name SCR  copy the file into the scratch text"},
    {kEdHel, " SYSTEM COMMAND: HELP\n  HEL           list the commands\n  HEL command   explain one command"},
    {kEdIns, " EDIT COMMAND: INSERT\n  INS text      insert the text as a new line before the current line\n"
             "  INS           insert the lines typed next; a line beginning with / ends them\n"
             "  I/xx/yy/n     put yy before the first n occurrences of xx"},
    {kEdKil, " SYSTEM COMMAND: KILL\n  KIL           throw the changes away and read the circuit file again"},
    {kEdLis, " EDIT COMMAND: LIST\n  LIS           print every line and move to the first line"},
    {kEdNex, " EDIT COMMAND: NEXT\n  NEX n         move n lines down and print the line"},
    {kEdPri, " EDIT COMMAND: PRINT\n  PRI n         print n lines from the current one (* to the last line)"},
    {kEdRet, " EDIT COMMAND: RETYPE\n  RET text      replace the current line by the text\n"
             "  RET           replace the current line by the line typed next"},
    {kEdSki,
     " EDIT COMMAND: SKIP\n  SKI n         move n lines down, or up when n is negative, and print the line"},
    {kEdTop, " EDIT COMMAND: TOP\n  TOP           move to the first line and print it"},
    {kEdUp, " EDIT COMMAND: UP\n  UP n          move n lines up (* to the first line) and print the line"},
    {kEdWin,
     " EDIT COMMAND: WINDOW\n  WIN           show up to twenty lines around the current one; > marks it"},
    {kEdPur, " SYSTEM COMMAND: PURGE\n  PUR name      delete the file; without a name you are asked for one\n"
             "                (answer *NO* to cancel)"},
    {kEdPut,
     " SYSTEM COMMAND: PUT\n  PUT           copy every line into the scratch text\n"
     "  PUT n         copy n lines from the current one into the scratch text\n"
     "  PUT n name    copy n lines from the current one into the file\n"
     "  PUT name      copy every line into the file\n  PUT SCR name  copy the scratch text into the file"},
    {kEdSav, " SYSTEM COMMAND: SAVE\n  SAV           write the text back to the circuit file\n"
             "  SAV name      write the text to the file\n"
             " In tuning mode: SAV abc keeps the text as version abc (three characters)."},
    {kEdCmd, " SYSTEM COMMAND: CMD\n  CMD           as END"},
    {kEdDel,
     " EDIT COMMAND: DELETE\n  DEL n         delete n lines from the current one (* to the last line)\n"
     "  DEL/xx/n      delete the first n occurrences of xx\n"
     " In tuning mode: DEL abc ... or DEL ALL deletes saved versions."},
}};

// This text is only shown; the recogniser does not read it, so a new abbreviation has to be
// entered in both places. Commands without a letter form have none because the letter is taken: d
// stands for DOW, so d/x/ is a DOWN line and a deletion has to be typed as del/x/.
constexpr std::string_view kOverview =
    " EDITOR COMMANDS (the letter or the four-letter form may be used instead)\n"
    "  ADD  A          BOT  B          CHA  C          DOW  D  DOWN    END  E\n"
    "  FIN  F          GET  G          HEL  H  HELP    INS  I          KIL  K\n"
    "  LIS  L  LIST    NEX  N          PRI  P          RET  R          SKI  S\n"
    "  TOP  T          UP   U          WIN  W          PUR             PUT\n"
    "  SAV     SAVE    CMD             DEL             UND     UNDO    DIR\n"
    " String forms: C/xx/yy/n  F/xx/n  I/xx/yy/n  A/xx/yy/n  DEL/xx/n\n"
    " Tuning mode: SAV, UND, DEL and DIR keep, restore, delete and list versions.\n"
    " HEL command explains one command.";

// SCR is a word of GET and PUT and not a file, which is why the help on file names has to mention
// it.
constexpr std::string_view kFileNameHelp =
    " FILE NAMES\n  A file name is typed as it stands, relative to the current directory or\n"
    "  with its path. The word SCR names the scratch text of GET and PUT.";

} // namespace

// An index without a page prints nothing and gives no message. A caller that takes the index from
// typed text has to check it first, as CmdHelp does.
void ShowHelpPage(int32_t index) {
  for (const HelpPage &page : kHelpPages)
    if (page.index == index)
      Show(page.text);
}

void ShowOverview() { Show(kOverview); }

void ShowFileNameHelp() { Show(kFileNameHelp); }

// An empty word asks for the command list. Another word is turned into a command index, and that
// index must have a page before it is shown; otherwise the user gets an error and then the list.
void CmdHelp(std::string_view word) {
  if (word.empty()) {
    ShowOverview();
    return;
  }
  const int32_t index = CommandOfWord(word);
  // The table is searched here before anything is printed, since ShowHelpPage does not report
  // whether it found a page.
  bool found = false;
  for (const HelpPage &page : kHelpPages)
    found = found || page.index == index;
  // This covers both a word that is no command and a command that has no page in the table. The
  // list follows the error so that the user sees at once which words can be asked for.
  if (!found) {
    Msg(common::kSevError, common::msgkey::kEdHelpUnknown);
    ShowOverview();
    return;
  }
  ShowHelpPage(index);
}

} // namespace qjeng::edit
