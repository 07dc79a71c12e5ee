/* The exported C interface of the circuit-simulation engine libqjeng.so: the host callback
   table, the records exchanged with the host and every exported function and datum. Only the
   names declared here are visible outside the library.

   The engine runs one call at a time: calls from several threads of a host wait for each other,
   and a call made from inside one of the running call's callbacks is refused with a message.

   One call at a time is not one sequence at a time. The engine keeps one loaded circuit and the
   results of the last run; the queries read that state, whichever thread ran it. A host that calls
   from several threads holds its own lock over each sequence that belongs together, so that no
   other thread's run comes between its calls:
   - a run (LinearAnalysis, StatisticalAnalysis, NonlinearAnalysis) and everything read about it
     after it: the frequency and circuit lists (GetFreqList, GetNFreq, cgetcktlist,
     cGetCircuitList, GetNumOfPorts), the response lists (getLinear...List, getNonlinear...,
     formSubCktList, getNLRV...), ShowOutputTables, QJ7ParseExpression and the traces it fills
     (GetMemTrace, FreeTraceVectors), GetHistogramData;
   - a Start...Optimization or Start...Tune, its analyses (LinearOptimizationAnalysis,
     YieldOptimizationAnalysis, BroadbandOptimization, LinearTuneAnalysis, NonlinearTune,
     TuneDefineParam, IsTuneable) and its End... call;
   - SetDefaultTermination and the traces it is meant for.
   Without the lock a trace may come from another thread's run and still report success.

     pthread_mutex_lock(&engine_lock);            (the host's own lock)
     if (LinearAnalysis(path, 0, &callbacks) == kRunCompleted &&
         QJ7ParseExpression("freq", traces, NULL, 0, 0, 1, 0, NULL) == 1 &&
         QJ7ParseExpression("S21", traces, NULL, 1, 0, 0, 0, NULL) == 1) {
       ... read the traces of this run ...
     }
     FreeTraceVectors(traces);
     pthread_mutex_unlock(&engine_lock); */
#ifndef QJENG_H
#define QJENG_H

#include <stddef.h>
#include <stdint.h>

#if defined(QJENG_BUILDING)
#define QJENG_API __attribute__((visibility("default")))
#else
#define QJENG_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Run results of every run export. */
typedef enum RunResult {
  kRunCompleted = 10, /* the run completed */
  kRunStopped = 20,   /* the host's stop request ended the run */
  kRunError = 30      /* an error message was issued during the run */
} RunResult;

/* Kind of the loaded circuit, a word of the compiled circuit's header. */
typedef enum AnalysisKind {
  kAnalysisNone = 0,
  kAnalysisLinear = 1000,
  kAnalysisNonlinear = 2000
} AnalysisKind;

/* One delivered message and one delivery, as the message system hands them to its clients.
   The list and its records live only for the span of the client call: copy what you keep.
   These are the message system's own C types; the shared guard keeps one definition when both
   headers meet in one file. */
#ifndef COMMON_MSG_MESSAGE_LIST_H
#define COMMON_MSG_MESSAGE_LIST_H
typedef struct MessageRecord {
  int32_t severity;    /* 1 Debug, 2 Information, 4 Warning, 8 Error, 16 System, 32 Fatal */
  const char *context; /* may be NULL */
  const char *text;
} MessageRecord;

typedef struct MessageList {
  int32_t count;
  MessageRecord **records;
} MessageList;

typedef void (*MessageClientFn)(const MessageList *list);
typedef void (*MessageClientObjFn)(void *object, const MessageList *list);
#endif

/* The context of every warning that says a nonlinear run stopped unconverged: its solution above
   the tolerance hbtol or a line above hbreltol, or a sweep that lost a point or stopped before its
   last. Such a run completes all the same (kRunCompleted, its values kept); a host tells it from a
   converged run by this context. */
#define QJENG_UNCONVERGED_CONTEXT "unconverged"

