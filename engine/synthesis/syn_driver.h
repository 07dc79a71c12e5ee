// The way into the interactive synthesis. SynDriver serves the
// loaded circuit; SynDriverOn serves any walk of request elements, which is how its tests feed
// requests that the circuit-file reader does not accept.
#pragma once

namespace qjeng {

// The elements of a circuit, one after the other, into the current-element block.
class SynCircuit {
public:
  virtual ~SynCircuit() = default;
  // The next element: its type code and parameter values in the current-element block; the
  // type code -999 at the end.
  virtual void NxtElm() = 0;
  // The walk starts again at the first element.
  virtual void Rewind() = 0;
};

// The walk of the loaded circuit.
SynCircuit &loadedSynCircuit();

// The driver on the given walk; SynDriver runs it on the loaded circuit.
void SynDriverOn(SynCircuit &walk);

// Serves the synthesis of the current command level: its first integer argument non-zero asks for
// one network from scratch (standalone), zero for one network per request element of the loaded
// circuit. A request element of an unknown kind leaves status 2000, detail 1.
void SynDriver();

} // namespace qjeng
