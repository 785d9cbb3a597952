#pragma once

#include "app/AddrRange.h"
#include "app/Types.h"

class CExpression;
struct HSS_EVAL_RESULT;

// The expression evaluator serves two users in libraries below it through calls they register:
// the plugin host's symbol-value read and the sample ring's per-record evaluation. The main
// window installs both at start-up; GUI thread only.
void InstallExpressionCalls();

namespace ExpressionCalls {

// Compiles and evaluates the text; on success with a value the buffer is zero-filled and takes
// the first min(size, value size) bytes. The compile code, or the evaluation result.
int ReadSymbolValue(const char* text, void* buffer, U32 size);
// Evaluates the expression against one sample record: 0, or the evaluation's error code.
int EvaluateOnSample(CExpression* expression, const QAddrRanges& items, const U8* values, U32 recordSize);
// The fields of the result symbol; false when there is none.
bool GetSampleResult(CExpression* expression, HSS_EVAL_RESULT* out);

} // namespace ExpressionCalls
