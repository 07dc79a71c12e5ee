// What the floors below optimisation, yield and statistics call of them: the statistical samplers
// that the reset before a run undoes (core), the sample table of a DATA block (the circuit-file
// input), the tabulated draws of the element models, the objective evaluation of the linear run's
// tuning, and the variable placement the harmonic-balance side reads and writes. The optimisation
// area's routines fill the table in at engine initialisation (engine/api/engine_bindings.cpp); its
// entries are named for what the callers want done, not for the routines.
#pragma once

#include <cstdint>

namespace qjeng {

struct OptimSeam {
  // Statistical sample k, or sensitivity step k, put into the circuit (0: the nominal values
  // back); status 0 or 1.
  void (*putStatisticalSample)(int32_t k, int32_t &status) = nullptr;
  void (*putSensitivityStep)(int32_t k, int32_t &status) = nullptr;
  // Fills the "b5s" sample table: its length and kind words (a limit below the length gives 0, 0).
  void (*fillSampleTable)(int32_t limit, int32_t &samples, int32_t &tables) = nullptr;
  // A value of the tabulated distribution of a record for a sample number.
  void (*drawTabulatedValue)(int32_t record, int32_t sample, double &value, int32_t &status) = nullptr;
  // The objective evaluation of the present variables.
  void (*evaluateObjective)() = nullptr;
  // The position of optimisation variable v's value (0 outside the table).
  int32_t (*variablePosition)(int32_t v) = nullptr;

  bool complete() const {
    return putStatisticalSample && putSensitivityStep && fillSampleTable && drawTabulatedValue &&
           evaluateObjective && variablePosition;
  }
};
OptimSeam &optimSeam();

} // namespace qjeng
