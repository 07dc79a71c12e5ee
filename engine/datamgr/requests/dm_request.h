// A response request: one response term of the expression language collected field by field
// (response, ports, indices, subcircuit path, terminations, names, running variables) and turned
// into data by Execute: four vector lists (the data, one vector per curve; the sweep axis; the
// values of the first and of the second running variable).
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/datamgr/queries/request_fields.h"
#include "engine/datamgr/vectors/dm_vector_list.h"

namespace qjeng::dm {

class DmRequest {
public:
  int32_t responseId = kRespUnset;
  int32_t port1 = 0, port2 = 0;
  std::vector<IndexTriple> indexTriples;
  std::optional<std::string> circuitPath; // dotted subcircuit path; "vna" for measured data
  std::vector<Termination> terminations;
  std::complex<double> defaultTermination;
  std::string innerName, outerName;
  std::vector<DmRunVar> runVars;
  int32_t status = kStatusNotExecuted;
  std::string circuitText;
  std::shared_ptr<DmResultLists> result; // shared by the copies of an expression value
  int32_t lastProduction = 0;
  int32_t circleCode = 0;
  std::array<double, 5> responseParams{}; // indexed 1 to 4

  DmRequest();

  // Setters: 0 on success, 1 when refused (the request unchanged).
  int32_t SetResponseToken(int32_t token);
  int32_t SetPort1(int32_t n);
  int32_t SetPort2(int32_t n);
  int32_t AddIndexTriple(int32_t a, int32_t b, int32_t c);
  int32_t SetCircuitPath(const char *text);
  int32_t AddTermination(int32_t port, int32_t form, const char *name, std::complex<double> z);
  int32_t SetInnerName(const char *text);
  int32_t SetOuterName(const char *text);
  int32_t SetResponseParam(double value, int32_t k);

  // Running variables: flag 1 appends; flag 0 checks the variable against the first one and, when
  // it matches, executes the request as one for that variable's values (AddRunVarChecked).
  int32_t AddTimeVar(int32_t flag, int32_t point);
  int32_t AddSpectrumVar(int32_t flag);
  int32_t AddToneVar(int32_t flag, int32_t tone, std::span<const double> values);
  int32_t AddToneValue(int32_t flag, std::span<const double> values);
  int32_t AddSourceVar(int32_t flag, int32_t kind, int32_t source, int32_t b, int32_t c, int32_t d,
                       std::span<const double> values);
  int32_t AddDeviceVar(int32_t flag, int32_t kind, const char *device, const char *characteristic);
  int32_t AddIterVar(int32_t flag, std::span<const double> values);
  void AddRunVar(DmRunVar var);
  int32_t AddRunVarChecked(const DmRunVar &var);

  void ClearInputs();
  void ClearResult();
  void Clear();

  const DmRunVar *RunVarAt(int32_t k) const;
  const std::string &CircuitText();
  // The legend of curve `curve`: the second running variable's text at that curve, then "," and
  // the third one's; empty (after an error box when the data are not ready) otherwise.
  std::string LegendText(int32_t curve) const;
  // Fills result; answers status (0 or 1).
  int32_t Execute();

private:
  int32_t addOrCheck(int32_t flag, DmRunVar var);
  int32_t fail();
  int32_t executeQuery(const std::vector<std::string> &path, bool probe);
};

// The path names of a dotted path: split at every ".", blanks around names dropped, empty names
// left out.
std::vector<std::string> splitCircuitPath(const std::string &path);

} // namespace qjeng::dm
