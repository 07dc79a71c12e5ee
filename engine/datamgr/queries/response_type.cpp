// Running-variable type names and the lexer-token table of the response ids.
#include "engine/datamgr/queries/response_type.h"

#include <algorithm>
#include <initializer_list>

#include "engine/datamgr/tools/tool_services.h"

namespace qjeng::dm {

namespace {

bool inList(int32_t id, std::initializer_list<int32_t> ids) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}
bool inRange(int32_t id, int32_t lo, int32_t hi) { return id >= lo && id <= hi; }

struct TokenRow {
  int32_t token;
  int32_t id;
};
constexpr TokenRow kTokens[] = {
    {57, 4010},   {58, 4010},   {130, 1010},  {131, 1010},  {132, 10},    {133, 10},    {134, 20},
    {135, 20},    {136, 1020},  {137, 1020},  {138, 1160},  {139, 1160},  {140, 30},    {141, 30},
    {142, 1165},  {143, 1165},  {144, 1170},  {145, 1170},  {148, 40},    {149, 40},    {150, 50},
    {151, 50},    {152, 1110},  {153, 1110},  {156, 2050},  {157, 2150},  {158, 2150},  {182, 2150},
    {168, 2017},  {169, 2010},  {170, 2011},  {171, 2016},  {172, 2014},  {173, 2013},  {174, 2015},
    {175, 2100},  {176, 2018},  {177, 3017},  {178, 3014},  {179, 3010},  {180, 3011},  {181, 2053},
    {183, 2151},  {184, 2154},  {185, 2155},  {186, 2152},  {187, 2153},  {193, 3015},  {194, 3015},
    {195, 3016},  {196, 3016},  {243, 1405},  {244, 1415},  {245, 1425},  {246, 1450},  {249, 1400},
    {256, 1145},  {257, 1145},  {258, 1140},  {259, 1140},  {260, 1435},  {261, 1435},  {262, 1440},
    {263, 1440},  {289, 3012},  {290, 3012},  {291, 3018},  {292, 3018},  {-243, 1410}, {-244, 1420},
    {-245, 1430}, {-246, 1455}, {1150, 1150}, {1151, 1151}, {1152, 1152}, {1155, 1155},
};

// Response ids that a token may carry unchanged.
bool isPassThroughId(int32_t t) {
  return inRange(t, 1011, 1018) || inRange(t, 1021, 1025) ||
         inList(t, {1115, 1120, 1125, 1130, 1135, 1210, 1225, 1230, 1235, 1240, 1245, 1250, 1310, 1315, 1320,
                    1406, 1407, 1411, 1412});
}

} // namespace

std::string_view responseTypeName(int32_t type) {
  switch (type) {
  case kRvFreq:
    return "FREQ/TONE";
  case kRvPower:
    return "POWER";
  case kRvVoltage:
    return "VOLTAGE";
  case kRvCurrent:
    return "CURRENT";
  case kRvSpectrum:
    return "SPECTRUM";
  case kRvTime:
    return "TIME";
  case kRvIter:
    return "ITER";
  case kRvDeviceCharacter:
    return "DEVICE_CHARACTER";
  case kRvFreqDeviation:
    return "FREQ_DEVIATION";
  default:
    return "";
  }
}

int32_t lexTokenToResponse(int32_t token) {
  for (const TokenRow &r : kTokens)
    if (r.token == token)
      return r.id;
  if (isPassThroughId(token))
    return token;
  ErrorBox("Unknown Lex Response Type Code");
  return kRespUnset;
}

bool isTwoPortResponse(int32_t id) {
  return inRange(id, 1011, 1018) || inRange(id, 1021, 1025) || inRange(id, 1405, 1407) ||
         inRange(id, 1410, 1412) ||
         inList(id, {1110, 1115, 1120, 1125, 1130, 1135, 1140, 1145, 1155, 1210, 1225, 1230, 1235, 1240, 1245,
                     1250, 1310, 1315, 1320, 1400, 1415, 1420, 1425, 1430, 1435, 1440, 1450, 1455, 2150});
}

bool isNoiseResponse(int32_t id) { return inList(id, {1210, 1225, 1230, 1235, 1240, 1245, 1250, 2150}); }

bool isMappingResponse(int32_t id) { return inRange(id, 1150, 1158); }

} // namespace qjeng::dm
