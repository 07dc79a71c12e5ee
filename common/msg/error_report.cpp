// Stand-in for the routine-level reporting until the message system is in place: keeps the
// error words so that callers can be built and tested.
#include "common/msg/error_report.h"

namespace common {

namespace {
ErrorWords gErrorWords;
} // namespace

ErrorWords& errorWords() { return gErrorWords; }
void SetErrFlag(int32_t value) { gErrorWords.ErrFlag = value; }
void SetRtn(std::string_view) {}
void SetRtnCtx(std::string_view, std::string_view, int32_t) {}
void SetRtn8(std::string_view, std::string_view) {}
void SetSubNam(std::string_view) {}
void ClrRtnCtx() {}
void SetCtxWord(int32_t) {}

void MsgRptI(int32_t, int32_t severity, int32_t, std::string_view, int32_t, int32_t, int32_t, int32_t) {
  if ((severity & 56) != 0) gErrorWords.ErrFlag = 1;
}
void MsgRptR(int32_t, int32_t severity, int32_t, std::string_view, int32_t, float, float, float) {
  if ((severity & 56) != 0) gErrorWords.ErrFlag = 1;
}
void MsgRptD(int32_t, int32_t, int32_t, std::string_view, std::string_view, int32_t, int32_t, double,
             double) {}
void MsgRelease() {}

} // namespace common
