// What the floors below optimisation, yield and statistics call of them: the statistical samplers
// that the reset before a run undoes (core), the sample table of a DATA block (the circuit-file
// input), the statistical draws of the element models, the objective evaluation of the linear
// run's tuning, and the variable placement the harmonic-balance side reads and writes. The
// optimisation area's routines of the same names fill the table in at engine initialisation.
#pragma once

#include <cstdint>

namespace qjeng {

struct OptimSeam {
  // Statistical sample k, or sensitivity step k, put into the circuit (0: the nominal values
  // back); status 0 or 1.
  void (*statSample)(int32_t k, int32_t &status) = nullptr;
  void (*sensStep)(int32_t k, int32_t &status) = nullptr;
  // Fills the "b5s" sample table: its length and kind words (a limit below the length gives 0, 0).
  void (*fillRandTab)(int32_t limit, int32_t &samples, int32_t &tables) = nullptr;
  // A uniform deviate in [0, 1) from the statistics seed; two standard normal deviates from the
  // generator on `seed`; a value of the tabulated distribution of a record for a sample number.
  double (*statUniform)() = nullptr;
  void (*normalPair)(int32_t &seed, double &first, double &second) = nullptr;
  void (*statDraw)(int32_t record, int32_t sample, double &value, int32_t &status) = nullptr;
  // The objective evaluation of the present variables.
  void (*anaEval)() = nullptr;
  // The position of optimisation variable v's value (0 outside the table), and word k of the
  // compiled circuit set to x in single precision.
  int32_t (*optVarPar)(int32_t v) = nullptr;
  void (*setParVal)(double x, int32_t k) = nullptr;

  bool complete() const {
    return statSample && sensStep && fillRandTab && statUniform && normalPair && statDraw && anaEval &&
           optVarPar && setParVal;
  }
};
OptimSeam &optimSeam();

} // namespace qjeng
