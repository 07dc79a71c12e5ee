// The ladder networks of the linear speed comparison, written twice: as a circuit file of ours and
// as a netlist for an outside SPICE simulator, with the same elements, sweep and 50-ohm ports.
#pragma once

#include <string>

namespace bench {

enum class LadderKind {
  Lumped, // series 5 nH, shunt 2 pF per section
  Lines   // the same section behind a lossless 50-ohm line of 10 degrees at 1 GHz
};

struct Ladder {
  LadderKind kind = LadderKind::Lumped;
  int sections = 10; // a power of ten from 10 to 10,000
  int points = 11;   // 10 MHz to 1,010 MHz in equal steps of a whole number of MHz
};

// Empty when the ladder can be written, else why not.
std::string LadderProblem(const Ladder &ladder);

// The name of the circuit whose S-parameters the circuit file prints (as written, lower case).
std::string LadderTopName(const Ladder &ladder);

// Our circuit file: sections ten to a block (or one to a block for the line ladder), and blocks of
// ten instances of the level below, so that no block exceeds the reader's limits.
std::string LadderCircuit(const Ladder &ladder);

// The flat netlist: a 1 V source behind 50 ohms at the input, 50 ohms at the output; the control
// section writes frequency, |S21| and the angle of S21 in radians (S21 = 2 V(out)) to resultFile.
std::string LadderNetlist(const Ladder &ladder, const std::string &resultFile);

} // namespace bench
