struct RangeSpec RangeFET_0 = {0, 1, 1, 0, 0, 1, 0};
struct RealParameterData ParamFET_0 = {
eRealParameter, 1, eLinear, eVoltage, &RangeFET_0, 3
};
struct RangeSpec RangeFET_1 = {0, 0, 0, 0, 0, 0, 1};
struct RealParameterData ParamFET_1 = {
eRealParameter, 0, eNonlinear, eCurrent, &RangeFET_1, 0.05
};
struct RangeSpec RangeFET_2 = {0, 1, 1, 0, 0, 1, 0};
struct RealParameterData ParamFET_2 = {
eRealParameter, 1, eLinear, eNone, &RangeFET_2, 2
};
struct RangeSpec RangeFET_3 = {1, 0, 0, 0, 0, 0, 10};
struct RealParameterData ParamFET_3 = {
eRealSpecialParameter, 1, eNonlinear, eAnyUnit, &RangeFET_3, 0.5
};
struct RangeSpec RangeFET_4 = {0, 0, 1, 0, 0, 1, 0};
struct RealParameterData ParamFET_4 = {
eRealParameter, 1, eParasitic, eCapacitance, &RangeFET_4, 5e-13
};
struct RangeSpec RangeFET_5 = {0, 0, 0, 0, 1, 0, 64};
struct IntegerParameterData ParamFET_5 = {
eIntegerParameter, 1, eLinear, &RangeFET_5, 5
};
char *ppKeyParamFET_6[] = {
"curtice",
"statz",
"materka"
};
struct KeywordParameterData ParamFET_6 = {
eKeywordParameter, 1, eLinear, "curtice", 3, ppKeyParamFET_6};
struct DeviceNoiseParameterData ParamFET_7 = {
eDeviceNoiseParameter, 1, eLinear, "fukui"};
struct BooleanParameterData ParamFET_8 = {
eBooleanParameter, 1, eLinear, NULL, 0
};
void *pParamDataFET[] = {
&ParamFET_0,
&ParamFET_1,
&ParamFET_2,
&ParamFET_3,
&ParamFET_4,
&ParamFET_5,
&ParamFET_6,
&ParamFET_7,
&ParamFET_8
};
double pParamDefaultFET[] = {
              3,           0.05,              2,            0.5,          5e-13,              5,
              0,              0,              0
};
Keywords aKeyFET[] = {
	{"alpha",	&ParamFET_2,	2},
	{"",	0}
};
Keywords bKeyFET[] = {
	{"beta",	&ParamFET_3,	3},
	{"",	0}
};
Keywords cKeyFET[] = {
	{"cgs",	&ParamFET_4,	4},
	{"cgs0",	&ParamFET_4,	4},
	{"",	0}
};
Keywords iKeyFET[] = {
	{"ids",	&ParamFET_1,	1},
	{"idss",	&ParamFET_1,	1},
	{"",	0}
};
Keywords mKeyFET[] = {
	{"mode",	&ParamFET_6,	6},
	{"",	0}
};
Keywords nKeyFET[] = {
	{"nharm",	&ParamFET_5,	5},
	{"noise",	&ParamFET_7,	7},
	{"",	0}
};
Keywords vKeyFET[] = {
	{"vds",	&ParamFET_0,	0},
	{"",	0}
};