/* The context of the warning that a nonlinear run solved none of its points and so wrote no
   results file: a results file beside the circuit, if there is one, is an earlier run's. */
#define QJENG_NO_RESULTS_CONTEXT "no-results"

/* Slot 21's answer when the host has none left to give (the end of its input): the question takes
   the answer that quits it, and so does every later question of the same call. A NULL slot 21
   has no answers at all. */
#define QJENG_END_OF_INPUT "\x04"

/* The host's table of 25 slots; a NULL slot is skipped. Slots 6 and 7 are never called. */
typedef struct EngineCallbacks {
  int (*pollAbort)(void);                                            /* 0: 1 = stop requested */
  void (*messages)(MessageList *list);                               /* 1 */
  void (*freqPoint)(int index, int count);                           /* 2 */
  int (*moreIter)(void);                                             /* 3 */
  void (*iterUpdate)(void);                                          /* 4 */
  void (*cktSaved)(const char *name);                                /* 5: at most 260 characters */
  void *unused6;                                                     /* 6 */
  void *unused7;                                                     /* 7 */
  int (*runPhase)(int phase);                                        /* 8 */
  void (*stateVar)(int index, double value, int kind);               /* 9 */
  int (*queryVal)(int i, double d, int k);                           /* 10 */
  void (*objective)(double value, int kind, int count);              /* 11 */
  void (*resMode)(int code);                                         /* 12 */
  void (*pair13)(double a, double b, int kind);                      /* 13 */
  void (*scalar)(double value, int kind);                            /* 14 */
  void (*pair15)(double a, double b, int kind);                      /* 15 */
  void (*step)(int step, int count);                                 /* 16 */
  void (*source)(const char *label, double value, const char *unit); /* 17 */
  void (*begin)(void);                                               /* 18 */
  void (*end)(void);                                                 /* 19 */
  int (*dcNote)(void *p1, void *p2, void *p3, void *p4);             /* 20 */
  void (*readLine)(char *buffer, int size);                          /* 21: size 256 */
  void (*writeLine)(int noNewLine, const char *text);                /* 22: at most 256 characters */
  void (*value23)(double value);                                     /* 23 */
  void (*value24)(int value);                                        /* 24 */
} EngineCallbacks;

/* Harmonic-balance options handed into a nonlinear run. */
typedef struct NonlinearEngineOptions {
  int32_t dcinit;  /* 0/1 */
  int32_t prevsol; /* 0/1 */
  int32_t hreset;  /* 0/1 */
  float hbtol;
  int32_t maxiter;
  float cfnewt;
  int32_t verbose;
  int32_t itqmin;
  float qnmax;
  float oscfstep;
  int32_t fswpnum;
} NonlinearEngineOptions;

/* Histogram of one statistical response, 256 bytes. */
typedef struct HistogramData {
  int32_t count1;
  int32_t count2;
  float lead;
  char title[64];
  char unit[64];
  float bins[22];
  float stats[7];
} HistogramData;

/* The circuits of the node-voltage-probe hierarchy handed to the host by cGetCircuitList: entry i
   of both arrays describes one circuit (its name in probe paths and its short name), at most 50. */
#define QJENG_PROBE_CIRCUITS 50
#define QJENG_PROBE_NAME_CHARS 64
typedef struct ProbeCircuitList {
  int32_t count;
  char pathNames[QJENG_PROBE_CIRCUITS][QJENG_PROBE_NAME_CHARS];
  char shortNames[QJENG_PROBE_CIRCUITS][QJENG_PROBE_NAME_CHARS];
} ProbeCircuitList;

#ifdef __cplusplus
static_assert(sizeof(ProbeCircuitList) == 6404, "ProbeCircuitList is 6,404 bytes");
#endif

/* A list of texts handed to the host (the DC operating-point annotation, result lists): the texts
   lie one after another in one pool, each with its NUL; slot i points to text i and slot `count`
   to the pool's next free byte. The engine makes it; the host gives it back to freeStringList. */
