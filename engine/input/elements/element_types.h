// The element type table: the engine's vocabulary of circuit elements. A keyword's position is the
// element's type code; per type the node counts, the kind of definition its unnamed reference
// names and its alternative parameter lists (variants); per variant its parameters.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "qjeng.h"

namespace qjeng {

inline constexpr int32_t kBuiltinTypes = 128;
inline constexpr int32_t kMaxElementTypes = 200;
inline constexpr int32_t kMaxVariants = 400;
inline constexpr int32_t kMaxParams = 5000;
inline constexpr int32_t kBuiltinVariants = 234;

// One built-in type as listed (element_type_rows.h): keyword, nodes, reference kind, variant
// number (-n for n alternatives), and whether an element line with the keyword is accepted.
struct BuiltinType {
  std::string_view keyword;
  int32_t minNodes;
  int32_t maxNodes; // -1: any number
  int32_t refKind;
  int32_t variantNum;
  bool available;
};

// The table, 1-based in every column (index 0 unused). Values are held as reals, as the compiled
// circuit holds them.
struct ElementTypeTable {
  int32_t TypeCount = 0;
  int32_t VariantCount = 0;
  int32_t ParamCount = 0;
  int32_t BuiltinCount = 0;
  std::array<std::array<char, 8>, kMaxElementTypes + 1> Keyword{};
  std::array<float, kMaxElementTypes + 1> ModelNo{};
  std::array<float, kMaxElementTypes + 1> OnePortOk{};
  std::array<float, kMaxElementTypes + 1> RefKind{};
  std::array<float, kMaxElementTypes + 1> MinNodes{};
  std::array<float, kMaxElementTypes + 1> MaxNodes{};
  std::array<float, kMaxElementTypes + 1> VariantNum{};
  std::array<float, kMaxElementTypes + 1> FirstVariant{};
  std::array<bool, kMaxElementTypes + 1> Available{};
  std::array<float, kMaxVariants + 1> VarParCount{};
  std::array<float, kMaxVariants + 1> VarFirstPar{};
  std::array<std::array<char, 8>, kMaxParams + 1> ParName{};
  std::array<float, kMaxParams + 1> ParKind{};
  std::array<float, kMaxParams + 1> ParDefault{};
};
// The table, filled with the built-in types on first use.
ElementTypeTable &elementTypes();
// The built-in state again (user-defined types dropped, the user device families emptied).
void ResetElementTypes();

// The kind a list entry takes in a load of the analysis kind (1000 linear, 2000 nonlinear): kinds
// 1001-2999 mapped to the analysis, then the flags 9 and 10 read as 4.
int32_t MapParKind(int32_t kind, AnalysisKind analysisKind);
// The number of built-in types.
void NBuiltinElm(int32_t &n);

// --- registration of user-defined models (names: one integer per character, ended by 0)
// A new type: nonlinear 1 or 0, substrate 1 when a linear model reads substrate values; the code of
// the type and status 0, or status -1 with the table as before.
int32_t AddElmType(std::span<const int32_t> name, int32_t &code, int32_t nonlinear, int32_t substrate,
                   int32_t terminals, int32_t &status);
void SetElmParIdx(int32_t nonlinear, int32_t count, int32_t &first, int32_t &status);
void AddStdPars(int32_t &next);
// position -1: the unnamed substrate reference; else the parameter's place in the model's list.
void AddElmPar(int32_t position, std::span<const int32_t> model, int32_t &next, std::span<const int32_t> name,
               int32_t optional, double defaultValue, int32_t &status);
void DropElmType(int32_t &next, int32_t mode);
// Names the controlling voltages of the family of the i-th nonlinear user-defined model.
void SetUdmFamVolts(int32_t i);
// "V" and the first three characters of a voltage name.
std::array<char, 4> UdmVoltName(std::span<const int32_t> name);

// The type code of the keyword (blank-trimmed, case-blind), 0 when there is none.
int32_t FindElmType(std::string_view keyword);
// The keyword of a type code, trimmed; empty outside the table.
std::string_view ElementKeyword(int32_t type);

} // namespace qjeng
