// An independent check of synthesised networks: the chain (ABCD) matrices of the ladder's elements
// cascaded from the source to the load, and the transmission, reflection and input impedance that
// follow at one frequency. It knows nothing of how a network was extracted, so tests compare the
// extracted ladder with the gain function it was built for. The ladder comes from the saved network,
// from the working network of the extraction level, or from the text of a written circuit file.
#pragma once

#include <complex>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/synthesis/syn_store.h"

namespace qjeng {

// One element in ladder order. value: pF, nH, ohms (stubs and unit elements) or the turns ratio;
// angleDeg: a line's electrical length in degrees at refGHz.
struct LadderElement {
  int32_t code = kCodeNone;
  double value = 0.0;
  double angleDeg = 0.0;
  double refGHz = 0.0;
};

struct Ladder {
  double rs = 0.0; // ohms
  double rl = 0.0;
  std::vector<LadderElement> elements;
};

struct LadderResponse {
  std::complex<double> s11, s21; // referred to rs at the input and rl at the output
  std::complex<double> zin;      // ohms, looking in with rl at the far end
};

// The chain matrix of one element at f (GHz), row-major a, b, c, d.
std::array<std::complex<double>, 4> LadderElementChain(const LadderElement &e, double fGHz);

// The response of the ladder at f (GHz).
LadderResponse LadderAt(const Ladder &ladder, double fGHz);

// The saved network from its source entry to the first load entry (line lengths converted from
// mils in air); nothing when entry 1 is not a source or no load ends the list.
std::optional<Ladder> LadderFromSaved(const SavedNetwork &saved);

// The working network of the extraction level with the source of the design targets; a double
// unit element is one line of twice the length. Nothing when no load ends the list.
std::optional<Ladder> LadderFromWork(const SynNet &net);

// The two-port block of a standalone circuit file as the synthesis writes it (IND, CAP, ost, sst,
// kez and trf lines, series elements from node n to n + 1, shunt ones to 0) with the terminations
// of its "PRI" request. Nothing when a line of the block cannot be read.
std::optional<Ladder> LadderFromCircuitText(std::string_view text);

} // namespace qjeng
