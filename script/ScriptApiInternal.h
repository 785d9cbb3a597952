#pragma once

#include "app/Types.h"
#include "script/Action.h"
#include "script/ScriptApi.h"

#include <QString>
#include <QVariant>

#include <span>

// The argument texts and the run-and-wait step the implementations share.
namespace ScriptApiDetail {

inline QString Str(const char* text)
{
    return QString::fromUtf8(text);
}
inline QString Str(const unsigned char* text)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(text));
}
inline QString Dec(int value)
{
    return QString::number(value);
}
inline QString UDec(U32 value)
{
    return QString::number(value);
}
// Eight upper-case hexadecimal digits, no prefix.
inline QString Hex8(U32 value)
{
    return QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0')).toUpper();
}
// "0x" and eight upper-case hexadecimal digits.
inline QString Hex0x8(U32 value)
{
    return QStringLiteral("0x") + Hex8(value);
}
// "0x" and upper-case hexadecimal digits without leading zeros.
inline QString Hex(U32 value)
{
    return QStringLiteral("0x") + QString::number(value, 16).toUpper();
}

// Runs the waits in order.
void RunWaits(std::span<const ScriptApi::API_WAIT> waits);
// A negative result at once; otherwise the command's waits of the table and the low 32 bits of
// the result. A script's File.Open puts its waits off to the function's next command.
int Finish(int id, I64 result, int variant = 0);

template <typename... Texts> I64 Execute(int id, const Texts&... texts)
{
    return Action::Execute(id, QVariant(texts)...);
}
// The common form: execute with the texts, then the command's waits.
template <typename... Texts> int Run(int id, const Texts&... texts)
{
    return Finish(id, Execute(id, texts...));
}

} // namespace ScriptApiDetail
