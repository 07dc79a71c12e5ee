// The registry of user-defined models: the models that plug-in libraries registered, each an
// element type of the circuit-file input, and the model being evaluated with its parameter,
// substrate and metal values. Models are only ever added; their libraries stay loaded.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "udm.h"

namespace qjeng {

// One parameter of a model.
struct UdmParam {
  std::string name; // at most 8 characters
  int32_t hasDefault = 0;
  double value = 0.0;
};

// One registered (or parsed) model.
struct UdmModel {
  std::string name; // at most 8 characters
  int32_t kind = 0; // 0 linear, 1 nonlinear
  int (*function)(void) = nullptr;
  int32_t ports = 0;                  // N
  int32_t substrate = 0;              // linear only
  int32_t noise = 0;                  // linear only
  std::vector<std::string> portNames; // nonlinear only: the comma list's items
  std::vector<std::string> voltNames; // nonlinear only
  std::vector<UdmParam> params;
};

// A registry entry: the model, its index among the models of its kind (from 1; the other 0) and
// the element type code of its keyword.
struct UdmNode {
  int32_t linIndex = 0;
  int32_t nlinIndex = 0;
  int32_t typeCode = 0;
  UdmModel model;
};

inline constexpr int32_t kUdmLinear = 0;
inline constexpr int32_t kUdmNonlinear = 1;
inline constexpr size_t kUdmNameChars = 8;
inline constexpr size_t kUdmSubstrateValues = 13;
inline constexpr size_t kUdmMetalValues = 8;
// The longest text of a table row the engine reads.
inline constexpr size_t kUdmTextLimit = 4096;

struct UdmRegistry {
  std::vector<UdmNode> nodes; // in registration order; empty: no head
  int32_t linCount = 0;
  int32_t nlinCount = 0;
  int32_t loaded = 0;   // models-registered flag
  int32_t current = -1; // index into nodes of the model being evaluated, -1 none
  std::vector<double> params;
  std::vector<double> substrate; // empty when absent
  std::vector<double> metal;
  int32_t refusals = 0; // entries the running linear model set and were refused (bits 1, 2, 4, 8)
};
UdmRegistry &udmRegistry();
// Tests only: the registry empty again (the element table is the caller's to reset).
void UdmResetRegistry();

// Where a row's failures and warnings go: the host's error and information texts.
struct UdmReport {
  std::function<void(const std::string &)> error;
  std::function<void(const std::string &)> info;
};

// The white-space-free items of a comma list, empty items dropped.
std::vector<std::string> SplitCommaList(std::string_view text);
// A bounded copy of a row's text: false for null or longer than kUdmTextLimit.
bool UdmRowText(const char *text, std::string &out);
// Parses a row of library `file` into model; false (after the row's text) when it fails.
bool UdmParseRow(const ModelTableRow &row, std::string_view file, UdmModel &model, const UdmReport &report);
// Copies a parsed model into the node, checking the nonlinear names; false after their keys.
bool UdmCopyModel(const UdmModel &from, UdmNode &node);
// Registers a parsed model as a new element type; status 0, or -1 with the registry and the
// element table as before.
void UdmRegister(const UdmModel &model, int32_t &status);

// --- operations for the rest of the engine
// Kind, name and codes of the models (none: kind 0, empty name, zeros).
void UdmLinInfo(int32_t code, int32_t &isLinear, int32_t &terminals, int32_t &substrate, int32_t &noise);
void GetNumNLinUdm(int32_t &count);
int32_t GetUdmLoaded();
void SetUdmLoaded(int32_t flag);
// The names of the model of type code, one integer per character, each ended by 0; total the
// integers written (unchanged when there is no model, text then starts with 0).
void GetUdmPortNames(int32_t code, int32_t &total, std::span<int32_t> text);
void GetUdmNParams(int32_t &count, int32_t &status);
int32_t UdmCurNPorts();
const UdmModel *UdmCurModel();
void UdmEndCall();
// The kind (0 linear, 1 nonlinear) of the first model named name (case-blind for A-Z); -1 none.
int32_t UdmKindOfName(std::string_view name);

// User-defined nonlinear models of the plug-in registry, i = 1, 2, ...: the number of controlling
// voltages, the element type code given at registration, and the voltage names (one integer per
// character, each name ended by 0). None registered: 0, 0 and no names.
int32_t GetNLinUdmNV(int32_t i);
int32_t GetNLinUdmType(int32_t i);
void GetUdmVoltNames(int32_t i, std::span<int32_t> names);

// The user-defined nonlinear model registered under an element type code becomes the current one;
// status 0, or common::msgkey::kUdmNotRegistered when none is.
void SelectUdm(int32_t code, int32_t &status);
// Copies the element's parameter values into the current user-defined model's parameters; status
// 0, or common::msgkey::kUdmNoneCurrent when no model is current.
void SetUdmParams(std::span<const double> values, int32_t &status);

// Whether an element type above the built-in ones names a nonlinear user-defined model; its name
// comes back.
bool GetUdmByType(int32_t type, std::string &name);

} // namespace qjeng
