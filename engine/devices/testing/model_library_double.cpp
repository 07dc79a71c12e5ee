// The recording evaluators of the device model library.
#include "engine/devices/testing/model_library_double.h"

#include "engine/devices/dev_models.h"

namespace qjeng {

namespace {

// One instance serves the whole process, so the count, the last call and the action persist across
// tests until they are reset.
doubles::EvaluatorCalls gCalls;

// Stores the call before running the action, so the action can read evaluatorCalls().last to learn
// which ports were handed over; NewtonFixture finds its device that way. Only the latest call is
// kept, while count covers them all.
void Record(const char *name, int32_t family, const EvalWork &work, std::array<int32_t, 3> volt,
            std::array<int32_t, 3> curr, size_t stateSize = 0) {
  ++gCalls.count;
  gCalls.last = {name, family, volt, curr, work.wave.size(), work.deriv.size(), stateSize};
  // Calling an empty std::function throws std::bad_function_call, hence the test first.
  if (gCalls.action)
    gCalls.action();
}

} // namespace

doubles::EvaluatorCalls &doubles::evaluatorCalls() { return gCalls; }

// The one-element braces zero the rest of each port array: v1 = 4 is recorded as {4, 0, 0}. The
// work arrays are only measured, so any results have to come from the action.
void EvDiod(const DevParamRec &, const EvalWork &w, int32_t v1, int32_t i1) {
  Record("EvDiod", 0, w, {v1}, {i1});
}
void EvDiod13(const DevParamRec &, const EvalWork &w, int32_t v1, int32_t i1) {
  Record("EvDiod13", 0, w, {v1}, {i1});
}
void EvDiod14(const DevParamRec &, const EvalWork &w, int32_t v1, int32_t i1) {
  Record("EvDiod14", 0, w, {v1}, {i1});
}
void EvPin(const DevParamRec &, const EvalWork &w, int32_t v1, int32_t i1) {
  Record("EvPin", 0, w, {v1}, {i1});
}
// Two-port form with a state column: the third port entry stays 0 and the length of s is recorded,
// its contents left alone.
void EvMatFet(const DevParamRec &, const EvalWork &w, int32_t v1, int32_t v2, int32_t i1, int32_t i2,
              DevStateColumn s) {
  Record("EvMatFet", 0, w, {v1, v2}, {i1, i2}, s.size());
}
void EvCurFet(const DevParamRec &, const EvalWork &w, int32_t v1, int32_t v2, int32_t i1, int32_t i2,
              DevStateColumn s) {
  Record("EvCurFet", 0, w, {v1, v2}, {i1, i2}, s.size());
}
void EvRayFet(const DevParamRec &, const EvalWork &w, int32_t v1, int32_t v2, int32_t i1, int32_t i2,
              DevStateColumn s) {
  Record("EvRayFet", 0, w, {v1, v2}, {i1, i2}, s.size());
}
void EvPhysMesFet(const DevParamRec &, const EvalWork &w, int32_t v1, int32_t v2, int32_t i1, int32_t i2,
                  DevStateColumn s) {
  Record("EvPhysMesFet", 0, w, {v1, v2}, {i1, i2}, s.size());
}
void EvJfet(const DevParamRec &, const EvalWork &w, int32_t v1, int32_t v2, int32_t i1, int32_t i2,
            DevStateColumn s) {
  Record("EvJfet", 0, w, {v1, v2}, {i1, i2}, s.size());
}
// The family argument is passed through here and in EvBipValues; the other evaluators record 0.
void EvBip(int32_t family, const DevParamRec &, const EvalWork &w, int32_t v1, int32_t v2, int32_t v3,
           int32_t i1, int32_t i2, int32_t i3) {
  Record("EvBip", family, w, {v1, v2, v3}, {i1, i2, i3});
}
// Takes the same arguments as EvBip, so only the recorded name tells the two apart.
void EvBipValues(int32_t family, const DevParamRec &, const EvalWork &w, int32_t v1, int32_t v2, int32_t v3,
                 int32_t i1, int32_t i2, int32_t i3) {
  Record("EvBipValues", family, w, {v1, v2, v3}, {i1, i2, i3});
}
void EvMosFet(const DevParamRec &, const EvalWork &w, int32_t v1, int32_t v2, int32_t v3, int32_t i1,
              int32_t i2, int32_t i3) {
  Record("EvMosFet", 0, w, {v1, v2, v3}, {i1, i2, i3});
}
// With no state column in the signature, stateSize keeps its default of 0.
void EvLd(const DevParamRec &, const EvalWork &w, int32_t v1, int32_t v2, int32_t i1, int32_t i2) {
  Record("EvLd", 0, w, {v1, v2}, {i1, i2});
}
void EvLed(const DevParamRec &, const EvalWork &w, int32_t v1, int32_t v2, int32_t i1, int32_t i2) {
  Record("EvLed", 0, w, {v1, v2}, {i1, i2});
}

} // namespace qjeng
