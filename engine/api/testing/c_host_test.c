/* A host written in C: the interface compiles as C, and a string list made as the engine makes
   its lists (record, slots and pool on the C heap) is given back through freeStringList. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "qjeng.h"

static StringList *MakeList(const char *const *texts, int n) {
  StringList *list = calloc(1, sizeof *list);
  int pool = 0;
  for (int i = 0; i < n; ++i)
    pool += (int)strlen(texts[i]) + 1;
  list->slots = calloc((size_t)n + 1, sizeof(char *));
  list->slots[0] = malloc((size_t)pool);
  list->poolEnd = list->slots[0];
  list->capacity = list->slotLimit = n;
  list->poolSize = pool;
  for (int i = 0; i < n; ++i) {
    const size_t s = strlen(texts[i]) + 1;
    memcpy(list->poolEnd, texts[i], s);
    list->poolEnd += s;
    list->slots[++list->count] = list->poolEnd;
  }
  return list;
}

int main(void) {
  int failures = 0;
  if (freeStringList(NULL) != 0) {
    fprintf(stderr, "freeStringList(NULL) did not answer 0\n");
    ++failures;
  }
  const char *const texts[] = {"Vbe(Q1)", "Vce(Q1)"};
  StringList *list = MakeList(texts, 2);
  if (strcmp(list->slots[1], "Vce(Q1)") != 0) {
    fprintf(stderr, "the list does not read back\n");
    ++failures;
  }
  if (freeStringList(list) != 1) {
    fprintf(stderr, "freeStringList of a list did not answer 1\n");
    ++failures;
  }
  return failures == 0 ? 0 : 1;
}
