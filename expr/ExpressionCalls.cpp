/*
 * Lets the plugin host and the sample ring evaluate expressions through registered function
 * pointers. A plugin read compiles a text, evaluates it once and copies out the value. The ring
 * keeps its own expression: it evaluates it on a record with EvaluateOnSample, then fetches the
 * outcome from the tree's root with GetSampleResult.
 */
#include "expr/ExpressionCalls.h"

#include "device/HSSBuffer.h"
#include "expr/Expression.h"
#include "expr/OperandClass.h"
#include "expr/OperatorNode.h"
#include "script/Plugin.h"

#include <algorithm>
#include <cstring>

namespace {

const HSS_EXPRESSION_CALLS kSampleCalls = {&ExpressionCalls::EvaluateOnSample, &ExpressionCalls::GetSampleResult};

} // namespace

void InstallExpressionCalls()
{
    Plugin::SetSymbolValueReader(&ExpressionCalls::ReadSymbolValue);
    CHSSBuffer::SetExpressionCalls(&kSampleCalls);
}

int ExpressionCalls::ReadSymbolValue(const char* text, void* buffer, U32 size)
{
    if (!text) return -5;
    CExpression expression;
    const int compiled = expression.Compile(QString::fromUtf8(text));
    if (compiled != 0) return compiled;
    const int result = expression.Evaluate();
    if (result < 0) return result;
    const QByteArray value = expression.GetResultSymbol().GetValueData();
    // Without a buffer the caller still gets the byte count. A 2-byte value in a 4-byte buffer
    // leaves two zero bytes; an 8-byte value is cut to 4, yet 8 is returned, so the result can
    // exceed the size.
    if (buffer && size != 0 && !value.isEmpty()) {
        std::memset(buffer, 0, size);
        std::memcpy(buffer, value.constData(), std::min<size_t>(size, size_t(value.size())));
    }
    return result;
}

int ExpressionCalls::EvaluateOnSample(CExpression* expression, const QAddrRanges& items, const U8* values,
                                      U32 recordSize)
{
    if (!expression) return -1;
    CMemImage image;
    if (values) {
        U64 bytes = 0;
        for (const CAddrRange& item : items)
            bytes += item.size;
        image.ranges = items;
        // The reads only look at the bytes; the image type has no read-only form.
        image.data = const_cast<U8*>(values);
        // The sum is 64 bits wide so that it cannot wrap before the limit applies. Items of 4 and
        // 2 bytes with a record of 4 give 4.
        image.size = U32(std::min<U64>(bytes, recordSize));
    }
    expression->SetMemImage(image);
    const int result = expression->Evaluate();
    // The record lives in the ring, which moves on: no later evaluation may read it.
    expression->SetMemImage(CMemImage());
    // A successful evaluation returns a byte count, which becomes 0 here.
    return result < 0 ? result : 0;
}

bool ExpressionCalls::GetSampleResult(CExpression* expression, HSS_EVAL_RESULT* out)
{
    if (!expression || !out) return false;
    const CSymbol& result = expression->GetResultSymbol();
    // The output is left untouched on failure.
    if (result.IsEmpty()) return false;
    const CTypeDesc type = result.GetTypeDesc();
    *out = HSS_EVAL_RESULT();
    out->basicType = type.GetMetaType();
    out->isSigned = result.IsSigned();
    out->pointerLevel = int(type.GetDeclarators().count(OperatorText(OP_DEREF).toString()));
    const QByteArray value = result.GetValueData();
    // This is the full size even when the copy below is cut to the field, so it may exceed the
    // bytes stored.
    out->valueSize = U32(value.size());
    std::memcpy(out->value, value.constData(), std::min<size_t>(sizeof(out->value), size_t(value.size())));
    out->asI64 = IntegerValue(result, &out->i64Ok);
    out->asU64 = result.GetValueAsU64(&out->u64Ok);
    const I64 address = result.GetAddress();
    out->address = address < 0 ? 0 : U64(address);
    return true;
}
