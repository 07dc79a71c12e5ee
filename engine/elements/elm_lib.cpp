// The element dispatcher: the case table from type code to model, the short-circuit routine, the
// noise clearing and the guard against a matrix that cannot be stamped.
#include "engine/elements/elm_lib.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/text/text.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/seams/devices.h"
#include "engine/elements/bip_model.h"
#include "engine/elements/coupled_lines.h"
#include "engine/elements/elliptic_filters.h"
#include "engine/elements/elm_models.h"
#include "engine/elements/fet_model.h"
#include "engine/elements/line_elements.h"
#include "engine/elements/nport_data.h"
#include "engine/elements/opto.h"
#include "engine/input/elements/element_types.h"
#include "engine/input/reader.h"
#include "engine/network/element_matrix.h"
#include "linephys/coupled_line_admittance.h"
#include "linephys/driver/line_driver.h"
#include "linephys/model_error.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

constexpr int32_t kBuiltinCount = 128;
constexpr int32_t kLastLumpedType = 11;
constexpr size_t kKeywordCells = 8;

using Model = void (*)();

void unsupported() { reportElementError("ElmLib", mk::kKezOneEngineKind); }
void refused() { reportElementError("ElmLib", mk::kElmNotLinear); }
void nothing() {}
void dev() { common::LinearDEV(); }

struct Range {
  int32_t first;
  int32_t last;
  Model model;
};

// Codes 1..128; everything not listed is unsupported.
constexpr Range kCases[] = {
    {1, 11, RLC},
    {12, 12, refTermImpedance},
    {14, 14, NPortElm}, // one-port data
    {15, 15, shortElement},
    {16, 16, Trf},
    {17, 20, CSource},
    {21, 21, biasResistor},
    {22, 22, OPA},
    {23, 24, NPortElm}, // two- and three-port data
    {25, 25, LineElm},
    {26, 27, Stubs},
    {28, 28, Tap},
    {29, 29, Cab},
    {32, 32, Cpl},
    {36, 36, Circ},
    {37, 37, dev},
    {38, 38, LaserDiode},
    {39, 39, NPortElm}, // four-port data
    {42, 42, Bend},
    {48, 48, Openn},
    {60, 60, DlyElm},
    {61, 61, LED},
    {62, 62, PIN},
    {63, 63, FbrElm},
    {64, 64, OattElm},
    {66, 66, FET},
    {67, 67, Bip},
    {69, 69, negImpConverter},
    {76, 76, MUI},
    {79, 79, Diod},
    {85, 85, currentProbe},
    {86, 86, voltageProbe},
    {87, 87, gainBlock},
    {88, 88, refused},
    {89, 89, NporElm},
    {90, 90, PshElm},
    {94, 94, refused},
    {96, 96, CAPQ},
    {99, 99, INDQ},
    {101, 101, chipResistor},
    {104, 104, OCpl},
    {107, 107, nothing},
    {108, 108, choke},
    {109, 109, Indt},
    {110, 110, refused},
    {111, 111, BTLPF},
    {112, 112, BTHPF},
    {113, 113, BTBPF},
    {114, 114, BTBRF},
    {115, 115, [] { BCF(1); }},
    {116, 116, [] { BCF(2); }},
    {117, 117, [] { BCF(3); }},
    {118, 118, [] { BCF(4); }},
    {119, 119, [] { BCF(5); }},
    {120, 120, [] { BCF(6); }},
    {121, 121, [] { BCF(7); }},
    {122, 122, [] { BCF(8); }},
    {123, 123, ELLPF},
    {124, 124, ELHPF},
    {125, 125, ELBPF},
    {126, 126, ELBRF},
    {127, 128, nothing},
};

// Made when compiled: every element of every point looks its model up here.
constexpr std::array<Model, kBuiltinCount + 1> kCaseTable = [] {
  std::array<Model, kBuiltinCount + 1> t{};
  t.fill(unsupported);
  for (const Range &r : kCases)
    for (int32_t code = r.first; code <= r.last; ++code)
      t[static_cast<size_t>(code)] = r.model;
  return t;
}();

// A line model's refusal of the element being evaluated, said at the element's line of the
// circuit file; false outside the walk of a read circuit.
bool PlaceModelError(int32_t key) {
  const ReaderPlace place = PlaceOfWalkedElement(ElementKeyword(common::currentElement().ElmType));
  if (place.line <= 0)
    return false;
  ReportAtPlace(place, key, {});
  return true;
}