typedef struct StringList {
  char **slots;      /* capacity + 1 text pointers */
  int32_t capacity;  /* texts handed over */
  char *poolEnd;     /* next free byte of the pool */
  int32_t count;     /* texts stored */
  int32_t poolSize;  /* bytes of the pool */
  int32_t slotLimit; /* texts the list can hold */
} StringList;

#ifdef __cplusplus
static_assert(offsetof(StringList, capacity) == 8, "StringList LP64 layout");
static_assert(offsetof(StringList, poolEnd) == 16, "StringList LP64 layout");
static_assert(offsetof(StringList, count) == 24, "StringList LP64 layout");
static_assert(offsetof(StringList, poolSize) == 28, "StringList LP64 layout");
static_assert(offsetof(StringList, slotLimit) == 32, "StringList LP64 layout");
static_assert(sizeof(StringList) == 40, "StringList LP64 layout");
#endif

/* The options of getLinearRespList, fifteen 32-bit fields (non-zero: on). showAll lists every
   group below it whose own flag is off; maxPort is the highest port number named. */
typedef struct LinearRespOptions {
  int32_t showS;
  int32_t showY;
  int32_t showZ;
  int32_t showGD;
  int32_t showAll;
  int32_t showABCD;
  int32_t showH;
  int32_t showG;
  int32_t showNoise;
  int32_t showVoltageGain;
  int32_t showVProbe;
  int32_t showVp;
  int32_t showIp;
  int32_t showTwoPort;
  int32_t maxPort;
} LinearRespOptions;

#ifdef __cplusplus
static_assert(sizeof(LinearRespOptions) == 60, "fifteen 32-bit fields");
static_assert(offsetof(LinearRespOptions, showTwoPort) == 52, "LinearRespOptions layout");
#endif

#ifdef __cplusplus
static_assert(sizeof(HistogramData) == 256, "HistogramData is 256 bytes");
static_assert(offsetof(HistogramData, count2) == 4, "HistogramData layout");
static_assert(offsetof(HistogramData, lead) == 8, "HistogramData layout");
static_assert(offsetof(HistogramData, title) == 12, "HistogramData layout");
static_assert(offsetof(HistogramData, unit) == 76, "HistogramData layout");
static_assert(offsetof(HistogramData, bins) == 140, "HistogramData layout");
static_assert(offsetof(HistogramData, stats) == 228, "HistogramData layout");
static_assert(sizeof(NonlinearEngineOptions) == 44, "eleven 32-bit fields");
static_assert(sizeof(EngineCallbacks) == 25 * sizeof(void *), "25 slots");
#endif

/* Data exports: both 0, never read or written by the engine. */
extern QJENG_API int32_t __nVERSION_85;
extern QJENG_API int32_t __nORV_USR_MOD;

/* Run exports. */
QJENG_API int LinearAnalysis(const char *path, int flag, EngineCallbacks *cb);
QJENG_API int StatisticalAnalysis(const char *path, EngineCallbacks *cb);
QJENG_API int NonlinearAnalysis(const char *path, int kind, int s1, int s2, int s3, int s4, int s5, int s6,
                                int s7, int s8, NonlinearEngineOptions *options, EngineCallbacks *cb);

/* Step exports: they work on the circuit the matching Start export loaded. */
QJENG_API int LinearOptimizationAnalysis(int kind, int iterations, int iterationLimit, int s3, int s4, int s5,
                                         int p1, int p2, int p3, int p4, int p5, int p6, int p7,
                                         EngineCallbacks *cb);
QJENG_API int YieldOptimizationAnalysis(int kind, int iterations, int limit, int s3, int s4,
                                        EngineCallbacks *cb);
QJENG_API int LinearTuneAnalysis(int unused, EngineCallbacks *cb);
QJENG_API int BroadbandOptimization(int kind, int iterations, int iterationLimit, int s3, int s4, int s5,
                                    int s6, int unused, NonlinearEngineOptions *options, EngineCallbacks *cb);
