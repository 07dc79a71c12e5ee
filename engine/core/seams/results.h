// What the engine frame uses of the results extraction: the harmonic vector of a source, the
// instrument link's measured data and the node-voltage-probe data. The results side fills these
// in; until it lands the stand-ins answer "nothing there".
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace qjeng {

// Measured data of the instrument link.
struct VNABuffers {
  int32_t ports = 0;        // port count of the instrument; 0 until the link has been looked up
  std::vector<float> freqs; // measured frequencies
  // Measured S values, port pair by port pair: ((r - 1) ports + (c - 1)) points + point, from 1.
  std::vector<float> first, second; // real and imaginary parts
  float refValue = 50.0f;           // reference impedance of the measurement, ohms
};
VNABuffers &vnaBuffers();

// The measured data as the response evaluation reads them: with i = -1, VNAFreq sets i to the
// point count; otherwise f is the frequency of point i (from 1). VNAPoint gives the two values
// at flat index i (from 1). Indices outside the data give zeros.
void VNAFreq(int32_t &i, float &f);
void VNANPorts(int32_t &n);
void VNAPoint(int32_t i, float &a, float &b);
void VNARefZ(float &z);

// The harmonic index per tone (one to three entries) of a source of the loaded nonlinear results;
// zeros when the source is out of range.
void GetSourceHarmNo(std::span<int32_t> harmonics, int32_t source);
// Non-zero when the instrument link is enabled and its data functions were found.
int32_t LoadVNAFunctions();
// Number of measured frequency points, -1 when there are no data.
int32_t GetVNANumPoints();
// Re-reads the measured data into the buffers.
void ReadVNAData();

// Node-voltage-probe data: 1 when they exist; close and give the close counter; fill the
// 6,404-byte circuit-list record (1) or 0 when there are none.
int32_t vpIsOn();
int32_t vpClose();
int32_t vpCircuitList(const char *circuit, void *record);
// Opens the probe file for a linear run: 1, or 0 when it cannot be opened.
int32_t vpOpenForRun();

// Node-voltage-probe file of the reader: a fresh file for the current circuit (1, or 0 when it
// cannot be made), and its frequency section written once from `count` values (1 written, else 0).
int32_t vpCreate();
int32_t vpPutFrequencies(int32_t count, std::span<const double> values);

// Marks the results as not loaded: the next results request reads the results file again.
void clearResultsLoaded();

} // namespace qjeng