// Every element but the lumped branches: named in the routine context, noise cleared, its model
// run and its matrix guarded. Apart, so that the lumped path takes no frame for the keyword.
[[gnu::noinline]] void otherElement(int32_t type) {
  static const bool placerSet = (linephys::SetModelErrorPlacer(&PlaceModelError), true);
  (void)placerSet;
  auto &e = common::currentElement();
  common::ErrorWords &words = common::errorWords();
  if (type > kLastLumpedType) {
    const std::string keyword = common::padded(ElementKeyword(type), kKeywordCells);
    common::SetRtn8(std::string_view(keyword).substr(0, 4), std::string_view(keyword).substr(4, 4));
    clearNoise(e.ElmFirstPar);
  }
  if (type > kBuiltinCount) {
    devicesSeam().stampLinearUserModel(words.code);
    if (words.code != 0)
      reportElementError("ElmLib", words.code);
  } else if (type < 1) {
    RLC();
  } else {
    kCaseTable[static_cast<size_t>(type)]();
  }
  if (words.ErrFlag == 0)
    elementMatrixFinite();
}

} // namespace

void ElmLib() {
  common::ErrorWords &words = common::errorWords();
  words.ErrFlag = 0;
  const int32_t type = common::currentElement().ElmType;
  if (type < 1 || type > kLastLumpedType)
    return otherElement(type);
  // The lumped branches, most elements of most circuits, tell whether they wrote finite values
  // only; the guard runs when they cannot say so.
  if (!RLCFinite() && words.ErrFlag == 0)
    elementMatrixFinite();
}

void shortElement() {
  ElementMatrix &em = elementMatrix();
  em.kind = 0;
  for (int32_t j = 1; j <= 2; ++j)
    for (int32_t i = 1; i <= 2; ++i) {
      em.Y(i, j) = 0.0;
      em.C(i, j) = 0.0;
    }
  linephys::AddNodePair(1, 2);
}

void clearNoise(int32_t n) {
  ElementMatrix &em = elementMatrix();
  n = std::clamp(n, 0, kMatDim);
  for (int32_t j = 1; j <= n; ++j)
    for (int32_t i = 1; i <= n; ++i)
      em.C(i, j) = 0.0;
}

void reportElementError(std::string_view routine, int32_t key) {
  common::errorWords().code = key;
  common::SetErrFlag(1);
  common::SetRtn(routine);
  common::MsgRptI(key, common::kSevError, common::kModeDeliverNamed);
}

void reportElementError(std::string_view routine, int32_t key, std::string_view text) {
  common::errorWords().code = key;
  common::SetErrFlag(1);
  common::SetRtn(routine);
  common::MsgRptI(key, common::kSevError, common::kModeDeliverNamed, text);
}

bool elementMatrixFinite() {
  ElementMatrix &em = elementMatrix();
  const int32_t form = std::abs(em.kind);
  // The one-value forms hold the element in Y(1,1) (their noise in C over two terminals); the
  // two-port forms in the 2 x 2 corner; the rest over the terminal count.
  const int32_t yRows = (form == 1 || form == 2)   ? 1
                        : (form == 3 || form == 4) ? 2
                                                   : std::clamp(em.nTerm, 1, kMatDim);
  const int32_t cRows = std::max(yRows, form >= 1 && form <= 4 ? 2 : 1);
  // Every element of every point passes here, so the test is one sum without a branch per value:
  // x * 0 is a zero for a finite x and NaN for an infinity or NaN, and a NaN stays in the sum.
  double zeros = 0.0;
  const auto add = [&zeros](const Cplx &v) { zeros += v.real() * 0.0 + v.imag() * 0.0; };
  if (yRows == 1 && cRows == 2) {
    // The one-value forms, which every lumped element takes: the same five values without loops.
    add(em.Y(1, 1));
    add(em.C(1, 1));
    add(em.C(2, 1));
    add(em.C(1, 2));
    add(em.C(2, 2));
  } else {
    for (int32_t j = 1; j <= cRows; ++j)
      for (int32_t i = 1; i <= cRows; ++i) {
        if (i <= yRows && j <= yRows)
          add(em.Y(i, j));
        add(em.C(i, j));
      }
  }
  if (zeros == 0.0)
    return true;
  for (int32_t j = 1; j <= cRows; ++j)
    for (int32_t i = 1; i <= cRows; ++i) {
      em.Y(i, j) = 0.0;
      em.C(i, j) = 0.0;
    }
  reportElementError("ElmLib", mk::kElmNotFinite, ElementKeyword(common::currentElement().ElmType));
  return false;
}

void BindElementModels() {
  // The line models find the element matrix through the line physics' matrix target.
  linephys::coupledLineTargets().matrix = linephys::MatrixTarget{elementMatrix().Y.a, kMatDim};
  // The engine's line elements take microstrip and stripline substrates only.
  linephys::SetKezOneMode(linephys::KezOneMode::kEngine);
}

} // namespace qjeng
