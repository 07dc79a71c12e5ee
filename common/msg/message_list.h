/* Message lists as handed to message clients and, through the host's message slot, across the
   engine's C boundary. Plain C so that a host written in C can read them. */
#ifndef COMMON_MSG_MESSAGE_LIST_H
#define COMMON_MSG_MESSAGE_LIST_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One posted message. Context is NULL when the poster gave none. Both texts stay valid only
   during the delivery that hands the record out: a client copies what it keeps. */
typedef struct MessageRecord {
  int32_t severity; /* as posted, unmasked; tests mask with 63 */
  const char *context;
  const char *text;
} MessageRecord;

/* The records of one delivery, in posting order. */
typedef struct MessageList {
  int32_t count;
  MessageRecord **records;
} MessageList;

/* Client callbacks: without and with a client object. */
typedef void (*MessageClientFn)(const MessageList *list);
typedef void (*MessageClientObjFn)(void *object, const MessageList *list);

#ifdef __cplusplus
}
#endif

#endif /* COMMON_MSG_MESSAGE_LIST_H */