QJENG_API int NonlinearTune(int kind, int s1, int s2, int s3, int s4, int s5, NonlinearEngineOptions *options,
                            EngineCallbacks *cb);

/* Start and End exports. */
QJENG_API int StartLinearOptimization(const char *path, EngineCallbacks *cb);
QJENG_API int StartBroadbandOptimization(const char *path, EngineCallbacks *cb);
QJENG_API int StartLinearTune(const char *path, EngineCallbacks *cb);
QJENG_API int StartNonlinearTune(const char *path, EngineCallbacks *cb);
QJENG_API int EndLinearOptimization(void);
QJENG_API int EndBroadbandOptimization(void);
QJENG_API int EndNonlinearTune(void);
QJENG_API int EndLinearTune(void);
QJENG_API int CloseScratchFiles(void);

/* Query and service exports. */
QJENG_API EngineCallbacks *ClearEngineCallbacks(EngineCallbacks *cb);
QJENG_API void GetDefaultNonlinearEngineOptions(NonlinearEngineOptions *options);
QJENG_API int GetHistogramData(int index, HistogramData *data);
QJENG_API void GetFreqList(int *count, float *frequencies);
QJENG_API int GetNFreq(void);
QJENG_API int GetPhaseShifter(void);
QJENG_API const char *GetHarmNoString(int source);
/* The loaded nonlinear results: the largest harmonic index of their lines, and the original port
   count of a circuit of theirs (null: the analysed circuit's; "vna": the instrument's). */
QJENG_API int GetMaximumHarmNo(void);
QJENG_API int GetOrigNPorts(const char *name);
/* Names the results of a nonlinear run for the results requests that follow, by the path of its
   circuit or of its results file: the files read are the path without its extension, with ".out"
   and ".dsp". Returns 0. */
QJENG_API int qjDataExtractFilename(const char *path);
QJENG_API int SetVNASelectedFlag(int flag);
QJENG_API int GetEngStamp(void);
QJENG_API int nLinearNetlist(const char *path);
/* Tuning: line is the circuit-file line of the parameter (it may be moved); name and valueText
   hold at most 63 characters. */
QJENG_API int TuneDefineParam(int *line, const char *name, const char *valueText);
/* Whether the item (at most 127 characters) at line and column can be tuned: 0 no, 1 a parameter
   value, 2 a named value. The column pairs (value, item) are always written; the five buffers (65
   bytes each) only for 1 and 2. */
QJENG_API int IsTuneable(const char *item, int *line, int *column, int *beginCols, int *endCols,
                         char *keyword, char *element, char *circuit, char *value, char *unit);
QJENG_API int GetNumOfPorts(const char *circuit);
QJENG_API int cgetcktlist(int *count, char *list);
QJENG_API int cIsVPOn(void);
QJENG_API int cClose(void);
QJENG_API int cGetCircuitList(const char *circuit, ProbeCircuitList *record);

/* Display traces. The host owns a trace set and its axis records; the engine appends one trace
   per curve of a response (QJ7ParseExpression) and allocates every trace and array with malloc.
   FreeTraceVectors and FreeSingleTraceVector give them back with free, so any block a host puts
   into hostData, pointData (and its elements) or pointTable (and its elements) must come from
   malloc too. The hostArea arrays are the host's own and are never touched. */
#define QJENG_MAX_TRACES 501
#define QJENG_NOT_SET 88888 /* a limit the host has not set */

typedef struct AxisRecord {
  int32_t state;    /* 2 not yet set up; 1 a y axis in use; 0 the x axis set up */
  int32_t number;   /* 9999 not used; else the axis number (0 for the x axis) */
  int32_t logScale; /* 1: a logarithmic axis */
  char label[24];
  char unit[24]; /* unit text of the x axis */
  char hostArea1[48];
  int32_t logOn;
  int32_t logOff;
  int32_t unitCode; /* 0 when the traces on the axis have different units */
} AxisRecord;

