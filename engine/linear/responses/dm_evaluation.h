// The evaluation of a data-manager request (DMGetData), shared by the files that hold its parts:
// the point loop and the dispatch by response code (dm_get_data.cpp), the port matrix of each
// response with its terminations (dm_port_matrix.cpp), and the response families: port
// parameters (dm_port_params.cpp), the probe map (dm_probe_map.cpp), two-port figures and circles
// (dm_twoport.cpp) and noise (dm_noise.cpp).
#pragma once

#include <algorithm>
#include <array>
#include <complex>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "common/msg/error_report.h"
#include "engine/linear/figures/twoport_merit.h"
#include "engine/linear/responses/response_code.h"
#include "engine/network/mat23.h"
#include "engine/network/matconv.h"
#include "engine/network/port_relation.h"

namespace qjeng {

class CircuitWalk;

namespace dm {

using CplxF = std::complex<float>;

inline constexpr float kTiny = 1e-37f, kHuge = 1e38f;
inline constexpr float kSmall = 1e-18f, kLarge = 1e18f;

// Why a response has no value at a point; each reason has its warning.
enum class NoValue { kEntry, kNoTransmission, kGain, kMatch, kValue, kNoForward, kNoPhase, kNoiseless };

inline CplxF inverse(CplxF z) { return 1.0f / (z == CplxF(0.0f) ? CplxF(kTiny) : z); }
// num / den with a zero denominator read as a tiny one: a finite value in every slot.
inline CplxF quotient(CplxF num, CplxF den) { return num / (den == CplxF(0.0f) ? CplxF(kTiny) : den); }

// The request as DMGetData was given it.
struct Request {
  int32_t n = 0, m = 0, valueCount = 0, recordCount = 0;
  std::span<const int32_t> code, portI, portJ, circuit, termRef, termRecords;
  std::span<const float> termValues, param3, param4;
  std::span<float> param1, param2, freq, out1, out2;
};

class Evaluation {
public:
  Evaluation(const Request &r, CircuitWalk &walk) : request_(r), walk_(walk) {}
  // False when the request was refused before any point (its message given).
  bool run();

private:
  const Request &request_;
  CircuitWalk &walk_;
  bool failed_ = false, stop_ = false;
  bool instrument_ = false; // the request is for measured instrument data
  bool coversAll_ = false;  // the request's frequencies are every analysed point
  // From a point to the other of its group-delay pair: 0 without pairs, else 1 or -1.
  int32_t pairOffset_ = 0;
  int32_t pointCount_ = 0; // analysed (or measured) points
  int32_t vnaPorts_ = 0;   // ports and reference impedance of the instrument data
  float vnaRefZ_ = 50.0f;
  int32_t probeCount_ = 0;  // responses that solve the probe points again
  int32_t slotsToSkip_ = 0; // slots a multi-slot response has filled ahead of the list
  // Per response: the port matrix (column-major, leading dimension 23), its kind as read and as
  // converted, and the port terminations.
  std::array<CplxF, kMatDim * kMatDim> matrix_{};
  std::array<CplxF, kMatDim> terms_{};
  // Whether every slot of terms_ but the first termsSet_ holds termsDefault_ (bit for bit).
  bool termsHoldDefault_ = false;
  CplxF termsDefault_;
  size_t termsSet_ = 0;
  int32_t storedKind_ = 0, deliveredKind_ = 0;
  bool reduced_ = false; // element (1, 1) already holds the port's admittance
  bool zFromY_ = false;  // the impedance could not be formed: it is taken from the admittances
  // The stored block in double precision (from its companion doubles where they are kept), the
  // relation it states between the port voltages and currents, and the form the response asked
  // for solved from it with each entry's existence. Without a relation (a stored kind it does
  // not cover) the single-precision conversion stands and every entry counts as present.
  Mat23 stored_;
  bool precise_ = false;
  PortRelation relation_;
  bool related_ = false;
  int32_t relationCircuit_ = 0, relationPoint_ = 0; // whose block relation_ holds (circuit 0: none)
  SolvedForm form_;
  double tolerance() const { return precise_ ? kRelationTolDouble : kRelationTolSingle; }
  // S at the terminations (form_ in S) with the precision of the stored block.
  TwoPortS twoPortS() const {
    return {form_.m(1, 1), form_.m(1, 2), form_.m(2, 1), form_.m(2, 2), tolerance()};
  }
  // The responses without a value, gathered for one warning per response, circuit and reason.
  struct Missing {
    int32_t code = 0, circuit = 0;
    NoValue reason = NoValue::kEntry;
    std::vector<std::pair<int32_t, int32_t>> ports;
    float firstFreq = 0.0f;
    std::vector<int32_t> points;
  };
  std::vector<Missing> missing_;
  // The responses of one circuit at one point convert the same port matrix: the last conversion
  // is kept with what it was made from and taken again when that matches bit for bit.
  struct Converted {
    bool valid = false;
    int32_t ports = 0, from = 0, asked = 0, delivered = 0;
    // The circuit and point whose stored block it was made from, while that block is unchanged
    // (circuit 0: none).
    int32_t circuit = 0, point = 0;
    DetForm det = DetForm::kCleaned;
    std::array<CplxF, kMatDim * kMatDim> in{}, out{};
    std::array<CplxF, kMatDim> refs{};
    SolvedForm form; // out in double with its entries' existence
  } converted_;
  // Whether the last response only read the stored point (it handed on a matrix element). The
  // kept conversion stays tied to its stored block while every response since has been such.
  bool lastOnlyRead_ = false;
  // Per response: whether it asks the element of the same matrix as the one before it (same
  // code and circuit, neither with terminations of its own), so that after that one has handed on
  // its element the matrix is there to take this one's from.
  std::vector<char> likeLast_;
  std::array<CplxF, 3> probeValues_{}; // the element at the three probe solutions
  // The response being evaluated: its index in the request (from 0), the requested frequency and
  // the analysed point it is evaluated at (from 1), the place of that point in its group-delay
  // pair, and the response's code, ports, the port count and circuit (table index) it refers to.
  int32_t responseIndex_ = 0, freqIndex_ = 0, point_ = 0, pairPhase_ = 0;
  int32_t code_ = 0, portI_ = 0, portJ_ = 0, portCount_ = 0, circuitIndex_ = 0;
  // The point-selection toggle: 1 while the current point is the reported one of its pair. It
  // keeps its value between requests, as the data manager's successive requests expect.
  static int32_t pairToggle_;

