// The engine's side of the plug-in interface: the linear user-model evaluation, the guarded call
// of a model function and the services a loaded library receives in its 24 variables. The service
// functions themselves are hidden; a library reaches them only through the pointers bound here.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "udm.h"

namespace qjeng {

// The 24 services in binding order, under the names of the library's variables.
struct UdmServiceTable {
#define UDM_SERVICE_MEMBER_(name) name##Fn name;
  UDM_SERVICE_LIST(UDM_SERVICE_MEMBER_)
#undef UDM_SERVICE_MEMBER_
};
const UdmServiceTable &udmServices();

// Looks up the variable of a service by name: its address, or null when the library has no such
// variable of its own.
using UdmLookup = std::function<void *(const char *name)>;
// Stores each service in its variable, in binding order; false at the first variable that is
// missing (those before it keep the engine's services).
bool UdmBindServices(const UdmLookup &lookup);

// Calls a model function: 0 when it returned 0, -1 when it returned non-zero, 1 when an exception
// left it. The floating-point environment is put back after the call.
int32_t UdmGuardCall(int (*function)(void));
// Calls the current model under the guard, the refusal word cleared first (and left as the model
// set it): status 2011 (no model current), 2012, 2013, 2018 (refused entries) or 0.
void UdmCallCurrentModel(int32_t &status);
// Calls the current model under the guard and turns its refused entries into keys 2014-2017;
// status 2012, 2013, 2018 or 0.
void UdmCallModel(int32_t &status);
// The substrate and metal values of the current linear element; status 2011 when no model is
// current, 1 after the filler's message (the buffers then absent).
void UdmSubValues(std::span<const double> params, int32_t &status, std::span<const float> circuitWords);
// The filler: the substrate definition at position p of the circuit words into the two records;
// status 0, or 1 after its key (20226, 20248, 20380, 20381) under "fGetUDMSubValue".
void fGetUDMSubValue(int32_t &kind, int32_t &position, std::span<double> substrate, std::span<double> metal,
                     int32_t &status, std::span<const float> circuitWords);

// The nonlinear services. Outside a nonlinear evaluation there is no instance: nothing is wanted,
// no voltages exist and every store is refused (-1) without a message.
namespace udm_nl {
int GetNSamplePts();
int NeedDeriv();
int NeedNoise();
int NeedDCIV();
const double *GetV(int a);
int SetI(int a, const double *values);
int SetQ(int a, const double *values);
int SetdIdV(int a, int b, const double *values);
int SetdQdV(int a, int b, const double *values);
int SetNLNmat(int a, int b, double *values);
int SetKFlicker(int a, double *values);
int SetIV1(int count, const double *values);
int SetIV2(int count, const double *values);
int SetIV3(double v);
int SetIV4(double v);
} // namespace udm_nl

} // namespace qjeng