typedef struct TraceRecord {
  char title[84];
  double *scratch; /* n doubles for the host */
  char hostArea1[184];
  double *x;
  double *xIm; /* NULL for a real x axis */
  char hostArea2[4];
  char circuit[81];
  char legend[103];
  double *y;   /* real parts, magnitudes (polarForm 1) or circle radii */
  double *yIm; /* imaginary parts or phases in degrees; NULL for real data */
  char hostArea3[4];
  double *radius;     /* circles, regions, arcs (with polarForm 1: the centres' magnitudes) */
  int32_t *inside;    /* regions: 1 inside, 0 outside */
  double *startAngle; /* arcs */
  double *endAngle;
  int32_t n;
  int32_t plotKind; /* 0 ordinary, 4 and 5 spectra, 10 circles, 11 regions, 12 arcs */
  char hostArea4[36];
  int32_t limits[6]; /* QJENG_NOT_SET in a new trace */
  int32_t unitCode;
  int32_t yAxis; /* 1 to 4 */
  char hostArea5[16];
  int32_t eyeSamples;
  char hostArea6[12];
  int32_t digModMode; /* 1 eye diagram, 2 constellation, else 0 */
  void *hostData;     /* freed with the trace */
  char hostArea7[8];
  int32_t marker; /* -1 in a new trace */
  char hostArea8[116];
  void **pointData; /* n blocks and the array, freed with the trace */
  char hostArea9[4];
} TraceRecord;

typedef struct TraceSet {
  int32_t polarForm; /* 1: complex and circle data as magnitude and phase (degrees) */
  char hostArea1[52];
  int32_t traceCount; /* 0 to 501 */
  char hostArea2[8];
  TraceRecord *traces[QJENG_MAX_TRACES];
  char hostArea3[68];
  AxisRecord *axes[5]; /* [0] the x axis, [1] to [4] the y axes */
  char hostArea4[82];
  char fileTitle[82];
  char hostArea5[1298516];
  void **pointTable; /* as many blocks as the first trace has points, and the array */
} TraceSet;

#ifdef __cplusplus
#define QJENG_STATIC_ASSERT static_assert
#else
#define QJENG_STATIC_ASSERT _Static_assert
#endif
#define QJENG_OFFSET(type, field, at) QJENG_STATIC_ASSERT(offsetof(type, field) == (at), #type "." #field)
QJENG_OFFSET(AxisRecord, state, 0);
QJENG_OFFSET(AxisRecord, number, 4);
QJENG_OFFSET(AxisRecord, logScale, 8);
QJENG_OFFSET(AxisRecord, label, 12);
QJENG_OFFSET(AxisRecord, unit, 36);
QJENG_OFFSET(AxisRecord, logOn, 108);
QJENG_OFFSET(AxisRecord, logOff, 112);
QJENG_OFFSET(AxisRecord, unitCode, 116);
QJENG_OFFSET(TraceRecord, title, 0);
QJENG_OFFSET(TraceRecord, scratch, 88);
QJENG_OFFSET(TraceRecord, x, 280);
QJENG_OFFSET(TraceRecord, xIm, 288);
QJENG_OFFSET(TraceRecord, circuit, 300);
QJENG_OFFSET(TraceRecord, legend, 381);
QJENG_OFFSET(TraceRecord, y, 488);
QJENG_OFFSET(TraceRecord, yIm, 496);
QJENG_OFFSET(TraceRecord, radius, 512);
QJENG_OFFSET(TraceRecord, inside, 520);
QJENG_OFFSET(TraceRecord, startAngle, 528);
QJENG_OFFSET(TraceRecord, endAngle, 536);
QJENG_OFFSET(TraceRecord, n, 544);
QJENG_OFFSET(TraceRecord, plotKind, 548);
QJENG_OFFSET(TraceRecord, limits, 588);
QJENG_OFFSET(TraceRecord, unitCode, 612);
QJENG_OFFSET(TraceRecord, yAxis, 616);
QJENG_OFFSET(TraceRecord, eyeSamples, 636);
QJENG_OFFSET(TraceRecord, digModMode, 652);
QJENG_OFFSET(TraceRecord, hostData, 656);
QJENG_OFFSET(TraceRecord, marker, 672);
QJENG_OFFSET(TraceRecord, pointData, 792);
QJENG_OFFSET(TraceSet, polarForm, 0);
QJENG_OFFSET(TraceSet, traceCount, 56);
QJENG_OFFSET(TraceSet, traces, 72);
QJENG_OFFSET(TraceSet, axes, 4152);
QJENG_OFFSET(TraceSet, fileTitle, 4274);
QJENG_OFFSET(TraceSet, pointTable, 1302872);
QJENG_STATIC_ASSERT(sizeof(AxisRecord) == 120, "AxisRecord size");
QJENG_STATIC_ASSERT(sizeof(TraceRecord) == 808, "TraceRecord size");
QJENG_STATIC_ASSERT(sizeof(TraceSet) == 1302880, "TraceSet size");
#undef QJENG_OFFSET

