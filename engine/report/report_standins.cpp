// The later tables of the report until they are written: each writes nothing and succeeds.
#include "engine/report/hb_report.h"

namespace qjeng {

void prBiasSources(int32_t &status) { status = 0; }
void prPortCurrents(int32_t &status) { status = 0; }
void prOptVariables(int32_t, int32_t &status) { status = 0; }
void prPerformance(int32_t, int32_t &status) { status = 0; }
void PrDevPortPow(int32_t &status) { status = 0; }
void PrExtPortPow(int32_t &status) { status = 0; }
void PrRfSources(int32_t &status) { status = 0; }

} // namespace qjeng
