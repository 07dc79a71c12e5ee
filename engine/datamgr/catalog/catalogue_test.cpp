// The response catalogue against what the rest of the system knows of responses: the expression
// lexer's response ids, the ids the sweep-response list offers, the linear requests' vector forms.
#include "engine/datamgr/catalog/response_catalog.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "engine/datamgr/queries/response_type.h"

namespace qjeng::dm {
namespace {

// Checks the response catalogue against lists written out here and against the lexer's token
// mapping. One test walks the whole table for unique ids, valid units and the expected repeated
// keys, then samples the texts. Two more put id lists through the lookups, and the last samples
// the class, modulation and axis helpers. The tests share no state, so their order does not
// matter. Where a check streams an id or token, a failure inside a loop names the entry and the
// loop goes on.
TEST(Catalogue, RowsIdsAndKeys) {
  const auto rows = responseCatalog();
  ASSERT_EQ(rows.size(), static_cast<size_t>(kCatalogRows + 1));
  EXPECT_EQ(rows.back().id, -1);
  std::set<int32_t> ids;
  std::map<std::string, int> keys;
  // Stops before the end row, whose id -1 and empty key describe no response.
  for (size_t i = 0; i < rows.size() - 1; ++i) {
    // insert gives false for an id already seen. The lookups take the first match, so a second row
    // with the same id would be unreachable through them.
    EXPECT_TRUE(ids.insert(rows[i].id).second) << rows[i].id;
    ++keys[std::string(rows[i].key)];
    EXPECT_TRUE(rows[i].unit >= kUnitDbm && rows[i].unit <= kUnitNone);
  }
  std::set<std::string> twice;
  for (const auto &[key, n] : keys)
    if (n > 1)
      twice.insert(key);
  // NF belongs to 2150 and 1220, PO to 2012 and 3017, so a key alone does not identify a row.
  EXPECT_EQ(twice, (std::set<std::string>{"NF", "PO"}));
  // The texts as the host has always seen them.
  EXPECT_EQ(catalogDescription(1210), "Min. Noise Factoe");
  EXPECT_EQ(catalogDescription(1250), "Opt. NF Source IMpedance");
  EXPECT_EQ(catalogDescription(2158), "Mag(PM-AM Correlation),");
  // 1013 has a row with an empty description: an empty text does not prove that the id is unknown.
  EXPECT_EQ(catalogDescription(1013), "");
  EXPECT_EQ(catalogUnitText(2152), "dBc/Hz");
  EXPECT_EQ(catalogUnitText(2010), "");
  EXPECT_EQ(catalogPorts(99999), -1);
}

TEST(Catalogue, EveryResponseTheSystemOffersHasARow) {
  // Every nonlinear and port-data id of the lexer; 1150 to 1152 are linear-only maps.
  for (int32_t token = -300; token <= 1500; ++token) {
    const int32_t id = lexTokenToResponse(token);
    if (id < 0 || id >= kFirstQuantityId || (id >= 1150 && id <= 1152))
      continue;
    EXPECT_NE(findCatalogRow(id), nullptr) << "token " << token << " id " << id;
  }
  for (int32_t id : {2010, 2016, 2011, 2014, 2017, 2013, 2015, 2101, 2102, 2018, 2012, 3010, 3011, 2100, 2150,
                     2152, 2153, 2151, 2154, 2155, 2156, 2157, 2158, 2159, 2160, 2161, 2162, 2163, 2164, 2208,
                     2211, 2214, 2206, 2209, 2212, 2207, 2210, 2213, 3015, 3016, 3018, 3012, 1010, 10,   20,
                     1210, 1220, 1225, 1230, 1235, 1240, 1245, 1250, 1160, 1165, 1170, 30,   40,   50,   1110,
                     1135, 1115, 1120, 1015, 1025, 1016, 1017, 1018, 1021, 1022, 1023, 1024, 1130, 1125, 1013,
                     1014, 1011, 1012, 1407, 1412, 1406, 1411, 1310, 1315, 1320, 2053})
    EXPECT_NE(findCatalogRow(id), nullptr) << id;
}

TEST(Catalogue, FormsAgreeWithTheLinearVectors) {
  // The vector each linear request gives, by id: complex, real, circle, region.
  const std::map<int32_t, int32_t> linear = {
      {10, kFormComplex},   {20, kFormComplex},   {30, kFormComplex},   {40, kFormComplex},
      {50, kFormComplex},   {1010, kFormComplex}, {1011, kFormComplex}, {1012, kFormComplex},
      {1013, kFormComplex}, {1014, kFormComplex}, {1021, kFormComplex}, {1022, kFormComplex},
      {1023, kFormComplex}, {1024, kFormComplex}, {1125, kFormComplex}, {1130, kFormComplex},
      {1140, kFormComplex}, {1145, kFormComplex}, {1165, kFormComplex}, {1240, kFormComplex},
      {1245, kFormComplex}, {1250, kFormComplex}, {1310, kFormComplex}, {1315, kFormComplex},
      {1320, kFormComplex}, {1406, kFormComplex}, {1411, kFormComplex}, {1015, kFormReal},
      {1016, kFormReal},    {1017, kFormReal},    {1018, kFormReal},    {1020, kFormReal},
      {1025, kFormReal},    {1110, kFormReal},    {1115, kFormReal},    {1120, kFormReal},
      {1135, kFormReal},    {1160, kFormReal},    {1170, kFormReal},    {1210, kFormReal},
      {1220, kFormReal},    {1225, kFormReal},    {1230, kFormReal},    {1235, kFormReal},
      {1407, kFormReal},    {1412, kFormReal},    {1400, kFormCircle},  {1415, kFormCircle},
      {1420, kFormCircle},  {1425, kFormCircle},  {1430, kFormCircle},  {1435, kFormCircle},
      {1440, kFormCircle},  {1450, kFormCircle},  {1455, kFormCircle},  {1405, kFormRegion},
      {1410, kFormRegion}};
  // An id without a row fails too, since the fallback form 0 equals none of the four forms. The
  // check runs one way: a row absent from the map, such as 1155, is not examined.
  for (const auto &[id, form] : linear)
    EXPECT_EQ(catalogForm(id), form) << id;
}

TEST(Catalogue, ClassesAndKinds) {
  int32_t portClass = -1;
  EXPECT_GE(catalogueRow(1220, portClass), 0);
  EXPECT_EQ(portClass, kClassTwoPortNoise);
  // portClass still holds 3 from the call before; an output row has to reset it to 0.
  EXPECT_GE(catalogueRow(2010, portClass), 0);
  EXPECT_EQ(portClass, 0);
  EXPECT_EQ(catalogueRow(7, portClass), -1);
  EXPECT_TRUE(catalogIsNoise(2150));
  EXPECT_FALSE(catalogIsOtherNoise(2150));
  EXPECT_FALSE(catalogIsOtherNoise(2100));
  EXPECT_TRUE(catalogIsOtherNoise(2152));
  struct Kind {
    int32_t id, kind;
  };
  for (const Kind &k :
       {Kind{2202, 3}, Kind{2203, 3}, Kind{2204, 2}, Kind{2200, 1}, Kind{2214, 1}, Kind{2010, 0}})
    EXPECT_EQ(digmodKind(k.id), k.kind) << k.id;
  // ASSERT ends the test on null, before the next line dereferences the pointer.
  ASSERT_NE(findSweepKind(9), nullptr);
  EXPECT_EQ(findSweepKind(9)->name, "FDev");
  // 7 is the kind of the end mark itself; 8 has no row, so its search stops at that mark.
  EXPECT_EQ(findSweepKind(7), nullptr);
  EXPECT_EQ(findSweepKind(8), nullptr);
  EXPECT_EQ(sourceAxisUnit(1), "V");
  EXPECT_EQ(sourceAxisUnit(3), "dBm");
}

} // namespace
} // namespace qjeng::dm
