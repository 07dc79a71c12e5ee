// The linear output of the report writer: the tables of a console-mode linear analysis (one row per
// frequency point), the two-port figures that the linear sweep's responses share with those tables,
// and the output dialogue. The linear run reaches the routines it calls through the report seam.
//
// Every routine takes the working matrix from twoPortWork() and the current request from
// outReq(); status words go to common::errorWords() (class x 100 + detail).
#pragma once

#include <complex>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/core/blocks/output_request.h"
#include "engine/core/seams/report.h"

namespace qjeng {

// Figures of the working two-port; the polar table of the current element must hold its four
// magnitudes (CPolarList over the four elements).
void TwoPortGain(TwoPortFigures &out);
// a + b c gamma / (1 - d gamma).
CplxF ReflThru(CplxF a, CplxF b, CplxF c, CplxF d, CplxF gamma);
// Converts the n x n working matrix from the stored form (rewritten by the conversion) to the
// target kind (2 Y, 3 S, 4 Z) with the terminations as references. False, with the matrix as it
// was, when the conversion failed (it reports its own message).
bool ConvWork(int32_t n, std::span<const CplxF> terms, int32_t &form, int32_t targetKind);

// Frequency scale and unit (3 characters) from the larger end of the sweep, and the delay unit
// (4 characters).
void DelayUnit(float &scale, std::string &unit, std::string &delay);

// The heading of the current output code.
void LinOutHead();
// The current point's stored result into the working matrix (and the stored form word).
void LoadSFreq();

// The row of the current point as the linear run prints it: by output code; codes 10, 11 and any
// outside 1..12 leave status 201 (detail 1), reported.
void LinRunRow();

// Row printers of one point.
void PrMatTab();
void PrVGain();
// Results of the S2 row, in the caller's places.
struct StabCircles {
  float k = 0.0f;
  float inMag = 0.0f, inAng = 0.0f, inRad = 0.0f;
  std::string inRegion = "   ";
  float outMag = 0.0f, outAng = 0.0f, outRad = 0.0f;
  std::string outRegion = "   ";
  float gain = 0.0f;
  int32_t noCircle = 0;
};
void PrStabCir(StabCircles &out);
void PrMaxGain();
void PrGainCir();
// Circle of constant available gain (dB) in the plane "in " or "out"; none = 1 (NoResultFlag)
// when no circle exists. A plane text other than those two leaves status 708 (detail 1).
void GainCircle(std::string_view plane, float k, float d2, CplxF c1, CplxF c2, float level, float &mag,
                float &ang, float &rad, int32_t &none);
// Circle of constant noise figure nf (dB); none = 1 when it does not exist.
void NoiseCircle(float nf, float fmin, CplxF gopt, float rn, float goptMag, float &mag, float &rad,
                 int32_t &none);
void PrNoiseCir(int32_t &noNoise);
void PrNoise();
void PrGainCalc(int32_t &flag);

// Message 195 (no noise data) naming the current circuit.
void ReportNoNoise(int32_t severity);
// True when the last answer of a table's dialogue was "quit" or "cmd": the table ends there.
bool LastAnswerEnds();

// The output dialogue.
void OutCmd(int32_t mode);
void LinOutMenu();
void CopyOutReq();

// The title line of a table: " CIRCUIT: " name, "FILE: " and the work-file name.
void LinOutTitle();

} // namespace qjeng