/* Results exports. */
/* After a linear run: every output request of the circuit file's OUT block as a table through the
   screen-line slot (a heading naming circuit, response and units, then one row per analysed
   frequency). Returns the number of tables, 0 when the file requests none, -1 when no run's
   points are held: also after a run that stopped or failed before its last point, whose
   responses (tables, QJ7ParseExpression) are refused with a message until a run completes.
   After a nonlinear run: the run's electrical performance table (the NOUT outputs, as the audit
   file holds them) through the same slot; 1, or 0 when it wrote none. */
QJENG_API int ShowOutputTables(EngineCallbacks *cb);
/* Frees a list the engine handed over: 0 for NULL, else 1. */
QJENG_API int freeStringList(StringList *list);
/* Response expressions, one sequence at a time: every running variable (isResponse 0, the first
   call with first 1), then the response (isResponse 1). out receives the response's traces, or
   three doubles (real, imaginary, radius of the first point) when asVectors is 1; module is not
   used. 1 when the expression was parsed and delivered, 0 otherwise (reported to msgClient, which
   stays registered until the response call ends). */
QJENG_API int QJ7ParseExpression(const char *text, void *out, void *module, int isResponse, int traceIndex,
                                 int first, int asVectors, MessageClientFn msgClient);
/* The default termination of every response request made after the call (50 + j0 ohms at first). */
QJENG_API void SetDefaultTermination(float re, float im);
/* Frees the set's pointTable and every counted trace (its slot becomes NULL); traceCount stays.
   Returns 1. */
QJENG_API int FreeTraceVectors(TraceSet *set);
/* Frees one trace and its arrays: 0 for NULL, else 1. */
QJENG_API int FreeSingleTraceVector(TraceRecord *trace);
/* A new trace of n points (x, y, yIm and scratch allocated) in the slot at traceCount, which the
   host counts when it keeps the trace; returns its scratch array, or NULL when traceCount is
   outside 0..500 or n is negative (nothing is written then). */
QJENG_API double *GetMemTrace(TraceSet *set, int n);

/* Response lists: what a host offers its user before the user writes expressions. Every list
   is the host's to give back with freeStringList; null when there is nothing to list. */
/* The domains of the linear results: "Frequency", then "Time" or "Pulse" when the circuit file
   asks for a time domain. */
QJENG_API StringList *getLinearDomainList(void);
/* The circuits with ports ("VNA" last when instrument data are selected). */
QJENG_API StringList *getLinearCktList(void);
/* The circuits usable as reference terminations: the terminations, then the one-ports. */
QJENG_API StringList *getLinearRefTermList(void);
/* The response names of a circuit in a domain, in the engine's table order, "DATA" last (the
   data-file term; "VProbe" stands for the probe dialog). Null for a circuit without ports, an
   unknown circuit, or a null argument. */
QJENG_API StringList *getLinearRespList(const char *domain, const char *circuit,
                                        const LinearRespOptions *options);

/* Lists of the loaded nonlinear results (named with qjDataExtractFilename). The running-variable
   exports and the domain list load them when needed; the others use them as they are loaded. */
