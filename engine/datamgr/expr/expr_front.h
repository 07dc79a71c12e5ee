// The response-expression front end: one expression sequence at a time (running-variable
// expressions, then the response), the reduce dispatcher over a table of semantic actions, the
// error reports of the parse, and the routines the actions share.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/msg/message_list.h"
#include "engine/datamgr/expr/expr_grammar.h"
#include "engine/datamgr/expr/expr_parser.h"
#include "engine/datamgr/expr/expr_value.h"

namespace qjeng::dm {

// The semantic action of a production: works on the work value; answers false after it has
// reported an error (the parse then stops).
using ExprAction = bool (*)(ExprParser &parser, int32_t production, ExprValue &work);
using ExprActionTable = std::array<ExprAction, kExprProductionCount>;

// The table the reduce dispatcher runs (at first every production's semantic action); null sets the table
// that only records each production (RecordProduction; productions 1 and 2 have no action).
void SetExprActions(const ExprActionTable *table);
bool RecordProduction(ExprParser &parser, int32_t production, ExprValue &work);
// A test's stand-in for the execution of a response term's request (null: the request's own).
using ExprExecuteHook = int32_t (*)(DmRequest &request);
void SetExprExecuteHook(ExprExecuteHook hook);
// The execution of a request of the expression: the hook when one is set.
int32_t ExecuteExprRequest(DmRequest &request);
bool NoExprAction(ExprParser &parser, int32_t production, ExprValue &work);

// The reduce callback: the action of the production, then a copy of the work value as the value
// of the reduced symbol (none for production 3, a number outside 1 to 304 or a failed action).
std::unique_ptr<ExprValue> ReduceAction(ExprParser &parser, int32_t production, int32_t rhsLength,
                                        ExprValue &work);
// Right-hand-side symbol i (from 0) of the production being reduced: its value, its lexeme.
const ExprValue *GetRhsValue(const ExprParser &parser, int32_t i);
std::string_view GetRhsLexeme(const ExprParser &parser, int32_t i);

// Error callbacks of the parse: 8034095 with the position and the lexeme ("eof" at the end), and
// 8034099 with the text the language does not know.
void OnParseError(ExprValue &work, int32_t position, std::string_view lexeme);
void OnLexError(ExprParser &parser, std::string_view lexeme);

// Parses one text with the work value; true when it was reduced to the whole expression.
bool RunExprParse(std::string_view text, ExprValue &work);

// The export QJ7ParseExpression: 1 when the expression was parsed and its value delivered, 0
// otherwise (the reason reported). `out` receives the traces of a response, or three doubles (the
// first point) when asVectors is 1.
int32_t ParseExpression(const char *text, void *out, int32_t isResponse, int32_t traceIndex, int32_t first,
                        int32_t asVectors, MessageClientFn msgClient);
// The export SetDefaultTermination: the default termination of every request made after it.
void SetDefaultTermination(float re, float im);

// State of the current sequence, read by the trace builder.
ExprValue *ExprWorkValue();
const std::string &ExprLeftText();
const std::string &ExprCircuitName();
int32_t DigModDisplayMode();
const std::string &ExprDisplayText();
// Ends the current sequence: frees the work value and removes its message client.
void ResetExprSequence();

// The left text of a first expression: the text before its first '=' or ';'.
std::string ExprLeftOf(std::string_view text);
// The title of a response: the text cut at its first ';' when it has at most 70 characters,
// otherwise its first 65 characters and "...".
std::string ExprTitleOf(std::string_view text);

// The keywords of the language's functions (MAG, RE, ..., MIN, MAX, RMS, AVG, MA, RI), in the order
// of their productions.
std::vector<std::string_view> ExprFunctionKeywords();

// Routines shared by the semantic actions.
// Runs the request of a response term, notes its circuit and display mode, clears its inputs;
// true when the execution succeeded.
bool EvalResponseTerm(DmRequest &request);
// The function of the request's last production applied to its value list.
void EvalFunction(DmRequest &request);
// The literal of the value as a one-point constant list; false after 8034094.
bool MakeConstValue(ExprValue &value);
// The request's value list negated.
void NegateValue(DmRequest &request);
// The request's values replaced by their derivative with respect to its x axis: 0, or 1 after a
// report.
int32_t EvalDerivative(DmRequest &request);
// The first point of the work value into out[0..2] (real, imaginary, radius); false after the
// warning when there is none.
bool ExprFirstPoint(double *out, const ExprValue &work);

} // namespace qjeng::dm
