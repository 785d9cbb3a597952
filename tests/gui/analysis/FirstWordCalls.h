#pragma once

#include "device/HSSBuffer.h"
#include "expr/Expression.h"

#include <cstring>

// The first word of a record as the value of every expression: the data graph's reads without the
// evaluator, which reads nothing while no target is connected.
inline U32 g_recordWord = 0;
inline int FirstWordOfRecord(CExpression*, const QAddrRanges&, const U8* values, U32)
{
    if (!values) return -1;
    std::memcpy(&g_recordWord, values, 4);
    return 0;
}
inline bool FirstWordResult(CExpression*, HSS_EVAL_RESULT* out)
{
    *out = HSS_EVAL_RESULT();
    out->valueSize = 4;
    out->u64Ok = true;
    out->asU64 = g_recordWord;
    return true;
}
inline const HSS_EXPRESSION_CALLS kFirstWordCalls = {&FirstWordOfRecord, &FirstWordResult};
