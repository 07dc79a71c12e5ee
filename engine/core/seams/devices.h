// What the floors below the nonlinear devices call of them: the nonlinear models of the user-model
// registry (the circuit-file reader), the linear user-defined models (the element models) and the
// parasitic networks of marked blocks (the linear solve). The devices area's routines fill the
// table in at engine initialisation (engine/api/engine_bindings.cpp); its entries are named for
// what the callers want done, not for the routines.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace qjeng {

struct NodalMatrix;

struct DevicesSeam {
  // The number of controlling voltages of registered nonlinear user model i (1, 2, ...) and its
  // voltage names (one integer per character, each name ended by 0); 0 and none for no model.
  int32_t (*userModelVoltageCount)(int32_t i) = nullptr;
  void (*userModelVoltageNames)(int32_t i, std::span<int32_t> names) = nullptr;
  // Whether an element type above the built-in ones names a nonlinear user model; its name comes
  // back.
  bool (*userModelOfType)(int32_t type, std::string &name) = nullptr;
  // The registered linear user model of the current element's type into the element matrix;
  // errorWord 0, or the failure's message key.
  void (*stampLinearUserModel)(int32_t &errorWord) = nullptr;
  // The optical devices' two-ports of a marked block added to its reduced port matrix (kept the
  // internal rows after the ports, positionMap the reduction's node-to-position map, n the node
  // capacity).
  void (*addBlockTwoPorts)(int32_t &kept, std::span<int32_t> positionMap, int32_t n) = nullptr;
  // A marked block's port terminations, and its devices' parasitic networks, stamped into the
  // nodal matrix of the block being walked; failure is the engine error flag.
  void (*stampBlockPortTerms)(NodalMatrix &ym, int32_t pairForm, int32_t &added) = nullptr;
  void (*stampBlockParasitics)(NodalMatrix &ym, int32_t pairForm, int32_t &added) = nullptr;

  bool complete() const {
    return userModelVoltageCount && userModelVoltageNames && userModelOfType && stampLinearUserModel &&
           addBlockTwoPorts && stampBlockPortTerms && stampBlockParasitics;
  }
};
DevicesSeam &devicesSeam();

} // namespace qjeng
