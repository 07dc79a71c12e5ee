// The per-frequency nodal solve: the size estimate of the nodal matrix with its retries on
// overflow, the allocation of one solve, and the walk of the compiled circuit that stamps every
// element, reduces every block to its ports and stores it back.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/linear/nodal/nodal.h"
#include "engine/linear/reduce/reduction_work.h"

namespace qjeng {

// What the walk needs of the circuit: the record walk and the element models, and the host's stop
// poll. The production binding calls the circuit-file input, the element models and the frame;
// tests feed records of their own.
class CircuitWalk {
public:
  virtual ~CircuitWalk() = default;
  virtual void NxtElm() = 0;
  virtual void ElmLib() = 0;
  // Class of the current element in a nonlinear walk (2, 3, 4: device parts and bias elements).
  virtual int32_t ElmKind() = 0;
  virtual float GetTAmbient(int32_t &status) = 0;
  virtual void FndElmNam() = 0;
  // True when the type names a nonlinear user model; its name comes back.
  virtual bool GetUdmByType(int32_t type, std::string &name) = 0;
  // Start index of the stored block of the block record loaded last.
  virtual int32_t BlockStoreIndex() = 0;
  // 1 when the host asks to stop.
  virtual int32_t PollAbort() = 0;
};

// The walk of the loaded circuit, which the frame binds at engine initialisation.
CircuitWalk &productionWalk();
void BindProductionWalk(CircuitWalk &walk);
// The walk the frame's run entries use: the loaded circuit's unless one is set (nullptr restores
// it); tests run the entries on circuits of their own.
CircuitWalk &runWalk();
void SetRunWalk(CircuitWalk *walk);

// Capacities of the size estimate; past these the solve stops with the capacity key.
inline constexpr int64_t kMaxPairCapacity = 10000000;
inline constexpr int32_t kMaxNodeCapacity = 1000000;
// The status word of a stopped walk.
inline constexpr int32_t kStopStatus = 1501;

// Words of the linear run that outlive one solve: the stop word of the circuit state (1501 after
// a stop) and the frequency-point index of the sweep (1 at its first point).
struct LinRunState {
  int32_t stopWord = 0;
  int32_t pointIndex = 0;
  int32_t solves = 0;     // SolveCkt calls, for the tests of the retries
  int32_t evaluation = 0; // set while the optimisers use the run as a plain sweep
};
LinRunState &linRunState();

// Largest node number of the directory's circuits; false when a position or link is outside the
// compiled circuit (reported with the position key).
bool LargestNode(int32_t &b);
// Node and pair capacity for the largest node number b.
void SizeEstimate(int32_t b, int32_t &n, int32_t &m);
int32_t PairCapacity(int32_t n);

// ErrFlag 0 after a good solve; else status 1 with sub-code 1.
void SolveFreq();
// The point where a bench puts its own linear network in place of the loaded circuit's: while one
// is set, SolveFreq() calls it in place of the walk, and it leaves the port matrices and the error
// words as the solve would. A test sets it for its lifetime; an empty one puts the walk back.
using NetworkSolveStandIn = std::function<void()>;
void SetNetworkSolveStandIn(NetworkSolveStandIn standIn);
void SolveFreq(CircuitWalk &walk);
void CallSolveCkt(CircuitWalk &walk, int32_t &n, int32_t &m);
void SolveCkt(CircuitWalk &walk, NodalMatrix &ym, ReductionWork &work);

} // namespace qjeng
