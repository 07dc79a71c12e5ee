/* The C interface of libvantor.so, the instrument link: register a network analyser on the
   GPIB bus and read its measured S-parameters, once per analysis cycle. One caller thread. */
#ifndef VANTOR_H
#define VANTOR_H

#if defined(VANTOR_BUILDING)
#define VANTOR_API __attribute__((visibility("default")))
#else
#define VANTOR_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when the analyser with this alias answers at this GPIB address, else 0. */
VANTOR_API int RegisterNwa(const char *name, int address);
/* The analyser's number of points, or -1. */
VANTOR_API int GetVNANop(void);
/* Fills frequencies[points] and real/imaginary[ports x ports x points] (blocks S11, S12, S21,
   S22 for two ports); 0, or -1 on failure. */
VANTOR_API int GetVNAData(int points, int ports, float *frequencies, float *real, float *imaginary);
/* 1 starts a new cycle (the next GetVNAData measures); any other value reuses a cached sweep.
   Returns 1. */
VANTOR_API int SetStartCycle(int start);
/* Releases the analyser and the definitions. Returns 1. */
VANTOR_API int DisableNwa(void);
/* Does nothing; returns 0. */
VANTOR_API int SetFrequency(int a, int b, int c, int d, int e);

/* The two functions the engine calls through pointers. */
typedef int (*GetVNANopProc)(void);
typedef int (*GetVNADataProc)(int points, int ports, float *frequencies, float *real, float *imaginary);

#ifdef __cplusplus
}
#endif

#endif /* VANTOR_H */
