// What the synthesis hands a finished network to: the listing on the screen and in the log, and
// the circuit file that the user names, into which each network is written as a two-port block
// (and, for networks of a loaded circuit, the circuit's own text behind them).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qjeng {

// The circuit file of one synthesis. Lines are collected while it is open and the file is
// replaced whole, through the safe writer, when it is closed; a file into which nothing was
// written is left as it was. The engine's CircuitFileOpen word is set while it is open.
class SynCircuitFile {
public:
  SynCircuitFile() = default;
  SynCircuitFile(const SynCircuitFile &) = delete;
  SynCircuitFile &operator=(const SynCircuitFile &) = delete;
  ~SynCircuitFile(); // closes the file (the lines written so far are kept)

  // Opens the named file: false, with key 2010315 naming it, when it could not be written (a
  // directory, a link, a file or directory without write permission). A second open closes the
  // first.
  bool Open(std::string_view name);
  bool isOpen() const { return open_; }

  // A record as WrtUnit writes one on a file unit: a blank, the text from its first to its last
  // non-blank character cut to 78 characters and padded to 78; the whole text is echoed to the log.
  void Record(std::string_view text);
  // A line written as it is, and again to the log unit.
  void Direct(std::string_view text);
  // A copied line, written as it is.
  void Whole(std::string_view text);

  // Whether a value fits the fixed field (width, decimals) it is written in: finite, not wider than
  // the field, and (with positive) not rounded to 0. The first value that does not fit is kept,
  // named by what, and the file is then not written: the reader would refuse its line.
  bool Fits(std::string_view what, double value, int32_t width, int32_t decimals, bool positive = true);

  // Writes the collected text (a failure reported with key 2010038) and closes; a file with a value
  // that did not fit is reported with key 2010979 and not written.
  void Close();

  const std::string &text() const { return text_; }

private:
  std::string path_;
  std::string text_;
  std::string misfit_;
  bool open_ = false;
  bool written_ = false;
};

// Lists the saved network as a numbered element table (nothing when nothing was saved).
void PRICKT();

// Asks for the circuit file and opens it; the answer "q" (any leading part of "quit") opens none.
void AskCircuitFile(SynCircuitFile &file);

// Writes the saved network as one block. name: "im" (walked from its load end), "om", or blank
// for the standalone form, which writes a complete circuit; inputs and outputs count the networks
// of each kind so far; served below 1 closes the file afterwards. A network whose walk is not
// well formed (a code of no list, no RL, an input network without RS) is reported with key 248
// or 247 and no line of it is written.
void SAVCKT(SynCircuitFile &file, int32_t served, std::string_view name, int32_t inputs, int32_t outputs);

// The source block and output request of a standalone network with a parasitic.
void WriteSourceBlock(SynCircuitFile &file, float rl);

// One comment line on the absorbed parasitic; nothing when no parasitic was given.
void WriteParasiticComment(SynCircuitFile &file);
// Its text (empty when no parasitic was given), for the listings on the screen.
std::string ParasiticCommentText();

// Copies the loaded circuit text from the line buffer behind the networks, its request lines
// rewritten into instances of the new blocks, and closes the file.
void CopyCircuitText(SynCircuitFile &file);

} // namespace qjeng
