// What the harmonic-balance solver asks of the set-up of a run above it: the spectrum (the
// fundamental with the lines rebuilt, the line of a mixing product, the line table and the mixing
// rows' frequencies), the RF sources' levels and settings, the source table's spread groups, the
// reduced sampling plan and the user-defined device elements. The solver defines it; the run
// control above fills it in at engine initialisation (engine/hb/control/setup_sink.cpp); tests and
// hbbench install a sink of their own.
#pragma once

#include <complex>
#include <cstdint>

namespace qjeng {

struct UsrDev;

class HbSetupSink {
public:
  virtual ~HbSetupSink() = default;

  // The fundamental frequency with the spectrum rebuilt; the line of a mixing product (-1 when
  // absent).
  virtual void SetFund(double f1) = 0;
  virtual int32_t HrmIndex(int32_t k1, int32_t k2, int32_t k3) = 0;
  // The line table rebuilt from the plan's words and tones (status 0 or -1, reported) and the
  // frequencies of the mixing rows past the lines (tone_lines.h).
  virtual void BuildSpectrum(int32_t &status) = 0;
  virtual void LineFreqs() = 0;

  // The level of an RF source and its setting (forms and phase units as setup/source_values.h
  // gives them).
  virtual void SourceValue(int32_t mode, int32_t form, int32_t source, std::complex<double> &out) = 0;
  virtual void SetSourceValue(double value, int32_t form, double phase, int32_t phaseUnit,
                              int32_t source) = 0;
  // Group g of the source table's spread form: the group's source column in the linear
  // admittances, its line stride (sign ignored) and two exclusion words; status 5 when the group
  // has no entry.
  virtual void GetSrcGroup(int32_t g, int32_t &status, int32_t &column, int32_t &stride, int32_t &exclusion1,
                           int32_t &exclusion2) = 0;

  // The reduced sampling plan of the present coupling width (status 0 or the failure's).
  virtual void SamplePlanRed(int32_t &status) = 0;
  // Element k of the compiled circuit as a user-defined device (status non-zero when it cannot be
  // read).
  virtual void GetUsrDev(int32_t k, UsrDev &dev, int32_t &status) = 0;
};

// The sink in force: the installed one, else the production one.
HbSetupSink &hbSetupSink();
// Installs a sink (nullptr restores the production one).
void SetHbSetupSink(HbSetupSink *sink);
// The production sink; the run control's BindHbSetupSink gives it at engine initialisation.
void BindProductionHbSetupSink(HbSetupSink &sink);
// The production sink (null before the engine's initialisation).
HbSetupSink *productionHbSetupSink();

} // namespace qjeng
