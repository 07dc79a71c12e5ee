// The operations of the results side that the frame, the circuit-file input and the linear run
// call: the harmonic vector of a source, the instrument link, the node-voltage-probe data and the
// port-matrix routines of the linearised harmonic-balance analyses. The results side fills them
// in; until it does, the stand-ins answer "nothing there".
#pragma once

#include <complex>
#include <cstdint>
#include <span>
#include <string_view>

#include "qjeng.h"

namespace qjeng {

// The harmonic index per tone (one to three entries) of a source of the loaded nonlinear results;
// zeros when the source is out of range.
void GetSourceHarmNo(std::span<int32_t> harmonics, int32_t source);
// Non-zero when the instrument link is enabled and its data functions were found.
int32_t LoadVNAFunctions();
// Asks the instrument for its point count, keeps and answers it (-1 when there are no data).
int32_t GetVNANumPoints();
// Re-reads the measured data into the buffers: 0 on success, -1 when the instrument has no data
// or the read failed (the buffers keep what they held).
int32_t ReadVNAData();

// Node-voltage-probe data. vpInit starts a circuit load: the tables go, the probe file of the
// circuit is deleted (a regular file only, never through a link) and the close counter is 0.
void vpInit();
// 1 when the loaded circuit's probes are on and their data load; close the file and give the close
// counter; fill the host's circuit list (1) or 0 when nothing can be loaded.
int32_t vpIsOn();
int32_t vpClose();
int32_t vpCircuitList(const char *circuit, ProbeCircuitList *record);
// Opens the probe file for a linear run: 1, or 0 when it cannot be opened or no close followed
// the last load.
int32_t vpOpenForRun();

// Node-voltage-probe file of the reader: a fresh file for the current circuit (1, or 0 when it
// cannot be made), and its frequency section written once from `count` values (1 written, else 0).
int32_t vpCreate();
int32_t vpPutFrequencies(int32_t count, std::span<const double> values);

// --- Port-matrix routines of the harmonic-balance small-signal and oscillator analyses.
// The linearised admittance matrix at the device ports for one harmonic: the linear subnetwork
// (LINCALC with the first line frequency 1 and the linear-calculation mode word cleared for the
// call), plus each nonlinear device's block (DevLinAdmit) on the diagonal at its running port
// offset; magnitude returns |det| of the n x n matrix (n the device ports). A failing step leaves
// its status and stops.
void LinDevY(int32_t harmonic, std::span<std::complex<double>> matrix, int32_t ld,
             std::span<const double> deviceData, std::span<int32_t> pivots,
             std::span<std::complex<double>> work, double &magnitude, int32_t &status);
// Logarithmic compression of z against the reference r (log10(m / r) + 1 above r, its reciprocal
// form below, 0 at 0); the angle is kept.
void LogMagC(double r, std::complex<double> &z);
// Prints the linearised port Y matrices, line by line, on the report unit.
void PrtPortY(std::string_view circuitName, int32_t circuitNumber);

// Marks the results as not loaded: the next results request reads the results file again.
void clearResultsLoaded();

// --- DC operating-point annotation: the harmonic-balance set-up's DC pass walks its devices and
// port elements in three sweeps (sizing, creation, filling) and the results side names each one's
// terminal voltages and currents for the host.
// One device or port element of a sweep.
struct DcOpItem {
  int32_t family = 0;               // device family code; 0 for a port element
  int32_t portCount = 0;            // quantities (ports) to annotate, 0 .. 4
  std::span<const int32_t> name;    // one integer per character
  int32_t nameLength = 0;           // characters of name to use
  std::span<const double> voltages; // DC voltages of the family's annotated quantities (ports)
  std::span<const double> currents; // DC currents of the family's annotated quantities (ports)
};
// Modes of DcOpAnnotate: sizing; a negative mode creates the lists, a positive one fills them.
inline constexpr int32_t kDcOpSize = 0;
inline constexpr int32_t kDcOpCreate = -1;
inline constexpr int32_t kDcOpFill = 1;
// Prepares the device tables for the user-defined families of devices 1 .. deviceCount of the
// current circuit: status 0; 1 when memory is short for the tables; -1 after a report.
void DcOpResultInit(int32_t deviceCount, int32_t &status);
// One item of a sweep; the last item of the filling sweep hands the four lists (voltage names and
// values, current names and values) to the host, whose answer becomes the status, and frees them.
// A refused item reports and sets status -1; 1 when memory is short for the tables; otherwise 0.
void DcOpAnnotate(const DcOpItem &item, int32_t mode, bool last, int32_t &status);

// One name group of a display or restart file: the device number and family, the first list (nv
// integers into states), the second (np integers into ports) and m values; a count larger than its
// buffer, or any unreadable line, gives status -1. The DC pre-analysis reads its restart records
// through it.
namespace dm {
void RdNamRec(int32_t unit, int32_t &device, int32_t &family, int32_t &nv, std::span<int32_t> states,
              int32_t &np, std::span<int32_t> ports, int32_t &m, std::span<double> values, int32_t &status);
} // namespace dm

} // namespace qjeng