  CplxF &at(int32_t r, int32_t c) { return matrix_[static_cast<size_t>((r - 1) + (c - 1) * kMatDim)]; }
  void fail(int32_t key, std::string_view text = common::kAbsentText, int32_t i1 = common::kAbsentInt,
            int32_t i2 = common::kAbsentInt) {
    common::MsgRptI(key, common::kSevWarning, common::kModeHold, text, i1, i2);
    failed_ = true;
  }
  // The request, its point loop, the dispatch by code and the output slots (dm_get_data.cpp).
  bool shapeOk();
  bool setUp();
  float analysisFreq(int32_t j) const;
  float pointFreq(int32_t j) const;
  bool matchFrequency(int32_t k, float f);
  void response(int32_t i);
  bool sameMatrixAgain(int32_t i);
  void evaluate(const ResponseCodeRow &row);
  // Output slot offset of the current response at the current point.
  void put(int32_t offset, CplxF v);
  void put(int32_t offset, Cplx v) { put(offset, CplxF(v)); }
  // The response has no value here: its slots get the data manager's no-value mark and the
  // warning at the end of the request names it.
  void absent(NoValue reason, int32_t slots = 1);
  void reportMissing();
  CplxF get() const;
  void circle(int32_t first, CplxF centre, float radius, float flag = 0.0f);
  // The port matrix of the response and its terminations (dm_port_matrix.cpp).
  void defaultTerminations();
  void setTermination(int32_t port, CplxF z) {
    terms_[static_cast<size_t>(port - 1)] = z;
    termsSet_ = std::max(termsSet_, static_cast<size_t>(port));
  }
  bool terminations();
  bool termination(int32_t record);
  bool circuitTermination(int32_t port, int32_t index);
  bool loadAndConvert(const ResponseCodeRow &row);
  DetForm determinantForm() const;
  void keepConversion(bool done, int32_t kind);
  bool takeKeptForBlock(int32_t asked);
  bool readStored();
  void readInstrument();
  bool relate();
  void legacyConvert(int32_t asked);
  // Solves the port relation with the given further equations for out in terms of in (waveUnits:
  // a relation in the units of S's waves, see WaveUnitRelation).
  bool solveWith(const PortRelation &r, int32_t out, int32_t in, bool waveUnits, Cplx &value);
  // Port parameters: immittances, reflection and group delay (dm_port_params.cpp).
  void portImmittance();
  void sameSide();
  void groupDelay();
  // Whether entry (r, c) of the S form s is 0 to the precision of the stored block: no larger than
  // the rounding of the largest entry beside it, or of 1 (the size of a passive network's S), the
  // size entryScale gives.
  static double entryScale(const SolvedForm &s);
  bool negligible(const SolvedForm &s, int32_t r, int32_t c) const;
  // S at the terminations, where the stored kind states a relation that fixes it.
  bool sAtTerminations(SolvedForm &s);
  // Whether the two-port transmits from port 1 to port 2 (S21 at the terminations is not
  // negligible); true where the stored kind states no relation to tell.
  bool transmitsForward();
  // Whether port 1 is a short at its termination (1 + S11 = 0 to the precision of S); false where
  // the stored kind states no relation to tell.
  bool inputShorted();
  // The map through the probe element (dm_probe_map.cpp).
  void probeResponse(const ResponseCodeRow &row);
  void probeMap();
  // Two-port figures and circles (dm_twoport.cpp) and noise (dm_noise.cpp).
  void twoPort();
  void voltageGain();
  void stability();
  bool stabilityFigure();
  Invariants invariants(const TwoPortS &s);
  void noise();
};

} // namespace dm
} // namespace qjeng
