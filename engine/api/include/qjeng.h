/* The exported C interface of the circuit-simulation engine. */
#ifndef QJENG_H
#define QJENG_H

#if defined(QJENG_BUILDING)
#define QJENG_API __attribute__((visibility("default")))
#else
#define QJENG_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif /* QJENG_H */
