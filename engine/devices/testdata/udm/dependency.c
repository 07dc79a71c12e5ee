/* The dependency of two test plug-ins: it holds the marker or one service variable that the
   plug-in itself lacks. */
#if defined(WITH_MARKER)
int __nORV_USR_MOD = 0;
int udm_dep_marker_tag(void) { return 0; }
#else
void *udmSendErrorMessage = 0;
#endif
