// Whether the spectrum plan holds orders enough for the point it solved. Harmonic balance keeps
// the mixing products up to the plan's limit (HARM N, INTM N) and drops every higher one; the
// highest-order lines the plan keeps tell how large the dropped ones are, and the dropped ones how
// far the kept lines move when they are taken in. The bound of that move is the larger of the
// lines of the two highest orders (a port whose lines alternate in size, as a symmetric waveform's
// do, can end on a small one while the next dropped order is large): a diode driven hard moved its
// lines against a plan of 31 by at most 0.81 times that larger line, from HARM 5 to 21, where the
// highest order's line alone was passed by 1.9 times (HARM 9) and at HARM 11 stood at a quarter of
// the move. Where the bound reaches kTruncationShare of a device port's largest line, a warning
// says so once per run: the bound, the port, the plan's limit, and whether one more order still
// fits the 31 lines of the spectrum.
#pragma once

#include <cstdint>
#include <string>

namespace qjeng {

// The share of a port's largest line by which the truncation may move its lines (-60 dB).
inline constexpr double kTruncationShare = 1e-3;

// The device port whose lines the truncation may move the most, as a share of its largest line,
// and that share: the larger of its lines of the two highest orders over its largest line (0
// without lines above DC). Ports that carry next to nothing (their largest line more than 120 dB
// below the largest value of all ports, DC values included) are passed over.
struct PlanEdge {
  int32_t port = 0;
  double share = 0.0;
};
PlanEdge PlanEdgeShare();

// The order a one-tone plan (HARM N, N of 4 or more) would need for the bound of port's move to
// fall below kTruncationShare of its largest line: the envelope of its lines (the larger of two
// neighbouring orders) is taken to fall as the power of the order with which it falls from order
// N/2 to N. Order 0 where the plan has more tones or the envelope does not fall.
struct OrderAdvice {
  int32_t order = 0;
  double power = 0.0; // the envelope falls as the order to the minus this power
};
OrderAdvice AdviseOrder(int32_t port);

// The plan's limit as the FREQ block writes it ("HARM 15", "INTM 5", "HARM 5 3"), and the line
// count of the plan with its order raised by one (each order of a mixer plan).
std::string PlanLimit();
int32_t NextOrderLines();

// The run's start clears the once-per-run word; after each accepted point the check warns when
// the share is reached and it has not warned in this run.
void ResetPlanTruncation();
void CheckPlanTruncation();

} // namespace qjeng
