// The element kinds of the analysis-point preparation against the family table.
#include "engine/input/analysis_point.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/current_element.h"
#include "engine/input/element_types.h"

namespace qjeng {
namespace {

struct Case {
  const char *keyword;
  int32_t variant;
  float check1; // parameter 1 of the list
  float check4; // parameter 4 of the list
  int32_t kind;
};

TEST(ElmKind, FamiliesAndTheirCheckParameters) {
  const std::vector<Case> cases = {
      {"bias", 1, 0, 0, kElmBias},
      {"dev", 1, 1, 1, kElmDeviceUnset},
      {"diod", 1, 1e-12f, 0, kElmDeviceSet}, // family 1 checks parameter 1
      {"diod", 1, 0, 5, kElmDeviceUnset},
      {"diod", 4, 1, 1, kElmOrdinary}, // a variant of no family
      {"fet", 1, 0, 2, kElmDeviceSet}, // family 2 checks parameter 4
      {"fet", 2, 7, 0, kElmDeviceUnset},
      {"fet", 14, 0, 0, kElmDeviceSet}, // family 9 has no check parameter
      {"fet", 99, 1, 1, kElmOrdinary},
      {"bip", 2, 0, 0, kElmDeviceSet}, // family 12: none
      {"res", 1, 1, 1, kElmOrdinary},
  };
  common::CurrentElement &e = common::currentElement();
  for (const Case &c : cases) {
    e = common::CurrentElement{};
    e.ElmType = FindElmType(c.keyword);
    e.ElmVariant = c.variant;
    e.ElmFirstPar = 3;
    e.ElmPar[3] = c.check1;
    e.ElmPar[6] = c.check4;
    EXPECT_EQ(ElmKind(), c.kind) << c.keyword << " " << c.variant;
  }
}

} // namespace
} // namespace qjeng
