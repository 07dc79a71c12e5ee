/* Test plug-ins that break one rule of the user-model interface each, chosen by a definition:
   NO_MARKER, DEP_MARKER (the marker only in a dependency), NO_SETIV4, FREQ_FUNCTION (a service
   name that is a function), DEP_NAME (one service only in a dependency), NO_TABLE, END_FIRST,
   OTHER_ONLY, NO_END (rows without an end row). ROW_NAME names its one model. */
#include <stddef.h>
#include <stdint.h>

typedef struct Row {
  const char *kind;
  const char *name;
  int (*function)(void);
  int32_t ports, reserved, substrate, noise;
  const char *portNames, *voltNames, *parameters;
} Row;

#if defined(DEP_MARKER)
int udm_dep_marker_tag(void);
__attribute__((unused)) static int model(void) { return udm_dep_marker_tag(); }
#elif defined(DEP_NAME)
extern void *udmSendErrorMessage;
__attribute__((unused)) static int model(void) { return udmSendErrorMessage != 0; }
#else
__attribute__((unused)) static int model(void) { return 0; }
#endif

#if !defined(NO_MARKER) && !defined(DEP_MARKER)
int __nORV_USR_MOD = 0;
#endif

#if defined(FREQ_FUNCTION)
double HudmGetFreq(void) { return 0.0; }
#else
void *HudmGetFreq = 0;
#endif
void *HudmGetTambient = 0, *HudmGetModelParams = 0, *HudmSetYmat = 0, *HudmSetNmat = 0;
void *HudmGetSubstrateParams = 0, *HudmGetMetalParams = 0, *HudmConvertSignalMatrix = 0;
void *HudmGetNSamplePts = 0, *HudmNeedDeriv = 0, *HudmNeedNoise = 0, *HudmNeedDCIV = 0, *HudmGetV = 0;
void *HudmSetI = 0, *HudmSetQ = 0, *HudmSetdIdV = 0, *HudmSetdQdV = 0, *HudmSetNLNmat = 0;
void *HudmSetKFlicker = 0, *HudmSetIV1 = 0, *HudmSetIV2 = 0, *HudmSetIV3 = 0;
#if !defined(NO_SETIV4)
void *HudmSetIV4 = 0;
#endif
#if !defined(DEP_NAME)
void *udmSendErrorMessage = 0;
#endif

#if defined(END_FIRST)
Row ModelTable[] = {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
#elif defined(OTHER_ONLY)
Row ModelTable[] = {{"Other", ROW_NAME, model, 1, 0, 0, 0, 0, 0, ""},
                    {"linear", "LOWER", model, 1, 0, 0, 0, 0, 0, ""},
                    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
#elif defined(NO_END)
Row ModelTable[] = {{"Linear", ROW_NAME, model, 1, 0, 0, 0, 0, 0, ""}};
#elif !defined(NO_TABLE)
Row ModelTable[] = {{"Linear", ROW_NAME, model, 1, 0, 0, 0, 0, 0, ""}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
#endif
