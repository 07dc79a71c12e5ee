// The linear run of one analysis level: the frequency sweep with its per-point report to the
// host and the scratch store, the console rows, the comparison of the two precomputed blocks, and
// the answer lines of the run's dialogues. The tuning dialogue that repeats the sweep is in
// lin_tune.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/reader/dialogue_answer.h"
#include "engine/linear/solve/solve.h"

namespace qjeng {

// The questions of the run's dialogues: the values of each tuned variable (its name comes first),
// the count of the analyses, and the save of variables that an optimisation changed.
enum class RunQ { kTuneValues, kTuneContinue, kSaveVariables, kCount };
inline constexpr common::QuestionTable<RunQ> kRunQuestions{{{
    {"", "  = ", "cmd"},
    {"anz002", " Number of analyses =  ", "cmd"},
    {"otp003", "  to a circuit file on disk? (<Y>/N) ", "n"},
}}};
static_assert(kRunQuestions.complete());

// One answer line to a question of the run's dialogues (shown as `shown`), copied to the report;
// at the end of the input the question's quit answer.
std::string ReadRunAnswer(RunQ question, std::string_view shown);

// The engine status of a node-voltage-probe file that cannot be made or opened.
inline constexpr int32_t kProbeFileStatus = 33;

// The run; the outcome is in the engine status word.
void LinRun(CircuitWalk &walk);
// One row of the comparison table of the two precomputed blocks (at the points of the alternation
// word 1); computed without writing in an evaluation run. Failure is the engine status word.
void BlkCompare(bool evaluation);
// Standing-wave ratio of a reflection magnitude: 999 at and near total reflection.
float SwrOf(float mag);
// The name of a circuit-table entry (from 1, within the table) without its trailing blanks.
std::string CircuitTableName(int32_t entry);

} // namespace qjeng
