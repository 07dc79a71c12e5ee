// The evaluators of the device model families that the dispatch calls, with the argument lists of
// their calling contract: the device's parameter record, the arrays of the evaluation, then the
// port numbers of its controlling voltages (Vk) and output currents (Ik). An evaluator samples its
// controlling voltages from the port states, writes the DC value and lines 1..H of its output
// currents (and auxiliary values) into the port spectra and, when derivatives are wanted, its
// derivative spectra into DevWave; it may leave scalar results in DevEval and DevOut. The model
// library (and, for the optical families, the device framework) fills them in; until then the
// stand-ins report that they are not available.
#pragma once

#include <cstdint>
#include <span>

#include "engine/core/nonlinear/device_blocks.h"

namespace qjeng {

// The two arrays of one evaluation: the waveform array (SZ2 sample waves of n samples) and the
// derivative array (SZ1 sample waves when derivatives are wanted, else one word).
struct EvalWork {
  std::span<double> wave;
  std::span<double> deriv;
};

// The device's column of the device work array; its size is the words per device.
using DevStateColumn = std::span<double>;

// Diodes (families 1, 13, 14) and the PIN photodetector (8).
void EvDiod(const DevParamRec &rec, const EvalWork &work, int32_t v1, int32_t i1);
void EvDiod13(const DevParamRec &rec, const EvalWork &work, int32_t v1, int32_t i1);
void EvDiod14(const DevParamRec &rec, const EvalWork &work, int32_t v1, int32_t i1);
void EvPin(const DevParamRec &rec, const EvalWork &work, int32_t v1, int32_t i1);
// FETs (families 2, 3, 5, 16) and the JFET (17).
void EvMatFet(const DevParamRec &rec, const EvalWork &work, int32_t v1, int32_t v2, int32_t i1, int32_t i2,
              DevStateColumn state);
void EvCurFet(const DevParamRec &rec, const EvalWork &work, int32_t v1, int32_t v2, int32_t i1, int32_t i2,
              DevStateColumn state);
void EvRayFet(const DevParamRec &rec, const EvalWork &work, int32_t v1, int32_t v2, int32_t i1, int32_t i2,
              DevStateColumn state);
void EvPhysMesFet(const DevParamRec &rec, const EvalWork &work, int32_t v1, int32_t v2, int32_t i1,
                  int32_t i2, DevStateColumn state);
void EvJfet(const DevParamRec &rec, const EvalWork &work, int32_t v1, int32_t v2, int32_t i1, int32_t i2,
            DevStateColumn state);
// Bipolar transistors (families 4 and 12, given as the first argument).
void EvBip(int32_t family, const DevParamRec &rec, const EvalWork &work, int32_t v1, int32_t v2, int32_t v3,
           int32_t i1, int32_t i2, int32_t i3);
// The same with the values alone: no derivative is computed, whatever the derivative mode.
void EvBipValues(int32_t family, const DevParamRec &rec, const EvalWork &work, int32_t v1, int32_t v2,
                 int32_t v3, int32_t i1, int32_t i2, int32_t i3);
// The MOSFET (family 9).
void EvMosFet(const DevParamRec &rec, const EvalWork &work, int32_t v1, int32_t v2, int32_t v3, int32_t i1,
              int32_t i2, int32_t i3);
// The laser diode (6) and the light-emitting diode (7).
void EvLd(const DevParamRec &rec, const EvalWork &work, int32_t v1, int32_t v2, int32_t i1, int32_t i2);
void EvLed(const DevParamRec &rec, const EvalWork &work, int32_t v1, int32_t v2, int32_t i1, int32_t i2);

} // namespace qjeng