/* The domains: "Time", "Spectral" (not for small-signal port data), "Sweep" or "Network
   Function", and "Device" when some device has characteristic data. */
QJENG_API StringList *getNonlinearDomainList(void);
/* What getNonlinearTSResp lists: each flag non-zero to list that response, the highest port
   number to name; the harmonic-order limit and the circuit are not read by it (null circuit: the
   analysed one). */
typedef struct NonlinearTSFilter {
  int32_t showV;
  int32_t reserved;
  int32_t showI;
  int32_t showPO;
  int32_t showA;
  int32_t showB;
  int32_t showOP;
  int32_t showSV;
  int32_t maxPort;
  int32_t maxHarmonicOrder;
  const char *circuit;
} NonlinearTSFilter;
#ifdef __cplusplus
static_assert(sizeof(NonlinearTSFilter) == 48 && offsetof(NonlinearTSFilter, circuit) == 40,
              "NonlinearTSFilter layout (LP64)");
#endif
/* The time (spectrum 0) or spectrum (spectrum non-zero) response names of the loaded results that
   the filter lets through: V, I, PO, A, B, OP and SV of the ports, devices and nodes, the
   digital-modulation responses, and "DATA" last; null for a null filter. */
QJENG_API StringList *getNonlinearTSResp(int spectrum, const NonlinearTSFilter *filter);
/* What getNonlinearSwpResp lists: each flag non-zero to list that response (showNoise: the noise
   responses), the highest port number and harmonic order to name, and the circuit whose port
   count applies to small-signal port data (null: the analysed circuit). */
typedef struct NonlinearSwpFilter {
  int32_t showTG;
  int32_t showVG;
  int32_t showPA;
  int32_t showPO;
  int32_t showGC;
  int32_t showNoise;
  int32_t showRL;
  int32_t showSP;
  int32_t showEF;
  int32_t showFO;
  int32_t showV;
  int32_t reserved;
  int32_t showI;
  int32_t showA;
  int32_t showB;
  int32_t showOP;
  int32_t showSV;
  int32_t maxPort;
  int32_t maxHarmonicOrder;
  const char *circuit;
} NonlinearSwpFilter;
#ifdef __cplusplus
static_assert(sizeof(NonlinearSwpFilter) == 88 && offsetof(NonlinearSwpFilter, maxHarmonicOrder) == 72 &&
                  offsetof(NonlinearSwpFilter, circuit) == 80,
              "NonlinearSwpFilter layout (LP64)");
#endif
/* The sweep-response names of the loaded results that the filter lets through ("TG21<H1,H1>",
   "PO1<H0>", "V(out)<H1>", "S11", "NF", ...), in the engine's order, and "DATA" last; null for a
   null filter. */
QJENG_API StringList *getNonlinearSwpResp(const NonlinearSwpFilter *filter);
/* The devices other than probes, by their own names. */
QJENG_API StringList *getNonlinearDevices(void);
/* The characteristics of a device: "Output", "Input", "Transfer", "Reverse" (construction types 1
   to 4), or "Input" alone (type 1) for a diode family or a user model of one name, or "Transfer"
   alone (type 3) for the optical families; null for an unknown device. */
QJENG_API StringList *getCharacteristic(const char *device);
/* What the characteristic view of a device plots: displayFlag 1 when the results' display file
   holds its curves, largeSignal 1 when the results hold no small-signal port data; the quantity
   ("V_d(D1)"), the parameter quantity of the family of curves, and both quantities of the display
   data joined by ", " (null without display data). */
typedef struct DeviceConstruction {
  int32_t displayFlag;
  int32_t largeSignal;
  char *quantity;
  char *parameter;
  char *both;
} DeviceConstruction;
#ifdef __cplusplus
static_assert(sizeof(DeviceConstruction) == 32 && offsetof(DeviceConstruction, quantity) == 8 &&
                  offsetof(DeviceConstruction, both) == 24,
              "DeviceConstruction layout (LP64)");
