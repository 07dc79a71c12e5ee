/* The exported C interface of the circuit-simulation engine libqjeng.so: the host callback
   table, the records exchanged with the host and every exported function and datum. Only the
   names declared here are visible outside the library.

   The engine runs one call at a time: calls from several threads of a host wait for each other,
   and a call made from inside one of the running call's callbacks is refused with a message. */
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

/* Results exports. */
/* After a linear run: every output request of the circuit file's OUT block as a table through the
   screen-line slot (a heading naming circuit, response and units, then one row per analysed
   frequency). Returns the number of tables, 0 when the file requests none, -1 when no run's
   points are held. */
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
