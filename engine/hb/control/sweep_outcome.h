// What a sweep made of the values it was asked for: the last calculation of the run that did not
// converge (where it aimed and how it stopped), and the stored points set against the requested
// grid of the sweep entries' value lists. The run entry tells the user from these where a sweep
// stopped and why, which stored points lie off the requested values and which requested points are
// missing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qjeng {

struct FailedCalculation {
  bool any = false;
  int32_t row = 0;            // its row of the solution path: the accepted points before it + 1
  std::vector<double> values; // the sweep entries' values it aimed at
  double error = 0.0;         // the error norm it stopped with
  int32_t iterations = 0;
  bool atLimit = false; // its iterations ran out (else Newton could not lower the error any further)
};

// Forgets the failed calculation of an earlier run.
void ClearFailedCalculation();
// Records the calculation of the run controller that just failed, aimed at path row `row`.
void NoteFailedCalculation(int32_t row);
const FailedCalculation &LastFailedCalculation();

// Whether a point solve stopped at its iteration limit (the Newton stages' or the quasi-Newton
// stage's) rather than where it could not lower the error any further.
bool StoppedAtLimit(int32_t iterations, int32_t maxiter);

// The stored points of a sweep against its requested grid: each dimension steps its entries
// through their value lists together, the first dimension fastest.
struct SweepGridCheck {
  int32_t stored = 0;                       // the points the sweep accepted
  std::vector<int32_t> offGrid;             // rows whose values no requested point holds
  std::vector<std::vector<double>> leftOut; // requested points before the last one stored, not stored
  int32_t leftOutCount = 0;                 // all of them (the list keeps the first few)
};
inline constexpr size_t kListedPoints = 8;
SweepGridCheck CheckSweepGrid();

// The sweep entries' values of path row `row`, and values as the messages show them: "0.8", or
// "(1e+09, 0.4)" for several entries.
std::vector<double> PathRowValues(int32_t row);
std::string SweepValuesText(const std::vector<double> &values);

} // namespace qjeng