#endif
/* The construction of a device's characteristic of type 1 to 4; a host turns the names of
   getCharacteristic into types as "Output" 1, "Input" 2 (1 when "Input" is the device's only
   name), "Transfer" 3, "Reverse" 4. Null for an unknown device, a probe, or a type the device does
   not have (the optical families take 3 alone, devices of one name other than family 8 take 1
   alone). Give it back with freeDeviceConstruction. */
QJENG_API DeviceConstruction *getDeviceConstruction(const char *device, int type);
/* Frees the three texts and the record; null is ignored. */
QJENG_API void freeDeviceConstruction(DeviceConstruction *construction);
/* The axes of a domain's view ("Time", "Spectral" or "Spectrum", "Sweep", "Network Function",
   "Device", any letter case; another name warns and is taken as "Time"): names lists the running
   variables of the first axis, firstValues "ALL" and the values of the first of them; secondName
   and secondValues the variable of the second axis and its values ("ALL" first only in the sweep
   domain), both null without one. With a variable name that variable is the first axis and the
   first variable of another sweep dimension the second. Null without swept variables, for an
   unknown variable (reported) or a null domain. */
typedef struct NonlinearSweepSpec {
  StringList *names;
  StringList *firstValues;
  char *secondName;
  StringList *secondValues;
} NonlinearSweepSpec;
#ifdef __cplusplus
static_assert(sizeof(NonlinearSweepSpec) == 32 && offsetof(NonlinearSweepSpec, secondName) == 16,
              "NonlinearSweepSpec layout (LP64)");
#endif
QJENG_API NonlinearSweepSpec *getNonlinearSweepSpec(const char *domain, const char *variable);
/* Frees the three lists and the second name and sets them to null; the record itself stays the
   caller's, who releases it with free(). Null is ignored. */
QJENG_API void freeNonlinearSweepSpec(NonlinearSweepSpec *spec);
/* "VNA" first when instrument data are available, then the subcircuits of the results. */
QJENG_API StringList *formSubCktList(void);
/* The names of formSubCktList into a host buffer of 1,024 bytes, each followed by a blank: at most
   1,023 characters and the NUL, cut at a name boundary; count gets the names written. Returns 1
   when there was a list, else 0. */
QJENG_API int getNLCktlistForSMTL(int *count, char *buffer);
/* 1 when the results hold small-signal port data (not a stability analysis). */
QJENG_API int isSSAC(void);
/* 0 without small-signal port data, else 2 with noise data and 1 without. */
QJENG_API int isNLSmithtoolValid(void);
/* The running variables' names into a host buffer of 1,024 bytes as getNLCktlistForSMTL writes
   its names; the number of names written (0, buffer untouched, when the results cannot be loaded or
   have none). */
QJENG_API int getNLRVList(char *buffer);
/* The number of distinct values of running variable index (from 1); 0 outside the list. */
QJENG_API int getNLRVvalueSize(int index);
/* Copies at most count distinct values of running variable index (from 1) and answers the number
   copied; a load failure answers its status and copies nothing. */
QJENG_API int getNLRVvalueArray(int count, float *values, int index);

/* User-defined models. LoadUserModels loads every "*.so" of dir that carries the marker of udm.h
   and that other users cannot change (the file and its directory owned by the user or root, not
   writable by others), binds the engine's services into it and registers the models of its
   table as element types. client receives the keyed messages raised meanwhile; reportError the
   failure and warning texts, reportInfo the confirmations (NULL callbacks are skipped). A NULL or
   missing directory loads nothing. Always 0. */
QJENG_API int LoadUserModels(const char *dir, MessageClientFn client, void (*reportError)(const char *),
                             void (*reportInfo)(const char *));
/* The kind of the registered model named name (case-blind): 0 linear, 1 nonlinear, -1 none. */
QJENG_API int IsNLinUDMelement(const char *name);

#ifdef __cplusplus
}
#endif

#endif /* QJENG_H */
