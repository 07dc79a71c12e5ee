/* The interface of a user-defined model library: what a plug-in exports so that the engine's
   LoadUserModels registers its models, and the services the engine hands it.

   A plug-in is a shared object ("*.so") that exports
   - the marker `__nORV_USR_MOD` (UDM_DEFINE_MARKER),
   - the 24 service variables below, each a data object holding a function pointer, all null when
     the library is built (UDM_DEFINE_SERVICES); the engine stores its services in them,
   - `ModelTable`, an array of ModelTableRow ended by a row whose kind, name and function are null.
   All of them must be defined in the plug-in itself, not in a library it depends on.

   A model function takes no arguments and returns 0 on success. It reads its inputs and writes its
   results only through the services, and only while the engine calls it. */
#ifndef QJENG_UDM_H
#define QJENG_UDM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One model of the table; LP64 layout, 64 bytes. */
typedef struct ModelTableRow {
  const char *kind;       /* "Linear" or "Nonlinear" (exactly); other kinds are skipped */
  const char *name;       /* the element keyword; the first 8 characters are used */
  int (*function)(void);  /* the model: 0 success, anything else failure */
  int32_t ports;          /* terminals of a linear model (1..23), ports of a nonlinear one */
  int32_t reserved;       /* never read */
  int32_t substrate;      /* linear: non-zero when the model reads substrate and metal values */
  int32_t noise;          /* linear: non-zero when the model sets its own noise correlation */
  const char *portNames;  /* nonlinear: comma list of the port names, one character each */
  const char *voltNames;  /* nonlinear: comma list of the controlling voltages, two characters each */
  const char *parameters; /* comma list of "NAME=default" or "NAME"; may be empty, never null */
} ModelTableRow;

/* A complex number as the services exchange it: real part first. */
typedef struct UdmComplex {
  double re;
  double im;
} UdmComplex;

/* Matrix kinds of HudmConvertSignalMatrix. */
enum { kUdmChain = 1, kUdmAdmittance = 2, kUdmScattering = 3, kUdmImpedance = 4 };

/* Services of linear models (and the error text of every model). Indices count from 1. */
typedef double (*HudmGetFreqFn)(void);         /* analysis frequency in hertz */
typedef float (*HudmGetTambientFn)(void);      /* ambient temperature in kelvin */
typedef double *(*HudmGetModelParamsFn)(void); /* one value per parameter, in table order */
typedef int (*HudmSetYmatFn)(int i, int j, double re, double im); /* 0, or 1 when refused */
typedef int (*HudmSetNmatFn)(int i, int j, double re, double im); /* 0, or 1 when refused */
typedef double *(*HudmGetSubstrateParamsFn)(void);                /* S0..S12, or null */
typedef double *(*HudmGetMetalParamsFn)(void);                    /* M0..M7, or null */
/* n x n matrices stored row by row; zref null: 50 ohms at every port. 0, or 1 on failure. */
typedef int (*HudmConvertSignalMatrixFn)(int n, int fromKind, int toKind, const UdmComplex *in,
                                         UdmComplex *out, const UdmComplex *zref);
typedef void (*udmSendErrorMessageFn)(const char *text);

/* Services of nonlinear models: port numbers count from 1; 0 success, -1 refused. */
typedef int (*HudmGetNSamplePtsFn)(void);
typedef int (*HudmNeedDerivFn)(void);
typedef int (*HudmNeedNoiseFn)(void);
typedef int (*HudmNeedDCIVFn)(void);
typedef const double *(*HudmGetVFn)(int a);
typedef int (*HudmSetIFn)(int a, const double *values);
typedef int (*HudmSetQFn)(int a, const double *values);
typedef int (*HudmSetdIdVFn)(int a, int b, const double *values);
typedef int (*HudmSetdQdVFn)(int a, int b, const double *values);
typedef int (*HudmSetNLNmatFn)(int a, int b, double *values);
typedef int (*HudmSetKFlickerFn)(int a, double *values);
typedef int (*HudmSetIV1Fn)(int count, const double *values);
typedef int (*HudmSetIV2Fn)(int count, const double *values);
typedef int (*HudmSetIV3Fn)(double v);
typedef int (*HudmSetIV4Fn)(double v);

/* The service variables, in the order the engine binds them. */
/* clang-format off */
#define UDM_SERVICE_LIST(X)                                                                            \
  X(HudmGetFreq) X(HudmGetTambient) X(HudmGetModelParams) X(HudmSetYmat) X(HudmSetNmat)               \
  X(HudmGetSubstrateParams) X(HudmGetMetalParams) X(HudmConvertSignalMatrix) X(HudmGetNSamplePts)   \
  X(HudmNeedDeriv) X(HudmNeedNoise) X(HudmNeedDCIV) X(HudmGetV) X(HudmSetI) X(HudmSetQ)               \
  X(HudmSetdIdV) X(HudmSetdQdV) X(HudmSetNLNmat) X(HudmSetKFlicker) X(HudmSetIV1) X(HudmSetIV2)       \
  X(HudmSetIV3) X(HudmSetIV4) X(udmSendErrorMessage)
/* clang-format on */

/* The plug-in's own names; the engine never declares them, so none of its symbols can take them. */
#ifndef QJENG_BUILDING
#define UDM_DECLARE_SERVICE_(name) extern name##Fn name;
UDM_SERVICE_LIST(UDM_DECLARE_SERVICE_)
extern ModelTableRow ModelTable[];
#endif

/* In one source file of the plug-in: the 24 variables and the marker. */
#define UDM_DEFINE_SERVICE_(name) name##Fn name = 0;
#define UDM_DEFINE_SERVICES UDM_SERVICE_LIST(UDM_DEFINE_SERVICE_)
#define UDM_DEFINE_MARKER int __nORV_USR_MOD = 0;

#ifdef __cplusplus
}
static_assert(sizeof(ModelTableRow) == 64, "ModelTableRow is 64 bytes");
static_assert(offsetof(ModelTableRow, function) == 16, "ModelTableRow layout");
static_assert(offsetof(ModelTableRow, ports) == 24, "ModelTableRow layout");
static_assert(offsetof(ModelTableRow, substrate) == 32, "ModelTableRow layout");
static_assert(offsetof(ModelTableRow, noise) == 36, "ModelTableRow layout");
static_assert(offsetof(ModelTableRow, portNames) == 40, "ModelTableRow layout");
static_assert(offsetof(ModelTableRow, voltNames) == 48, "ModelTableRow layout");
static_assert(offsetof(ModelTableRow, parameters) == 56, "ModelTableRow layout");
static_assert(sizeof(UdmComplex) == 16, "two doubles");
#else
_Static_assert(sizeof(ModelTableRow) == 64, "ModelTableRow is 64 bytes");
_Static_assert(offsetof(ModelTableRow, ports) == 24, "ModelTableRow layout");
_Static_assert(offsetof(ModelTableRow, portNames) == 40, "ModelTableRow layout");
#endif

#endif /* QJENG_UDM_H */
