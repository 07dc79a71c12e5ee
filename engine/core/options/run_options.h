// The control options a run reads, as one typed record named by the options' own names: the value
// each option has for the run (the stored value, else the table default). The record follows the
// stored values: every store and every clear refreshes it, so a value read from it is the value the
// option has at that moment, wherever in the run it is read. Readers take their options from here;
// only what works on options as data (the CTRL reader, the option table, listings of every option,
// the host's option record and the device families' adoption options) asks by id.
#pragma once

#include <cstdint>

namespace qjeng {

// Each value as the store holds it: integer and keyword options are whole numbers, on/off options
// 1 or 0; an option whose default is NotSetMarker holds the marker until it is given.
struct RunOptions {
  double hbtol = 0.0;
  double itqmin = 0.0;
  double qnmax = 0.0;
  double cfnewt = 0.0;
  double maxiter = 0.0;
  double rnorm = 0.0;
  double xsamp = 0.0;
  double ysamp = 0.0;
  double pth = 0.0;
  double istop = 0.0;
  double istart = 0.0;
  double nith = 0.0;
  double nitc = 0.0;
  double oscana = 0.0;
  double anader = 0.0;
  double nhj = 0.0;
  double maxorj = 0.0;
  double noj = 0.0;
  double nbj = 0.0;
  double q = 0.0;
  double hreset = 0.0;
  double verbose = 0.0;
  double printstep = 0.0;
  double iprint = 0.0;
  double prevsol = 0.0;
  double dcinit = 0.0;
  double updtype = 0.0;
  double newttype = 0.0;
  double diag = 0.0;
  double zsamp = 0.0;
  double spectrum = 0.0;
  double oscfstep = 0.0;
  double oscvext = 0.0;
  double fswpnum = 0.0;
  double hbesuppress = 0.0;
  double mixinit = 0.0;
  double addxsamp = 0.0;
  double addysamp = 0.0;
  double addzsamp = 0.0;
  double noiseana = 0.0;
  double quickdc = 0.0;
  double pivmul = 0.0;
  double pivlim = 0.0;
  double cputime = 0.0;
  double maxnstep = 0.0;
  double logscale = 0.0;
  double newton = 0.0;
  double lotemp = 0.0;
  double rftemp = 0.0;
  double iftemp = 0.0;
  double dkrylov = 0.0;
  double maxncvpnts = 0.0;
  double hbreltol = 0.0;
  bool maxiterSet = false;  // maxiter was given, not defaulted
  bool newttypeSet = false; // newttype was given, not defaulted
  bool diagSet = false;     // diag was given, not defaulted
};

// The record of the values in force.
const RunOptions &runOptions();
// Reads every field from the stored values over the table defaults; the value store calls it after
// each change.
void RefreshRunOptions();

// A value truncated toward zero; 0 outside the 32-bit range or when not a number.
int32_t optionTruncated(double v);
// A value rounded to the nearest integer; 0 outside the 32-bit range or when not a number.
int32_t optionRounded(double v);

} // namespace qjeng
