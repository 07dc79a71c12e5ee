// The measured data of the instrument link as the response evaluation reads them: the buffers,
// filled when the link reads them, and their accessors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qjeng {

// Measured data of the instrument link.
// The instrument library's functions: the point count (-1 no data), and the read of (points, ports,
// frequencies, first and second parts of ports x ports x points values).
using VNANopFn = int (*)();
using VNADataFn = int (*)(int points, int ports, float *frequencies, float *first, float *second);

struct VNABuffers {
  int32_t ports = 0;       // port count of the instrument; 0 until the link has been looked up
  int32_t pointCount = -1; // measured points the instrument last reported; -1 no data
  VNANopFn getNop = nullptr;
  VNADataFn getData = nullptr;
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
} // namespace qjeng
